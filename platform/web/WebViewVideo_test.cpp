// A page's video: a video element playing the clip, a video document filling the view, and a
// video that cannot play.

#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/render/Bitmap.h"
#include "platform/render/PixelTestSupport.h"
#include "platform/ui/Window.h"
#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::WebViewTest;

// A page's video plays the clip on the platform clock, draws its pictures in its box, tells the
// page its time and its end, and the page reports the end on its own scheme.
TEST_F(WebViewTest, VideoElementPlaysTheClipAndReportsTheEnd) {
    Clock::useVirtual();
    recorder->refused = "pfsdk";
    const std::string clips = QEN_TEST_CLIPS_DIR;
    view->setLocalFolder(std::filesystem::path(clips));
    view->loadHTMLString(
        "<html><body style=\"margin:0\">"
        "<video id=\"v\" src=\"colors.mp4\" style=\"width:100px;height:100px\" autoplay></video>"
        "<script>var v = document.getElementById('v'); var log = []; var updates = 0;"
        "v.addEventListener('loadedmetadata', function () {"
        "  log.push('meta ' + v.duration.toFixed(2) + ' ' + v.paused); });"
        "v.addEventListener('timeupdate', function () { updates++; });"
        "v.addEventListener('pause', function () { log.push('pause'); });"
        "v.addEventListener('ended', function () {"
        "  log.push('ended ' + v.currentTime.toFixed(2) + ' ' + v.ended);"
        "  location.href = 'pfsdk://eventhandler/eventtype/videoCompleted'; });"
        "</script></body></html>",
        net::URL::parse("file://" + clips + "/page.html"));
    ASSERT_TRUE(waitForFinish());
    auto eval = [&](const std::string& script) {
        return view->stringByEvaluatingJavaScriptFromString(script);
    };
    ASSERT_TRUE(waitFor([&] { return eval("log.length") == "1"; }));
    EXPECT_EQ(eval("log[0]"), "meta 4.02 false");
    EXPECT_EQ(eval("v.readyState"), "4");

    auto pixel = [&](double x, double y) {
        render::Bitmap b = ui::snapshot(*view);
        return b.pixelAt(int(x * b.scale()), int(y * b.scale()));
    };
    Clock::advance(1.5);
    EXPECT_TRUE(render::testing::colorNear(pixel(50, 50), render::Color{0, 1, 0, 1}, 0.1))
        << "the second second's green, fitted into the box";
    EXPECT_TRUE(render::testing::colorNear(pixel(10, 50), render::Color::clear()))
        << "beside the fitted picture";
    EXPECT_EQ(eval("v.currentTime"), "1.5");

    // The page seeks and pauses; its time stands while paused.
    eval("v.currentTime = 2.5; v.pause()");
    EXPECT_EQ(eval("v.paused"), "true");
    Clock::advance(1);
    EXPECT_EQ(eval("v.currentTime"), "2.5");
    EXPECT_TRUE(render::testing::colorNear(pixel(50, 50), render::Color{0, 0, 1, 1}, 0.1));
    eval("v.play()");
    EXPECT_EQ(eval("v.paused"), "false");

    const std::string completed = "should pfsdk://eventhandler/eventtype/videoCompleted 5";
    ASSERT_TRUE(waitFor([&] {
        return std::find(recorder->lines.begin(), recorder->lines.end(), completed) !=
               recorder->lines.end();
    }));
    EXPECT_EQ(eval("log.slice(1).join(',')"), "pause,pause,ended 4.02 true");
    EXPECT_GE(std::stoi(eval("updates")), 6) << "timeupdate four times a second";
    EXPECT_EQ(eval("v.paused"), "true");

    // Playing an ended video starts it over.
    eval("v.play()");
    Clock::advance(0.5);
    EXPECT_EQ(eval("v.currentTime"), "0.5");
    EXPECT_EQ(eval("v.ended"), "false");
}

// A link to a clip is shown as that clip alone: filling the view on black, playing at once from
// its own load (the document's stops at the answer's head); a tap pauses it. A frame whose
// document is a clip is left empty.
TEST_F(WebViewTest, AVideoDocumentPlaysItsClipFillingTheView) {
    Clock::useVirtual();
    std::ifstream in(std::filesystem::path(QEN_TEST_CLIPS_DIR) / "colors.mp4", std::ios::binary);
    const std::string clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(clip.empty());
    server.serve("/clips/colors.mp4", clip, "video/mp4");
    // Its query's "&" survives the page made for it.
    const std::string url = server.url("/clips/colors.mp4?from=ad&n=1");
    view->loadRequest(net::URLRequest(*net::URL::parse(url)));
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(recorder->failures, 0);
    ASSERT_TRUE(view->response());
    EXPECT_EQ(view->response()->MIMEType(), "video/mp4");
    EXPECT_EQ(eval("document.querySelectorAll('video').length + ' ' + "
                   "document.querySelector('video').src"),
              "1 " + url);
    ASSERT_TRUE(waitFor([&] { return eval("document.querySelector('video').readyState") == "4"; }));
    EXPECT_EQ(eval("document.querySelector('video').paused"), "false");

    auto pixel = [&](double x, double y) {
        render::Bitmap b = ui::snapshot(*view);
        return b.pixelAt(int(x * b.scale()), int(y * b.scale()));
    };
    Clock::advance(1.5);
    // The 320 x 568 clip fitted into 200 x 200: centred, black beside it.
    EXPECT_TRUE(render::testing::colorNear(pixel(100, 100), render::Color{0, 1, 0, 1}, 0.1));
    EXPECT_TRUE(render::testing::colorNear(pixel(5, 100), render::Color{0, 0, 0, 1}, 0.05));

    auto touch = std::make_shared<ui::Touch>(nullptr, view, ui::Point{100, 100}, 0, 1);
    touch->update(ui::TouchPhase::Ended, {100, 100}, 0);
    view->touchesEnded({touch});
    ASSERT_TRUE(waitFor([&] { return eval("document.querySelector('video').paused") == "true"; }));

    server.serve("/framed.html", "<body><iframe src=\"/clips/colors.mp4\"></iframe></body>");
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/framed.html"))));
    ASSERT_TRUE(waitForFinish(2));
    auto clipLoads = [&] {
        const auto heard = server.requests();
        return std::count_if(heard.begin(), heard.end(), [](const std::string& request) {
            return request.rfind("/clips/colors.mp4", 0) == 0;
        });
    };
    // The frame's document was asked for; no video of it was.
    ASSERT_TRUE(waitFor([&] { return clipLoads() == 3; }));
    waitFor([] { return false; }, 0.5);
    EXPECT_EQ(clipLoads(), 3);
}

TEST_F(WebViewTest, VideoThatCannotPlayFiresError) {
    Clock::useVirtual();
    view->loadHTMLString(
        "<html><body><video id=\"v\"><source src=\"missing.mp4\"></video>"
        "<script>var v = document.getElementById('v'); var errors = 0;"
        "v.addEventListener('error', function () { errors++; });</script></body></html>",
        net::URL::parse("file:///nowhere/page.html"));
    ASSERT_TRUE(waitForFinish());
    ASSERT_TRUE(
        waitFor([&] { return view->stringByEvaluatingJavaScriptFromString("errors") == "1"; }));
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("isNaN(v.duration)"), "true");
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("v.play() instanceof Promise"), "true");
}

}  // namespace
}  // namespace platform::web
