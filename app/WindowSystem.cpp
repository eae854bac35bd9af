/*
 * Reaches past SDL to the X11 display behind a window, to expose its connection's file descriptor
 * and to set its WM_NAME property.
 */
#include "app/WindowSystem.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>
#endif

namespace qen::app {

int windowSystemConnection(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL reads this version to learn the struct layout the caller was built with, so it must be
    // filled in before the query.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
    // The descriptor still belongs to the display: poll it, but don't close it.
    if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
    return -1;
}

void setLegacyWindowName(SDL_Window* window, const char* name) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !name || !SDL_GetWindowWMInfo(window, &info)) return;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem != SDL_SYSWM_X11) return;
    char* names[] = {const_cast<char*>(name)};
    XTextProperty property{};
    // A count of characters no charset of compound text holds (shown as "?") still sets it.
    if (Xutf8TextListToTextProperty(info.info.x11.display, names, 1, XStdICCTextStyle, &property) <
        Success)
        return;
    XSetWMName(info.info.x11.display, info.info.x11.window, &property);
    // Xlib allocated the converted text, so it is released here once the property is set.
    XFree(property.value);
    // Xlib buffers requests; without a flush the name could wait unsent.
    XFlush(info.info.x11.display);
#endif
}

}  // namespace qen::app
