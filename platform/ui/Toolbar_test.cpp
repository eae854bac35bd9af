/*
 * Checks how a toolbar lays out, taps and draws its items, and how an activity indicator spins and
 * hides. The toolbar tests share a fixture whose item actions append a label to a list, so a tap
 * is judged by what that list holds afterwards. Geometry is read from item rects and view frames,
 * drawing by counting pixels in snapshots. Views are looked up by accessibility label, so an item
 * needs one before it can be tapped by name.
 */
#include "platform/ui/Toolbar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/render/PixelTestSupport.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Window.h"

namespace platform::ui {
namespace {

using render::testing::countPixels;

class ToolbarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Clock::useVirtual();
        window = std::make_shared<Window>();
        bar = std::make_shared<Toolbar>(Rect(0, 524, 320, 44));
        window->addSubview(bar);
        window->makeKeyAndVisible();
    }
    // The action captures this, so it must not run after the fixture is gone. Comparing the
    // sender's label with the captured one shows that the action received its own item.
    std::shared_ptr<BarButtonItem> item(const std::string& label, double width) {
        auto made = BarButtonItem::withSystemItem(BarButtonSystemItem::Refresh,
                                                  [this, label](BarButtonItem& sender) {
                                                      taps.push_back(label);
                                                      EXPECT_EQ(sender.accessibilityLabel(), label);
                                                  });
        made->setWidth(width);
        made->setAccessibilityLabel(label);
        return made;
    }
    std::shared_ptr<BarButtonItem> flexible() {
        return BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace);
    }
    // Taps the centre of the named view, converted from the view's own coordinates for the window.
    // A name that isn't found ends this helper alone; the test that called it goes on.
    void tapNamed(const std::string& name) {
        auto view = window->viewNamed(name);
        ASSERT_TRUE(view) << name;
        window->tap(view->convertPointToView(view->bounds().center(), nullptr));
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<Toolbar> bar;
    std::vector<std::string> taps;
};

TEST_F(ToolbarTest, FlexibleSpacesShareTheRoomLeftAndItemsTakeTheirWidths) {
    auto a = item("a", 27);
    auto b = item("b", 27);
    auto spinner = std::make_shared<ActivityIndicatorView>();
    auto c = BarButtonItem::withCustomView(spinner);
    c->setWidth(20);
    c->setAccessibilityLabel("Spinner");
    bar->setItems({a, flexible(), b, flexible(), c});
    const auto rects = bar->itemRects();
    ASSERT_EQ(rects.size(), 5u);
    // 320 - 2 * 12 margins - 27 - 27 - 20: 222 shared by two spaces.
    EXPECT_DOUBLE_EQ(rects[0].minX(), 12);
    // Each space gets 222 / 2 = 111, so b begins at 12 + 27 + 111 = 150 and c at 150 + 27 + 111 =
    // 288, ending at 308, a margin short of 320.
    EXPECT_DOUBLE_EQ(rects[1].width(), 111);
    EXPECT_DOUBLE_EQ(rects[2].minX(), 150);
    EXPECT_DOUBLE_EQ(rects[4].maxX(), 308);
    EXPECT_EQ(window->viewNamed("a")->frame(), Rect(12, 0, 27, 44));
    // A custom view keeps its size, centred in its place; it takes the item's label.
    EXPECT_EQ(spinner->frame(), Rect(288, 12, 20, 20));
    EXPECT_EQ(spinner->name(), "Spinner");

    // Items that touch are kept apart; a width change lays the bar out again.
    bar->setItems({a, b});
    EXPECT_DOUBLE_EQ(bar->itemRects()[1].minX(), 12 + 27 + Toolbar::kItemSpacing);
    a->setWidth(40);
    // No run loop turns here, so the layout is run by hand before b's frame is read.
    bar->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(window->viewNamed("b")->frame().minX(), 12 + 40 + Toolbar::kItemSpacing);
    // Overflowing items leave the spaces nothing.
    a->setWidth(400);
    bar->setItems({a, flexible(), b});
    // The room left is 320 - 24 - 400 - 27 = -131, which must give a width of 0, not a negative
    // one.
    EXPECT_DOUBLE_EQ(bar->itemRects()[1].width(), 0);
    // The views of the items before are gone from the bar.
    bar->setItems({b});
    EXPECT_FALSE(window->viewNamed("a"));
    EXPECT_FALSE(window->viewNamed("Spinner"));
}

TEST_F(ToolbarTest, AnEnabledItemCallsItsActionOnATapAndADisabledOneDoesNot) {
    auto back = item("Back", 27);
    auto done = BarButtonItem::withSystemItem(BarButtonSystemItem::Done,
                                              [this](BarButtonItem&) { taps.push_back("Done"); });
    done->setAccessibilityLabel("Done");
    EXPECT_EQ(done->title(), "完成");
    EXPECT_EQ(done->style(), BarButtonItemStyle::Done);
    bar->setItems({back, flexible(), done});
    tapNamed("Back");
    tapNamed("Done");
    back->setEnabled(false);
    tapNamed("Back");
    EXPECT_EQ(taps, (std::vector<std::string>{"Back", "Done"}));
    back->setEnabled(true);
    tapNamed("Back");
    EXPECT_EQ(taps.size(), 3u);
    // The place between the items takes no tap for either.
    window->tap(Point{160, 546});
    // The point lies 22 below the bar's top at 524 and well to the right of Back, which ends at 12
    // + 27 = 39.
    EXPECT_EQ(taps.size(), 3u);
}

TEST_F(ToolbarTest, ATintedBarIsDrawnInItsColourWithWhiteItems) {
    auto refresh = item("Reload", 27);
    bar->setItems({flexible(), refresh, flexible()});
    bar->setTintColor(Color::black());
    auto shot = snapshot(*bar);
    auto white = [](const Color& c) { return c.red > 0.9 && c.green > 0.9 && c.blue > 0.9; };
    auto dark = [](const Color& c) { return c.red < 0.25 && c.alpha > 0.99; };
    const double s = shot.scale();
    // The spaces take (296 - 27) / 2 = 134.5 each, so the item begins at 12 + 134.5 = 146.5. The
    // scale turns points into the snapshot's pixels.
    const Rect symbol(146.5 * s, 12 * s, 27 * s, 20 * s);
    EXPECT_GT(countPixels(shot, symbol, white), 20);
    // The left 100 points hold no item, so the bar's own colour shows there. More than 3600 of the
    // 4400 square points must be dark, which leaves room for edges and shading.
    EXPECT_GT(countPixels(shot, Rect(0, 0, 100 * s, 44 * s), dark), int(90 * 40 * s * s));
    // Disabled, the symbol fades.
    refresh->setEnabled(false);
    auto faded = snapshot(*bar);
    EXPECT_EQ(countPixels(faded, symbol, white), 0);
    // Without a tint: a light bar.
    bar->setTintColor(std::nullopt);
    auto light = snapshot(*bar);
    EXPECT_GT(countPixels(light, Rect(0, 2 * s, 100 * s, 40 * s), white), int(90 * 38 * s * s));
}

TEST(ActivityIndicatorViewTest, TurnsWhileAnimatingAndHidesWhenStopped) {
    // There is no fixture here to make the clock virtual, so the test does it before the spinner
    // exists.
    Clock::useVirtual();
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::White);
    EXPECT_EQ(spinner->frame().size, (Size{20, 20}));
    EXPECT_EQ(ActivityIndicatorView(ActivityIndicatorViewStyle::WhiteLarge).frame().size,
              (Size{37, 37}));
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_FALSE(spinner->isAnimating());
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    ASSERT_EQ(spinner->subviews().size(), 1u);
    const auto& spokes = spinner->subviews()[0];
    ASSERT_TRUE(spokes->animationForKey(ActivityIndicatorView::kSpinAnimationKey));
    // A quarter of a second turns the spokes a quarter of a turn; the view itself stays put.
    Clock::advance(0.25);
    const Transform3D turned = spokes->presentationTransform();
    // A rotation about z keeps its sine in m12, so a quarter turn gives 1; a turn the other way
    // would give -1.
    EXPECT_NEAR(turned.m12, 1, 1e-6);
    EXPECT_EQ(spinner->transform(), Transform3D::identity());
    auto white = [](const Color& c) { return c.alpha > 0.5 && c.red > 0.9; };
    auto drawn = snapshot(*spinner);
    EXPECT_GT(countPixels(drawn, Rect(0, 0, drawn.pixelWidth(), drawn.pixelHeight()), white), 10);

    spinner->stopAnimating();
    EXPECT_FALSE(spinner->isAnimating());
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_TRUE(spokes->animationKeys().empty());
    // Changing the setting on a spinner that has already stopped shows it at once, without another
    // start.
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
}

}  // namespace
}  // namespace platform::ui
