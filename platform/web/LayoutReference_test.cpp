// The layout reference suite: pages under testdata/layout/, each with every element's box and
// the picture headless Chromium made of it (scripts/web-reference --layout writes them). Each
// page is loaded in a web view of the same size over loopback HTTP; its boxes (as the page's
// script reads getBoundingClientRect) and its drawing at scale 2 are compared.
//
// Every page holds the bar (95 % of boxes within 2 px and every box within 6 px, 97 % of pixels
// within 32 levels a channel) or is listed in testdata/layout/known-failures.txt with the
// reason, and then fails once it holds the bar, so that the list stays true. The bar lets a lost
// picture pass (a 64 x 64 icon is 2.3 % of the viewport), so every page also keeps its own score
// (testdata/layout/scores.txt): it fails when fewer boxes are within 2 px than recorded or more
// pixels are off than recorded, beyond a small tolerance. The pages where a line can move
// without moving a box also keep their layout dump (NAME.layout.txt: boxes and each text's
// pieces on its lines), compared exactly. QEN_LAYOUT_REFERENCE_RECORD=1 records the scores and
// dumps of the pages run instead, and QEN_LAYOUT_REFERENCE_DIFF=DIR writes each page's drawing
// and difference there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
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

std::string trimmed(const std::string& s) {
    const size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// known-failures.txt: `page | reason` a line.
std::map<std::string, std::string> knownFailures() {
    std::map<std::string, std::string> out;
    std::istringstream in(readLayoutFile(layoutFolder() / "known-failures.txt"));
    for (std::string line; std::getline(in, line);) {
        if (trimmed(line).empty() || line[0] == '#') continue;
        const size_t bar = line.find('|');
        out[trimmed(line.substr(0, bar))] =
            bar == std::string::npos ? std::string() : trimmed(line.substr(bar + 1));
    }
    return out;
}

// A page's score: its boxes and the device pixels of the viewport (640 x 1136).
struct PageScore {
    size_t boxes = 0, within2 = 0, within6 = 0;
    size_t pixels = 0, pixelsClose = 0;
    std::vector<std::string> worst;  // the boxes off by more than 2 px

    size_t pixelsOff() const { return pixels - pixelsClose; }
    bool holdsTheBar() const {
        return within2 >= 0.95 * double(boxes) && within6 == boxes &&
               pixelsClose >= 0.97 * double(pixels);
    }
};

// scores.txt: `page within2/boxes pixelsOff` a line, as recorded.
struct RecordedScore {
    size_t within2 = 0, boxes = 0, pixelsOff = 0;
};

fs::path scoresFile() {
    return layoutFolder() / "scores.txt";
}

std::map<std::string, RecordedScore> recordedScores(const std::string& text) {
    std::map<std::string, RecordedScore> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (trimmed(line).empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string page;
        RecordedScore score;
        char slash = 0;
        // A line that does not read leaves its page unrecorded, which fails.
        if (fields >> page >> score.within2 >> slash >> score.boxes >> score.pixelsOff &&
            slash == '/')
            out[page] = score;
    }
    return out;
}

const char kScoresHeader[] =
    "# Each layout reference page's score as last recorded (QEN_LAYOUT_REFERENCE_RECORD=1):\n"
    "# page, its boxes within 2 px of the browser's / its boxes, and its device pixels (of\n"
    "# 640 x 1136) more than 32 levels a channel off the browser's picture. A page fails when\n"
    "# it has fewer boxes within 2 px, or more pixels off beyond a small tolerance.\n";

// Writes the page's line into scores.txt, under a lock on the folder: the pages may run in
// parallel processes.
void recordScore(const std::string& page, const PageScore& score) {
    const int lock = ::open(layoutFolder().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ::flock(lock, LOCK_EX);
    auto scores = recordedScores(readLayoutFile(scoresFile()));
    scores[page] = {score.within2, score.boxes, score.pixelsOff()};
    std::ostringstream out;
    out << kScoresHeader;
    for (const auto& [name, s] : scores)
        out << name << " " << s.within2 << "/" << s.boxes << " " << s.pixelsOff << "\n";
    const fs::path temporary = scoresFile().string() + ".new";
    std::ofstream(temporary, std::ios::binary) << out.str();
    fs::rename(temporary, scoresFile());
    ::flock(lock, LOCK_UN);
    ::close(lock);
}

// How far a page's pixels may fall below its record. The drawing is the same from run to run on
// one machine (two runs of every page count the same pixels), so this only lets a glyph edge
// that an unrelated change moves by a fraction of a pixel pass: 400 device pixels is a 10 x 10
// px square, under a third of one 18 x 18 px star of a rating (1,296 device pixels) and a
// fiftieth of a 74 x 74 px picture (21,904). Boxes are counted whole: none may be lost.
constexpr size_t kPixelTolerance = 400;

// "" when the page scores at least its record, or the reason it does not.
std::string belowRecord(const PageScore& score, const RecordedScore& recorded) {
    std::ostringstream out;
    if (score.boxes != recorded.boxes)
        out << "it has " << score.boxes << " boxes, " << recorded.boxes << " recorded; ";
    if (score.within2 < recorded.within2)
        out << score.within2 << " boxes within 2 px, " << recorded.within2 << " recorded; ";
    if (score.pixelsOff() > recorded.pixelsOff + kPixelTolerance)
        out << score.pixelsOff() << " pixels off, " << recorded.pixelsOff << " recorded (+"
            << kPixelTolerance << " allowed); ";
    return out.str();
}

class LayoutPageServer {
  public:
    // `replaced`: paths answered with other bytes (a picture taken away) instead of the file.
    explicit LayoutPageServer(std::map<std::string, std::string> replaced = {})
        : replaced_(std::move(replaced)) {
        server_.set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                auto it = replaced_.find(req.path);
                if (it == replaced_.end()) return httplib::Server::HandlerResponse::Unhandled;
                res.set_content(it->second, "image/png");
                return httplib::Server::HandlerResponse::Handled;
            });
        server_.set_mount_point("/", layoutFolder().string());
        server_.set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Connection", "close");
            ++answered_;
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

    // The requests answered so far.
    int answered() const { return answered_; }

  private:
    std::map<std::string, std::string> replaced_;
    std::atomic<int> answered_{0};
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

// Loads the page from `server` and scores its boxes and drawing against the browser's.
// The layout as the page's script sees it, one line a thing, indented by depth: each element's
// border box (`tag#id.class x,y wxh`, then ` | ` and its pieces when it lies on several lines),
// and under it each text's pieces, one a line it is on (`"text" x,y wxh | ...`): what moves when
// a line moves inside a box that does not. The texts are wrapped in inline elements to be
// measured, so this is taken last.
const char kLayoutDumpScript[] = R"JS((function () {
  function n(v) { return String(Math.round(v * 100) / 100); }
  function rect(b) { return n(b.x) + ',' + n(b.y) + ' ' + n(b.width) + 'x' + n(b.height); }
  function pieces(el) {
    var out = [], rs = el.getClientRects();
    for (var i = 0; i < rs.length; i++) out.push(rect(rs[i]));
    return out.join(' | ');
  }
  var skip = { head: 1, style: 1, script: 1, 'qen-text': 1 }, texts = [];
  (function wrap(el) {
    for (var c = el.firstChild; c; c = c.nextSibling) {
      if (c.nodeType === 1 && !skip[c.localName]) wrap(c);
      else if (c.nodeType === 3 && /\S/.test(c.data)) {
        var w = document.createElement('qen-text');
        el.insertBefore(w, c);
        w.appendChild(c);
        texts.push(w);
        c = w;
      }
    }
  })(document.documentElement);
  var lines = [];
  (function walk(el, pad) {
    var name = el.localName + (el.id ? '#' + el.id : '') +
        (el.getAttribute('class') ? '.' + el.getAttribute('class').trim().split(/\s+/).join('.') : '');
    var line = pad + name + ' ' + rect(el.getBoundingClientRect());
    if (el.getClientRects().length > 1) line += ' | ' + pieces(el);
    lines.push(line);
    for (var c = el.firstChild; c; c = c.nextSibling) {
      if (c.nodeType !== 1 || (skip[c.localName] && c.localName !== 'qen-text')) continue;
      if (c.localName !== 'qen-text') { walk(c, pad + '  '); continue; }
      var t = c.textContent.replace(/\s+/g, ' ').trim();
      if (t.length > 24) t = t.slice(0, 23) + '\u2026';
      lines.push(pad + '  ' + JSON.stringify(t) + ' ' + pieces(c));
    }
  })(document.body || document.documentElement, '');
  return lines.join('\n') + '\n';
})())JS";

// Loads the page from `server` and scores its boxes and drawing against the browser's; with
// `dump`, the layout dump is taken after. `atLoad`: the drawing is the one made when the load
// finishes, with nothing run after it.
void measurePage(const std::string& page,
                 const LayoutPageServer& server,
                 PageScore& score,
                 std::string* dump = nullptr,
                 bool atLoad = false) {
    const auto expected = nlohmann::json::parse(
        readLayoutFile(layoutFolder() / (page + ".boxes.json")), nullptr, false);
    ASSERT_FALSE(expected.is_discarded()) << page << ".boxes.json does not parse";

    auto view = std::make_shared<WebView>(ui::Rect(0, 0, 320, 568));
    auto watcher = std::make_shared<LayoutLoadWatcher>();
    view->setDelegate(watcher);
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url(page + ".html"))));
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return watcher->finished > 0 || watcher->failed > 0; }, 20));
    ASSERT_EQ(watcher->failed, 0);
    // The page's pictures arrive after its load (a browser's load event waits for them): wait
    // until its pictures are complete, the server has answered nothing more and the drawing
    // stayed the same across several turns of the run loop (background pictures are seen only
    // there; a busy machine delays them).
    if (!atLoad) {
        auto picturesComplete = [&] {
            return view->stringByEvaluatingJavaScriptFromString(
                       "Array.prototype.every.call(document.getElementsByTagName('img'), "
                       "function (i) {"
                       "  return i.complete; })") == "true";
        };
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
        int same = 0, answered = server.answered();
        for (int turn = 0; turn < 200 && same < 6; ++turn) {
            RunLoop::main().runOnce(0.05);
            std::string now = drawing();
            const bool quiet = server.answered() == answered;
            answered = server.answered();
            same = now == last && quiet && picturesComplete() ? same + 1 : 0;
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
    if (dump) *dump = view->stringByEvaluatingJavaScriptFromString(kLayoutDumpScript);
}

// The first line where two dumps differ, both ways, or "" when they are the same.
std::string firstDifference(const std::string& actual, const std::string& expected) {
    std::istringstream a(actual), e(expected);
    std::string la, le;
    for (int number = 1;; ++number) {
        const bool moreA = bool(std::getline(a, la)), moreE = bool(std::getline(e, le));
        if (!moreA && !moreE) return "";
        if (!moreA || !moreE || la != le)
            return "line " + std::to_string(number) + ":\n  now:      " + (moreA ? la : "(end)") +
                   "\n  expected: " + (moreE ? le : "(end)");
    }
}

std::string describe(const std::string& page, const PageScore& score) {
    std::ostringstream report;
    report << page << ": boxes within 2 px " << score.within2 << "/" << score.boxes
           << ", within 6 px " << score.within6 << "/" << score.boxes << ", pixels "
           << int(1000.0 * score.pixelsClose / std::max<size_t>(score.pixels, 1)) / 10.0 << " % ("
           << score.pixelsOff() << " off)";
    for (size_t i = 0; i < score.worst.size() && i < 12; ++i)
        report << "\n  " << score.worst[i];
    return report.str();
}

class LayoutReferenceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LayoutReferenceTest, BoxesAndPixelsMatchTheBrowsers) {
    // The fonts first: a missing one would show as boxes and pixels off.
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const std::string page = GetParam();
    LayoutPageServer server;
    PageScore score;
    // The pages whose lines can move without moving a box keep their layout dump too.
    const fs::path dumpFile = layoutFolder() / (page + ".layout.txt");
    const bool dumped = fs::exists(dumpFile);
    std::string dump;
    ASSERT_NO_FATAL_FAILURE(measurePage(page, server, score, dumped ? &dump : nullptr));
    const std::string report = describe(page, score);
    std::cout << report << std::endl;

    const auto known = knownFailures();
    if (auto it = known.find(page); it != known.end()) {
        EXPECT_FALSE(score.holdsTheBar())
            << page << " holds the bar now: take it out of known-failures.txt\n"
            << report;
    } else {
        EXPECT_TRUE(score.holdsTheBar()) << report;
    }

    const char* record = std::getenv("QEN_LAYOUT_REFERENCE_RECORD");
    if (record && std::string(record) == "1") {
        ASSERT_NO_FATAL_FAILURE(recordScore(page, score));
        if (dumped) std::ofstream(dumpFile, std::ios::binary) << dump;
        return;
    }
    if (dumped) {
        EXPECT_EQ(firstDifference(dump, readLayoutFile(dumpFile)), "")
            << page << ".layout.txt: the layout moved (QEN_LAYOUT_REFERENCE_RECORD=1 records it)";
    }
    const auto recorded = recordedScores(readLayoutFile(scoresFile()));
    const auto it = recorded.find(page);
    ASSERT_NE(it, recorded.end()) << page << " has no score in scores.txt: record it with "
                                  << "QEN_LAYOUT_REFERENCE_RECORD=1";
    EXPECT_EQ(belowRecord(score, it->second), "") << "below its recorded score (scores.txt)\n"
                                                  << report;
    if (score.within2 > it->second.within2 ||
        score.pixelsOff() + kPixelTolerance < it->second.pixelsOff)
        std::cout << page << " scores better than recorded: QEN_LAYOUT_REFERENCE_RECORD=1 "
                  << "records it" << std::endl;
}

// The bar lets a page lose a picture; its recorded score does not. Here the interstitial's
// 64 x 64 icon arrives blank (same size, so no box moves).
TEST(LayoutReferenceRatchet, APictureLostFromAPageFailsItsRecord) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const std::string page = "ad-interstitial";
    const auto recorded = recordedScores(readLayoutFile(scoresFile()));
    ASSERT_TRUE(recorded.count(page));

    render::Bitmap blank(ui::Size(64, 64), 1);
    const Data png = blank.pngData();
    LayoutPageServer server({{"/pictures/icon-64.png",
                              std::string(reinterpret_cast<const char*>(png.data()), png.size())}});
    PageScore score;
    ASSERT_NO_FATAL_FAILURE(measurePage(page, server, score));
    std::cout << describe(page, score) << std::endl;
    EXPECT_EQ(score.within2, recorded.at(page).within2) << "no box moved";
    EXPECT_NE(belowRecord(score, recorded.at(page)), "");
}

// A browser's load waits for the pictures the page's styles name: the drawing made as the load
// finishes, with no turn of the run loop after it, holds the page's backgrounds and scores as
// its record.
TEST(LayoutReferenceRatchet, TheDrawingAtTheLoadHoldsTheBackgroundPictures) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const std::string page = "paint-background-at-load";
    const auto recorded = recordedScores(readLayoutFile(scoresFile()));
    ASSERT_TRUE(recorded.count(page));
    LayoutPageServer server;
    PageScore score;
    ASSERT_NO_FATAL_FAILURE(measurePage(page, server, score, nullptr, true));
    const std::string report = describe(page, score);
    std::cout << report << std::endl;
    EXPECT_TRUE(score.holdsTheBar()) << report;
    EXPECT_EQ(belowRecord(score, recorded.at(page)), "") << report;
}

// The lists and dumps name pages that exist, and a known failure says why.
TEST(LayoutReferenceRatchet, ListsNameThePages) {
    const auto pages = layoutPages();
    auto exists = [&](const std::string& page) {
        return std::binary_search(pages.begin(), pages.end(), page);
    };
    for (const auto& [page, reason] : knownFailures()) {
        EXPECT_TRUE(exists(page)) << "known-failures.txt names " << page << ", not a page";
        EXPECT_FALSE(reason.empty()) << "known-failures.txt gives no reason for " << page;
    }
    for (const auto& [page, score] : recordedScores(readLayoutFile(scoresFile())))
        EXPECT_TRUE(exists(page)) << "scores.txt names " << page << ", not a page";
    for (const auto& entry : fs::directory_iterator(layoutFolder())) {
        const std::string name = entry.path().filename().string();
        const size_t suffix = name.rfind(".layout.txt");
        if (suffix != std::string::npos && suffix + 11 == name.size()) {
            EXPECT_TRUE(exists(name.substr(0, suffix))) << name << " is not a page's dump";
        }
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
