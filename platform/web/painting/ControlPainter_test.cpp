#include "platform/web/painting/ControlPainter.h"

#include <gtest/gtest.h>

#include "platform/web/layout/LayoutTestPage.h"
#include "platform/web/painting/PaintTestSupport.h"

namespace platform::web::painting {
namespace {

using render::testing::colorNear;
using testing::rgbColor;

// Chromium's native controls at scale 2: a 1px rounded border of rgb(118, 118, 118) around a
// light face (buttons) or white (fields); check boxes and radio buttons in the accent colour
// when checked; a field's value, or its placeholder in grey.
TEST(ControlPainter, NativeLookUnlessThePageStylesTheControl) {
    layout::LayoutTestPage page(
        "<button id=\"b\">OK</button><button id=\"s\" class=\"flat\">Flat</button>"
        "<input id=\"t\" value=\"Hello\"><input id=\"p\" placeholder=\"Name\">"
        "<input id=\"c\" type=\"checkbox\" checked><input id=\"u\" type=\"checkbox\">"
        "<input id=\"r\" type=\"radio\" checked>",
        "body{margin:0} .flat{border:2px solid rgb(255,0,0);background:rgb(0,0,255)}");
    ASSERT_TRUE(page.layout.root());
    render::Bitmap bitmap(render::Size{320, 568}, 2);
    {
        render::Canvas canvas(bitmap);
        canvas.fillRect(render::Rect(0, 0, 320, 568), render::Color::white());
        paintPage(canvas, *page.layout.root(), page.host);
    }
    auto at = [&](float x, float y) { return bitmap.pixelAt(int(x * 2), int(y * 2)); };
    const render::Color border = rgbColor(118, 118, 118), face = rgbColor(239, 239, 239);
    const render::Color white = rgbColor(255, 255, 255), accent = rgbColor(0, 117, 255);

    const layout::Rect b = page.rect("b");
    EXPECT_EQ(at(b.x + b.width / 2, b.y + 0.25f), border);  // 1px, not the sheet's 2px
    EXPECT_EQ(at(b.x + b.width / 2, b.y + 1.25f), face);
    EXPECT_EQ(at(b.x + 0.25f, b.y + 0.25f), white);  // the rounded corner
    // A styled button keeps its CSS border and background.
    const layout::Rect s = page.rect("s");
    EXPECT_EQ(at(s.x + s.width / 2, s.y + 1.25f), rgbColor(255, 0, 0));
    EXPECT_EQ(at(s.x + 3, s.y + s.height / 2), rgbColor(0, 0, 255));

    auto inkIn = [&](const layout::Rect& r, auto&& is) {
        return render::testing::countPixels(
            bitmap, render::Rect(r.x * 2, r.y * 2, r.width * 2, r.height * 2), is);
    };
    const layout::Rect t = page.rect("t"), p = page.rect("p");
    EXPECT_EQ(at(t.x + t.width / 2, t.y + 0.25f), border);
    EXPECT_EQ(at(t.x + t.width / 2, t.y + 1.25f), white);
    EXPECT_GT(inkIn(t, [](const render::Color& c) { return c.red < 0.1; }), 20);  // "Hello"
    EXPECT_GT(
        inkIn(p,
              [](const render::Color& c) { return colorNear(c, rgbColor(117, 117, 117), 0.02); }),
        5);  // "Name" in grey
    EXPECT_EQ(inkIn(p, [](const render::Color& c) { return c.red < 0.1; }), 0);

    const layout::Rect c = page.rect("c"), u = page.rect("u"), r = page.rect("r");
    EXPECT_EQ(c.width, 13);
    EXPECT_EQ(at(c.x + 1.5f, c.y + c.height / 2), accent);
    EXPECT_GT(inkIn(c, [&](const render::Color& x) { return x == white; }), 10);  // the mark
    EXPECT_EQ(at(u.x + 0.25f, u.y + u.height / 2), border);
    EXPECT_EQ(at(u.x + u.width / 2, u.y + u.height / 2), white);
    EXPECT_EQ(at(r.x + r.width / 2, r.y + r.height / 2), accent);  // the dot
    EXPECT_EQ(at(r.x + r.width / 2, r.y + 1.75f), white);          // the gap round it
    EXPECT_EQ(at(r.x + 0.25f, r.y + 0.25f), white);                // outside the circle
}

}  // namespace
}  // namespace platform::web::painting
