#pragma once
// Included by a source of every test binary that drives the ad SDK: before each test the SDK's
// shared objects are renewed (HRNRenewSharedInstancesForTesting), as the tests' set-up renews
// the app home, the user defaults and the device facts, so that the tests of a suite can share
// a process and each still meets the SDK as a freshly started app would.

#include <gtest/gtest.h>

#include "ads/foundation/HRNSharedInstance.h"

namespace hrntest {

class FreshSDKPerTest : public testing::EmptyTestEventListener {
  public:
    void OnTestStart(const testing::TestInfo&) override { HRNRenewSharedInstancesForTesting(); }
};

inline const bool kFreshSDKPerTest = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new FreshSDKPerTest);
    return true;
}();

}  // namespace hrntest
