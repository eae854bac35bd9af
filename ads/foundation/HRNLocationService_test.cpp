/*
 * Drives the shared location service and the Bluetooth monitor through simulated device facts,
 * running the main run loop so that their callbacks can arrive. The service is one object for all
 * its tests, so its switches and stored fix carry over from one to the next; SetUp turns the
 * switches back on and restores permission and position. Where something should happen, a test
 * waits for the condition for up to five seconds; where nothing should, it lets the loop run for a
 * short fixed time and then looks.
 */
#include "ads/foundation/HRNLocationService.h"

#include <gtest/gtest.h>

#include "ads/foundation/HRNBluetoothMonitor.h"
#include "platform/device/DeviceFacts.h"
#include "platform/device/SystemVersion.h"
#include "platform/dispatch/RunLoop.h"

namespace {

using namespace platform::device;

// The condition is never true, so the loop runs for the full 0.05 seconds and handles what was
// queued meanwhile.
void drainMainLocationService() {
    platform::RunLoop::main().runUntil([] { return false; }, 0.05);
}

class HRNLocationServiceTest : public ::testing::Test {
  protected:
    // Turning the switches on does not clear a fix kept from an earlier test, nor does this switch
    // location services back on.
    void SetUp() override {
        setLocationAuthorizationStatus(kLocationAuthorizationWhenInUse);
        setLocationFix(LocationFix{31.2304, 121.4737, 65});
        service->setFeatureEnabled(true);
        service->setPublisherAuthorized(true);
    }
    // Returns at once when a fix is already stored; otherwise it gives up after five seconds and
    // returns false.
    bool fixArrives() {
        return platform::RunLoop::main().runUntil([&] { return service->location().has_value(); },
                                                  5);
    }
    std::shared_ptr<HRNLocationService> service = HRNLocationService::sharedInstance();
};

TEST_F(HRNLocationServiceTest, TakesOneFixWhenEverythingAllowsIt) {
    service->updateLocation();
    ASSERT_TRUE(fixArrives());
    const platform::Dictionary uule = *service->location()->dictionaryRepresentation();
    // Degrees are scaled by ten million, 31.2304 to 312304000, and the radius by a thousand, 65 to
    // 65000.
    EXPECT_EQ(uule.at("lat"), platform::Value(int64_t{312304000}));
    EXPECT_EQ(uule.at("long"), platform::Value(int64_t{1214737000}));
    EXPECT_EQ(uule.at("radius"), platform::Value(65000.0));

    // Updates stopped after the fix: a new position reaches the service only with the next
    // updateLocation.
    setLocationFix(LocationFix{22.5, 114.1, 10});
    // There is no event to wait for when nothing should change, hence the fixed wait before
    // checking the old latitude.
    drainMainLocationService();
    EXPECT_EQ(service->location()->latitude(), 31.2304);
    service->updateLocation();
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return service->location()->latitude() == 22.5; }, 5));
}

TEST_F(HRNLocationServiceTest, EachMissingConditionClearsTheStoredFix) {
    // The first two clear the fix through the setters themselves. Location services being off has
    // no callback in the service, so that case relies on the updateLocation that follows each
    // withdrawal.
    const std::vector<std::function<void()>> withdrawals = {
        [&] { service->setPublisherAuthorized(false); },
        [&] { service->setFeatureEnabled(false); },
        [&] { setLocationServicesEnabled(false); },
        [&] { setLocationAuthorizationStatus(kLocationAuthorizationDenied); },
    };
    for (size_t i = 0; i < withdrawals.size(); ++i) {
        SetUp();
        // SetUp leaves this switch alone, so the third withdrawal would otherwise still be in
        // force for the fourth.
        setLocationServicesEnabled(true);
        service->updateLocation();
        ASSERT_TRUE(fixArrives()) << i;
        withdrawals[i]();
        service->updateLocation();
        drainMainLocationService();
        EXPECT_FALSE(service->location()) << i;
    }
}

TEST_F(HRNLocationServiceTest, FailureKeepsTheFixAndARefusalLaterClearsIt) {
    service->updateLocation();
    ASSERT_TRUE(fixArrives());
    // With no position to deliver, the second request cannot replace the stored fix, and the
    // failure below must leave it in place.
    setLocationFix(std::nullopt);
    service->updateLocation();
    drainMainLocationService();
    failLocationUpdates(platform::Error("kCLErrorDomain", 0));
    drainMainLocationService();
    EXPECT_TRUE(service->location());

    // The refusal comes through the manager's delegate alone.
    setLocationAuthorizationStatus(kLocationAuthorizationDenied);
    // No updateLocation is made here, so only didChangeAuthorizationStatus can have cleared the
    // fix.
    ASSERT_TRUE(
        platform::RunLoop::main().runUntil([&] { return !service->location().has_value(); }, 5));
}

TEST(HRNBluetoothMonitorTest, StateIsZeroUntilTheFirstReportThenOff) {
    auto monitor = HRNBluetoothMonitor::create();
    // Checked before the run loop has had a turn, so no report can have been delivered through it
    // yet.
    EXPECT_EQ(monitor->bluetoothState(), 0);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return monitor->bluetoothState() == kBluetoothStatePoweredOff; }, 5));
    setBluetoothState(kBluetoothStatePoweredOn);
    ASSERT_TRUE(platform::RunLoop::main().runUntil(
        [&] { return monitor->bluetoothState() == kBluetoothStatePoweredOn; }, 5));
}

TEST(HRNBluetoothMonitorTest, ListsDeviceInformationPeripheralsAndBluetoothAudioInputsFirst) {
    auto monitor = HRNBluetoothMonitor::create();
    EXPECT_TRUE(monitor->retrieveConnectedBluetoothLowEnergyDevices().empty());
    setConnectedBluetoothPeripherals({{"Peripheral", "Watch", {"180A"}},
                                      {"Peripheral", "Heart", {"180D"}},
                                      {"Peripheral", std::nullopt, {"180F", "180A"}}});
    // "Heart" is left out because it lacks service 180A. The last peripheral qualifies by its
    // second service, and having no name it gets no "name" key at all rather than an empty one.
    EXPECT_EQ(monitor->retrieveConnectedBluetoothLowEnergyDevices(),
              (platform::Array{platform::Dictionary{{"class", "Peripheral"}, {"name", "Watch"}},
                               platform::Dictionary{{"class", "Peripheral"}}}));
    setSystemVersion("6.1.3");  // centrals of that system cannot list peripherals
    EXPECT_TRUE(monitor->retrieveConnectedBluetoothLowEnergyDevices().empty());
    setSystemVersion(std::nullopt);

    setCurrentAudioRoute(AudioRoute{
        {{kAudioPortBluetoothHFP, "Car"}, {"MicrophoneBuiltIn", "iPhone Microphone"}},
        {{kAudioPortBluetoothA2DP, std::nullopt}, {kAudioPortBuiltInSpeaker, "Speaker"}}});
    // The built-in microphone and speaker are filtered out. The HFP input comes before the A2DP
    // output, and the unnamed port again has no "name" key.
    EXPECT_EQ(
        monitor->retrieveConnectedBluetoothAudioDevices(),
        (platform::Array{
            platform::Dictionary{
                {"class", "AudioPort"}, {"type", kAudioPortBluetoothHFP}, {"name", "Car"}},
            platform::Dictionary{{"class", "AudioPort"}, {"type", kAudioPortBluetoothA2DP}}}));
}

}  // namespace
