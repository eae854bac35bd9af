// The motion reference suite: pages under testdata/motion/ that move (transitions, animations,
// animation frame callbacks), each with every element's box and the picture headless Chromium
// made of it at given moments after its load (NAME.MS.boxes.json, NAME.MS.png; scripts/
// web-reference --motion writes them). Each page is loaded in a web view of the same size, in a
// window, on the virtual clock; the clock stands still through the load, then moves frame by
// frame to each moment, counted from the load as the browser's were, and the boxes and drawing
// there are scored as the layout pages' are.
//
// Every moment of every page holds the bar or is listed in testdata/motion/known-failures.txt
// (`page@MS | reason`, or `page | reason` for all its moments), and fails once it holds it;
// each moment keeps its score in testdata/motion/scores.txt (`page@MS`), recorded with
// QEN_LAYOUT_REFERENCE_RECORD=1. QEN_LAYOUT_REFERENCE_DIFF=DIR writes each moment's drawing and
// difference there (NAME.MS.view.png, NAME.MS.diff.png).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/render/Canvas.h"
#include "platform/testing/ReferenceFonts.h"
#include "platform/ui/Window.h"
#include "platform/web/ReferencePages_test.h"
#include "platform/web/WebView.h"

namespace platform::web {
namespace {

using namespace reference;

// The display's refresh, at whose boundaries the view's frames run.
constexpr double kFrame = 1.0 / 60;

fs::path motionFolder() {
    return fs::path(QEN_WEB_TESTDATA_DIR) / "motion";
}

// The moments (ms) a page has references for, rising.
std::vector<int> pageMoments(const std::string& page) {
    std::vector<int> moments;
    const std::regex name(std::regex_replace(page, std::regex(R"([.^$|()\[\]{}*+?\\-])"), "\\$&") +
                          R"(\.(\d+)\.boxes\.json)");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(motionFolder(), error)) {
        std::smatch match;
        const std::string file = entry.path().filename().string();
        if (std::regex_match(file, match, name)) moments.push_back(std::stoi(match[1]));
    }
    std::sort(moments.begin(), moments.end());
    return moments;
}

std::vector<std::string> motionPages() {
    std::vector<std::string> pages;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(motionFolder(), error)) {
        const fs::path& path = entry.path();
        if (path.extension() == ".html") pages.push_back(path.stem().string());
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

const char kMotionScoresHeader[] =
    "# Each motion reference page's score at each of its moments as last recorded\n"
    "# (QEN_LAYOUT_REFERENCE_RECORD=1): page@ms, its boxes within 2 px of the browser's / its\n"
    "# boxes, and its device pixels (of 640 x 1136) more than 32 levels a channel off the\n"
    "# browser's picture. A moment fails when it has fewer boxes within 2 px, or more pixels\n"
    "# off beyond a small tolerance.\n";

class MotionLoadWatcher : public LoadWatcher {
  public:
    void webViewDidFinishLoad(WebView& view) override {
        loadedAt = Clock::now();
        LoadWatcher::webViewDidFinishLoad(view);
    }
    double loadedAt = 0;
};

// Runs what is queued on the main queue now, without moving the clock.
void settle() {
    bool done = false;
    Queue::main()->async([&] { Queue::main()->async([&] { done = true; }); });
    RunLoop::main().runUntil([&] { return done; }, 10);
}

// Moves the virtual clock to `time`: the run loop steps it from one due timer to the next,
// so that the page's timers and the view's frames each run at their own time, up to a timer
// of ours a tenth of a microsecond past `time` (after a frame that falls on it).
void advanceTo(double time) {
    bool reached = false;
    auto marker = Timer::scheduled(std::max(0.0, time + 1e-7 - Clock::now()), false,
                                   [&](Timer&) { reached = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reached; }, 60));
    settle();
}

class MotionReferenceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(MotionReferenceTest, BoxesAndPixelsMatchTheBrowsersAtEachMoment) {
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const std::string page = GetParam();
    const std::vector<int> moments = pageMoments(page);
    ASSERT_FALSE(moments.empty()) << page << " has no references: scripts/web-reference --motion";

    Clock::useVirtual();
    PageServer server(motionFolder());
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    auto view = std::make_shared<WebView>(ui::Rect(0, 0, 320, 568));
    window->addSubview(view);
    auto watcher = std::make_shared<MotionLoadWatcher>();
    view->setDelegate(watcher);
    // The load starts on a frame boundary, so that the frames after it fall where the
    // browser's did (every 1/60 s from the load).
    Clock::advance((std::floor(Clock::now() / kFrame) + 1) * kFrame - Clock::now());
    settle();
    const double start = Clock::now();
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url(page + ".html"))));
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return watcher->finished > 0 || watcher->failed > 0; }, 20));
    ASSERT_EQ(watcher->failed, 0);
    const double origin = watcher->loadedAt;
    EXPECT_NEAR(origin, start, 1e-9) << "the clock moved during the load";
    // The pictures' pixels are decoded off the main thread: wait for them with the clock
    // standing still, until the drawing stayed the same across several turns.
    std::string last = drawingBytes(*view);
    for (int turn = 0, same = 0; turn < 200 && same < 6; ++turn) {
        RunLoop::main().runOnce(0.05);
        std::string now = drawingBytes(*view);
        same = now == last ? same + 1 : 0;
        last = std::move(now);
    }
    ASSERT_NEAR(Clock::now(), origin, 1e-9) << "the clock moved while the pictures came";

    const auto known = knownFailures(motionFolder());
    const auto recorded = recordedScores(readFile(motionFolder() / "scores.txt"));
    for (int moment : moments) {
        advanceTo(origin + moment / 1000.0);
        const std::string name = page + "@" + std::to_string(moment);
        const std::string stem = page + "." + std::to_string(moment);
        PageScore score;
        ASSERT_NO_FATAL_FAILURE(scoreBoxes(*view, motionFolder() / (stem + ".boxes.json"), score));
        ASSERT_NO_FATAL_FAILURE(scorePixels(*view, motionFolder() / (stem + ".png"), stem, score));
        const std::string report = describe(name, score);
        std::cout << report << std::endl;
        const bool knownToFail = known.count(name) || known.count(page);
        if (knownToFail) {
            EXPECT_FALSE(score.holdsTheBar())
                << name << " holds the bar now: take it out of known-failures.txt\n"
                << report;
        } else {
            EXPECT_TRUE(score.holdsTheBar()) << report;
        }
        if (recording()) {
            ASSERT_NO_FATAL_FAILURE(recordScore(motionFolder(), kMotionScoresHeader, name, score));
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(expectRecorded(name, score, recorded, report));
    }
}

// The lists name pages and moments that exist, a known failure says why, and every page has
// its references.
TEST(MotionReferenceLists, NameThePagesAndTheirMoments) {
    const auto pages = motionPages();
    auto exists = [&](const std::string& key) {
        const size_t at = key.find('@');
        const std::string page = key.substr(0, at);
        if (!std::binary_search(pages.begin(), pages.end(), page)) return false;
        if (at == std::string::npos) return true;
        const auto moments = pageMoments(page);
        return std::find(moments.begin(), moments.end(), std::atoi(key.c_str() + at + 1)) !=
               moments.end();
    };
    for (const auto& [key, reason] : knownFailures(motionFolder())) {
        EXPECT_TRUE(exists(key)) << "known-failures.txt names " << key << ", not a page's moment";
        EXPECT_FALSE(reason.empty()) << "known-failures.txt gives no reason for " << key;
    }
    for (const auto& [key, score] : recordedScores(readFile(motionFolder() / "scores.txt")))
        EXPECT_TRUE(exists(key)) << "scores.txt names " << key << ", not a page's moment";
    for (const auto& page : pages)
        EXPECT_FALSE(pageMoments(page).empty()) << page << " has no references";
}

INSTANTIATE_TEST_SUITE_P(Pages,
                         MotionReferenceTest,
                         ::testing::ValuesIn(motionPages()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return testName(info.param);
                         });

}  // namespace
}  // namespace platform::web
