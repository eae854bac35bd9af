#pragma once
// A page's script context and its making, on the main thread or ahead of its page on the
// context maker's thread. Internal to platform/web.
//
// Threads: a context made for a page on the main thread is made, used and released there. A
// context made ahead is made whole on the maker thread (its engine instance, global object,
// bridge functions and the prelude run in it), then handed to the main thread through a
// Preparing, which alone uses and releases it from then on.

#include <JavaScriptCore/JavaScript.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/web/WebView.h"

namespace platform::web {

// A page's script context: an engine instance (context group), a global object of its own with
// the bridge functions under `__native`, and the DOM prelude run in it.
struct WebView::ScriptContext {
    JSContextGroupRef group = nullptr;
    JSGlobalContextRef ctx = nullptr;
    // A context made ahead: the maker of its bridge functions, kept from the collector until a
    // page takes the context (`giveBridgeTo`) and becomes the page of the functions made so far
    // and of those made from then on.
    JSObjectRef bridgeMaker = nullptr;

    ScriptContext() = default;
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;
    ~ScriptContext();

    // `page` names the functions' page; nullptr for a context made ahead of its page (the
    // prelude calls none that needs the page) on the maker thread. `group`: the engine
    // instance to make it in (a frame's parent's), else the thread's.
    static std::unique_ptr<ScriptContext> make(Page* page, JSContextGroupRef group = nullptr);
    // Main thread: `page` takes this context made ahead.
    void giveBridgeTo(Page& page);
};

// A context being made ahead: `context` is set, and `done` raised, by the maker thread.
struct WebView::Preparing {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::unique_ptr<ScriptContext> context;
};

// Main thread: a page in a context made ahead has loaded; the maker makes its next spare at the
// main loop's first turn without work.
void makeSpareScriptContextWhenIdle();

}  // namespace platform::web
