// A banner's refresh against its first load, from the ad server peer over HTTPS with the same
// creative: the first load makes a new banner in a window and loads it until its ad is loaded
// and drawn (a snapshot of the window); the refresh loads the next ad in the same banner, in
// place, until it is loaded and drawn. Both are timed from loadRequest (or the reload) to the
// drawn frame; the SDK-core page is loaded before timing starts (two untimed first loads), so
// the difference is what a refresh keeps: the banner, its slot and ad view, the web view and its
// cache. BM_BannerFirstLoadInANewProcess times the first load of a freshly started process,
// which has none of these yet. Target: the refresh at most 0.8 times the first load. Run with
// --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
// --benchmark_enable_random_interleaving=true for interleaved medians. Runs in a fresh
// temporary app home and device root.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ads/formats/HRNBannerView.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/pipeline/HRNRequest.h"
#include "bench/AdServerPeer.h"
#include "bench/TimedLoads.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

constexpr const char* kUnit = "bench-banner";

struct Counter : HRNBannerViewDelegate {
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>&) override { ++received; }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error&) override {
        ++failed;
    }
    int received = 0;
    int failed = 0;
};

struct Screen {
    Screen() {
        window = std::make_shared<platform::ui::Window>();
        root = std::make_shared<platform::ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    static Screen& shared() {
        static Screen* screen = new Screen();
        return *screen;
    }
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ViewController> root;
};

// Waits for the banner's next answer and draws the window; true when an ad came.
bool answerAndDraw(Counter& counter, int before) {
    const int failedBefore = counter.failed;
    platform::RunLoop::main().runUntil([&] { return counter.received + counter.failed > before; },
                                       30);
    if (counter.failed != failedBefore || counter.received + counter.failed <= before) return false;
    auto frame = platform::ui::snapshot(*Screen::shared().window);
    benchmark::DoNotOptimize(frame.data());
    return true;
}

std::shared_ptr<HRNBannerView> newBanner(const std::shared_ptr<Counter>& counter) {
    auto& screen = Screen::shared();
    auto banner = HRNBannerView::createWithAdSizeOrigin(kHRNAdSizeBanner, {0, 518});
    banner->setAdUnitID(std::string(kUnit));
    banner->setRootViewController(screen.root);
    banner->setDelegate(counter);
    screen.root->view()->addSubview(banner);
    return banner;
}

void endBanner(const std::shared_ptr<HRNBannerView>& banner) {
    banner->slot()->cancelPendingAndFutureActions();
    banner->removeFromSuperview();
    bench::settle();
}

// A new banner's first load, drawn; std::nullopt when it failed.
std::optional<double> firstLoad(const std::shared_ptr<Counter>& counter) {
    auto banner = newBanner(counter);
    const int before = counter->received + counter->failed;
    const auto start = std::chrono::steady_clock::now();
    banner->loadRequest(HRNRequest::request());
    const bool ok = answerAndDraw(*counter, before);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    endBanner(banner);
    if (!ok) return std::nullopt;
    return took.count();
}

void BM_BannerFirstLoad(benchmark::State& state) {
    bench::AdServerPeer::shared();
    HRNApplication::sharedInstance()->runEarlyActivities();
    auto counter = std::make_shared<Counter>();
    // Two untimed loads: the SDK-core page loaded, its constants stored, the connections warm.
    bench::timeEachLoad(
        state, 2, [&] { return firstLoad(counter); }, "a first load failed");
}
BENCHMARK(BM_BannerFirstLoad)->Unit(benchmark::kMillisecond)->UseManualTime();

// The first load of a process that has not loaded an ad yet, as at an application's launch:
// the SDK started, then one banner loaded, with the SDK-core page, the script engine and the
// connections all cold. Each iteration runs in a new process of this program
// (--first-load-child), which prints its time.
void BM_BannerFirstLoadInANewProcess(benchmark::State& state) {
    bench::AdServerPeer::shared();
    const std::string command =
        "'" + std::filesystem::read_symlink("/proc/self/exe").string() + "' --first-load-child";
    for (auto _ : state) {
        std::FILE* child = popen(command.c_str(), "r");
        double took = 0;
        const bool heard = child && std::fscanf(child, "%lf", &took) == 1;
        const int status = child ? pclose(child) : -1;
        if (!heard || status != 0) {
            state.SkipWithError("a new process's first load failed");
            break;
        }
        state.SetIterationTime(took);
    }
}
BENCHMARK(BM_BannerFirstLoadInANewProcess)->Unit(benchmark::kMillisecond)->UseManualTime();

// The next ad loaded in place in a banner that holds one, drawn; std::nullopt when it failed.
std::optional<double> refresh(const std::shared_ptr<HRNBannerView>& banner, Counter& counter) {
    bench::settle();
    const int before = counter.received + counter.failed;
    const auto start = std::chrono::steady_clock::now();
    banner->slot()->reloadCurrentRequest();  // what the refresh timer calls
    const bool ok = answerAndDraw(counter, before);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!ok) return std::nullopt;
    return took.count();
}

void BM_BannerRefresh(benchmark::State& state) {
    bench::AdServerPeer::shared();
    HRNApplication::sharedInstance()->runEarlyActivities();
    auto counter = std::make_shared<Counter>();
    if (!firstLoad(counter) || !firstLoad(counter)) {
        state.SkipWithError("the untimed first loads failed");
        return;
    }
    auto banner = newBanner(counter);
    banner->loadRequest(HRNRequest::request());
    if (!answerAndDraw(*counter, counter->received + counter->failed)) {
        state.SkipWithError("the banner's load failed");
        return;
    }
    bench::timeEachLoad(
        state, 0, [&] { return refresh(banner, *counter); }, "a refresh failed");
    endBanner(banner);
}
BENCHMARK(BM_BannerRefresh)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--first-load-child") {
        // The parent's home, device root and ad server, through the environment.
        HRNApplication::sharedInstance()->runEarlyActivities();
        const auto took = firstLoad(std::make_shared<Counter>());
        if (took) std::printf("%.9f\n", *took);
        std::fflush(stdout);
        std::_Exit(took ? 0 : 1);
    }
    bench::FreshHome home("qen-bannerbench");
    return bench::runBenchmarks(argc, argv);
}
