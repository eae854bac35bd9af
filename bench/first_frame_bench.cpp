// From exec to the first frame in the window: the game started as a player starts it, timed
// until its first window update has reached the X server (the launch picture), then killed.
// first_frame_probe (preloaded) reports that moment and how many shared objects the process had
// loaded by then ("objects"). BM_StartAndExit times the program's start and exit on an unknown
// option, which is what loading and relocating its libraries costs alone. Target: the first
// frame within 150 ms on an idle machine. Needs a display: run it under `xvfb-run -a`.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/SpawnedProgram.h"

namespace {

std::string home;

// Starts the game with `arguments` and an environment that adds `extra`; the child's pid.
pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extra) {
    return qenbench::spawnProgram(QEN_PROGRAM, arguments, extra);
}

void BM_FirstFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display (run under xvfb-run -a)");
        return;
    }
    int objects = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const double start = qenbench::monotonicSeconds();
        const pid_t pid =
            spawn({"--home", home},
                  {"LD_PRELOAD=" QEN_PROBE, "QEN_FIRST_FRAME_FD=" + std::to_string(fds[1]),
                   "SDL_AUDIODRIVER=dummy", "QEN_GIFT_HOST=127.0.0.1", "QEN_GIFT_PORT=9"});
        close(fds[1]);
        char line[128] = {};
        FILE* report = fdopen(fds[0], "r");
        const bool heard = report && std::fgets(line, sizeof line, report);
        if (report) std::fclose(report);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        long long seconds = 0;
        long nanoseconds = 0;
        if (!heard || std::sscanf(line, "%lld %ld %d", &seconds, &nanoseconds, &objects) != 3) {
            state.SkipWithError("the game showed no frame");
            return;
        }
        state.SetIterationTime(double(seconds) + double(nanoseconds) / 1e9 - start);
    }
    state.counters["objects"] = objects;
}
BENCHMARK(BM_FirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_StartAndExit(benchmark::State& state) {
    for (auto _ : state) {
        const pid_t pid = spawn({"--no-such-option"}, {});
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) {
            state.SkipWithError("the game did not start");
            return;
        }
    }
}
BENCHMARK(BM_StartAndExit)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    home = (std::filesystem::temp_directory_path() / "qen-first-frame-XXXXXX").string();
    if (!mkdtemp(home.data())) return 1;
    // The game's stderr (a refused option's usage) stays out of the report.
    if (std::FILE* null = std::freopen("/dev/null", "w", stderr); !null) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
