/*
 * Checks the content-size observers and the clamped scrolling of a ScrollView, then the slider
 * inside a VolumeView. The scroll tests take one view through a series of steps, each starting
 * from the size, offset and switches the last one left. The volume test moves the slider from
 * outside, through the device's output volume.
 */
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/device/DeviceFacts.h"
#include "platform/ui/VolumeView.h"

namespace platform::ui {
namespace {

TEST(ScrollView, ObserversHearEachChangeOfTheContentSizeInOrder) {
    ScrollView view(Rect(0, 0, 100, 100));
    EXPECT_EQ(view.className(), "ScrollView");
    std::vector<std::string> heard;
    // Captured by reference: the first observer is registered before the second has an identifier
    // and reads it when called. The 0 matches no observer, since identifiers start at 1.
    int second = 0;
    view.addContentSizeObserver([&](Size size) {
        heard.push_back("first " + std::to_string(int(size.height)));
        view.removeContentSizeObserver(second);  // removed before its turn: not called
    });
    second = view.addContentSizeObserver([&](Size) { heard.push_back("second"); });
    const int third = view.addContentSizeObserver(
        [&](Size size) { heard.push_back("third " + std::to_string(int(size.width))); });

    view.setContentSize(Size{100, 300});
    view.setContentSize(Size{100, 300});  // no change, no call
    view.removeContentSizeObserver(third);
    view.setContentSize(Size{50, 200});
    // The repeated size adds nothing, and by the last change the second and third observers are
    // both gone, so the first alone is heard.
    EXPECT_EQ(heard, (std::vector<std::string>{"first 300", "third 100", "first 200"}));
    EXPECT_EQ(view.contentSize(), (Size{50, 200}));

    EXPECT_TRUE(view.isScrollEnabled());
    EXPECT_TRUE(view.bounces());
    EXPECT_TRUE(view.scrollsToTop());
    view.setScrollEnabled(false);
    view.setBounces(false);
    view.setScrollsToTop(false);
    view.setContentOffset(Point{0, 40});
    EXPECT_FALSE(view.isScrollEnabled());
    EXPECT_FALSE(view.bounces());
    EXPECT_FALSE(view.scrollsToTop());
    EXPECT_EQ(view.contentOffset(), (Point{0, 40}));
}

TEST(ScrollView, ScrollByKeepsTheContentOverTheViewAndSaysWhetherItMoved) {
    ScrollView view(Rect(0, 0, 100, 100));
    view.setContentSize(Size{150, 400});
    struct Step {
        Point by;
        bool moved;
        Point offset;
    };
    const double nan = std::nan("");
    // The view shows 100 x 100 of 150 x 400, so the offset ends at 50 across and 300 down. From
    // (0, 120), a move by (80, 500) would reach (80, 620) and stops at (50, 300).
    for (const Step& step : {
             Step{Point{0, 120}, true, Point{0, 120}},
             Step{Point{80, 500}, true, Point{50, 300}},  // each axis to its own end
             Step{Point{10, 10}, false, Point{50, 300}},  // at the end already
             Step{Point{-70, -40}, true, Point{0, 260}},
             Step{Point{nan, 5}, true, Point{0, 265}},  // a delta not finite counts as 0
             Step{Point{0, -1000}, true, Point{0, 0}},
         }) {
        EXPECT_EQ(view.scrollBy(step.by), step.moved) << step.by.x << ", " << step.by.y;
        EXPECT_EQ(view.contentOffset(), step.offset);
    }
    // Content smaller than the view does not scroll; nor does a view whose owner turned it off.
    view.setContentSize(Size{80, 90});
    // The furthest offset is max(0, 80 - 100) = 0 across and max(0, 90 - 100) = 0 down, so the
    // move of 5 is clamped away.
    EXPECT_FALSE(view.scrollBy(Point{5, 5}));
    view.setContentSize(Size{100, 400});
    view.setScrollEnabled(false);
    EXPECT_FALSE(view.scrollBy(Point{0, 50}));
    EXPECT_EQ(view.contentOffset(), (Point{0, 0}));
}

TEST(VolumeView, ItsSliderFollowsTheDevicesVolume) {
    auto view = VolumeView::create(Rect(-100, -100, 40, 20));
    ASSERT_EQ(view->subviews().size(), 1u);
    auto slider = std::dynamic_pointer_cast<Slider>(view->subviews()[0]);
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->className(), "Slider");
    EXPECT_EQ(slider->minimumValue(), 0);
    EXPECT_EQ(slider->maximumValue(), 1);
    device::setOutputVolume(0.25f);
    EXPECT_DOUBLE_EQ(slider->value(), 0.25);
    device::setOutputVolume(0.75f);
    EXPECT_DOUBLE_EQ(slider->value(), 0.75);
    // With no volume given, the slider is expected in the middle of its range.
    device::setOutputVolume(std::nullopt);
    EXPECT_DOUBLE_EQ(slider->value(), 0.5);
}

}  // namespace
}  // namespace platform::ui
