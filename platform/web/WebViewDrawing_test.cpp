// Drawing the page: boxes, pictures and text where the layout puts them, and nothing for a
// blank page.

#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::drawnShare;
using test_support::WebViewTest;

TEST_F(WebViewTest, DrawsBoxesImagesAndTextAndNothingForABlankPage) {
    view->loadHTMLString("<html><body></body></html>", std::nullopt);
    ASSERT_TRUE(waitForFinish(1));
    EXPECT_EQ(drawnShare(*view), 0);

    view->loadHTMLString(
        "<body style=\"margin:0\"><div style=\"width:100px;height:80px;"
        "background-color:rgb(200, 30, 30)\"></div></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish(2));
    double share = drawnShare(*view);
    EXPECT_NEAR(share, 0.2, 0.01);
    render::Bitmap bitmap(view->bounds().size, 1);
    {
        render::Canvas canvas(bitmap);
        ui::renderView(*view, canvas);
    }
    auto c = bitmap.pixelAt(50, 40);
    EXPECT_NEAR(c.red, 200.0 / 255, 0.02);
    EXPECT_NEAR(c.green, 30.0 / 255, 0.02);
    EXPECT_EQ(bitmap.pixelAt(150, 150).alpha, 0);

    // Images load through the loader with the Referer and draw in their box.
    render::Bitmap green(render::Size{4, 4}, 1);
    render::Canvas(green).fillRect(render::Rect(0, 0, 4, 4), render::Color::fromRGB255(0, 255, 0));
    Data png = green.pngData();
    server.serve("/img.png", std::string(reinterpret_cast<const char*>(png.data()), png.size()),
                 "image/png");
    view->loadHTMLString(
        "<body style=\"margin:0\"><img src=\"/img.png\" "
        "style=\"width:50px;height:50px\"></body>",
        *net::URL::parse(server.url("/page/")));
    ASSERT_TRUE(waitForFinish(3));
    bool drawnGreen = false;
    ASSERT_TRUE(waitFor([&] {
        render::Bitmap b(view->bounds().size, 1);
        {
            render::Canvas canvas(b);
            ui::renderView(*view, canvas);
        }
        auto px = b.pixelAt(25, 25);
        drawnGreen = px.green > 0.9 && px.red < 0.1 && b.pixelAt(75, 75).alpha == 0;
        return drawnGreen;
    }));
    EXPECT_EQ(server.referer("/img.png"), server.url("/page/"));

    // A page background fills it all; text draws.
    view->loadHTMLString("<body bgcolor=\"#ffffff\">hello</body>", std::nullopt);
    ASSERT_TRUE(waitForFinish(4));
    EXPECT_EQ(drawnShare(*view), 1);
    view->loadHTMLString("<body>hello world</body>", std::nullopt);
    ASSERT_TRUE(waitForFinish(5));
    share = drawnShare(*view);
    EXPECT_GT(share, 0);
    EXPECT_LT(share, 0.1);
}

}  // namespace
}  // namespace platform::web
