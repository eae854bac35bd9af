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

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/dispatch/RunLoop.h"
#include "platform/render/Canvas.h"
#include "platform/testing/ReferenceFonts.h"
#include "platform/web/ReferencePages_test.h"
#include "platform/web/WebView.h"

namespace platform::web {
namespace {

namespace fs = std::filesystem;

fs::path layoutFolder() {
    return fs::path(QEN_WEB_TESTDATA_DIR) / "layout";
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

using namespace reference;

std::string readLayoutFile(const fs::path& path) {
    return readFile(path);
}

fs::path scoresFile() {
    return layoutFolder() / "scores.txt";
}

const char kScoresHeader[] =
    "# Each layout reference page's score as last recorded (QEN_LAYOUT_REFERENCE_RECORD=1):\n"
    "# page, its boxes within 2 px of the browser's / its boxes, and its device pixels (of\n"
    "# 640 x 1136) more than 32 levels a channel off the browser's picture. A page fails when\n"
    "# it has fewer boxes within 2 px, or more pixels off beyond a small tolerance.\n";

using LayoutPageServer = reference::PageServer;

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
    auto view = std::make_shared<WebView>(ui::Rect(0, 0, 320, 568));
    auto watcher = std::make_shared<LoadWatcher>();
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
        std::string last = drawingBytes(*view);
        int same = 0, answered = server.answered();
        for (int turn = 0; turn < 200 && same < 6; ++turn) {
            RunLoop::main().runOnce(0.05);
            std::string now = drawingBytes(*view);
            const bool quiet = server.answered() == answered;
            answered = server.answered();
            same = now == last && quiet && picturesComplete() ? same + 1 : 0;
            last = std::move(now);
        }
    }

    ASSERT_NO_FATAL_FAILURE(scoreBoxes(*view, layoutFolder() / (page + ".boxes.json"), score));
    ASSERT_NO_FATAL_FAILURE(scorePixels(*view, layoutFolder() / (page + ".png"), page, score));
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

class LayoutReferenceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(LayoutReferenceTest, BoxesAndPixelsMatchTheBrowsers) {
    // The fonts first: a missing one would show as boxes and pixels off.
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const std::string page = GetParam();
    LayoutPageServer server(layoutFolder());
    PageScore score;
    // The pages whose lines can move without moving a box keep their layout dump too.
    const fs::path dumpFile = layoutFolder() / (page + ".layout.txt");
    const bool dumped = fs::exists(dumpFile);
    std::string dump;
    ASSERT_NO_FATAL_FAILURE(measurePage(page, server, score, dumped ? &dump : nullptr));
    const std::string report = describe(page, score);
    std::cout << report << std::endl;

    const auto known = knownFailures(layoutFolder());
    if (auto it = known.find(page); it != known.end()) {
        EXPECT_FALSE(score.holdsTheBar())
            << page << " holds the bar now: take it out of known-failures.txt\n"
            << report;
    } else {
        EXPECT_TRUE(score.holdsTheBar()) << report;
    }

    if (recording()) {
        ASSERT_NO_FATAL_FAILURE(recordScore(layoutFolder(), kScoresHeader, page, score));
        if (dumped) std::ofstream(dumpFile, std::ios::binary) << dump;
        return;
    }
    if (dumped) {
        EXPECT_EQ(firstDifference(dump, readLayoutFile(dumpFile)), "")
            << page << ".layout.txt: the layout moved (QEN_LAYOUT_REFERENCE_RECORD=1 records it)";
    }
    const auto recorded = recordedScores(readLayoutFile(scoresFile()));
    expectRecorded(page, score, recorded, report);
}

// The bar lets a page lose a picture; its recorded score does not. Here the interstitial's
// 64 x 64 icon arrives blank (same size, so no box moves).
TEST(LayoutReferenceRatchet, APictureLostFromAPageFailsItsRecord) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const std::string page = "ad-interstitial";
    const auto recorded = recordedScores(readLayoutFile(scoresFile()));
    ASSERT_TRUE(recorded.count(page));

    render::Bitmap blank(ui::Size{64, 64}, 1);
    const Data png = blank.pngData();
    LayoutPageServer server(layoutFolder(),
                            {{"/pictures/icon-64.png",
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
    LayoutPageServer server(layoutFolder());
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
    for (const auto& [page, reason] : knownFailures(layoutFolder())) {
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
                             return testName(info.param);
                         });

}  // namespace
}  // namespace platform::web
