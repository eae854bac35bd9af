// One banner ad load through a slot, from loadRequest to the slot's loaded state, against the
// same work done bare: a libcurl fetch of the same creative from the same server plus a
// platform/web load of its HTML with the same base URL, its script context made during the
// fetch as the slot's is. Both run against the ad server peer
// over HTTPS (a local certificate authority in the device's trust store) with kept-alive
// connections, warm on both sides; the slot's SDK-core page is loaded and its constants stored
// before timing starts (two first loads, untimed). The slot's own work is the difference:
// asking the SDK-core page for the ad URL and its answer by page message (through the queues the
// SDK hops between), the request's parameters, the ad answer's parsing, the ad view and the
// slot's states. The times are measured around the load alone, up to the moment the caller
// hears of it (a new slot for each, made and ended outside the time; the CPU column, the main
// thread's, includes them). Target: the slot at most 1.5 times the bare work.
//
// Where the slot's extra time went when last measured (medians of about 500 loads, timing probes on
// two pinned cores; bare work 4.2 ms, the slot 8.1 ms, the ad's own page load and its fetch about
// the same in both): about 0.4 ms before the request goes to the SDK core (the device's dynamic
// facts 0.13, the next request's statistics 0.16, the load's timing recorder and checks 0.1); the
// SDK-core page's answer, about 2.45 ms in all, of which the hops between the controller's queue, a
// global queue and the main queue 0.3, the request's parameters about 0.27 (the request's own 0.12,
// mostly the device's parameters read fact by fact; the click-signal record 0.1, down from 0.2
// since its reachability read stopped asking for the thread's network namespace, its call site is
// named once per process and its device identifier file is read again only when it changed; the
// slot's 0.05), their JSON about 0.04 (0.07 by the same probe before it was written straight from
// the values, once), the call into the page 0.33 (its argument parsed and the page's timer set
// through a function the page keeps; mostly the engine's entry), the page's 1 ms timer with its
// wake-up 1.13, and the page's own script building the ad URL and sending it 0.29; the ad fetch
// through the SDK's loader under 0.1 over curl's own (its request goes out when the fetch starts,
// no longer after the blocks the main queue holds; its answer still reaches the fetcher through the
// main queue); the slot's steps around the fetch 0.2; and, once the page has loaded, 0.65 ms before
// the caller is told (the page's orientation script 0.17, the volume notice's device refresh 0.17,
// the notice itself and the view unhidden 0.12, the impression monitor 0.14, valid-ad timings and
// state 0.05). The figures for the parameters, their JSON and the fetch's start were taken on a
// machine busy with other work (their before and after alike), the others on a quiet one. Once the
// caller is told, the ad view sets its page one pixel high and back, a restyle and a layout each
// (0.5-1 ms), outside the time. Medians of 9 interleaved repetitions before the changes named
// above: the slot 8.05 ms against 3.64 (2.2 times) with only the fuzzers on other cores; after them
// only a busy machine (a load of 14 to 18 on its 8 cores), old and new builds run alternately
// twice: the slot 9.09 and 9.24 ms against the old 9.55 and 9.99 (the main thread's CPU 7.5 against
// 8.0), the bare work 4.4-5.3 ms in all four runs. Run with --benchmark_repetitions=9
// --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true for
// interleaved medians. Runs in a fresh temporary app home and device root.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ads/formats/HRNAdSize.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "bench/AdServerPeer.h"
#include "bench/TimedLoads.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/TrustStore.h"
#include "platform/web/WebView.h"

namespace {

constexpr const char* kUnit = "bench-unit";

using Clock = std::chrono::steady_clock;

struct FrontEnd : HRNSlotAdLoadDelegate, HRNSlotDelegate {
    void slotFinishedLoadingAdContent(HRNSlot&) override {
        heard = Clock::now();
        ++finished;
    }
    void slotDidFailToLoadAdContentWithError(HRNSlot&, const platform::Error&) override {
        ++failed;
    }
    int finished = 0;
    int failed = 0;
    Clock::time_point heard;
};

// One slot load, timed from loadRequest to the moment the slot's caller hears it loaded (the
// slot's making and its end are not): the run loop looks at its condition only between turns,
// and what the main queue's block runs after the caller was told (the ad view's own steps once
// its page has loaded) is not the load's. std::nullopt when the slot did not reach that state.
std::optional<double> loadThroughASlot(const std::shared_ptr<FrontEnd>& frontEnd) {
    auto slot = HRNSlot::create(platform::ui::Rect(0, 0, 320, 50));
    slot->setAdUnitID(kUnit);
    slot->setAdTypeAndReloadRequest(HRNAdType::bannerAdTypeForSize(kHRNAdSizeBanner), false);
    slot->setAdLoadDelegate(frontEnd);
    slot->setSlotDelegate(frontEnd);
    const int before = frontEnd->finished + frontEnd->failed;
    const int finishedBefore = frontEnd->finished;
    const auto start = Clock::now();
    slot->loadRequest(HRNRequest::request());
    platform::RunLoop::main().runUntil(
        [&] { return frontEnd->finished + frontEnd->failed > before; }, 30);
    const std::chrono::duration<double> took = frontEnd->heard - start;
    const bool loaded = slot->state() == 6 && frontEnd->finished > finishedBefore;
    slot->cancelPendingAndFutureActions();
    slot.reset();
    bench::settle();
    if (!loaded) return std::nullopt;
    return took.count();
}

void BM_AdLoadThroughASlot(benchmark::State& state) {
    bench::AdServerPeer::shared();
    HRNApplication::sharedInstance()->runEarlyActivities();
    auto frontEnd = std::make_shared<FrontEnd>();
    // Two untimed loads: the SDK-core page loaded, its constants stored, the connections warm.
    bench::timeEachLoad(
        state, 2, [&] { return loadThroughASlot(frontEnd); }, "a slot load failed");
}
BENCHMARK(BM_AdLoadThroughASlot)->Unit(benchmark::kMillisecond)->UseManualTime();

size_t collect(char* data, size_t size, size_t count, void* context) {
    static_cast<std::string*>(context)->append(data, size * count);
    return size * count;
}

struct Finisher : platform::web::WebViewDelegate {
    void webViewDidFinishLoad(platform::web::WebView&) override {
        heard = Clock::now();
        ++finished;
    }
    void didFailLoadWithError(platform::web::WebView&, const platform::Error&) override {
        ++failed;
    }
    int finished = 0;
    int failed = 0;
    Clock::time_point heard;
};

void BM_BareFetchAndWebLoad(benchmark::State& state) {
    const std::string url = bench::AdServerPeer::shared().adURL(kUnit);
    const auto base = platform::net::URL::parse(url);
    const std::string anchors = platform::net::deviceTrustAnchorsPem();
    CURL* easy = curl_easy_init();
    std::string body;
    curl_blob blob{const_cast<char*>(anchors.data()), anchors.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    auto view = std::make_shared<platform::web::WebView>(platform::ui::Rect(0, 0, 320, 50));
    auto finisher = std::make_shared<Finisher>();
    view->setDelegate(finisher);
    // One fetch and load, timed from the fetch's start to the moment the view tells of the
    // finished page.
    auto once = [&]() -> std::optional<double> {
        body.clear();
        const int before = finisher->finished + finisher->failed;
        const auto start = Clock::now();
        // The page's script context made meanwhile on a thread of its own, as the slot has
        // its ad view's made while the ad is fetched.
        view->prepareScriptContext();
        if (curl_easy_perform(easy) != CURLE_OK || body.empty()) return std::nullopt;
        view->loadHTMLString(body, base);
        platform::RunLoop::main().runUntil(
            [&] { return finisher->finished + finisher->failed > before; }, 30);
        const std::chrono::duration<double> took = finisher->heard - start;
        bench::settle();
        if (finisher->failed != 0 || finisher->finished == before) return std::nullopt;
        return took.count();
    };
    bench::timeEachLoad(state, 1, once, "a bare load failed");
    curl_easy_cleanup(easy);
}
BENCHMARK(BM_BareFetchAndWebLoad)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    bench::FreshHome home("qen-adload");
    return bench::runBenchmarks(argc, argv);
}
