// Loaded into the game by first_frame_bench (LD_PRELOAD): at the game's first window update it
// writes the monotonic time and the number of shared objects loaded to the descriptor named by
// QEN_FIRST_FRAME_FD, then lets the update through. SDL's X11 update ends with a sync, so the
// time is taken when the X server has the frame.

#include <dlfcn.h>
#include <link.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

struct SDL_Window;

namespace {

int countObject(dl_phdr_info*, size_t, void* data) {
    ++*static_cast<int*>(data);
    return 0;
}

std::atomic<bool> reported{false};

}  // namespace

extern "C" __attribute__((visibility("default"))) int SDL_UpdateWindowSurface(SDL_Window* window) {
    using Update = int (*)(SDL_Window*);
    static const auto real = reinterpret_cast<Update>(dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface"));
    const int result = real ? real(window) : -1;
    if (!reported.exchange(true)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        int objects = 0;
        dl_iterate_phdr(countObject, &objects);
        if (const char* fd = std::getenv("QEN_FIRST_FRAME_FD"))
            dprintf(std::atoi(fd), "%lld %ld %d\n", static_cast<long long>(now.tv_sec), now.tv_nsec,
                    objects);
    }
    return result;
}
