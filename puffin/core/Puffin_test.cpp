/*
 * Exercises the Puffin facade without a server: credentials, wrapper strings, orientation, the
 * not-started warning, window choice and status bar. Nearly all of what it touches is
 * process-wide, namely the singleton, PFConfig, the device facts and the bundle directory. Several
 * tests therefore count on the state of a fresh process: one reads wrapper strings before they are
 * set, another expects that no singleton can be made. Within a test the order matters too, because
 * facts such as the system version or the bundle must be in place before sharedPuffin() is first
 * called.
 */
#include "puffin/core/Puffin.h"

#include <gtest/gtest.h>

#include "platform/device/DeviceFacts.h"
#include "platform/device/SystemVersion.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Description.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Window.h"
#include "puffin/core/PFTestSupport_test.h"
#include "puffin/networking/PFConfig.h"

namespace {

// The stored values go in before the puffin has credentials of its own, so its getters can only
// answer from PFConfig. Setting an id afterwards must also reach PFConfig, which the last
// PFConfig::appId() check proves.
TEST(Puffin, CredentialsFallBackToTheStoredConfiguration) {
    PFConfig::setAppId("stored-app");
    PFConfig::setAppSignature("stored-sig");
    auto puffin = Puffin::sharedPuffin();
    ASSERT_TRUE(puffin);
    EXPECT_EQ(puffin->appId(), "stored-app");
    EXPECT_EQ(puffin->appSignature(), "stored-sig");
    puffin->setAppId("new-app");
    EXPECT_EQ(puffin->appId(), "new-app");
    EXPECT_EQ(PFConfig::appId(), "new-app");
    EXPECT_EQ(Puffin::sharedPuffin(), puffin);
}

// Both strings must still be empty here, so nothing in the process may have set a mediation or
// framework before this test.
TEST(Puffin, WrapperStrings) {
    EXPECT_EQ(Puffin::mediationString(), "");
    EXPECT_EQ(Puffin::getFramework(), "");
    Puffin::setMediationWithVersion(7, std::string(30, '1'));
    // The mediation version is cut to 20 characters: 30 ones go in and 20 come out after the name.
    EXPECT_EQ(Puffin::mediationString(), "Heron " + std::string(20, '1'));
    Puffin::setMediationWithVersion(42, "2.0");
    // 42 has no name of its own and falls back to "Other", as framework 77 does below.
    EXPECT_EQ(Puffin::mediationString(), "Other 2.0");
    Puffin::setFramework(77);
    EXPECT_EQ(Puffin::frameworkName(), "Other");
    // With no framework version set, the wrapper version is the bare name, without a trailing
    // space.
    EXPECT_EQ(Puffin::wrapperVersion(), "Other");
    Puffin::setFrameworkWithVersion(0, "5.6.1");
    EXPECT_EQ(Puffin::frameworkName(), "Unity");
    EXPECT_EQ(Puffin::wrapperVersion(), "Unity 5.6.1");
    Puffin::setFrameworkVersion("a very long framework version text");
    // Unlike the mediation version, the framework version comes back uncut, although it is longer
    // than 20 characters.
    EXPECT_EQ(Puffin::frameworkVersion(), "a very long framework version text");
}

// Until setOrientation is called the getter follows the status bar (3 gives 3). After
// setOrientation(1) a status bar change to 4 no longer shows through.
TEST(Puffin, OrientationFollowsTheStatusBarUntilSet) {
    auto puffin = Puffin::sharedPuffin();
    platform::device::setStatusBarOrientation(3);
    EXPECT_EQ(puffin->orientation(), 3);
    puffin->setOrientation(1);
    platform::device::setStatusBarOrientation(4);
    EXPECT_EQ(puffin->orientation(), 1);
    Puffin::setCustomId("me");
    EXPECT_EQ(Puffin::getCustomId(), "me");
}

TEST(Puffin, WarnsBeforeTheSessionStarts) {
    platform::LogCapture capture;
    // The result says whether the session has started, so a caller can use it as its guard; the
    // warning names the call that came too early.
    EXPECT_FALSE(PFWarnNotStarted("+[Puffin showInterstitial:]"));
    EXPECT_TRUE(capture.contains(
        "Puffin Integration Warning: startWithAppId:appSignature:delegate must be called before "
        "+[Puffin showInterstitial:]"));
    Puffin::setSessionStarted(true);
    // Drops the first warning, so the empty check below speaks only for the call made after the
    // start.
    capture.clear();
    EXPECT_TRUE(PFWarnNotStarted("+[Puffin showInterstitial:]"));
    EXPECT_TRUE(capture.lines().empty());
}

// Making the singleton changes what platform::describe prints for the whole process. The compact
// text must therefore be checked before the first sharedPuffin() call and the indented text after
// it.
TEST(Puffin, OnceMadeItDescribesCollectionsAsPrettyJSON) {
    const platform::Value page(platform::Dictionary{{"a", 1}, {"b", platform::Array{"x"}}});
    EXPECT_EQ(platform::describe(page), R"({"a":1,"b":["x"]})");
    ASSERT_TRUE(Puffin::sharedPuffin());
    EXPECT_EQ(platform::describe(page), "{\n  \"a\": 1,\n  \"b\": [\n    \"x\"\n  ]\n}");
    // What JSON cannot carry keeps the usual text.
    EXPECT_EQ(
        platform::describe(platform::Value(platform::Array{platform::Data::fromString("xy")})),
        R"(["<2 bytes>"])");
}

// Asked twice on purpose: a refused creation is not remembered, so both calls return null and the
// warning appears two times.
TEST(Puffin, OldSystemsGetNoSingleton) {
    platform::device::setSystemVersion("5.1");
    PFLog::setLogLevel(2);
    const std::string out = pftest::stderrOf([] {
        EXPECT_EQ(Puffin::sharedPuffin(), nullptr);
        EXPECT_EQ(Puffin::sharedPuffin(), nullptr);
    });
    EXPECT_EQ(
        pftest::occurrences(
            pftest::unwrapped(out),
            "WARNING: Puffin Requires IOS OS Version Of Atleast 5.1.1. Initialization Failed."),
        2);
}

// The app's own orientation list bounds the store sheet; without one the sheet turns every way.
// The list is read when the singleton is made, so each case is its own bundle.
void expectSheetMask(const platform::Array& list, uint64_t mask, uint64_t sheet) {
    // The bundle must be complete and set before sharedPuffin(), and the helper needs a process
    // where no singleton exists yet. Its ASSERT lines leave only this function, not the calling
    // test.
    const auto bundle = platform::AppHome::temporary() / "orientation-bundle";
    std::filesystem::create_directories(bundle);
    platform::Dictionary info;
    // An empty list leaves the key out of Info.plist altogether, which is the case of an app that
    // declares no orientations.
    if (!list.empty()) info["UISupportedInterfaceOrientations"] = list;
    ASSERT_TRUE(platform::plist::writeFile(bundle / "Info.plist", info));
    platform::ui::setBundleDirectory(bundle);
    auto puffin = Puffin::sharedPuffin();
    ASSERT_TRUE(puffin);
    EXPECT_EQ(Puffin::supportedOrientationsMask(), mask);
    EXPECT_EQ(puffin->customSupportedInterfaceOrientations(), sheet);
    EXPECT_TRUE(puffin->customShouldAutorotate());
    EXPECT_TRUE(puffin->customPrefersStatusBarHidden());
    // Puts the default bundle directory back, so later code does not read this temporary one.
    platform::ui::setBundleDirectory({});
}

// Each orientation sets the bit of its own number: portrait is 1 and gives 2, landscape left is 4
// and gives 16, together 18.
TEST(Puffin, PortraitAndLandscapeLeftGiveTheMask18) {
    expectSheetMask({"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft"}, 18,
                    18);
}

// The app mask stays 0, while the sheet gets 2 + 4 + 8 + 16 = 30, all four orientations.
TEST(Puffin, WithoutAnOrientationListTheSheetTurnsEveryWay) {
    expectSheetMask({}, 0, 30);
}

// This system's application delegate has no window: ads go into the key window, the one made key
// last.
TEST(Puffin, AdsGoIntoTheKeyWindow) {
    auto puffin = Puffin::sharedPuffin();
    ASSERT_TRUE(puffin);
    // Before any window is made key there is nothing to present in, and the answer is null.
    EXPECT_EQ(puffin->window(), nullptr);
    auto first = std::make_shared<platform::ui::Window>(platform::ui::Rect{0, 0, 320, 568});
    auto second = std::make_shared<platform::ui::Window>(platform::ui::Rect{0, 0, 320, 568});
    first->makeKeyAndVisible();
    EXPECT_EQ(puffin->window(), first);
    second->makeKeyAndVisible();
    EXPECT_EQ(puffin->window(), second);
}

// The status bar slides in and out, and the device's bar height follows.
TEST(Puffin, TheStatusBarSlides) {
    auto puffin = Puffin::sharedPuffin();
    ASSERT_TRUE(puffin);
    auto& app = platform::ui::Application::shared();
    puffin->showStatusBar(false);
    EXPECT_TRUE(app.isStatusBarHidden());
    EXPECT_EQ(app.statusBarAnimation(), platform::ui::StatusBarAnimation::Slide);
    EXPECT_EQ(platform::device::statusBarHeight(), 0);
    // Hiding the already hidden bar directly resets the recorded animation to None. The Slide seen
    // further down can then only come from showStatusBar(true), not from the first call.
    app.setStatusBarHidden(true);
    EXPECT_EQ(app.statusBarAnimation(), platform::ui::StatusBarAnimation::None);
    puffin->showStatusBar(true);
    EXPECT_FALSE(app.isStatusBarHidden());
    EXPECT_EQ(app.statusBarAnimation(), platform::ui::StatusBarAnimation::Slide);
    EXPECT_EQ(platform::device::statusBarHeight(), 20);
}

}  // namespace
