// Local files: a served page reaches no file of the device, and a file: page only the files of
// the view's local folder.

#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/testing/FileLoadWatch.h"
#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::Recorder;
using test_support::WebViewTest;

std::string fileURLOf(const std::filesystem::path& path) {
    return "file://" + path.string();
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A page from a server tries every road to a file of the device: static, inserted and
// redirected scripts, images (src, srcset, picture, redirected), style sheets, videos and
// sounds, objects, embeds, frames and its own navigation. None reads the file, none is even
// attempted through the network layer, the page hears each as missing, and its beacon carries
// nothing of the file's value.
TEST_F(WebViewTest, AServedPageReachesNoFileOfTheDevice) {
    const auto planted = AppHome::deviceRoot() / "Documents" / "planted.js";
    writeFile(planted, "window.planted = 'PLANTED-7431';");
    const std::string file = fileURLOf(planted);
    auto watch = std::make_shared<platform::testing::FileLoadWatch>();
    net::registerProtocol(watch);
    server.redirect("/to-file.js", file);
    server.redirect("/to-file.png", file);
    server.serve(
        "/ad.html",
        "<html><head><link rel=\"stylesheet\" href=\"" + file +
            "\"><link rel=\"preload\" as=\"script\" href=\"" + file +
            "\"><script>var seen = [];</script><script src=\"" + file +
            "\"></script><script src=\"/to-file.js\"></script></head><body>"
            "<img src=\"" +
            file + "\"><img srcset=\"" + file + " 1x, " + file +
            " 2x\"><img src=\"/to-file.png\"><picture><source srcset=\"" + file +
            "\"><img></picture><video id=\"v1\" src=\"" + file +
            "\"></video><video id=\"v2\"><source src=\"" + file + "\"></video><audio src=\"" +
            file + "\"></audio><object data=\"" + file + "\"></object><embed src=\"" + file +
            "\"><iframe src=\"" + file +
            "\"></iframe>"
            "<script>"
            "var v = document.createElement('video');"
            "v.onerror = function () { seen.push('video'); };"
            "v.src = '" +
            file +
            "'; document.body.appendChild(v);"
            "function insert(src, name) { var s = document.createElement('script'); s.src = src;"
            "  s.onload = function () { seen.push(name + '-load'); };"
            "  s.onerror = function () { seen.push(name + '-error'); };"
            "  document.body.appendChild(s); }"
            "insert('" +
            file +
            "', 'inserted'); insert('/to-file.js', 'redirected');"
            "var img = document.createElement('img'); img.src = '" +
            file +
            "'; document.body.appendChild(img);"
            "var tries = 0, wait = setInterval(function () {"
            "  if (seen.length < 3 && ++tries < 200) return;"
            "  clearInterval(wait); var b = document.createElement('img');"
            "  b.src = '/beacon?value=' + (window.planted || 'none') + '&seen=' + "
            "seen.sort().join(',');"
            "  document.body.appendChild(b); }, 10);"
            "</script></body></html>");
    LogCapture log;
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/ad.html"))));
    ASSERT_TRUE(waitForFinish());
    auto beacon = [&]() -> std::optional<std::string> {
        for (const auto& r : server.requests())
            if (r.rfind("/beacon", 0) == 0) return r;
        return std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return beacon().has_value(); }));
    EXPECT_EQ(*beacon(), "/beacon?seen=inserted-error,redirected-error,video&value=none");
    EXPECT_EQ(eval("typeof planted"), "undefined");

    // The page's own navigation to the file fails as a missing file would.
    eval("location.href = '" + file + "'");
    ASSERT_TRUE(waitFor([&] { return recorder->failures > 0; }));
    EXPECT_EQ(recorder->lines.back(), "fail -1100 " + file);

    net::unregisterProtocol(watch);
    EXPECT_EQ(watch->seen(), std::vector<std::string>{});
    for (const auto& r : server.requests())
        EXPECT_EQ(r.find("PLANTED"), std::string::npos) << r;
    // One line for each load the page asked for: two static and two inserted scripts, two
    // images (the inserted one is the parsed one's again), three videos, the style sheet, the
    // navigation. The others (srcset, sounds, objects, embeds) load nothing at all, and the
    // frame's file: source is never loaded.
    int refusals = 0;
    for (const auto& line : log.lines()) {
        if (line.find("not a resource this page may load") != std::string::npos) refusals++;
        EXPECT_EQ(line.find("failed to load script " + file), std::string::npos) << line;
    }
    EXPECT_EQ(refusals, 11);
}

// A file: page that its owner loaded from the view's local folder loads the folder's files,
// and nothing outside it by any spelling; without a folder, or from a page outside it, no
// file loads.
TEST_F(WebViewTest, AFilePageLoadsOnlyTheFilesOfItsFolder) {
    namespace fs = std::filesystem;
    const fs::path root = AppHome::temporary() / "roads";
    const fs::path folder = root / "site";
    writeFile(folder / "in.js", "found.push('in');");
    writeFile(folder / "sub" / "deep.js", "found.push('deep');");
    writeFile(root / "outside.js", "found.push('outside');");
    std::error_code ignored;
    fs::create_symlink(root / "outside.js", folder / "link.js", ignored);
    const std::string scripts =
        "<script>var found = [];</script>"
        "<script src=\"in.js\"></script><script src=\"sub/deep.js\"></script>"
        "<script src=\"../outside.js\"></script><script src=\"sub/../../outside.js\"></script>"
        "<script src=\"" +
        fileURLOf(root / "outside.js") +
        "\"></script><script src=\"link.js\"></script>"
        "<script src=\"file://elsewhere" +
        (folder / "in.js").string() + "\"></script>";
    struct Case {
        std::optional<fs::path> folder;
        fs::path page;
        std::string found;
    };
    const Case cases[] = {
        {folder, folder / "page.html", "in,deep"},
        {std::nullopt, folder / "page.html", ""},
        {folder / "sub", folder / "page.html", ""},
        {folder, root / "page.html", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page.string() + " in " + (c.folder ? c.folder->string() : "no folder"));
        auto page = std::make_shared<WebView>(ui::Rect(0, 0, 100, 100));
        auto delegate = std::make_shared<Recorder>();
        page->setDelegate(delegate);
        page->setLocalFolder(c.folder);
        page->loadHTMLString(scripts, net::URL::parse(fileURLOf(c.page)));
        ASSERT_TRUE(waitFor([&] { return delegate->finishes > 0; }));
        EXPECT_EQ(page->stringByEvaluatingJavaScriptFromString("found.join(',')"), c.found);
    }
}

}  // namespace
}  // namespace platform::web
