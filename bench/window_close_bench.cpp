// Closing the game's window: the game started as scripts/play starts it, with the daily-gift
// server and the ad server (HTTPS, its authority in the device's trust store) running, so the
// ad SDK loads and shows its ads; then its window is closed as a desktop's close button closes
// it (WM_DELETE_WINDOW), and the time from that message until the process has ended is
// measured. BM_CloseWhenSettled closes once the board has been up QEN_CLOSE_SETTLE seconds
// (default 6: the ads loaded, their pages running); BM_CloseAtTheFirstFrame as soon as the
// window shows its launch picture. Target: under 0.3 s. Needs a display: run it under
// `xvfb-run -a` (SDL_AUDIODRIVER=dummy is set for the game). Each run starts from a fresh home
// whose story and tutorial were seen, made once by the game itself from a headless script.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/SpawnedProgram.h"

namespace {

namespace fs = std::filesystem;

fs::path work;  // the benchmark's temporary folder
std::vector<std::string> gameEnvironment;
std::vector<pid_t> peers;

// Starts `program` with `arguments` and the environment plus `extra`; its standard output goes
// to `out` when given, else nowhere.
pid_t startProgram(const std::string& program,
                   const std::vector<std::string>& arguments,
                   const std::vector<std::string>& extra,
                   const fs::path& out = {}) {
    return qenbench::spawnProgram(program, arguments, extra, out.string());
}

// The "listening on HOST:PORT" a peer writes first, within ten seconds; empty without one.
std::string listeningAddress(const fs::path& out) {
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(out);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("listening on ", 0) == 0) return line.substr(13);
        usleep(50000);
    }
    return {};
}

bool startPeers(std::string& error) {
    const std::string device = "QEN_DEVICE_ROOT=" + (work / "device").string();
    const pid_t gift = startProgram(QEN_GIFT_SERVER, {"--port", "0", "--config", QEN_GIFT_CONFIG},
                                    {device}, work / "gift.out");
    if (gift > 0) peers.push_back(gift);
    const std::string giftAddress = listeningAddress(work / "gift.out");
    const pid_t ads = startProgram(QEN_ADSERVER,
                                   {"--port", "0", "--root", QEN_ADSERVER_DIR "/site",
                                    "--catalogue", QEN_ADSERVER_DIR "/catalogue.json", "--https",
                                    "--authority", (work / "authority").string()},
                                   {device}, work / "adserver.out");
    if (ads > 0) peers.push_back(ads);
    const std::string adAddress = listeningAddress(work / "adserver.out");
    const size_t colon = giftAddress.rfind(':');
    if (colon == std::string::npos || adAddress.empty()) {
        error = "the gift server or the ad server did not start";
        return false;
    }
    gameEnvironment = {device,
                       "QEN_GIFT_HOST=" + giftAddress.substr(0, colon),
                       "QEN_GIFT_PORT=" + giftAddress.substr(colon + 1),
                       "QEN_AD_SERVER_URL=https://" + adAddress,
                       "QEN_AD_REPORT_URL=https://" + adAddress,
                       "SDL_AUDIODRIVER=dummy"};
    return true;
}

// A home where the story and the tutorial were seen, so the board comes up at once.
bool makeSeasonedHome(std::string& error) {
    const fs::path script = work / "seasoned.script";
    std::ofstream(script) << "waitfor bnext\ntap bnext\ntap bnext\ntap bnext\ntap bnext\n"
                             "tap bstart\nwaitfor bExitHelp\ntap bExitHelp\nwait 1\n";
    const pid_t pid = startProgram(QEN_PROGRAM,
                                   {"--headless", "--virtual-time", "--home",
                                    (work / "seasoned").string(), "--script", script.string()},
                                   gameEnvironment);
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        error = "the game did not play the story through headless";
        return false;
    }
    return true;
}

// The top-level window whose _NET_WM_PID is `pid`, searched from `window` down; 0 if none.
Window windowOf(Display* display, Window window, Atom pidAtom, pid_t pid) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        const long found = *reinterpret_cast<long*>(data);
        XFree(data);
        if (count == 1 && found == pid) return window;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i)
        found = windowOf(display, children[i], pidAtom, pid);
    if (children) XFree(children);
    return found;
}

// Sends the close button's message to the game's window; its time, or a negative number when
// the window was not found.
double closeWindowOf(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return -1;
    const Window window = windowOf(display, DefaultRootWindow(display),
                                   XInternAtom(display, "_NET_WM_PID", False), pid);
    double sent = -1;
    if (window) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        sent = qenbench::monotonicSeconds();
        XSendEvent(display, window, False, NoEventMask, &e);
        XFlush(display);
    }
    XCloseDisplay(display);
    return sent;
}

// One run: the game from a fresh copy of the seasoned home, its first frame (told by the
// preloaded probe), `settle` seconds, the close; the seconds from the close to its end.
double closeOnce(double settle, std::string& error) {
    const fs::path home = work / "home";
    std::error_code ec;
    fs::remove_all(home, ec);
    fs::copy(work / "seasoned", home, fs::copy_options::recursive, ec);
    int fds[2];
    if (pipe(fds) != 0) {
        error = "no pipe";
        return -1;
    }
    std::vector<std::string> extra = gameEnvironment;
    extra.push_back("LD_PRELOAD=" QEN_PROBE);
    extra.push_back("QEN_FIRST_FRAME_FD=" + std::to_string(fds[1]));
    const pid_t pid = startProgram(QEN_PROGRAM, {"--home", home.string()}, extra);
    close(fds[1]);
    char line[128] = {};
    FILE* report = fdopen(fds[0], "r");
    const bool shown = report && std::fgets(line, sizeof line, report);
    if (report) std::fclose(report);
    double sent = -1;
    if (shown) {
        if (settle > 0) usleep(useconds_t(settle * 1e6));
        // The window may take a moment to bear its process's id after the first frame.
        for (int i = 0; i < 100 && (sent = closeWindowOf(pid)) < 0; ++i)
            usleep(10000);
    }
    if (sent < 0) {
        if (pid > 0) kill(pid, SIGKILL);
        error = shown ? "the game's window was not found" : "the game showed no frame";
    }
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    const double ended = qenbench::monotonicSeconds();
    if (sent >= 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        error = "the game did not end cleanly after the close";
        return -1;
    }
    return sent < 0 ? -1 : ended - sent;
}

double settleSeconds() {
    const char* configured = std::getenv("QEN_CLOSE_SETTLE");
    const double seconds = configured ? std::atof(configured) : 6;
    return seconds >= 0 ? seconds : 6;
}

bool prepared(benchmark::State& state) {
    static std::string error;
    static const bool ready = [] {
        if (!std::getenv("DISPLAY")) {
            error = "no display (run under xvfb-run -a)";
            return false;
        }
        return startPeers(error) && makeSeasonedHome(error);
    }();
    if (!ready) state.SkipWithError(error.c_str());
    return ready;
}

void runCloses(benchmark::State& state, double settle) {
    if (!prepared(state)) return;
    double longest = 0;
    for (auto _ : state) {
        std::string error;
        const double seconds = closeOnce(settle, error);
        if (seconds < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["longest_ms"] = longest * 1000;
}

void BM_CloseWhenSettled(benchmark::State& state) {
    runCloses(state, settleSeconds());
}
BENCHMARK(BM_CloseWhenSettled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CloseAtTheFirstFrame(benchmark::State& state) {
    runCloses(state, 0);
}
BENCHMARK(BM_CloseAtTheFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    std::string folder = (fs::temp_directory_path() / "qen-window-close-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;
    work = folder;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const pid_t pid : peers) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
