/*
 * Gathers facts about the device, screen, system and network, keeps them in one shared object and
 * turns them into the parameters of a request. Setup runs once when the shared instance is made;
 * cacheStaticParameters then fills the lasting facts on the main queue, and the dynamic updates
 * refresh the changeable ones. Fields pass through a serial lock queue: writes are queued and
 * return at once, while reads wait their turn and so see writes queued before them. The system
 * version has its own mutex instead, and some startup members and lazily computed values are
 * reached directly. The parameters method combines a snapshot of stored fields with values asked
 * for on the spot.
 */
#include "ads/foundation/HRNDevice.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <tuple>

#include "ads/formats/HRNMobileAds.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNDispatch.h"
#include "ads/foundation/HRNQueueLabel.h"
#include "ads/foundation/HRNRectAdditions.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNSharedInstance.h"
#include "ads/foundation/HRNStringAdditions.h"
#include "ads/rendering/views/HRNOrientation.h"
#include "platform/device/DeviceFacts.h"
#include "platform/device/SystemVersion.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/URL.h"
#include "platform/store/PaymentQueue.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/URLOpening.h"
#include "platform/ui/VolumeView.h"
#include "platform/ui/Window.h"

namespace {

using platform::render::Rect;
using platform::render::Size;

// Gives the same area with sides that are not negative. An x of 10 with a width of -4 becomes an x
// of 6 with a width of 4; the origin has to move before the sign is flipped. The comma keeps both
// steps under the if.
Rect standardize(const Rect& r) {
    double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    return Rect(x, y, w, h);
}

// The leading integer of a text, as a version part is read: blanks, an optional sign, digits;
// 0 when there are none.
int64_t integerValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // The bound leaves room for one more digit, since value * 10 + 9 still fits at the limit.
        // Digits after the stop are dropped, so a very long number yields its leading part.
        if (value > (INT64_MAX - 9) / 10) break;  // stays in range on absurd texts
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::string decimal(double value) {
    return HRNStringFromDoubleTrimmingZeros(value);
}

// Returns null when the key is absent, so callers test the pointer before using it.
const std::string* stringIn(const platform::Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.string();
}

}  // namespace

// Takes the field by reference so that the copy is made on the lock queue, after the writes queued
// earlier. It must not be called from a block already running on that queue, because the serial
// queue would then wait for itself.
template <typename T>
T HRNDevice::readLocked(const T& field) const {
    T value{};
    lockQueue_->sync([&] { value = field; });
    return value;
}

// Returns before the block has run, so blocks must capture values and not references to the
// caller's locals. It may be called from the lock queue itself: the new block simply runs later. A
// block whose device has gone by then is dropped, since only a weak reference is held while it
// waits.
template <typename F>
void HRNDevice::writeLocked(F&& block) {
    std::weak_ptr<HRNDevice> weak = weak_from_this();
    lockQueue_->async([weak, block = std::forward<F>(block)]() mutable {
        if (auto self = weak.lock()) block(*self);
    });
}

HRNDevice::HRNDevice() : lockQueue_(platform::Queue::serial(HRNQueueLabel("device"))) {}

std::shared_ptr<HRNDevice> HRNDevice::sharedInstance() {
    // Made once and never destroyed: it lives for the process, past the queues it uses.
    static auto* shared = new HRNSharedInstance<HRNDevice>([] {
        // Starting is separate from construction because start uses writeLocked, and
        // weak_from_this is empty until a shared_ptr owns the object. The same call made in the
        // constructor would lose its write.
        auto device = std::make_shared<HRNDevice>();
        device->start();
        return device;
    });
    return shared->get();
}

void HRNDevice::start() {
    // The system's version never changes: known from the start, so that version checks made
    // before the static facts are cached answer right.
    updateOperatingSystemVersionProperties();
    network_ = HRNNetwork::create();
    network_->enableNetworkChecking();
    // Assigned without the lock queue, as sharedInstance has not yet handed the device to its
    // callers.
    audioVolume_ = 1.0f;
    bluetoothMonitor_ = HRNBluetoothMonitor::create();
    // Each run of the process starts with an empty temporary folder.
    const std::filesystem::path temporary = temporaryPathWithCreation(false);
    // The removal runs later on the main queue, so whatever is put in the folder before then goes
    // too. The error_code overload keeps a failed removal from throwing.
    platform::Queue::main()->async([temporary] {
        std::error_code ignored;
        std::filesystem::remove_all(temporary, ignored);
    });
}

// The token is read directly instead of through disableRadioAccessTechnologyChecking. A queued
// write can hold the last strong reference, in which case this runs on the lock queue and a sync
// to it would wait forever. The network pointer is null if start never ran.
HRNDevice::~HRNDevice() {
    if (network_) network_->disableNetworkChecking();
    if (radioAccessTechnologyChangeObserver_) {
        platform::NotificationCenter::defaultCenter().removeObserver(
            *radioAccessTechnologyChangeObserver_);
    }
}

// Static facts.

void HRNDevice::cacheStaticParameters() {
    // Off the main queue this does nothing, because the screen, window and status bar are read
    // below. The flag is read through the lock queue, so a second call sees the write queued by
    // the first and returns.
    if (!platform::Queue::main()->isCurrent() || readLocked(hasCachedStaticParameters_)) return;

    updateOperatingSystemVersionProperties();
    writeLocked([info = HRNApplication::infoDictionary()](HRNDevice& d) { d.infoPlist_ = info; });
    enableRadioAccessTechnologyChecking();
    const std::string model = platform::device::model();
    const bool phone = platform::device::userInterfaceIdiomIsPhone();

    const platform::ui::Screen& screen = platform::ui::Screen::main();
    Rect portrait = standardize(screen.bounds());
    const int64_t orientation = platform::device::statusBarOrientation();
    const std::shared_ptr<platform::ui::Window> mainWindow =
        HRNApplication::sharedInstance()->mainWindow();
    // From system 8 on, screen bounds follow the orientation; this screen's only do when they
    // come wider than tall, so that is what is undone.
    if ((orientation == 3 || orientation == 4) && isOSAtLeastMajorMinorPatch(8, 0, 0) &&
        portrait.width() > portrait.height()) {
        // A landscape screen of 480 by 320 is stored as 320 by 480. Bounds that are already taller
        // than wide are left alone, even when the status bar is in landscape.
        portrait = Rect(0, 0, portrait.height(), portrait.width());
    }
    const uint64_t supported =
        HRNApplication::sharedInstance()->supportedInterfaceOrientationsForWindow(mainWindow);
    const Rect landscape(0, 0, portrait.height(), portrait.width());
    // The values were gathered on the main queue and are stored in one block, so no reader finds
    // the new portrait bounds beside old landscape ones.
    writeLocked([=](HRNDevice& d) {
        d.deviceModel_ = model;
        d.userInterfaceIdiomIsPhone_ = phone;
        d.mainScreenDensity_ = screen.scale();
        d.standardizedMainScreenPortraitBounds_ = portrait;
        d.statusBarOrientation_ = orientation;
        d.supportedInterfaceOrientationsForKeyWindow_ = supported;
        d.standardizedMainScreenLandscapeBounds_ = landscape;
    });

    updateDynamicParameters();

    bool canCall = false;
    bool canText = false;
    // From 9.0.0 canOpenURLs says yes only to schemes the application has listed, so probing there
    // would answer for the application's list as much as for the device. Calls are then taken as
    // possible and texting is asked of the system directly; older systems are probed by URL.
    if (isOSAtLeastMajorMinorPatch(9, 0, 0)) {
        canCall = true;
        canText = platform::device::canSendText();
    } else {
        platform::Dictionary answers = canOpenURLs({"tel://", "sms://"});
        canCall = answers["tel://"].asBool();
        canText = answers["sms://"].asBool();
    }
    // The flag is set in the last block queued here, together with the last two facts, so a reader
    // that finds it true also finds the static facts stored above.
    writeLocked([=](HRNDevice& d) {
        d.canMakePhoneCalls_ = canCall;
        d.canText_ = canText;
        d.hasCachedStaticParameters_ = true;
    });
}

void HRNDevice::updateOperatingSystemVersionProperties() {
    // This system reports its version as text only.
    const std::string text = platform::device::systemVersion();
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits at the dots and keeps empty parts, which integerValue later reads as 0. The last part
    // runs to the end of the text.
    for (;;) {
        const size_t dot = text.find('.', start);
        parts.push_back(
            text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Brings the list to exactly three parts: "9.1" is read as 9, 1, 0, and a fourth part is cut
    // off.
    parts.resize(3, "0");
    const OperatingSystemVersion version{integerValue(parts[0]), integerValue(parts[1]),
                                         integerValue(parts[2])};
    {
        // Stored before this method returns, unlike the text below, so the version checks that
        // follow can rely on it at once.
        std::lock_guard lock(versionMutex_);
        operatingSystemVersion_ = version;
    }
    writeLocked([=](HRNDevice& d) { d.systemVersion_ = text; });
}

// The tuples compare part by part from the left, so 8.1.0 passes a check for 8.0.5 because 1 beats
// 0 before the patch is looked at.
bool HRNDevice::isOSAtLeastMajorMinorPatch(int64_t major, int64_t minor, int64_t patch) const {
    const OperatingSystemVersion v = operatingSystemVersion();
    return std::tie(v.majorVersion, v.minorVersion, v.patchVersion) >=
           std::tie(major, minor, patch);
}

bool HRNDevice::OSIsSupported() const {
    return isOSAtLeastMajorMinorPatch(6, 0, 0);
}

// Dynamic facts.

void HRNDevice::updateDynamicParameters() {
    // The orientation is queued first. On systems before 8.0.0 the window size step reads it back,
    // and the serial queue guarantees that the read comes after this write.
    updateOrientation();
    updateBookstores();
    updateMobileCarrierInformation();
    updateOrientedKeyWindowSize();
    updateAudioVolume();
    updateAudioPortNames();
}

void HRNDevice::updateOrientation() {
    const int64_t orientation = platform::device::statusBarOrientation();
    writeLocked([orientation](HRNDevice& d) { d.statusBarOrientation_ = orientation; });
}

void HRNDevice::updateBookstores() {
    platform::Dictionary answers = canOpenURLs({"itms-books://", "kindle://home"});
    // A bit mask: 1 for the first store and 2 for the second, so both together give 3. From 8.0.0
    // the first bit is set whatever its URL answers.
    uint64_t stores = 0;
    if (isOSAtLeastMajorMinorPatch(8, 0, 0) || answers["itms-books://"].asBool()) stores |= 1;
    if (answers["kindle://home"].asBool()) stores |= 2;
    writeLocked([stores](HRNDevice& d) { d.bookstores_ = stores; });
}

void HRNDevice::updateMobileCarrierInformation() {
    // Runs on the lock queue because it reads telephonyNetworkInfo_, which is set there. The two
    // setters queue further blocks, so the codes are stored after this one ends. Without telephony
    // information or a carrier both codes are cleared.
    writeLocked([](HRNDevice& d) {
        std::optional<platform::device::Carrier> carrier;
        if (d.telephonyNetworkInfo_) carrier = platform::device::subscriberCarrier();
        d.setMobileCountryCode(carrier ? carrier->mobileCountryCode : std::nullopt);
        d.setMobileNetworkCode(carrier ? carrier->mobileNetworkCode : std::nullopt);
    });
}

void HRNDevice::updateOrientedKeyWindowSize() {
    // With no main window the size is stored as it was default constructed.
    Size size;
    if (auto window = HRNApplication::sharedInstance()->mainWindow()) {
        size = standardize(window->frame()).size;
    }
    // The version first: on 8.0.0 and later the orientation is not needed, and reading it waits
    // for the lock queue to store what the updates before this one have just queued.
    if (!isOSAtLeastMajorMinorPatch(8, 0, 0) && orientationLandscape()) {
        // Before 8.0.0 the window's frame is taken as upright, so in landscape 320 by 480 is
        // stored as 480 by 320.
        std::swap(size.width, size.height);
    }
    writeLocked([size](HRNDevice& d) { d.standardizedOrientedKeyWindowSize_ = size; });
}

void HRNDevice::updateAudioVolume() {
    // Full volume is the fallback, kept when the slider is missing or its range is empty.
    float volume = 1.0f;
    if (!HRNSettingBoolValue("volume_view")) {
        volume = platform::device::outputVolume();
        // Switching the setting off takes down a view built by an earlier call, so switching it on
        // again builds a new one.
        if (volumeView_) volumeView_->removeFromSuperview();
        volumeView_.reset();
        volumeSliderView_.reset();
    } else {
        // The slider of a hidden system volume view in the SDK's placeholder window.
        if (!volumeView_) {
            volumeView_ = platform::ui::VolumeView::create(platform::ui::Rect(0, 600, 300, 50));
            HRNApplication::sharedInstance()->placeholderWindow()->addSubview(volumeView_);
            for (const auto& subview : volumeView_->subviews())
                if (std::dynamic_pointer_cast<platform::ui::Slider>(subview)) {
                    volumeSliderView_ = subview;
                    break;
                }
        }
        if (auto slider = std::dynamic_pointer_cast<platform::ui::Slider>(volumeSliderView_)) {
            const double range = slider->maximumValue() - slider->minimumValue();
            // Scales the slider's position to a fraction of its range: 4 on a slider from 0 to 16
            // gives 0.25. The test keeps an empty range from causing a division by zero.
            if (range > 0)
                volume = static_cast<float>((slider->value() - slider->minimumValue()) / range);
        }
    }
    writeLocked([volume](HRNDevice& d) { d.audioVolume_ = volume; });
}

void HRNDevice::updateAudioPortNames() {
    static const std::map<std::string, std::string> kCodes = {
        {platform::device::kAudioPortLineOut, "hma_lo"},
        {platform::device::kAudioPortHeadphones, "hma_h"},
        {platform::device::kAudioPortBluetoothA2DP, "hma_ba2dp"},
        {platform::device::kAudioPortBuiltInReceiver, "hma_bir"},
        {platform::device::kAudioPortBuiltInSpeaker, "hma_bis"},
        {platform::device::kAudioPortHDMI, "hma_hdmi"},
        {platform::device::kAudioPortAirPlay, "hma_ap"},
    };
    std::vector<std::string> names;
    for (const platform::device::AudioPort& port : platform::device::currentAudioRoute().outputs) {
        // A port without a name is reported as "hma_invalid", a name in the table as its short
        // code, and any other name unchanged. The order of the route's outputs is kept.
        const std::string name = port.portName.value_or("hma_invalid");
        auto it = kCodes.find(name);
        names.push_back(it == kCodes.end() ? name : it->second);
    }
    writeLocked([names = std::move(names)](HRNDevice& d) { d.audioRoutePortNames_ = names; });
}

// Radio technology.

void HRNDevice::enableRadioAccessTechnologyChecking() {
    if (!isOSAtLeastMajorMinorPatch(7, 0, 0)) return;
    std::weak_ptr<HRNDevice> weak = weak_from_this();
    platform::Queue::global()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The test and the setting of telephonyNetworkInfo_ happen in one block on the serial
        // queue, so repeated calls register a single observer. The setter inside only queues its
        // write, which is why it can be used here.
        self->writeLocked([weak](HRNDevice& d) {
            if (d.telephonyNetworkInfo_) return;
            d.telephonyNetworkInfo_ = true;
            d.setRadioAccessTechnology(platform::device::currentRadioAccessTechnology());
            d.radioAccessTechnologyChangeObserver_ =
                platform::NotificationCenter::defaultCenter().addObserver(
                    platform::device::kRadioAccessTechnologyDidChangeNotification, nullptr,
                    [weak](const platform::Notification&) {
                        // The observer holds the device weakly, so the registration does not keep
                        // it alive. The function passed last delivers the notification on the main
                        // queue.
                        if (auto device = weak.lock()) {
                            device->setRadioAccessTechnology(
                                platform::device::currentRadioAccessTechnology());
                        }
                    },
                    [](std::function<void()> call) {
                        platform::Queue::main()->async(std::move(call));
                    });
        });
    });
}

void HRNDevice::disableRadioAccessTechnologyChecking() {
    std::optional<platform::NotificationCenter::Token> token;
    // The token is taken and cleared in one step, so two callers cannot both remove it. The
    // removal itself happens after the lock queue is released.
    lockQueue_->sync([&] {
        token = radioAccessTechnologyChangeObserver_;
        radioAccessTechnologyChangeObserver_.reset();
    });
    if (token) platform::NotificationCenter::defaultCenter().removeObserver(*token);
}

void HRNDevice::setRadioAccessTechnology(std::optional<std::string> technology) {
    writeLocked([technology = std::move(technology)](HRNDevice& d) {
        d.radioAccessTechnology_ = technology;
        // A missing technology clears the current value but not the last known one, so after a
        // connection drops the previous technology can still be reported.
        if (technology) d.lastKnownRadioAccessTechnology_ = technology;
    });
}

void HRNDevice::setMobileCountryCode(std::optional<std::string> code) {
    writeLocked([code = std::move(code)](HRNDevice& d) { d.mobileCountryCode_ = code; });
}

void HRNDevice::setMobileNetworkCode(std::optional<std::string> code) {
    writeLocked([code = std::move(code)](HRNDevice& d) { d.mobileNetworkCode_ = code; });
}

void HRNDevice::setUserAgentString(std::optional<std::string> userAgent) {
    writeLocked(
        [userAgent = std::move(userAgent)](HRNDevice& d) { d.userAgentString_ = userAgent; });
}

// Questions.

platform::Dictionary HRNDevice::canOpenURLs(const std::vector<std::string>& urls) const {
    const bool listedOnly = isOSAtLeastMajorMinorPatch(9, 0, 0);
    const platform::Dictionary& info = HRNApplication::infoDictionary();
    // Stays null when the key is missing, and then no scheme passes on 9.0.0 and later.
    const platform::Array* listed = nullptr;
    if (auto it = info.find("LSApplicationQueriesSchemes"); it != info.end()) {
        listed = it->second.array();
    }
    platform::Dictionary answers;
    for (const std::string& text : urls) {
        // Each requested text gets an entry, and one that does not parse as a URL is answered
        // false. The system is asked only once the scheme is allowed.
        bool answer = false;
        if (std::optional<platform::net::URL> url = platform::net::URL::parse(text)) {
            const bool allowed =
                !listedOnly ||
                (listed && std::find(listed->begin(), listed->end(),
                                     platform::Value(url->scheme())) != listed->end());
            answer = allowed && platform::ui::canOpenURL(text);
        }
        answers[text] = answer;
    }
    return answers;
}

std::optional<std::string> HRNDevice::baseSDKVersion() const {
    // Computed on the first call and kept, also when the name is missing and the result is empty.
    std::call_once(baseSDKVersionOnce_, [this] {
        baseSDKVersion_ = []() -> std::optional<std::string> {
            const platform::Dictionary& info = HRNApplication::infoDictionary();
            const std::string* name = stringIn(info, "DTSDKName");
            if (!name) return std::nullopt;
            std::string result = *name;
            const std::string* platformName = stringIn(info, "DTPlatformName");
            // The test for an empty name is essential: an empty text is found at position 0 every
            // time and erasing it removes nothing, so the loop would never end. With "iphoneos" as
            // the platform name, "iphoneos9.0" becomes "9.0".
            if (platformName && !platformName->empty()) {
                for (size_t at; (at = result.find(*platformName)) != std::string::npos;) {
                    result.erase(at, platformName->size());
                }
            }
            return result;
        }();
    });
    return baseSDKVersion_;
}

bool HRNDevice::limitAdTracking() const {
    return !platform::device::advertisingTrackingEnabled();
}

std::string HRNDevice::limitAdTrackingString() const {
    return limitAdTracking() ? "1" : "0";
}

std::string HRNDevice::rawDeviceIdentifier() const {
    return platform::device::advertisingIdentifier();
}

std::string HRNDevice::deviceIdentifier() const {
    // With tracking limited the identifier is empty, and otherwise it is the MD5 of the raw one.
    // rawDeviceIdentifier makes no such test itself.
    if (limitAdTracking()) return "";
    return hrn_MD5String(rawDeviceIdentifier());
}

std::string HRNDevice::deviceSubmodel() const {
    // Asked of the system once. The string is deliberately never destroyed, so it can still be
    // read while the process exits.
    static const auto& machine = *new std::string(platform::device::hardwareMachine());
    return machine;
}

std::optional<std::string> HRNDevice::locale() const {
    // Takes the first preferred language in lower case, "en-US" becoming "en-us". The choice is
    // made once: a later change of language is not picked up, and an empty list leaves the locale
    // unset for good.
    std::call_once(localeOnce_, [this] {
        const std::vector<std::string> languages = platform::device::preferredLanguages();
        if (languages.empty()) return;
        std::string first = languages.front();
        for (char& c : first)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        locale_ = first;
    });
    return locale_;
}

std::filesystem::path HRNDevice::temporaryPathWithCreation(bool create) const {
    const std::filesystem::path path = platform::AppHome::temporary() / "HeronTemp";
    if (create) {
        // Errors are swallowed, so the path comes back even if the folder could not be made.
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
    }
    return path;
}

// Geometry.

bool HRNDevice::orientationLandscape() {
    std::weak_ptr<HRNDevice> weak = weak_from_this();
    // The status bar is read on the main thread, while the caller may be on another. The answer
    // below comes from the stored value, so it reflects this refresh only if its write was queued
    // by then.
    HRNDispatchToMainThread([weak] {
        if (auto self = weak.lock()) self->updateOrientation();
    });
    const int64_t orientation = readLocked(statusBarOrientation_);
    return orientation == 3 || orientation == 4;
}

Rect HRNDevice::standardizedPortraitScreenBounds() const {
    return readLocked(standardizedMainScreenPortraitBounds_);
}

Rect HRNDevice::standardizedLandscapeScreenBounds() const {
    return readLocked(standardizedMainScreenLandscapeBounds_);
}

Rect HRNDevice::standardizedOrientedScreenBounds() {
    Rect bounds = standardizedPortraitScreenBounds();
    // Works on a copy, so the stored portrait bounds stay as they are: 320 by 480 is returned as
    // 480 by 320 in landscape.
    if (orientationLandscape()) std::swap(bounds.size.width, bounds.size.height);
    return bounds;
}

Rect HRNDevice::standardizedOrientedApplicationFrame() {
    updateOrientation();
    // While a full-screen ad hides the status bar the application has the whole screen.
    const bool barHidden = platform::ui::Application::shared().isStatusBarHidden() ||
                           platform::device::statusBarHidden();
    const Rect frame = barHidden ? platform::ui::Screen::main().bounds()
                                 : platform::ui::Screen::main().applicationFrame();
    // Waits for the write queued by updateOrientation above, so the frame is rotated by an
    // orientation at least that recent.
    const int64_t orientation = readLocked(statusBarOrientation_);
    return standardize(
        HRNRectRotatedForOrientation(orientation, frame, standardizedPortraitScreenBounds()));
}

Size HRNDevice::standardizedOrientedKeyWindowSize() const {
    return readLocked(standardizedOrientedKeyWindowSize_);
}

Size HRNDevice::standardizedPortraitKeyWindowSize() {
    Size size = standardizedOrientedKeyWindowSize();
    // Undoes the orientation of the stored size: 480 by 320 in landscape comes back as 320 by 480.
    if (orientationLandscape()) std::swap(size.width, size.height);
    return size;
}

// Getters.

float HRNDevice::audioVolume() const {
    return readLocked(audioVolume_);
}
std::optional<std::vector<std::string>> HRNDevice::audioRoutePortNames() const {
    return readLocked(audioRoutePortNames_);
}
std::optional<std::string> HRNDevice::radioAccessTechnology() const {
    return readLocked(radioAccessTechnology_);
}
std::optional<std::string> HRNDevice::lastKnownRadioAccessTechnology() const {
    return readLocked(lastKnownRadioAccessTechnology_);
}
std::optional<std::string> HRNDevice::mobileCountryCode() const {
    return readLocked(mobileCountryCode_);
}
std::optional<std::string> HRNDevice::mobileNetworkCode() const {
    return readLocked(mobileNetworkCode_);
}
std::optional<std::string> HRNDevice::userAgentString() const {
    return readLocked(userAgentString_);
}
bool HRNDevice::canText() const {
    return readLocked(canText_);
}
bool HRNDevice::canMakePhoneCalls() const {
    return readLocked(canMakePhoneCalls_);
}
double HRNDevice::mainScreenDensity() const {
    return readLocked(mainScreenDensity_);
}
std::optional<std::string> HRNDevice::deviceModel() const {
    return readLocked(deviceModel_);
}
std::string HRNDevice::systemVersion() const {
    return readLocked(systemVersion_);
}
// Uses the mutex and not the lock queue, so version checks neither wait for queued writes nor
// block when made from a lock queue block.
HRNDevice::OperatingSystemVersion HRNDevice::operatingSystemVersion() const {
    std::lock_guard lock(versionMutex_);
    return operatingSystemVersion_;
}

// The request's device parameters.

platform::Dictionary HRNDevice::parameters() {
    platform::Dictionary p;
    std::optional<std::string> model;
    bool phoneIdiom = false;
    std::optional<platform::Dictionary> info;
    uint64_t supported = 0;
    uint64_t bookstores = 0;
    // One visit to the queue gives a matching set of values. The fields are read directly because
    // the getters would sync to the same queue from inside it.
    lockQueue_->sync([&] {
        model = deviceModel_;
        phoneIdiom = userInterfaceIdiomIsPhone_;
        info = infoPlist_;
        supported = supportedInterfaceOrientationsForKeyWindow_;
        bookstores = bookstores_;
    });
    const std::shared_ptr<HRNApplication> application = HRNApplication::sharedInstance();

    // An iPad that reports the phone idiom is running an application made for the phone. A model
    // not yet cached compares unequal, so nothing is added.
    if (model == "iPad" && phoneIdiom) p["ios_ipadc"] = "1";
    p["ios_metadata"] = application->iTunesMetadata();
    if (info) p["ios_info_plist"] = *info;
    if (auto base = baseSDKVersion()) p["ios_base_sdk"] = *base;
    std::string appName;
    // Version "1.2" and bundle "com.example.app" give "1.2.iphone.com.example.app"; without a
    // version the name starts at "iphone".
    if (!application->version().empty()) appName = application->version() + ".";
    appName += "iphone." + application->mainBundleIdentifier();
    p["app_name"] = appName;
    if (model) p["platform"] = *model;
    if (std::string submodel = deviceSubmodel(); !submodel.empty()) p["submodel"] = submodel;
    if (auto hl = locale()) p["hl"] = *hl;
    // Before the first audio update the key is left out, whereas a route without outputs sends an
    // empty list.
    if (auto ports = audioRoutePortNames()) {
        platform::Array names(ports->begin(), ports->end());
        p["ios_audio_ports"] = names;
    }
    p["ios_output_volume"] = decimal(audioVolume());
    const bool landscape = orientationLandscape();
    p["u_so"] = landscape ? "l" : "p";
    // The first mask is the one stored with the static facts, the second is asked for now, so the
    // two can differ. Either key is left out when its mask has no code.
    if (auto code = HRNOrientationCodeFromMask(supported)) p["u_sso"] = *code;
    if (auto code =
            HRNOrientationCodeFromMask(application->mainWindowSupportedInterfaceOrientations())) {
        p["u_mwsso"] = *code;
    }
    if (auto radio = radioAccessTechnology()) p["ios_radio"] = *radio;
    if (auto radio = lastKnownRadioAccessTechnology()) p["ios_radio_last"] = *radio;
    if (auto code = mobileCountryCode()) p["cellular_country_code"] = *code;
    if (auto code = mobileNetworkCode()) p["cellular_network_code"] = *code;
    p["u_sd"] = decimal(mainScreenDensity());
    // The screen and window sizes are both sent upright, so they do not swap when the device
    // turns; u_so carries the orientation.
    const Rect screen = standardizedPortraitScreenBounds();
    p["u_w"] = decimal(screen.width());
    p["u_h"] = decimal(screen.height());
    const Size window = standardizedPortraitKeyWindowSize();
    p["ios_key_window_w"] = decimal(window.width);
    p["ios_key_window_h"] = decimal(window.height);
    // A mask of zero is left out, so a missing key means that no store was found or that none has
    // been looked for yet.
    if (bookstores != 0) p["cap_bs"] = static_cast<int64_t>(bookstores);
    // The sense is inverted: "1" says that payments cannot be made.
    p["cap_noiap"] = platform::store::PaymentQueue::canMakePayments() ? "0" : "1";
    // Sent as a number, unlike the output volume above, which goes out as text.
    p["ios_app_volume"] =
        static_cast<double>(HRNMobileAds::sharedInstance()->clampedApplicationVolume());
    p["ios_app_muted"] = HRNMobileAds::sharedInstance()->applicationMuted() ? "1" : "0";
    if (bluetoothMonitor_) {
        platform::Array devices = bluetoothMonitor_->retrieveConnectedBluetoothLowEnergyDevices();
        // The audio devices are appended to the low energy ones, so the request carries a single
        // list with the low energy devices first.
        for (platform::Value& audio : bluetoothMonitor_->retrieveConnectedBluetoothAudioDevices()) {
            devices.push_back(std::move(audio));
        }
        p["device"] = platform::Dictionary{
            {"bluetooth", platform::Dictionary{{"state", bluetoothMonitor_->bluetoothState()},
                                               {"connected_devices", devices}}}};
    }
    return p;
}
