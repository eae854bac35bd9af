/*
 * Exercises the settable device facts, the location managers and the Bluetooth central through
 * their public functions. A test sets a fact, then reads it back or compares what observers and
 * delegates appended to a vector. Notification observers run inside the setting call, so their
 * results are checked straight after it. Delegate calls are queued on the main queue, so those
 * tests run the main run loop before they look. The facts belong to the whole process, which is
 * why some tests end by passing std::nullopt to a setter.
 */
#include "platform/device/DeviceFacts.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/device/Bluetooth.h"
#include "platform/device/Location.h"
#include "platform/device/SystemVersion.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform::device {
namespace {

TEST(DeviceFactsTest, AdvertisingIdentifierIsMadeOncePerHomeAndSurvivesRestarts) {
    const std::string first = advertisingIdentifier();
    // The length of a UUID's text: 32 hex digits and 4 hyphens.
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(first, advertisingIdentifier());
    // Another process on the same home (a restart) reads the stored one.
    const pid_t child = fork();
    // The child reports through its exit status, 0 for the same identifier and 1 for another, as a
    // failed expectation inside it would not reach the parent. _exit skips the exit handlers
    // inherited from the test process.
    if (child == 0) _exit(advertisingIdentifier() == first ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    // WEXITSTATUS means something only when WIFEXITED holds, so a child killed by a signal also
    // fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A damaged file is replaced; a new home gets a new identifier.
    files::writeAtomically(AppHome::home() / "Library/Device/advertisingIdentifier", "junk");
    const std::string replaced = advertisingIdentifier();
    EXPECT_NE(replaced, first);
    EXPECT_EQ(replaced.size(), 36u);
    const auto otherHome = AppHome::home().parent_path() / "other-home";
    AppHome::setHome(otherHome);
    EXPECT_NE(advertisingIdentifier(), replaced);
    // The empty path ends the switch to the other home: the next line must find the identifier
    // stored in the first one.
    AppHome::setHome({});
    EXPECT_EQ(advertisingIdentifier(), replaced);

    // What the file holds is the answer, whoever replaced it last (another process on the home).
    const std::string other = "0F0E0D0C-0B0A-4908-8706-050403020100";
    // Unlike "junk", this text has the form of a version-4 UUID, so it counts as a valid
    // identifier. The process has already answered with `replaced`, so an answer remembered
    // without looking at the file would fail here.
    files::writeAtomically(AppHome::home() / "Library/Device/advertisingIdentifier", other);
    EXPECT_EQ(advertisingIdentifier(), other);
}

TEST(DeviceFactsTest, RadioTechnologyChangePostsAfterStoring) {
    EXPECT_FALSE(currentRadioAccessTechnology());
    EXPECT_FALSE(subscriberCarrier());
    std::vector<std::optional<std::string>> seen;
    // The observer reads the fact itself instead of trusting the notification. Were the post made
    // before the store, it would record no value and then LTE, the reverse of what is expected
    // below.
    auto token = NotificationCenter::defaultCenter().addObserver(
        kRadioAccessTechnologyDidChangeNotification, nullptr,
        [&](const Notification&) { seen.push_back(currentRadioAccessTechnology()); });
    setCurrentRadioAccessTechnology("CTRadioAccessTechnologyLTE");
    setCurrentRadioAccessTechnology(std::nullopt);
    // The observer holds a reference to the local `seen`, so it must be gone before the test
    // returns.
    NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "CTRadioAccessTechnologyLTE");
    EXPECT_FALSE(seen[1]);
}

TEST(DeviceFactsTest, TurningTheDeviceTurnsTheStatusBarFirstAndOnlyOnAChange) {
    std::vector<std::string> seen;
    auto& center = NotificationCenter::defaultCenter();
    auto statusBar = center.addObserver(
        kStatusBarOrientationDidChangeNotification, nullptr, [&](const Notification&) {
            // The entry includes the orientation read during the callback, so the final comparison
            // checks both the order of the posts and that the new value was stored before the
            // post.
            seen.push_back("bar " + std::to_string(statusBarOrientation()));
        });
    auto device = center.addObserver(kDeviceOrientationDidChangeNotification, nullptr,
                                     [&](const Notification&) { seen.push_back("device"); });
    // The first turn gives "bar 3" and "device". The second gives only "device", as the bar is at
    // 3 already. After the silent change to 4, turning to 1 is a change again and gives "bar 1"
    // and "device".
    turnDevice(3);
    turnDevice(3);               // the interface is already there
    setStatusBarOrientation(4);  // a fact set alone tells nobody
    turnDevice(1);
    center.removeObserver(statusBar);
    center.removeObserver(device);
    setStatusBarOrientation(std::nullopt);
    EXPECT_EQ(seen, (std::vector<std::string>{"bar 3", "device", "device", "bar 1", "device"}));
}

TEST(DeviceFactsTest, VolumeIsClampedAndDefaultsComeBack) {
    // Values outside 0 to 1 land on the nearer end: 1.5 reads back as 1 and -0.2 as 0.
    // std::nullopt is no volume but a return to the default, 0.5.
    setOutputVolume(1.5f);
    EXPECT_EQ(outputVolume(), 1.0f);
    setOutputVolume(-0.2f);
    EXPECT_EQ(outputVolume(), 0.0f);
    setOutputVolume(std::nullopt);
    EXPECT_EQ(outputVolume(), 0.5f);
    setModel("iPad");
    EXPECT_EQ(model(), "iPad");
    setModel(std::nullopt);
    EXPECT_EQ(model(), "iPhone");
    EXPECT_FALSE(hardwareMachine().empty());  // uname's machine field
    // Stops the test when the list is empty, since the next line indexes its first element.
    ASSERT_EQ(currentAudioRoute().outputs.size(), 1u);
    EXPECT_EQ(currentAudioRoute().outputs[0].portType, kAudioPortBuiltInSpeaker);
}

// Keeps the arguments of delegate calls, one entry per call, so that the vector sizes count calls
// and not fixes. The calls arrive while the test itself runs the main run loop, so the vectors
// need no lock.
class RecordingLocationDelegate : public LocationManagerDelegate {
  public:
    void didUpdateLocations(LocationManager&, const std::vector<LocationFix>& fixes) override {
        updates.push_back(fixes);
    }
    void didFailWithError(LocationManager&, const Error& error) override {
        errors.push_back(error);
    }
    void didChangeAuthorizationStatus(LocationManager&, int64_t status) override {
        statuses.push_back(status);
    }
    std::vector<std::vector<LocationFix>> updates;
    std::vector<Error> errors;
    std::vector<int64_t> statuses;
};

// Gives queued main-queue calls the chance to arrive. The condition is never met, so the loop runs
// to its 0.05 limit; a test can then assert that nothing came.
void drainMain() {
    RunLoop::main().runUntil([] { return false; }, 0.05);
}

TEST(LocationTest, NoFixUntilATestSetsOneAndStoppedManagersHearNothing) {
    // The manager holds its delegate weakly, so this pointer must live as long as the test expects
    // calls.
    auto delegate = std::make_shared<RecordingLocationDelegate>();
    auto manager = LocationManager::create();
    manager->setDelegate(delegate);
    manager->startUpdatingLocation();
    drainMain();
    EXPECT_TRUE(delegate->updates.empty());

    setLocationFix(LocationFix{31.2, 121.5, 65});
    EXPECT_TRUE(delegate->updates.empty());  // never from inside the setter
    // Returns as soon as the update arrives; the 5 is only the limit for a failing run. The
    // assertion stops the test before updates[0] is read from an empty vector.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !delegate->updates.empty(); }, 5));
    EXPECT_EQ(delegate->updates[0].at(0).latitude, 31.2);
    EXPECT_EQ(delegate->updates[0].at(0).horizontalAccuracy, 65);

    // A fix queued for a manager that stops before the main queue runs is dropped.
    manager->startUpdatingLocation();
    // The start above queued the stored fix once more. Stopping before the run loop turns makes
    // that call drop itself, so the count of updates stays at 1.
    manager->stopUpdatingLocation();
    // The stopped manager is not among the updating ones, so for it the error is not even queued.
    failLocationUpdates(Error("kCLErrorDomain", 0));
    drainMain();
    EXPECT_EQ(delegate->updates.size(), 1u);
    EXPECT_TRUE(delegate->errors.empty());

    // Starting again queues the stored fix; draining delivers it first, so that the error is the
    // only call outstanding afterwards.
    manager->startUpdatingLocation();
    drainMain();
    failLocationUpdates(Error("kCLErrorDomain", 0));
    drainMain();
    EXPECT_EQ(delegate->errors.size(), 1u);

    // Works only while the status is something else beforehand, because setting the same status
    // again tells nobody.
    setLocationAuthorizationStatus(kLocationAuthorizationDenied);
    drainMain();
    EXPECT_EQ(delegate->statuses, std::vector<int64_t>{kLocationAuthorizationDenied});
}

// Notes the state the central reports at the time of the call, as the callback itself carries
// none.
class StateRecorder : public BluetoothCentralDelegate {
  public:
    void centralDidUpdateState(BluetoothCentral& central) override {
        states.push_back(central.state());
    }
    std::vector<int64_t> states;
};

TEST(BluetoothTest, CentralReportsOffThenChangesAndListsPeripheralsByService) {
    auto delegate = std::make_shared<StateRecorder>();
    auto central = BluetoothCentral::create(delegate, false);
    // Creation only queues the first report; the delegate hears nothing until the main run loop
    // runs.
    EXPECT_TRUE(delegate->states.empty());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !delegate->states.empty(); }, 5));
    EXPECT_EQ(delegate->states, std::vector<int64_t>{kBluetoothStatePoweredOff});
    setBluetoothState(kBluetoothStatePoweredOn);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate->states.size() == 2; }, 5));
    EXPECT_EQ(delegate->states[1], kBluetoothStatePoweredOn);

    setConnectedBluetoothPeripherals(
        {{"Peripheral", "Band", {"180D"}}, {"Peripheral", std::nullopt, {"180A", "180F"}}});
    // Only the second peripheral lists 180A. One matching service of its two is enough, and its
    // missing name shows that the right one came back.
    auto found = central->retrieveConnectedPeripheralsWithServices({"180A"});
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_FALSE(found->at(0).name);
    // On this version the query gives no value at all, which differs from an empty list. The
    // override is dropped afterwards, as it would otherwise hold for the rest of the process.
    setSystemVersion("6.1.3");
    EXPECT_FALSE(central->retrieveConnectedPeripheralsWithServices({"180A"}));
    setSystemVersion(std::nullopt);
}

}  // namespace
}  // namespace platform::device
