// The layout reference suite: pages under testdata/layout/, each with every element's box and
// the picture headless Chromium made of it (scripts/web-reference --layout writes them). Each
// page is loaded in a web view of the same size over loopback HTTP; its boxes (as the page's
// script reads getBoundingClientRect) and its drawing at scale 2 are compared.
//
// The pages listed in testdata/layout/strict.txt must hold the bar: 95 % of boxes within 2 px
// and every box within 6 px, 97 % of pixels within 32 levels a channel. The others are
// measured and printed; QEN_LAYOUT_REFERENCE_STRICT=1 holds every page to the bar, and
// QEN_LAYOUT_REFERENCE_DIFF=DIR writes each page's drawing and difference there.

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "platform/dispatch/RunLoop.h"
#include "platform/render/Canvas.h"
#include "platform/render/Image.h"
#include "platform/testing/ReferenceFonts.h"
#include "platform/web/WebView.h"

namespace platform::web {
namespace {

namespace fs = std::filesystem;

fs::path layoutFolder() {
    return fs::path(QEN_WEB_TESTDATA_DIR) / "layout";
}

std::string readLayoutFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> layoutPages() {
    std::vector<std::string> pages;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(layoutFolder(), error)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".html") continue;
        fs::path boxes = path;
        boxes.replace_extension(".boxes.json");
        if (fs::exists(boxes)) pages.push_back(path.stem().string());
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::set<std::string> strictPages() {
    std::set<std::string> out;
    std::istringstream in(readLayoutFile(layoutFolder() / "strict.txt"));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') out.insert(line);
    }
    return out;
}

class LayoutPageServer {
  public:
    LayoutPageServer() {
        server_.set_mount_point("/", layoutFolder().string());
        server_.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            res.set_header("Connection", "close");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LayoutPageServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

class LayoutLoadWatcher : public WebViewDelegate {
  public:
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void didFailLoadWithError(WebView&, const Error&) override { ++failed; }
    int finished = 0;
    int failed = 0;
};

struct PageScore {
    size_t boxes = 0, within2 = 0, within6 = 0;
    size_t pixels = 0, pixelsClose = 0;
    std::vector<std::string> worst;  // the boxes off by more than 2 px
};

class LayoutReferenceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LayoutReferenceTest, BoxesAndPixelsMatchTheBrowsers) {
    // The fonts first: a missing one would show as boxes and pixels off.
    ASSERT_TRUE(platform::testing::referenceFonts(fs::path(QEN_WEB_TESTDATA_DIR) / "fonts.txt"));
    const std::string page = GetParam();
    const auto expected = nlohmann::json::parse(
        readLayoutFile(layoutFolder() / (page + ".boxes.json")), nullptr, false);
    ASSERT_FALSE(expected.is_discarded()) << page << ".boxes.json does not parse";

    LayoutPageServer server;
    auto view = std::make_shared<WebView>(ui::Rect(0, 0, 320, 568));
    auto watcher = std::make_shared<LayoutLoadWatcher>();
    view->setDelegate(watcher);
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url(page + ".html"))));
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return watcher->finished > 0 || watcher->failed > 0; }, 20));
    ASSERT_EQ(watcher->failed, 0);
    // The page's pictures arrive after its load (a browser's load event waits for them): wait
    // until the drawing stays the same across a few turns of the run loop.
    {
        auto drawing = [&] {
            render::Bitmap bitmap(ui::Size(320, 568), 1);
            {
                render::Canvas canvas(bitmap);
                ui::renderView(*view, canvas);
            }
            return std::string(reinterpret_cast<const char*>(bitmap.data()),
                               size_t(bitmap.stride()) * bitmap.pixelHeight());
        };
        std::string last = drawing();
        int same = 0;
        for (int turn = 0; turn < 200 && same < 3; ++turn) {
            RunLoop::main().runOnce(0.05);
            std::string now = drawing();
            same = now == last ? same + 1 : 0;
            last = std::move(now);
        }
    }

    const std::string script =
        "JSON.stringify([document.documentElement].concat(Array.prototype.slice.call("
        "document.documentElement.querySelectorAll('*'))).filter(function (el) {"
        "  for (var n = el; n; n = n.parentNode) if (n.localName === 'head') return false;"
        "  return true; }).map(function (el) { var r = el.getBoundingClientRect();"
        "  return [el.localName, r.x, r.y, r.width, r.height]; }))";
    const auto actual =
        nlohmann::json::parse(view->stringByEvaluatingJavaScriptFromString(script), nullptr, false);
    ASSERT_TRUE(actual.is_array()) << "the page's script could not read its boxes";

    PageScore score;
    const auto& elements = expected["elements"];
    for (size_t i = 0; i < elements.size(); ++i) {
        const auto& element = elements[i];
        ++score.boxes;
        const std::string name =
            element["tag"].get<std::string>() + "[" + std::to_string(i) + "]" +
            (element.contains("id") ? "#" + element["id"].get<std::string>() : "");
        if (i >= actual.size() || actual[i][0] != element["tag"]) {
            score.worst.push_back(name + ": not in the view's document");
            continue;
        }
        double off = 0;
        for (int k = 0; k < 4; ++k)
            off = std::max(
                off, std::abs(actual[i][k + 1].get<double>() - element["box"][k].get<double>()));
        score.within2 += off <= 2;
        score.within6 += off <= 6;
        if (off > 2) {
            std::ostringstream line;
            line << name << ": " << actual[i][1] << "," << actual[i][2] << " " << actual[i][3]
                 << "x" << actual[i][4] << " (browser: " << element["box"][0] << ","
                 << element["box"][1] << " " << element["box"][2] << "x" << element["box"][3]
                 << ")";
            score.worst.push_back(line.str());
        }
    }

    // The drawing, over white as the browser's canvas is, against the browser's picture.
    render::Bitmap drawn(ui::Size(320, 568), 2);
    {
        render::Canvas canvas(drawn);
        canvas.fillRect(ui::Rect(0, 0, 320, 568), render::Color::white());
        ui::renderView(*view, canvas);
    }
    const std::string png = readLayoutFile(layoutFolder() / (page + ".png"));
    auto picture = render::Image::fromData(Data(png.data(), png.size()), 2);
    ASSERT_TRUE(picture) << page << ".png does not decode";
    render::Bitmap browser(ui::Size(320, 568), 2);
    {
        render::Canvas canvas(browser);
        canvas.drawImage(*picture, ui::Rect(0, 0, 320, 568));
    }
    render::Bitmap difference(ui::Size(320, 568), 2);
    const bool writeDiff = std::getenv("QEN_LAYOUT_REFERENCE_DIFF") != nullptr;
    {
        render::Canvas canvas(difference);
        for (int y = 0; y < drawn.pixelHeight(); ++y) {
            for (int x = 0; x < drawn.pixelWidth(); ++x) {
                const auto a = drawn.pixelAt(x, y), b = browser.pixelAt(x, y);
                const double most = std::max({std::abs(a.red - b.red), std::abs(a.green - b.green),
                                              std::abs(a.blue - b.blue)});
                ++score.pixels;
                const bool close = most * 255 <= 32;
                score.pixelsClose += close;
                if (writeDiff && !close)
                    canvas.fillRect(ui::Rect(x / 2.0, y / 2.0, 0.5, 0.5),
                                    render::Color::fromRGB255(255, 0, 0));
            }
        }
    }
    if (writeDiff) {
        const fs::path dir = std::getenv("QEN_LAYOUT_REFERENCE_DIFF");
        fs::create_directories(dir);
        drawn.writePNG((dir / (page + ".view.png")).string());
        difference.writePNG((dir / (page + ".diff.png")).string());
    }

    const double boxShare = score.boxes ? double(score.within2) / score.boxes : 1;
    const double pixelShare = score.pixels ? double(score.pixelsClose) / score.pixels : 1;
    std::ostringstream report;
    report << page << ": boxes within 2 px " << score.within2 << "/" << score.boxes
           << ", within 6 px " << score.within6 << "/" << score.boxes << ", pixels "
           << int(pixelShare * 1000) / 10.0 << " %";
    for (size_t i = 0; i < score.worst.size() && i < 12; ++i)
        report << "\n  " << score.worst[i];
    std::cout << report.str() << std::endl;
    const char* strictAll = std::getenv("QEN_LAYOUT_REFERENCE_STRICT");
    if ((strictAll && std::string(strictAll) == "1") || strictPages().count(page)) {
        EXPECT_GE(boxShare, 0.95) << report.str();
        EXPECT_EQ(score.within6, score.boxes) << report.str();
        EXPECT_GE(pixelShare, 0.97) << report.str();
    }
}

INSTANTIATE_TEST_SUITE_P(Pages,
                         LayoutReferenceTest,
                         ::testing::ValuesIn(layoutPages()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace platform::web
