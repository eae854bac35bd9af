/*
 * Feeds styleDamage() pairs of computed styles that differ in chosen fields and compares the
 * damage it returns with the expected kind. The first test walks a table of small edits, each
 * applied to a copy of the initial style. The other two build their own starting styles, because
 * their results depend on what `before` already holds. No box is laid out or painted here: only
 * the classification is checked.
 */
#include "platform/web/style/StyleDamage.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/web/style/ComputedStyle.h"

namespace platform::web::style {
namespace {

TEST(StyleDamage, EachChangeDamagesWhatReadsIt) {
    // One row: `change` edits a copy of the initial style in place, and `damage` is the most work
    // that any of its edits asks for.
    struct Case {
        const char* what;
        std::function<void(ComputedStyle&)> change;
        StyleDamage damage;
    };
    const Case cases[] = {
        {"nothing", [](ComputedStyle&) {}, StyleDamage::None},
        {"color",
         [](ComputedStyle& s) {
             s.inherited.color = Color{200, 0, 0, 1};
         },
         StyleDamage::Paint},
        {"opacity", [](ComputedStyle& s) { s.opacity = 0.5f; }, StyleDamage::Paint},
        {"visibility", [](ComputedStyle& s) { s.inherited.visibility = Keyword::Hidden; },
         StyleDamage::Paint},
        {"background colour",
         [](ComputedStyle& s) {
             s.backgroundColor = {Color{0, 0, 255, 1}, false};
         },
         StyleDamage::Paint},
        {"border colour only",
         [](ComputedStyle& s) {
             // Only the colour of each border side is copied back from `before`, so a paint result
             // here also shows that the side's other fields stayed equal; the "border width" row
             // is the counterpart.
             s.border[1].color = {Color{0, 255, 0, 1}, false};
         },
         StyleDamage::Paint},
        {"mask layers",
         [](ComputedStyle& s) {
             s.maskImage = decltype(s.maskImage)(std::vector<Image>{Image{}, Image{}});
             s.maskSize =
                 decltype(s.maskSize)(std::vector<BackgroundSize>{{Length::px(4), Length::px(4)}});
             s.maskRepeat = decltype(s.maskRepeat)(
                 std::vector<BackgroundRepeat>{{Keyword::NoRepeat, Keyword::Repeat}});
             s.maskPositionX = decltype(s.maskPositionX)(std::vector<Length>{Length::px(3)});
             s.maskPositionY =
                 decltype(s.maskPositionY)(std::vector<Length>{Length::percentage(50)});
         },
         StyleDamage::Paint},
        {"text fill colour",
         [](ComputedStyle& s) {
             s.inherited.textFillColor = {Color::transparent(), false};
         },
         StyleDamage::Paint},
        // The box becomes the containing block of its positioned descendants.
        {"a transform where there was none",
         [](ComputedStyle& s) {
             // Only one of the two styles has a transform, so copyPaintFields leaves all four
             // transform fields alone and the difference survives into the layout comparison.
             s.transform = std::make_shared<const std::vector<TransformOperation>>(
                 std::vector<TransformOperation>{TransformOperation{}});
             s.rotate.none = false;
         },
         StyleDamage::Layout},
        {"box shadow",
         [](ComputedStyle& s) {
             s.boxShadow = std::make_shared<const std::vector<Shadow>>(
                 std::vector<Shadow>{Shadow{{}, 2, 2, 4, 0, false}});
         },
         StyleDamage::Overflow},
        {"outline offset", [](ComputedStyle& s) { s.outlineOffset = 3; }, StyleDamage::Overflow},
        // The geometry stays; the containers snap again.
        {"scroll snapping",
         [](ComputedStyle& s) {
             s.scrollSnapType.bits = 1u << 0;
             s.scrollSnapAlign = Keyword::Center;
             s.scrollPadding[3] = Length::px(20);
         },
         StyleDamage::Snap},
        {"scroll padding and a shadow",
         [](ComputedStyle& s) {
             // Snap ranks above Overflow and is tested first, so the outline change adds nothing
             // to the result.
             s.scrollPadding[0] = Length::px(5);
             s.outlineOffset = 3;
         },
         StyleDamage::Snap},
        {"scroll padding and a width",
         [](ComputedStyle& s) {
             // The padding is copied back from `before` but the width is not, so Layout is
             // returned before the snap fields are compared.
             s.scrollPadding[0] = Length::px(5);
             s.width = Length::px(10);
         },
         StyleDamage::Layout},
        {"width", [](ComputedStyle& s) { s.width = Length::px(10); }, StyleDamage::Layout},
        {"border width", [](ComputedStyle& s) { s.border[0].width = 7; }, StyleDamage::Layout},
        {"font size", [](ComputedStyle& s) { s.inherited.fontSize = 20; }, StyleDamage::Layout},
        {"paint and layout",
         [](ComputedStyle& s) {
             s.opacity = 0.5f;
             s.padding[0] = Length::px(4);
         },
         StyleDamage::Layout},
        {"display", [](ComputedStyle& s) { s.display = Keyword::Block; }, StyleDamage::Tree},
        {"position", [](ComputedStyle& s) { s.position = Keyword::Absolute; }, StyleDamage::Tree},
        {"float", [](ComputedStyle& s) { s.floating = Keyword::Left; }, StyleDamage::Tree},
        {"white space", [](ComputedStyle& s) { s.inherited.whiteSpace = Keyword::Pre; },
         StyleDamage::Tree},
        {"list style type", [](ComputedStyle& s) { s.inherited.listStyleType = Keyword::Decimal; },
         StyleDamage::Tree},
    };
    for (const Case& c : cases) {
        // All rows share one expectation line, so the trace is what names the failing row.
        SCOPED_TRACE(c.what);
        const ComputedStyle before = ComputedStyle::initial();
        // The copy is made anew for each row, so no edit carries over into the next.
        ComputedStyle after = before;
        c.change(after);
        EXPECT_EQ(styleDamage(before, after), c.damage);
    }
}

TEST(StyleDamage, ATransformChangedToAnotherOnlyRepaints) {
    ComputedStyle before = ComputedStyle::initial();
    TransformOperation move;
    move.isTranslate = true;
    move.x = Length::px(5);
    before.transform = std::make_shared<const std::vector<TransformOperation>>(
        std::vector<TransformOperation>{move});
    ComputedStyle after = before;
    // `before` keeps 5px, since its vector holds its own copy of `move`; only the vector built
    // next gets 50px.
    move.x = Length::px(50);
    after.transform = std::make_shared<const std::vector<TransformOperation>>(
        std::vector<TransformOperation>{move});
    // Adding a scale does not matter here: both styles already count as transformed, so all four
    // transform fields are taken from `before`.
    after.scale.none = false;
    after.scale.x = 2;
    EXPECT_EQ(styleDamage(before, after), StyleDamage::Paint);
    // Back to none: its positioned descendants find another containing block.
    after.transform = nullptr;
    // Clearing the transform list alone is not enough: a remaining scale would still count as a
    // transform, and the result would stay Paint.
    after.scale.none = true;
    EXPECT_EQ(styleDamage(before, after), StyleDamage::Layout);
}

// Kept values compare by what they hold: the same content in another object is no change.
TEST(StyleDamage, EqualValuesInOtherObjectsAreNoChange) {
    ComputedStyle before = ComputedStyle::initial();
    before.inherited.fontFamily =
        std::make_shared<const std::vector<FontFamily>>(std::vector<FontFamily>{{"Arial", false}});
    ComputedStyle after = before;
    // A second allocation, so the pointers differ while the lists are equal. Font family is not
    // among the fields copied back, so comparing it by pointer would give Layout.
    after.inherited.fontFamily =
        std::make_shared<const std::vector<FontFamily>>(std::vector<FontFamily>{{"Arial", false}});
    // Without a real difference the call would return None at its first equality check; the
    // opacity takes it on to the comparison that separates layout from paint.
    after.opacity = 0.2f;
    EXPECT_EQ(styleDamage(before, after), StyleDamage::Paint);
}

}  // namespace
}  // namespace platform::web::style
