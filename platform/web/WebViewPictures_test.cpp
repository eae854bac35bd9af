// A page's pictures: loads over kept-alive connections, a hostile page's pictures decoded off
// the main thread within a bound, pictures decoded when first drawn, the formats only pages
// take (WebP, SVG), and animations on the page's frame clock.

#include "platform/web/WebView.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/render/Image.h"
#include "platform/render/WebPictureTestSupport.h"
#include "platform/testing/HostileServer.h"
#include "platform/ui/Window.h"
#include "platform/web/PagePictures.h"
#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::WebViewTest;

// A loopback server that keeps every connection open after its answers (each with its
// Content-Length, "Connection: keep-alive"), as servers and proxies in front of ad pictures do;
// a thread per connection, all closed by the destructor.
class KeptAliveServer {
  public:
    KeptAliveServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                std::lock_guard lock(mutex_);
                connections_.push_back(fd);
                threads_.emplace_back([this, fd] { serve(fd); });
            }
        });
    }
    ~KeptAliveServer() {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        ::close(listener_);
        std::lock_guard lock(mutex_);
        for (int fd : connections_)
            ::shutdown(fd, SHUT_RDWR);
        for (auto& thread : threads_)
            thread.join();
        for (int fd : connections_)
            ::close(fd);
    }
    void serve(const std::string& path, std::string body, std::string type) {
        std::lock_guard lock(mutex_);
        bodies_[path] = {std::move(body), std::move(type)};
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

  private:
    void serve(int fd) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            pending.append(buffer, size_t(n));
            for (size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
                const std::string head = pending.substr(0, end);
                pending.erase(0, end + 4);
                const size_t start = head.find(' ') + 1;
                std::string path = head.substr(start, head.find(' ', start) - start);
                path = path.substr(0, path.find('?'));
                std::pair<std::string, std::string> answer{"", "text/plain"};
                {
                    std::lock_guard lock(mutex_);
                    if (auto it = bodies_.find(path); it != bodies_.end()) answer = it->second;
                }
                const std::string reply =
                    "HTTP/1.1 200 OK\r\nContent-Type: " + answer.second +
                    "\r\nContent-Length: " + std::to_string(answer.first.size()) +
                    "\r\nConnection: keep-alive\r\n\r\n" + answer.first;
                if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
            }
        }
    }
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::map<std::string, std::pair<std::string, std::string>> bodies_;
};

// Each picture ends with its answer, not with its connection: over connections the server keeps
// open, the pictures' load events come, the window's load after them, and the load finishes.
TEST_F(WebViewTest, PicturesOverKeptAliveConnectionsLoadAndTheWindowsLoadWaitsForThem) {
    KeptAliveServer kept;
    render::Bitmap green(render::Size{4, 3}, 1);
    render::Canvas(green).fillRect(render::Rect(0, 0, 4, 3), render::Color::fromRGB255(0, 255, 0));
    Data png = green.pngData();
    const std::string picture(reinterpret_cast<const char*>(png.data()), png.size());
    kept.serve("/a.png", picture, "image/png");
    kept.serve("/b.png", picture, "image/png");
    kept.serve("/page.html",
               "<script>var seen = [];</script>"
               "<img src=\"/a.png\" onload=\"seen.push('a ' + this.naturalWidth)\">"
               "<img src=\"/b.png\" onload=\"seen.push('b ' + this.naturalHeight)\">"
               "<script>var c = new Image(); c.onload = function () { seen.push('c'); };"
               "c.src = '/a.png?again';"
               "addEventListener('load', function () { seen.push('load'); });</script>",
               "text/html");
    view->loadRequest(net::URLRequest(*net::URL::parse(kept.url("/page.html"))));
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(recorder->failures, 0);
    // All three pictures came before the window's load (in whichever order they arrived).
    const std::string seen = eval("seen.slice(0, 3).sort().join(',') + ';' + seen[3]");
    EXPECT_EQ(seen, "a 4,b 3,c;load");
    EXPECT_EQ(eval("document.readyState"), "complete");
}

// A GIF of a few dozen bytes declaring `width` x `height` pixels of one colour.
std::string oneColourGIFText(uint16_t width, uint16_t height) {
    const uint8_t w0 = width & 0xff, w1 = width >> 8, h0 = height & 0xff, h1 = height >> 8;
    const uint8_t gif[] = {'G', 'I',  'F', '8', '9', 'a', w0, w1,   h0,   h1, 0x80, 0,
                           0,   0xff, 0,   0,   0,   0,   0,  0x2c, 0,    0,  0,    0,
                           w0,  w1,   h0,  h1,  0,   2,   2,  0x44, 0x01, 0,  0x3b};
    return std::string(reinterpret_cast<const char*>(gif), sizeof gif);
}

// Draws the view until a drawing starts no decoding and the decodings it started have ended.
void drawUntilPicturesSettle(WebView& view) {
    for (int round = 0; round < 50; ++round) {
        const int64_t before = PagePictures::totals().decodings;
        render::Bitmap bitmap(view.bounds().size, 1);
        {
            render::Canvas canvas(bitmap);
            ui::renderView(view, canvas);
        }
        RunLoop::main().runUntil(
            [] {
                const auto totals = PagePictures::totals();
                return totals.decodingsEnded == totals.decodings;
            },
            120);
        if (PagePictures::totals().decodings == before) return;
    }
}

// A hostile page of 200 pictures of 2000 x 2000 pixels, all on screen: each one's load event
// comes with its natural size and the window's load after them, as in a browser, but the page
// decodes only as many as its bound holds, never on the main thread.
TEST_F(WebViewTest, AHostilePagesPicturesLoadButDecodeOffTheMainThreadWithinABound) {
    const std::string picture = oneColourGIFText(2000, 2000);
    std::string page =
        "<style>body{margin:0}img{display:block;float:left;width:10px;height:10px}</style>"
        "<script>var seen = [];"
        "addEventListener('load', function () { seen.push('load'); });</script>";
    for (int i = 0; i < 200; ++i) {
        server.serve("/p" + std::to_string(i) + ".gif", picture, "image/gif");
        page += "<img src=\"/p" + std::to_string(i) +
                ".gif\" onload=\"seen.push(this.naturalWidth + 'x' + this.naturalHeight)\">";
    }
    server.serve("/pictures.html", page);
    const auto before = PagePictures::totals();
    const int64_t mainDecodes = render::Image::decodesOnThisThread();
    platform::testing::resetPeakResident();
    const int64_t peakBefore = platform::testing::peakResidentBytes();
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/pictures.html"))));
    ASSERT_TRUE(waitForFinish(1, 120));
    EXPECT_EQ(recorder->failures, 0);
    EXPECT_EQ(eval("seen.length + ' ' + seen.filter(function (s) {"
                   "  return s === '2000x2000'; }).length + ' ' + seen[200]"),
              "201 200 load");
    // Laid out at their given size; by the finish, the pictures that arrived first decoded up
    // to half the bound; a drawing decodes those in view up to the bound, and no further.
    EXPECT_EQ(eval("document.querySelector('img').width"), "10");
    const int64_t atArrival = PagePictures::kDecodedAtArrival / (2000 * 2000);  // 2
    const int64_t bound = PagePictures::kMaxDecodedPixels / (2000 * 2000);      // 4
    EXPECT_EQ(PagePictures::totals().decodings - before.decodings, atArrival);

    drawUntilPicturesSettle(*view);
    const auto after = PagePictures::totals();
    EXPECT_EQ(after.decodings - before.decodings, bound);
    EXPECT_LE(after.decodedPixels - before.decodedPixels, PagePictures::kMaxDecodedPixels);
    EXPECT_EQ(render::Image::decodesOnThisThread(), mainDecodes);
    if (platform::testing::kPeakResidentShowsHeldMemory) {
        EXPECT_LT(platform::testing::peakResidentBytes() - peakBefore, int64_t{256} << 20);
    }
}

// Pictures that arrive while the page holds few pixels are decoded at once, later ones when
// first drawn; a drawing waits for the pictures it shows, so the one made at the finish has
// them, and a picture below the view is decoded only once it is scrolled to and drawn.
TEST_F(WebViewTest, ADrawingShowsThePicturesInViewAndThoseBelowAreDecodedWhenFirstDrawn) {
    // Green, 4 Mi pixels: two of them are half the page's bound.
    render::Bitmap green(render::Size{2048, 2048}, 1);
    render::Canvas(green).fillRect(render::Rect(0, 0, 2048, 2048),
                                   render::Color::fromRGB255(0, 255, 0));
    const Data png = green.pngData();
    const std::string picture(reinterpret_cast<const char*>(png.data()), png.size());
    for (int i = 0; i < 3; ++i)
        server.serve("/q" + std::to_string(i) + ".png", picture, "image/png");
    // Two in the document, decoded as they arrive (half the page's bound); the third added
    // below them after the load.
    server.serve("/column.html",
                 "<style>body{margin:0}img{display:block}</style>"
                 "<img src=/q0.png width=320 height=600><img src=/q1.png width=320 height=600>"
                 "<script>var third = null; addEventListener('load', function () {"
                 "  third = new Image(320, 600); third.src = '/q2.png';"
                 "  document.body.appendChild(third); });</script>");
    const auto before = PagePictures::totals();
    const int64_t mainDecodes = render::Image::decodesOnThisThread();
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/column.html"))));
    ASSERT_TRUE(waitForFinish());
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return eval("third && third.complete && third.naturalWidth") == "2048"; }, 60));
    EXPECT_EQ(PagePictures::totals().decodings - before.decodings, 2);
    auto drawn = [&] {
        render::Bitmap bitmap(view->bounds().size, 1);
        {
            render::Canvas canvas(bitmap);
            ui::renderView(*view, canvas);
        }
        return bitmap.pixelAt(100, 100);
    };
    EXPECT_GT(drawn().green, 0.9);
    EXPECT_EQ(PagePictures::totals().decodings - before.decodings, 2);
    // Scrolled to the end, the third is decoded as it is drawn, and drawn.
    ASSERT_TRUE(view->scrollPageBy(ui::Point{0, 1800}));
    EXPECT_GT(drawn().green, 0.9);
    EXPECT_EQ(PagePictures::totals().decodings - before.decodings, 3);
    EXPECT_EQ(render::Image::decodesOnThisThread(), mainDecodes);
}

std::string text(const Data& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

render::Color drawnAt(WebView& view, double x, double y) {
    render::Bitmap bitmap(view.bounds().size, 1);
    {
        render::Canvas canvas(bitmap);
        ui::renderView(view, canvas);
    }
    return bitmap.pixelAt(int(x), int(y));
}

// A WebP picture and an SVG one, in an img and as a background, sized from their headers and
// drawn; an SVG naming a picture on the page's own server does not fetch it.
TEST_F(WebViewTest, WebPAndSVGPicturesAreSizedAndDrawn) {
    server.serve("/product.webp", text(render::testing::stillWebP(40, 30, 0x00ff00ff)),
                 "image/webp");
    server.serve(
        "/logo.svg",
        text(render::testing::svgDocument(R"(viewBox="0 0 20 10" width="60")",
                                          R"(<rect width="20" height="10" fill="blue"/>)"
                                          R"(<image href="/spy.png" width="20" height="10"/>)")),
        "image/svg+xml");
    server.serve("/page.html",
                 "<style>body{margin:0} img{display:block}"
                 "#b{width:50px;height:50px;background:url(/logo.svg) 0 0/50px 50px}</style>"
                 "<img id=p src=/product.webp><img id=l src=/logo.svg><div id=b></div>");
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/page.html"))));
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(eval("var p = document.getElementById('p'); p.naturalWidth + 'x' + p.naturalHeight"),
              "40x30");
    EXPECT_EQ(eval("var l = document.getElementById('l'); l.naturalWidth + 'x' + l.naturalHeight"),
              "60x30");
    EXPECT_EQ(eval("l.getBoundingClientRect().top"), "30");
    const render::Color webp = drawnAt(*view, 20, 15);
    EXPECT_GT(webp.green, 0.9);
    EXPECT_LT(webp.red, 0.1);
    const render::Color svg = drawnAt(*view, 50, 45);
    EXPECT_GT(svg.blue, 0.9);
    EXPECT_LT(svg.red + svg.green, 0.1);
    const render::Color background = drawnAt(*view, 25, 85);
    EXPECT_GT(background.blue, 0.9);
    for (const auto& path : server.requests())
        EXPECT_NE(path, "/spy.png");
}

class WebViewAnimatedPictureTest : public test_support::WebViewInAWindowTest {};

// A GIF plays on the page's frame clock from the frame after it is first drawn, with its
// frames' delays as browsers take them; a view in no window stands still.
TEST_F(WebViewAnimatedPictureTest, AnAnimatedGIFShowsTheFrameOfTheMoment) {
    // Red 100 ms (a declared 0), green 200 ms, blue 300 ms, for ever.
    server.serve("/sticker.gif", text(render::testing::animatedGIF({0, 1, 2}, {0, 20, 30}, 0)),
                 "image/gif");
    server.serve("/page.html",
                 "<style>body{margin:0}</style><img src=/sticker.gif width=100 height=100>");
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/page.html"))));
    ASSERT_TRUE(waitForFinish());
    auto colour = [&] {
        const render::Color c = drawnAt(*view, 50, 50);
        return c.red > 0.9 ? "red" : c.green > 0.9 ? "green" : c.blue > 0.9 ? "blue" : "none";
    };
    EXPECT_STREQ(colour(), "red");
    EXPECT_TRUE(view->isAnimating());
    at(0.02);  // the frame that starts it
    at(0.05);
    EXPECT_STREQ(colour(), "red");
    at(0.1);  // 150 ms in
    EXPECT_STREQ(colour(), "green");
    at(0.2);  // 350 ms
    EXPECT_STREQ(colour(), "blue");
    at(0.3);  // 650 ms: the second play
    EXPECT_STREQ(colour(), "red");

    // Out of its window no frame runs, and the picture stays where it was (green at 800 ms,
    // blue at 5.8 s, had it played on).
    view->removeFromSuperview();
    at(0.15);
    EXPECT_STREQ(colour(), "red");
    at(5.0);
    EXPECT_STREQ(colour(), "red");
}

// A GIF that plays once stops on its last frame, and then asks for no more frames.
TEST_F(WebViewAnimatedPictureTest, AnAnimationThatEndsStopsAskingForFrames) {
    server.serve("/once.gif", text(render::testing::animatedGIF({0, 2}, {10, 10}, -1)),
                 "image/gif");
    server.serve("/page.html", "<style>body{margin:0}</style><img src=/once.gif width=50>");
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/page.html"))));
    ASSERT_TRUE(waitForFinish());
    drawnAt(*view, 10, 10);
    for (int i = 0; i < 20; ++i)
        at(0.02);
    EXPECT_GT(drawnAt(*view, 10, 10).blue, 0.9);
    at(0.02);
    EXPECT_FALSE(view->isAnimating());
}

// A playing GIF asks for frames only while drawings paint it: hidden in any way, it lets the
// clock stop, and shown again it shows the frame the clock has reached, not the one it was
// hidden at. Each step draws, as the window draws after every frame.
TEST_F(WebViewAnimatedPictureTest, AnAnimationOutOfViewRunsNoFramesAndGoesOnWhenShown) {
    // Red 100 ms, green 200 ms, blue 300 ms, for ever.
    server.serve("/loop.gif", text(render::testing::animatedGIF({0, 1, 2}, {10, 20, 30}, 0)),
                 "image/gif");
    server.serve("/page.html",
                 "<style>body{margin:0} #clip{overflow:hidden;height:100px} img{display:block}"
                 "</style><div id=clip><img id=g src=/loop.gif width=100 height=100></div>"
                 "<div style='height:2000px'></div><script>var g = document.getElementById('g');"
                 "</script>");
    const struct {
        const char* way;
        const char* hide;
        const char* show;
    } ways[] = {
        {"not displayed", "g.style.display = 'none'", "g.style.display = ''"},
        {"removed", "g.remove()", "document.getElementById('clip').appendChild(g)"},
        {"hidden", "g.style.visibility = 'hidden'", "g.style.visibility = ''"},
        {"scrolled away", "scrollTo(0, 1000)", "scrollTo(0, 0)"},
        {"clipped away", "g.style.marginTop = '150px'", "g.style.marginTop = ''"},
    };
    auto colour = [&] {
        const render::Color c = drawnAt(*view, 50, 50);
        return c.red > 0.9 ? "red" : c.green > 0.9 ? "green" : c.blue > 0.9 ? "blue" : "none";
    };
    auto framesOver = [&](int steps) {
        int frames = 0;
        for (int i = 0; i < steps; ++i) {
            drawnAt(*view, 50, 50);
            frames += view->isAnimating();
            at(1.0 / 60);
        }
        return frames;
    };
    int loads = 0;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/page.html"))));
        ASSERT_TRUE(waitForFinish(++loads));
        EXPECT_STREQ(colour(), "red");
        at(0.02);  // the frame that starts it
        EXPECT_TRUE(view->isAnimating());

        eval(w.hide);
        // At most the frame asked for before it went, and a scroll's own (its event).
        EXPECT_LE(framesOver(60), 2);
        EXPECT_FALSE(view->isAnimating());
        EXPECT_STREQ(colour(), "none");

        // About 1.02 s in: 420 ms into its second play, blue (where it was hidden, and a
        // fresh start, would be red).
        eval(w.show);
        colour();
        EXPECT_TRUE(view->isAnimating());
        at(1.0 / 60);
        EXPECT_STREQ(colour(), "blue");
        EXPECT_GE(framesOver(30), 29);
    }
}

}  // namespace
}  // namespace platform::web
