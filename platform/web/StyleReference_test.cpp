// The reference suite: pages under testdata/style/, each with the computed values headless
// Chromium gave its elements (scripts/web-reference writes them). Each page is loaded in a web
// view of the same size over loopback HTTP, and every element's values are compared.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/dispatch/RunLoop.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ReferenceFonts.h"
#include "platform/web/WebView.h"

namespace platform::web {
namespace {

namespace fs = std::filesystem;

fs::path referenceFolder() {
    return fs::path(QEN_WEB_TESTDATA_DIR) / "style";
}

// Lists the stems of the pages that have both an .html file and its expected values; for
// "box.html" the second is "box.expected.json". A page without that file is left out without a
// word. A folder that cannot be opened gives an empty list through `error` instead of an
// exception, because this runs while the tests are being registered.
std::vector<std::string> referencePages() {
    std::vector<std::string> pages;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(referenceFolder(), error)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".html") continue;
        fs::path expected = path;
        expected.replace_extension(".expected.json");
        if (fs::exists(expected)) pages.push_back(path.stem().string());
    }
    // A directory is iterated in no particular order; sorting keeps the order of the tests the
    // same from run to run.
    std::sort(pages.begin(), pages.end());
    return pages;
}

// A file that cannot be opened reads as "", which the parse in the test then reports as not being
// JSON.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Serves the reference folder as a browser's file: loads would read it.
class ReferenceServer : public platform::testing::LoopbackServer {
  public:
    ReferenceServer()
        : LoopbackServer(
              [](httplib::Server& s) { s.set_mount_point("/", referenceFolder().string()); }) {}
};

class FinishCounter : public WebViewDelegate {
  public:
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void didFailLoadWithError(WebView&, const Error&) override { ++failed; }
    int finished = 0;
    int failed = 0;
};

class StyleReferenceTest : public ::testing::TestWithParam<std::string> {};

// One test for each page: load it, ask for the listed values in a single script, and compare them
// with the file. Preconditions are ASSERTs that end the test; differing values are collected, so
// that one run shows all of a page's differences.
TEST_P(StyleReferenceTest, ComputedValuesMatchTheBrowsers) {
    // The fonts first: the used widths and heights of text depend on them.
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const std::string page = GetParam();
    const auto expected = nlohmann::json::parse(
        readFile(referenceFolder() / (page + ".expected.json")), nullptr, false);
    ASSERT_FALSE(expected.is_discarded()) << page << ".expected.json does not parse";

    ReferenceServer server;
    auto view = std::make_shared<WebView>(ui::Rect(0, 0, 320, 568));
    // Held here for the whole test, since the view keeps only a weak pointer to its delegate.
    auto counter = std::make_shared<FinishCounter>();
    view->setDelegate(counter);
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url(page + ".html"))));
    // The load needs the main run loop, so the wait runs it. A failure ends the wait too, and the
    // next check reports it without using up the time limit.
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return counter->finished > 0 || counter->failed > 0; }, 20));
    ASSERT_EQ(counter->failed, 0);

    // Every element's values, read as a page's script reads them.
    nlohmann::json asked = nlohmann::json::array();
    // Each entry is a pair such as ["title", "before"], with "" as the second part for the element
    // itself.
    for (const auto& element : expected["elements"])
        asked.push_back({element["id"], element.value("pseudo", "")});
    // Both lists are pasted in as JSON text, which the script reads as array literals. A missing
    // element answers null instead of being skipped, so that answer i still belongs to expected
    // element i.
    const std::string script =
        "(function (asked, properties) { return JSON.stringify(asked.map(function (a) {"
        "  var el = document.getElementById(a[0]); if (!el) return null;"
        "  var style = getComputedStyle(el, a[1] ? '::' + a[1] : null); var out = {};"
        "  properties.forEach(function (p) { out[p] = style.getPropertyValue(p); });"
        "  return out; })); })(" +
        asked.dump() + ", " + expected["properties"].dump() + ")";
    // A script that threw answers "", which parses to a discarded value and not to an array, so
    // the check below catches it.
    const auto actual =
        nlohmann::json::parse(view->stringByEvaluatingJavaScriptFromString(script), nullptr, false);
    ASSERT_TRUE(actual.is_array()) << "the page's script could not read its styles";

    size_t compared = 0;
    std::vector<std::string> differences;
    for (size_t i = 0; i < expected["elements"].size(); ++i) {
        const auto& element = expected["elements"][i];
        std::string name = "#" + element["id"].get<std::string>();
        if (!element.value("pseudo", "").empty())
            name += "::" + element["pseudo"].get<std::string>();
        if (!actual[i].is_object()) {
            differences.push_back(name + ": no such element");
            continue;
        }
        for (const auto& [property, value] : element["values"].items()) {
            ++compared;
            // Values are compared as exact text: "10px" and "10.0px" would differ. A property
            // absent from the answer shows as "(none)".
            const std::string got = actual[i].value(property, std::string("(none)"));
            if (got != value.get<std::string>())
                differences.push_back(name + " " + property + ": " + got +
                                      " (browser: " + value.get<std::string>() + ")");
        }
    }
    std::string report;
    for (const auto& d : differences)
        report += "\n  " + d;
    EXPECT_TRUE(differences.empty())
        << page << ": " << differences.size() << " of " << compared << " values differ:" << report;
}

INSTANTIATE_TEST_SUITE_P(Pages,
                         StyleReferenceTest,
                         ::testing::ValuesIn(referencePages()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name: "flex-wrap" becomes "flex_wrap". Pages named
                             // "a-b" and "a_b" would both become "a_b", and duplicate names are
                             // refused. The cast is needed because isalnum is undefined for
                             // negative char values.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace platform::web
