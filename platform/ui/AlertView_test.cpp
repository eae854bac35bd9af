// Alerts: the delegate's calls, button indexes, queued alerts, and tapping a button by its
// title through the window.

#include "platform/ui/AlertView.h"

#include <gtest/gtest.h>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

// Writes each call down as text with the alert's title, so one list shows the order of calls
// across several alerts. The tests keep it in a shared_ptr of their own because alerts hold their
// delegate weakly.
class RecordingDelegate : public AlertViewDelegate {
  public:
    void alertViewClickedButtonAtIndex(AlertView& alert, int64_t index) override {
        calls.push_back(alert.title() + " clicked " + std::to_string(index));
    }
    void alertViewDidDismissWithButtonIndex(AlertView& alert, int64_t index) override {
        calls.push_back(alert.title() + " dismissed " + std::to_string(index));
    }
    std::vector<std::string> calls;
};

void tapTitle(Window& window, const std::string& title) {
    auto button = window.viewNamed(title);
    // A failed assertion returns from this helper only, and the calling test goes on.
    ASSERT_TRUE(button) << title;
    // The tap goes through the window at the button's centre, so it also checks that the button
    // can be reached there.
    window.tap(button->convertPointToView(button->bounds().center(), nullptr));
}

// Dismissals are reported from the main queue, so a test has to run the main loop before it can
// see them. The time limit keeps a call that never comes from hanging the test.
bool runUntil(const std::function<bool()>& predicate) {
    return RunLoop::main().runUntil(predicate, 2.0);
}

TEST(AlertView, ButtonIndexesPutTheCancelButtonFirst) {
    struct Case {
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        std::vector<std::string> titles;
        int64_t cancelIndex;
    } cases[] = {
        {"确定", {}, {"确定"}, 0},
        {"取消", {"购买"}, {"取消", "购买"}, 0},
        {std::nullopt, {"A", "B", "C"}, {"A", "B", "C"}, -1},
        {"Cancel", {"A", "B"}, {"Cancel", "A", "B"}, 0},
    };
    for (const auto& c : cases) {
        // An alert on the stack will do here, as the index getters need no shared ownership;
        // show() would.
        AlertView alert("t", "m", {}, c.cancel, c.others);
        std::vector<std::string> titles;
        for (int64_t i = 0; i < alert.numberOfButtons(); ++i) {
            titles.push_back(alert.buttonTitleAtIndex(i));
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(alert.cancelButtonIndex(), c.cancelIndex);
        // 7 is past the end in each case, the longest having three buttons.
        EXPECT_EQ(alert.buttonTitleAtIndex(7), "");
    }
}

TEST(AlertView, TwoAlertsInARowShowOneAfterTheOther) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto first =
        std::make_shared<AlertView>("提示", "视频加载未完成，请稍后再试", delegate, "确定");
    auto second = std::make_shared<AlertView>("second", "message", delegate, "Cancel",
                                              std::vector<std::string>{"OK"});
    first->show();
    // Only queues, since the first alert is on screen.
    second->show();
    EXPECT_EQ(AlertView::visibleAlerts(), std::vector<std::shared_ptr<AlertView>>{first});
    EXPECT_EQ(first->superview(), window);
    EXPECT_FALSE(second->superview());

    // The alert covers the window: a tap beside its box reaches nothing below.
    EXPECT_EQ(window->hitTest({5, 5}), first);

    tapTitle(*window, "确定");
    // The click is reported during the tap itself, while the dismissal is still to come.
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"提示 clicked 0"});
    EXPECT_TRUE(AlertView::visibleAlerts().empty());  // the second waits for the dismissal
    ASSERT_TRUE(runUntil([] { return !AlertView::visibleAlerts().empty(); }));
    EXPECT_EQ(AlertView::visibleAlerts(), std::vector<std::shared_ptr<AlertView>>{second});
    // The dismissal is already in the list when the second alert is first seen, so it was reported
    // before that alert came up.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"提示 clicked 0", "提示 dismissed 0"}));
    EXPECT_FALSE(first->superview());

    tapTitle(*window, "OK");
    // Four calls are a click and a dismissal for each of the two alerts.
    ASSERT_TRUE(runUntil([&] { return delegate->calls.size() == 4; }));
    // OK has index 1 because Cancel takes 0.
    EXPECT_EQ(delegate->calls[2], "second clicked 1");
    EXPECT_EQ(delegate->calls[3], "second dismissed 1");
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST(AlertView, DismissingInCodeSkipsTheClickCall) {
    auto delegate = std::make_shared<RecordingDelegate>();
    // No window at all: the alert still shows and queues.
    auto alert = std::make_shared<AlertView>("a", "", delegate, "确定");
    auto queued = std::make_shared<AlertView>("b", "", delegate, "确定");
    alert->show();
    queued->show();
    queued->dismissWithClickedButtonIndex(0, false);  // never shown, just leaves the queue
    alert->dismissWithClickedButtonIndex(0, true);
    ASSERT_TRUE(runUntil([&] { return delegate->calls.size() == 2; }));
    // The calls come in the order of the dismissals, not of the shows, and neither alert reports a
    // click.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"b dismissed 0", "a dismissed 0"}));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

// A message longer than the screen is cut: the box and every button stay on the screen, and a
// button still takes its tap.
TEST(AlertView, ALongMessageKeepsItsButtonsOnTheScreen) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    std::string message;
    for (int i = 0; i < 60; ++i)
        message += "line " + std::to_string(i) + " of the creative information\n";
    auto delegate = std::make_shared<RecordingDelegate>();
    // Three buttons give the stacked layout, which leaves the message the least room of the
    // layouts tested here.
    auto alert = std::make_shared<AlertView>("long", message, delegate, "OK",
                                             std::vector<std::string>{"Copy", "Report"});
    alert->show();
    ASSERT_TRUE(alert->isVisible());
    const Rect screen = window->bounds();
    for (int64_t i = 0; i < alert->numberOfButtons(); ++i) {
        auto button = alert->buttonAtIndex(i);
        ASSERT_TRUE(button);
        // Converted out of the box's coordinates so that it can be compared with the window's
        // bounds.
        const Rect frame = button->convertRectToView(button->bounds(), nullptr);
        EXPECT_GE(frame.minY(), screen.minY()) << i;
        EXPECT_LE(frame.maxY(), screen.maxY()) << i;
    }
    tapTitle(*window, "Report");
    // Waiting for the dismissal as well as the click leaves no pending count behind for a later
    // test in the same process.
    ASSERT_TRUE(runUntil([&] { return delegate->calls.size() == 2; }));
    // Report is index 2 by the order given, after OK and Copy, although the stack draws it above
    // OK.
    EXPECT_EQ(delegate->calls.front(), "long clicked 2");
}

}  // namespace
}  // namespace platform::ui
