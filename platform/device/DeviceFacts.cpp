/*
 * Holds overridable device facts in one record, gFacts, behind one mutex. Most getters go through
 * readFact, which returns the value set or else the default named in the getter, and most setters
 * go through writeFact. The functions that post notifications do so with the mutex released, so
 * observers can call the getters. The orientation functions build on these: turnDevice records the
 * device's side, asks the gate and may call turnInterface. The advertising identifier is not part
 * of the record but comes from the identifier store on disk.
 */
#include "platform/device/DeviceFacts.h"

#include <sys/utsname.h>

#include <algorithm>
#include <mutex>

#include "platform/device/Device.h"
#include "platform/device/DeviceFactsReset.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform::device {

const char* const kRadioAccessTechnologyDidChangeNotification =
    "RadioAccessTechnologyDidChangeNotification";
const char* const kAudioPortLineOut = "LineOut";
const char* const kAudioPortHeadphones = "Headphones";
const char* const kAudioPortBluetoothA2DP = "BluetoothA2DPOutput";
const char* const kAudioPortBluetoothHFP = "BluetoothHFP";
const char* const kAudioPortBuiltInReceiver = "Receiver";
const char* const kAudioPortBuiltInSpeaker = "Speaker";
const char* const kAudioPortHDMI = "HDMI";
const char* const kAudioPortAirPlay = "AirPlay";

namespace {

// The facts a test set; std::nullopt means the default.
struct Facts {
    std::optional<std::string> model;
    std::optional<bool> phoneIdiom;
    std::optional<std::string> machine;
    std::optional<std::vector<std::string>> languages;
    std::optional<std::string> timeZone;
    std::optional<Carrier> carrier;
    std::optional<std::string> radio;
    std::optional<AudioRoute> route;
    std::optional<float> volume;
    // The battery fields are not optional: their defaults stand here, and setBattery has to repeat
    // the 1.0 when it is given no level.
    float batteryLevel = 1.0f;
    bool batteryCharging = false;
    std::optional<bool> canSendText;
    std::optional<int64_t> orientation;
    std::optional<int64_t> deviceOrientation;
    std::optional<bool> statusBarHidden;
    std::optional<bool> trackingEnabled;
};

// Guards gFacts. It is not recursive, so no function may call another getter or setter of this
// record while holding it.
std::mutex gMutex;
Facts gFacts;

// The pointer to member picks the field, so one body serves facts of every type. The result is a
// copy made under the lock, so a later setter cannot change it in the caller's hands. The fallback
// is converted to T only when the field is empty: with no model set, the literal "iPhone" becomes
// the std::string returned.
template <typename T, typename U>
T readFact(const std::optional<T> Facts::*member, U&& fallback) {
    std::lock_guard lock(gMutex);
    const std::optional<T>& value = gFacts.*member;
    return value ? *value : T(std::forward<U>(fallback));
}

template <typename T>
void writeFact(std::optional<T> Facts::*member, std::optional<T> value) {
    std::lock_guard lock(gMutex);
    gFacts.*member = std::move(value);
}

// An empty string means that uname failed. The returned string copies the field out of the local
// struct.
std::string unameMachine() {
    struct utsname names {};
    if (::uname(&names) != 0) return {};
    return names.machine;
}

}  // namespace

std::string systemName() {
    return "iOS";
}

std::string model() {
    return readFact(&Facts::model, "iPhone");
}
void setModel(std::optional<std::string> value) {
    writeFact(&Facts::model, std::move(value));
}

bool userInterfaceIdiomIsPhone() {
    return readFact(&Facts::phoneIdiom, true);
}
void setUserInterfaceIdiomIsPhone(std::optional<bool> phone) {
    writeFact(&Facts::phoneIdiom, phone);
}

std::string hardwareMachine() {
    {
        std::lock_guard lock(gMutex);
        if (gFacts.machine) return *gFacts.machine;
    }
    return unameMachine();
}
void setHardwareMachine(std::optional<std::string> machine) {
    writeFact(&Facts::machine, std::move(machine));
}

std::vector<std::string> preferredLanguages() {
    return readFact(&Facts::languages, std::vector<std::string>{"zh-Hans"});
}
void setPreferredLanguages(std::optional<std::vector<std::string>> languages) {
    writeFact(&Facts::languages, std::move(languages));
}

std::string timeZoneName() {
    return readFact(&Facts::timeZone, "Asia/Shanghai");
}
void setTimeZoneName(std::optional<std::string> name) {
    writeFact(&Facts::timeZone, std::move(name));
}

// No fallback is needed: an empty field already means that there is no carrier, and the radio
// technology below works the same way.
std::optional<Carrier> subscriberCarrier() {
    std::lock_guard lock(gMutex);
    return gFacts.carrier;
}
void setSubscriberCarrier(std::optional<Carrier> carrier) {
    writeFact(&Facts::carrier, std::move(carrier));
}

std::optional<std::string> currentRadioAccessTechnology() {
    std::lock_guard lock(gMutex);
    return gFacts.radio;
}
void setCurrentRadioAccessTechnology(std::optional<std::string> technology) {
    writeFact(&Facts::radio, std::move(technology));
    // writeFact has released gMutex by now. Observers run inside this call, and one that reads the
    // technology back would deadlock if the lock were still held. The notification is posted even
    // when the value set equals the old one.
    NotificationCenter::defaultCenter().post(kRadioAccessTechnologyDidChangeNotification);
}

AudioRoute currentAudioRoute() {
    return readFact(&Facts::route,
                    AudioRoute{{}, {AudioPort{kAudioPortBuiltInSpeaker, "Speaker"}}});
}
void setCurrentAudioRoute(std::optional<AudioRoute> route) {
    writeFact(&Facts::route, std::move(route));
}

float outputVolume() {
    return readFact(&Facts::volume, 0.5f);
}
void setOutputVolume(std::optional<float> volume) {
    // Only a real value is clamped, so 1.7 is stored as 1.0 and -0.2 as 0.0; std::nullopt passes
    // through and brings the default back.
    if (volume) volume = std::clamp(*volume, 0.0f, 1.0f);
    writeFact(&Facts::volume, volume);
}

float batteryLevel() {
    std::lock_guard lock(gMutex);
    return gFacts.batteryLevel;
}
bool batteryCharging() {
    std::lock_guard lock(gMutex);
    return gFacts.batteryCharging;
}
// Level and charging change under one lock, but batteryLevel and batteryCharging lock separately,
// so a reader calling both may see a change fall between them.
void setBattery(std::optional<float> level, bool charging) {
    std::lock_guard lock(gMutex);
    gFacts.batteryLevel = level ? std::clamp(*level, 0.0f, 1.0f) : 1.0f;
    gFacts.batteryCharging = charging;
}

bool canSendText() {
    return readFact(&Facts::canSendText, true);
}
void setCanSendText(std::optional<bool> canSend) {
    writeFact(&Facts::canSendText, canSend);
}

int64_t statusBarOrientation() {
    return readFact(&Facts::orientation, int64_t{1});
}
void setStatusBarOrientation(std::optional<int64_t> orientation) {
    writeFact(&Facts::orientation, orientation);
}

bool statusBarHidden() {
    return readFact(&Facts::statusBarHidden, false);
}
// Takes a plain bool, so this setter cannot empty the field again; false gives the same answer as
// the default.
void setStatusBarHidden(bool hidden) {
    writeFact(&Facts::statusBarHidden, std::optional<bool>(hidden));
}
double statusBarHeight() {
    return statusBarHidden() ? 0 : 20;
}

const char* const kDeviceOrientationDidChangeNotification =
    "DeviceOrientationDidChangeNotification";

const char* const kStatusBarOrientationDidChangeNotification =
    "ApplicationDidChangeStatusBarOrientationNotification";

const char* const kStatusBarOrientationWillChangeNotification =
    "ApplicationWillChangeStatusBarOrientationNotification";

namespace {
// The gate lives outside gFacts and gMutex: resetFacts leaves it in place, and it relies on being
// used from the main thread.
std::function<bool(int64_t)>& interfaceOrientationGate() {
    static std::function<bool(int64_t)> gate;
    return gate;
}
}  // namespace

void setInterfaceOrientationGate(std::function<bool(int64_t)> gate) {
    interfaceOrientationGate() = std::move(gate);
}

int64_t deviceOrientation() {
    return readFact(&Facts::deviceOrientation, int64_t{1});
}

// The order matters to observers. Turning from 1 to 3, the first notification goes out while
// statusBarOrientation still answers 1 and carries the 3 in its user info; by the second one the
// getter answers 3. Turning to the current orientation posts nothing.
void turnInterface(int64_t orientation) {
    if (statusBarOrientation() == orientation) return;
    NotificationCenter::defaultCenter().post(kStatusBarOrientationWillChangeNotification, nullptr,
                                             {{"orientation", Value(orientation)}});
    setStatusBarOrientation(orientation);
    NotificationCenter::defaultCenter().post(kStatusBarOrientationDidChangeNotification);
}

void turnDevice(int64_t orientation) {
    // Stored before the gate is asked and whatever it answers, so the two orientations can differ:
    // if the gate refuses 4 in portrait, deviceOrientation gives 4 and statusBarOrientation stays
    // 1. The device's notification is still posted, and it comes after those of the interface.
    writeFact(&Facts::deviceOrientation, std::optional<int64_t>(orientation));
    // The gate is copied: it may be replaced while the interface turns.
    const auto gate = interfaceOrientationGate();
    if (!gate || gate(orientation)) turnInterface(orientation);
    NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification);
}

std::string advertisingIdentifier() {
    return detail::storedIdentifier("advertisingIdentifier");
}

bool advertisingTrackingEnabled() {
    return readFact(&Facts::trackingEnabled, true);
}
void setAdvertisingTrackingEnabled(std::optional<bool> enabled) {
    writeFact(&Facts::trackingEnabled, enabled);
}

// Assigning a fresh record brings all defaults back in one step under the lock. Nothing is posted,
// not even for the radio technology, and the stored advertising identifier stays as it is.
void resetFacts() {
    std::lock_guard lock(gMutex);
    gFacts = Facts{};
}

}  // namespace platform::device
