#pragma once
// What the load benchmarks share: a loop that times one load per iteration after untimed
// warm-up loads, the pause between loads, a fresh app home and device root for the process, and
// the ad server peer over HTTPS trusted by the device.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/dispatch/RunLoop.h"

namespace bench {

// Lets the work an ended load left on the main queue run (the web-view cache clears the ad's
// web view with a blank page) outside the next load's time, as loads seconds apart would.
inline void settle() {
    platform::RunLoop::main().runUntil([] { return false; }, 0.05);
}

// Runs `load` (returning its seconds, or std::nullopt when it failed) `warmUps` times untimed,
// then once per iteration with its seconds as the iteration's time. A failed load ends the run
// with `failure` as the error.
template <typename Load>
void timeEachLoad(benchmark::State& state, int warmUps, Load&& load, const char* failure) {
    for (int i = 0; i < warmUps; ++i) {
        if (!load()) {
            state.SkipWithError("the untimed first loads failed");
            return;
        }
    }
    for (auto _ : state) {
        const std::optional<double> took = load();
        if (!took) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(*took);
    }
}

// A fresh temporary app home and device root for this process (QEN_HOME, QEN_DEVICE_ROOT),
// removed when it goes.
class FreshHome {
  public:
    explicit FreshHome(const std::string& prefix) {
        std::string made = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(made.data())) return;
        root_ = made;
        setenv("QEN_HOME", (root_ / "home").c_str(), 1);
        setenv("QEN_DEVICE_ROOT", (root_ / "device").c_str(), 1);
    }
    ~FreshHome() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;

  private:
    std::filesystem::path root_;
};

// Initialises libbenchmark and runs the benchmarks chosen on the command line.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
