#pragma once
// What the web view's tests share: a loopback page server, a delegate that writes down what it
// hears, the fixture with a view of 200 x 200 points, and the share of a drawing's pixels.

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/testing/LoopbackServer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace platform::web::test_support {

// A loopback HTTP server answering fixed bodies by path and remembering each request's
// Referer.
class PageServer {
  public:
    PageServer()
        : server_([this](httplib::Server& server) {
              server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
                  answer(req, res);
              });
          }) {}
    void serve(const std::string& path, std::string body, std::string type = "text/html") {
        std::lock_guard lock(mutex_);
        bodies_[path] = {std::move(body), std::move(type)};
    }
    ~PageServer() { release(); }
    void redirect(const std::string& path, std::string location) {
        std::lock_guard lock(mutex_);
        redirects_[path] = std::move(location);
    }
    // Requests for `path` wait, unanswered, until release() (a slow or hung server).
    void hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_.insert(path);
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_.clear();
        }
        released_.notify_all();
    }
    // Every request's path with its query (its parameters decoded), in order.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    std::string referer(const std::string& path) {
        std::lock_guard lock(mutex_);
        return referers_[path];
    }
    std::string agent(const std::string& path) {
        std::lock_guard lock(mutex_);
        return agents_[path];
    }
    std::string custom(const std::string& path) {
        std::lock_guard lock(mutex_);
        return custom_[path];
    }

  private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        referers_[req.path] = req.get_header_value("Referer");
        agents_[req.path] = req.get_header_value("User-Agent");
        custom_[req.path] = req.get_header_value("X-Ad-Unit");
        std::string query;
        for (const auto& [name, value] : req.params)
            query += (query.empty() ? "?" : "&") + name + "=" + value;
        requests_.push_back(req.path + query);
        released_.wait(lock, [&] { return held_.count(req.path) == 0; });
        if (auto to = redirects_.find(req.path); to != redirects_.end()) {
            res.status = 302;
            res.set_header("Location", to->second);
            return;
        }
        auto it = bodies_.find(req.path);
        if (it == bodies_.end()) {
            res.status = 404;
            res.set_content("<html><body><p id=\"m\">missing page</p></body></html>", "text/html");
            return;
        }
        res.set_content(it->second.first, it->second.second);
    }

    std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> bodies_;
    std::map<std::string, std::string> referers_;
    std::map<std::string, std::string> agents_;
    std::map<std::string, std::string> custom_;
    std::map<std::string, std::string> redirects_;
    std::vector<std::string> requests_;
    std::set<std::string> held_;
    std::condition_variable released_;
    platform::testing::LoopbackServer server_;  // last: stops first
};

// Writes down every delegate call as a line; refuses navigations to the schemes it is told.
class Recorder : public WebViewDelegate {
  public:
    bool shouldStartLoadWithRequest(WebView&,
                                    const net::URLRequest& request,
                                    NavigationType type) override {
        std::string url = request.url.absoluteString();
        agents.push_back(request.valueForHeader("User-Agent").value_or(""));
        lines.push_back("should " + url + " " + std::to_string(int(type)));
        return refused.find(request.url.scheme()) == std::string::npos;
    }
    void webViewDidStartLoad(WebView&) override { lines.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override {
        lines.push_back("finish");
        finishes++;
    }
    void didFailLoadWithError(WebView&, const Error& error) override {
        auto it = error.userInfo.find(net::kFailingURLStringKey);
        std::string url =
            it != error.userInfo.end() && it->second.isString() ? it->second.asString() : "?";
        lines.push_back("fail " + std::to_string(error.code) + " " + url);
        failures++;
    }

    std::vector<std::string> lines;
    std::vector<std::string> agents;  // the User-Agent of each offered request
    std::string refused = "hmsg";
    int finishes = 0;
    int failures = 0;
};

class WebViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view = std::make_shared<WebView>(ui::Rect(0, 0, 200, 200));
        recorder = std::make_shared<Recorder>();
        view->setDelegate(recorder);
    }
    bool waitFor(const std::function<bool()>& predicate, double seconds = 10) {
        return RunLoop::main().runUntil(predicate, seconds);
    }
    bool waitForFinish(int count = 1, double seconds = 10) {
        return waitFor([&] { return recorder->finishes >= count || recorder->failures > 0; },
                       seconds);
    }
    // Spins a few turns so that anything queued has been delivered.
    void settle() {
        bool done = false;
        Queue::main()->async([&] { Queue::main()->async([&] { done = true; }); });
        waitFor([&] { return done; });
    }
    std::string eval(const std::string& script) {
        return view->stringByEvaluatingJavaScriptFromString(script);
    }
    static std::vector<std::string> matching(const std::vector<std::string>& lines,
                                             const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

    PageServer server;
    std::shared_ptr<WebView> view;
    std::shared_ptr<Recorder> recorder;
};

// The view in a window, on the virtual clock: it runs frames, and a test stands the clock at
// given moments. A frame runs at the first 60 Hz boundary the clock passes, at the clock's time
// then.
class WebViewInAWindowTest : public WebViewTest {
  protected:
    void SetUp() override {
        Clock::useVirtual();
        WebViewTest::SetUp();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
        window->addSubview(view);
    }
    // Moves the clock on by `seconds` and runs what fell due (a frame among it).
    void at(double seconds) {
        Clock::advance(seconds);
        settle();
    }
    std::shared_ptr<ui::Window> window;
};

// Share of the snapshot's pixels that differ from a clear background.
inline double drawnShare(WebView& view) {
    render::Bitmap bitmap(view.bounds().size, 1);
    {
        render::Canvas canvas(bitmap);
        ui::renderView(view, canvas);
    }
    int drawn = 0;
    for (int y = 0; y < bitmap.pixelHeight(); ++y)
        for (int x = 0; x < bitmap.pixelWidth(); ++x)
            drawn += bitmap.pixelAt(x, y).alpha > 0;
    return double(drawn) / (bitmap.pixelWidth() * bitmap.pixelHeight());
}

}  // namespace platform::web::test_support
