// Drawing the page: boxes, pictures and text where the layout puts them, and nothing for a
// blank page.

#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::drawnShare;
using test_support::Recorder;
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

// Draws the view at the finish of each load, as an owner that shows or checks the page then
// does, and keeps the colour at a point of that drawing.
class FinishDrawer : public Recorder {
  public:
    void webViewDidFinishLoad(WebView& view) override {
        render::Bitmap bitmap(view.bounds().size, 1);
        {
            render::Canvas canvas(bitmap);
            ui::renderView(view, canvas);
        }
        atFinish = bitmap.pixelAt(50, 50);
        Recorder::webViewDidFinishLoad(view);
    }
    render::Color atFinish;
};

// The pictures a page's styles name are fetched when its style is computed, and the window's
// load waits for them (arrived or failed), as in a browser: the drawing made at the finish
// holds the background, whether its rule comes from a <style> or from a linked sheet (its url()
// relative to the sheet). An element with no box fetches nothing.
TEST_F(WebViewTest, TheDrawingAtTheFinishHoldsTheBackgroundPicturesItsStylesName) {
    render::Bitmap green(render::Size{4, 4}, 1);
    render::Canvas(green).fillRect(render::Rect(0, 0, 4, 4), render::Color::fromRGB255(0, 255, 0));
    const Data png = green.pngData();
    const std::string picture(reinterpret_cast<const char*>(png.data()), png.size());
    server.serve("/bg.png", picture, "image/png");
    server.serve("/css/bg.png", picture, "image/png");
    server.serve("/hidden.png", picture, "image/png");
    server.serve("/css/sheet.css", "#a { background: url(bg.png) 0 0 / 100px 100px no-repeat }",
                 "text/css");
    auto drawer = std::make_shared<FinishDrawer>();
    view->setDelegate(drawer);
    recorder = drawer;
    struct Case {
        const char* name;
        std::string head;
        const char* picture;  // the request the background makes
    };
    const Case cases[] = {
        {"a <style> rule", "<style>#a { background-image: url(/bg.png) }</style>", "/bg.png"},
        {"a linked sheet's rule", "<link rel=stylesheet href=/css/sheet.css>", "/css/bg.png"},
    };
    int loads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve("/page.html",
                     "<head>" + c.head +
                         "<style>body { margin: 0 } #a { width: 100px; height: 100px }"
                         "#h { display: none; background-image: url(/hidden.png) }"
                         "#m { height: 10px; background-image: url(/missing.png) }</style></head>"
                         "<body><div id=a></div><div id=h></div><div id=m></div>"
                         "<script>var seen = []; addEventListener('load', function () {"
                         "  seen.push(document.readyState); });</script></body>");
        view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/page.html"))));
        ASSERT_TRUE(waitForFinish(++loads));
        EXPECT_EQ(recorder->failures, 0);
        EXPECT_GT(drawer->atFinish.green, 0.9);
        EXPECT_LT(drawer->atFinish.red, 0.1);
        EXPECT_EQ(eval("seen.join()"), "complete");
        const auto requests = server.requests();
        auto asked = [&](const std::string& path) {
            return std::count(requests.begin(), requests.end(), path);
        };
        EXPECT_EQ(asked(c.picture), 1) << "fetched once";
        EXPECT_EQ(asked("/missing.png"), loads) << "a failed one lets the load go";
        EXPECT_EQ(asked("/hidden.png"), 0) << "no box, no picture";
    }
}

// A page draws nothing (the view's background only) until the style sheets its head names have
// arrived or failed, so no unstyled frame shows: a linked sheet and an @import of the head's
// <style> hold the drawing back; a sheet for another medium does not.
TEST_F(WebViewTest, NothingOfThePageIsDrawnBeforeTheSheetsItsHeadNames) {
    server.serve("/blue.css", "body { margin: 0; background: rgb(0, 0, 255) } p { color: red }",
                 "text/css");
    struct Case {
        const char* name;
        const char* head;
        bool holds;
    };
    const Case cases[] = {
        {"a linked sheet", "<link rel=stylesheet href=/blue.css>", true},
        {"an import", "<style>@import url(/blue.css);</style>", true},
        {"a sheet for print", "<link rel=stylesheet href=/blue.css media=print>", false},
    };
    int loads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.hold("/blue.css");
        const size_t asked = server.requests().size();
        server.serve("/page.html", std::string("<head>") + c.head +
                                       "</head><body><p>Unstyled, serif and black</p></body>");
        view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/page.html"))));
        // The document is built once its sheet is asked for.
        ASSERT_TRUE(waitFor([&] {
            const auto requests = server.requests();
            return std::find(requests.begin() + asked, requests.end(), "/blue.css") !=
                   requests.end();
        }));
        settle();
        EXPECT_EQ(drawnShare(*view) > 0, !c.holds);
        settle();
        EXPECT_EQ(drawnShare(*view) > 0, !c.holds);
        server.release();
        ASSERT_TRUE(waitForFinish(++loads));
        // Arrived, it styles the drawing: blue everywhere but for print.
        EXPECT_EQ(drawnShare(*view) == 1, c.holds);
    }
}

// A sheet that never comes holds the drawing back for kStyleSheetsHoldDrawing seconds of the
// platform clock; then the page is drawn with what it has.
TEST_F(WebViewTest, APageWhoseSheetNeverComesIsDrawnAfterTheBound) {
    Clock::useVirtual();
    server.hold("/hung.css");
    server.serve("/page.html",
                 "<head><link rel=stylesheet href=/hung.css></head>"
                 "<body style=\"margin:0\"><div style=\"height:50px;background:rgb(0,128,0)\">"
                 "</div></body>");
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/page.html"))));
    ASSERT_TRUE(waitFor([&] {
        const auto requests = server.requests();
        return std::find(requests.begin(), requests.end(), "/hung.css") != requests.end();
    }));
    settle();
    EXPECT_EQ(drawnShare(*view), 0);
    Clock::advance(WebView::kStyleSheetsHoldDrawing - 0.5);
    settle();
    EXPECT_EQ(drawnShare(*view), 0);
    Clock::advance(1);
    settle();
    EXPECT_NEAR(drawnShare(*view), 0.25, 0.01);
    EXPECT_TRUE(view->isLoading()) << "the load still waits for the sheet";
    server.release();
    ASSERT_TRUE(waitForFinish());
}

}  // namespace
}  // namespace platform::web
