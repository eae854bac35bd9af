#pragma once
// What the window front end asks of the desktop's window system below SDL, kept apart because
// the X11 headers define names (None, Status, Bool) that clash with the platform's.

struct SDL_Window;

namespace qen::app {

// The file descriptor of the window's connection to the X server, readable when events
// arrive; -1 when the window is not on X11.
int windowSystemConnection(SDL_Window* window);

// Sets the window's legacy name property (X11's WM_NAME) to the UTF-8 `name` as the window
// managers that read it expect: STRING when the name is Latin-1, else COMPOUND_TEXT (SDL
// labels the UTF-8 bytes Latin-1, which such a manager shows garbled). The UTF-8 name that
// newer managers read (_NET_WM_NAME) is SDL's and stays. Nothing off X11.
void setLegacyWindowName(SDL_Window* window, const char* name);

}  // namespace qen::app
