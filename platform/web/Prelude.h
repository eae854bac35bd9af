#pragma once
// The DOM written in JavaScript (prelude/, its files joined by the build in the order
// platform/web/CMakeLists.txt lists them), run in every page's context before the page. It
// stands on the object `__native` (tree parsing, URL resolution, navigation, timers, fetches,
// console) and leaves `__dom` for the native side to drive the load. ASCII only: the engine
// takes it as immortal ASCII text (non-ASCII characters are written as escapes). Main thread
// only.

namespace platform::web {

extern const char* const kPrelude;

}  // namespace platform::web
