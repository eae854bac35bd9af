// The behaviour suite: pages under testdata/behaviour/ whose scripts exercise the page's API
// and print what they saw, each with what headless Chromium printed for it (scripts/web-reference
// --behaviour writes them). Each page is loaded in a web view of the same size from loopback HTTP
// with the same endpoints, given the same taps, wheels and turns, and its output compared line by
// line.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/testing/ReferenceFonts.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace platform::web {
namespace {

namespace fs = std::filesystem;

// Runs each reference page in a web view and compares what it prints with the stored browser
// output. Every page that has an expected file becomes one test. The test starts its own pair of
// loopback servers, loads the page, and only then reads its meta tags for the taps, wheel and size
// to apply. It next waits for the page's script to set window.__done and compares the text of the
// `out` element line by line. The server's threads and the main loop work at the same time, so the
// list of recorded requests is kept under a mutex.
fs::path behaviourFolder() {
    return fs::path(QEN_WEB_TESTDATA_DIR) / "behaviour";
}

std::vector<std::string> behaviourPages() {
    std::vector<std::string> pages;
    // With the error code, a missing folder gives an empty list instead of an exception while
    // gtest is registering the tests.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(behaviourFolder(), error)) {
        const fs::path& path = entry.path();
        if (path.extension() != ".html") continue;
        fs::path expected = path;
        // Replaces only the last extension: fetch.html needs fetch.expected.txt beside it. A page
        // without one is left out, not failed.
        expected.replace_extension(".expected.txt");
        if (fs::exists(expected)) pages.push_back(path.stem().string());
    }
    // Directory order is unspecified; sorting keeps the order of the tests stable.
    std::sort(pages.begin(), pages.end());
    return pages;
}

std::string readBehaviourFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The folder and the pages' endpoints on two ports of 127.0.0.1 (two origins), as
// scripts/web-reference.mjs serves them (testdata/README.md lists the endpoints).
class BehaviourServer {
  public:
    BehaviourServer() {
        for (int i = 0; i < 2; ++i) {
            // The handlers keep `this` and the index, so the object has to stay where it was
            // built; `i` tells answer() which of the two origins was asked.
            servers_[i].emplace([this, i](httplib::Server& server) {
                server.set_mount_point("/", behaviourFolder().string());
                // Covers files from the mounted folder, which do not pass through answer(); that
                // sets the same header itself.
                server.set_file_request_handler(
                    [](const httplib::Request&, httplib::Response& res) {
                        res.set_header("Cache-Control", "no-store");
                    });
                // cpp-httplib tries the mounted folder before the Get handlers, so a file in it
                // named like an endpoint would hide that endpoint from GET requests.
                const auto handler = [this, i](const httplib::Request& req,
                                               httplib::Response& res) { answer(i, req, res); };
                server.Get(".*", handler);
                server.Post(".*", handler);
                server.Put(".*", handler);
                server.Delete(".*", handler);
                server.Patch(".*", handler);
                server.Options(".*", handler);
            });
        }
    }
    std::string origin(int i) const { return servers_[i]->origin(); }
    std::string url(const std::string& path) const { return origin(0) + path; }

  private:
    // Answers every request that no file served. The `cors` parameter lets the page choose the
    // sharing headers: "*" admits any origin, "1" names the caller's origin and allows
    // credentials, and without it no such header is sent, so a page's cross-origin read is
    // refused.
    void answer(int i, const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        const std::string cors = req.get_param_value("cors");
        const std::string origin = req.get_header_value("Origin");
        if (cors == "*") res.set_header("Access-Control-Allow-Origin", "*");
        // The origin is echoed because browsers reject the "*" wildcard for requests with
        // credentials.
        if (cors == "1" && !origin.empty()) {
            res.set_header("Access-Control-Allow-Origin", origin);
            res.set_header("Access-Control-Allow-Credentials", "true");
        }
        // A preflight is granted whatever method and headers it asks for. Returning here keeps
        // preflights out of `recorded_`, so /recorded lists only the requests themselves.
        if (req.method == "OPTIONS") {
            if (!cors.empty()) {
                const std::string method = req.get_header_value("Access-Control-Request-Method");
                res.set_header("Access-Control-Allow-Methods", method.empty() ? "GET" : method);
                const std::string headers = req.get_header_value("Access-Control-Request-Headers");
                if (!headers.empty()) res.set_header("Access-Control-Allow-Headers", headers);
            }
            res.status = 204;
            return;
        }
        // Rebuilt from the parsed parameters, which are decoded and ordered by name: ?b=2&a=1
        // comes back as ?a=1&b=2. Expected files have to show that form.
        std::string query;
        for (const auto& [name, value] : req.params)
            query += (query.empty() ? "?" : "&") + name + "=" + value;
        const std::string& path = req.path;
        // Recorded before the reply is built, so a /pixel.gif still in its delay is already
        // listed. The lock ends with this block and is not held through that sleep. Both ports add
        // to the one list.
        if (path == "/echo" || path == "/pixel.gif" || path == "/beacon") {
            std::lock_guard lock(mutex_);
            recorded_.push_back({{"method", req.method},
                                 {"path", path + query},
                                 {"body", req.body},
                                 {"cookie", req.get_header_value("Cookie")}});
        }
        // The answer depends on the port asked: from server 0 the other origin is server 1, and
        // the reverse. `this->` is needed because the local `origin`, the request's header, hides
        // the method.
        if (path == "/origins.js") {
            res.set_content("var SELF_ORIGIN = '" + this->origin(i) + "', OTHER_ORIGIN = '" +
                                this->origin(1 - i) + "';\n",
                            "text/javascript");
        } else if (path == "/echo") {
            nlohmann::json headers = nlohmann::json::object();
            for (const auto& [name, value] : req.headers) {
                // Header names ignore case, so lowering them gives the page one spelling to look
                // up. A name sent twice keeps only the value met last.
                std::string lower = name;
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](unsigned char c) { return char(std::tolower(c)); });
                // cpp-httplib adds these itself; a browser's request has neither.
                if (lower == "remote_addr" || lower == "remote_port" || lower == "local_addr" ||
                    lower == "local_port")
                    continue;
                headers[lower] = value;
            }
            nlohmann::json echo = {{"method", req.method},
                                   {"path", path + query},
                                   {"headers", headers},
                                   {"body", req.body}};
            res.set_content(echo.dump(), "application/json");
        } else if (path == "/cookie") {
            if (req.has_param("set")) res.set_header("Set-Cookie", req.get_param_value("set"));
            res.set_content(nlohmann::json{{"cookie", req.get_header_value("Cookie")}}.dump(),
                            "application/json");
        } else if (path == "/pixel.gif") {
            // A missing or non-numeric `ms` counts as 0 and 9000 is cut to 5000, well inside the
            // 20 seconds the test waits.
            const int ms = std::clamp(std::atoi(req.get_param_value("ms").c_str()), 0, 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            static const unsigned char kGif[] = {
                0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
            // The length is passed explicitly because the data contains zero bytes, where a C
            // string would end.
            res.set_content(reinterpret_cast<const char*>(kGif), sizeof kGif, "image/gif");
        } else if (path == "/beacon") {
            res.status = 204;
        } else if (path == "/recorded") {
            std::lock_guard lock(mutex_);
            res.set_content(recorded_.dump(), "application/json");
        } else if (path == "/slow") {
            const int ms = std::clamp(std::atoi(req.get_param_value("ms").c_str()), 0, 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            res.set_content("slow", "text/plain");
        } else if (path == "/status") {
            int code = std::atoi(req.get_param_value("code").c_str());
            // No code, or one that is not a number, means 200; otherwise 100 is raised to 200 and
            // 700 lowered to 599, so informational statuses are never sent.
            code = std::clamp(code == 0 ? 200 : code, 200, 599);
            res.status = code;
            res.set_content("status " + std::to_string(code), "text/plain");
        } else {
            res.status = 404;
            res.set_content("missing", "text/plain");
        }
    }

    std::mutex mutex_;
    nlohmann::json recorded_ = nlohmann::json::array();
    std::optional<platform::testing::LoopbackServer> servers_[2];  // last: they stop first
};

// Counts both outcomes, so that a failed load ends the test's wait at once with its error text,
// instead of using up the time limit.
class BehaviourLoads : public WebViewDelegate {
  public:
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void didFailLoadWithError(WebView&, const Error& error) override {
        ++failed;
        lastError = error.localizedDescription();
    }
    int finished = 0;
    int failed = 0;
    std::string lastError;
};

// A <meta name=...> of the page shown: its content, or "".
std::string behaviourMeta(WebView& view, const std::string& name) {
    // The name goes into the selector as it is, so it must hold no quotes or backslashes.
    return view.stringByEvaluatingJavaScriptFromString(
        "(function () { var m = document.querySelector('meta[name=\"" + name +
        "\"]'); return m ? m.getAttribute('content') : ''; })()");
}

// Reads points separated by white space: "10,20 30,40" gives two. A space after the comma breaks a
// point, as "10," and "20" are then separate words with one number each, and both are dropped.
std::vector<std::pair<double, double>> behaviourPoints(const std::string& text) {
    std::vector<std::pair<double, double>> points;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        double x = 0, y = 0;
        if (std::sscanf(word.c_str(), "%lf,%lf", &x, &y) == 2) points.emplace_back(x, y);
    }
    return points;
}

// A final line break adds no empty line, so "a\nb" and "a\nb\n" compare equal; empty lines in
// between do count.
std::vector<std::string> behaviourLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the main loop until `done` holds, for at most `seconds`. The pages' timers and time-outs
// are a browser's, in real time: on the virtual clock (an earlier test of the process switched
// to it, and it stands still while a request is out) the clock moves along with real time.
bool runBehaviourUntil(const std::function<bool()>& done, double seconds) {
    if (!Clock::isVirtual()) return RunLoop::main().runUntil(done, seconds);
    auto last = std::chrono::steady_clock::now();
    return RunLoop::main().runUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            // Each check moves the virtual clock by the real time since the previous one, and
            // `last` is then reset so that no span counts twice: checks 10 ms apart advance it by
            // 10 ms each.
            Clock::advance(std::chrono::duration<double>(now - last).count());
            last = now;
            return done();
        },
        seconds);
}

class BehaviourReferenceTest : public ::testing::TestWithParam<std::string> {};

// The parameter is the page's file name without its extension; it gives both the URL and the
// expected file.
TEST_P(BehaviourReferenceTest, PagePrintsWhatTheBrowserPrinted) {
    // The fonts first: what a page measures of its text depends on them.
    ASSERT_TRUE(platform::testing::webReferenceFonts());
    const std::string page = GetParam();
    const std::string expected = readBehaviourFile(behaviourFolder() / (page + ".expected.txt"));

    // A new server for each page starts with an empty `recorded_`, so no test sees another's
    // requests. Declared before the view, it also outlives this function's hold on it.
    BehaviourServer server;
    // In a window, as a browser's tab is shown: a page in no window is hidden.
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    auto view = std::make_shared<WebView>(ui::Rect(0, 0, 320, 568));
    window->addSubview(view);
    auto loads = std::make_shared<BehaviourLoads>();
    view->setDelegate(loads);
    view->loadRequest(net::URLRequest(*net::URL::parse(server.url("/" + page + ".html"))));
    ASSERT_TRUE(runBehaviourUntil([&] { return loads->finished > 0 || loads->failed > 0; }, 20));
    // Stops here on a failure, because the meta tags and the output would not come from the page
    // under test.
    ASSERT_EQ(loads->failed, 0) << loads->lastError;

    // The taps, the wheel and the turn the page asks for, as the browser was given them.
    for (const auto& [x, y] : behaviourPoints(behaviourMeta(*view, "tap"))) {
        // The touch goes straight to the web view, past the window's hit-testing and gesture
        // recognizers. The same Touch object is updated between the two calls, so the view sees
        // one touch begin and end.
        auto touch = std::make_shared<ui::Touch>(nullptr, view, ui::Point{x, y}, 0, 1);
        view->touchesBegan({touch});
        touch->update(ui::TouchPhase::Ended, {x, y}, 0);
        view->touchesEnded({touch});
    }
    // A turn of the wheel at a point: "x,y,dx,dy".
    std::istringstream wheel(behaviourMeta(*view, "wheel"));
    for (std::string word; wheel >> word;) {
        double x = 0, y = 0, dx = 0, dy = 0;
        // All four numbers are needed: "10,20,0,100" scrolls by (0, 100) at (10, 20), while a word
        // with fewer is skipped.
        if (std::sscanf(word.c_str(), "%lf,%lf,%lf,%lf", &x, &y, &dx, &dy) == 4)
            view->scrollContentAt({x, y}, {dx, dy});
    }
    const auto turn = behaviourPoints(behaviourMeta(*view, "turn"));
    // Here the pair is a size, not a point: "568,320" makes the view 568 wide and 320 high. Only
    // the first pair counts, and the window keeps its own frame.
    if (!turn.empty()) view->setFrame(ui::Rect(0, 0, turn[0].first, turn[0].second));

    // Running out of time does not end the test: what the page printed so far is still compared,
    // which shows where it stopped.
    const bool done = runBehaviourUntil(
        [&] {
            return view->stringByEvaluatingJavaScriptFromString("window.__done === true") == "true";
        },
        20);
    // A page without an `out` element yields an empty string rather than a script error.
    const std::string printed = view->stringByEvaluatingJavaScriptFromString(
        "(document.getElementById('out') || {}).textContent || ''");
    const auto want = behaviourLines(expected);
    const auto got = behaviourLines(printed);
    std::string report;
    for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
        const std::string w = i < want.size() ? want[i] : "(no line)";
        const std::string g = i < got.size() ? got[i] : "(no line)";
        if (w != g)
            report += "\n  line " + std::to_string(i + 1) + ": " + g + "\n    browser: " + w;
    }
    EXPECT_TRUE(report.empty()) << page << (done ? "" : " (never said it was done)") << ":"
                                << report;
    // Checked apart from the text, since a page can print every line and still never set the flag.
    EXPECT_TRUE(done) << page << " did not set window.__done";
}

INSTANTIATE_TEST_SUITE_P(Pages,
                         BehaviourReferenceTest,
                         ::testing::ValuesIn(behaviourPages()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             // gtest takes only letters, digits and underscores in a test name, so
                             // fetch-abort becomes fetch_abort. Names must also be unique, so two
                             // pages may not differ only in such characters.
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace platform::web
