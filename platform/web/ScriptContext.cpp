#include "platform/web/ScriptContext.h"

#include <glib.h>

#include <cstring>
#include <deque>
#include <thread>
#include <utility>

#include "platform/dispatch/RunLoop.h"
#include "platform/ui/View.h"
#include "platform/web/Bridge.h"
#include "platform/web/Engine.h"
#include "platform/web/ExecutionLimit.h"
#include "platform/web/Prelude.h"
#include "platform/web/ScriptValues.h"

namespace platform::web {

namespace {

constexpr double kPreludeTimeLimit = 5 * kSanitizerSlowdown;  // seconds

JSContextGroupRef newGroup() {
    JSContextGroupRef group = engine().JSContextGroupCreate();
    setExecutionTimeLimit(group, WebView::kScriptTimeLimit);
    return group;
}

// The engine instance of the pages made on the main thread. Making one per page cost most of
// a small page's load (the engine's set-up touches megabytes); pages in one instance still
// share no objects, each having a global object and bridge of its own.
JSContextGroupRef mainThreadGroup() {
    static JSContextGroupRef group = newGroup();
    return group;
}

// The engine instance of the contexts made ahead on the maker thread, made there once: its
// timers belong to the maker's timer context, and the instance's cache of compiled code
// makes each prelude after the first without parsing it again.
JSContextGroupRef makerThreadGroup() {
    static JSContextGroupRef group = newGroup();
    return group;
}

// The prelude parsed once for an engine instance (each is used on one thread only): the
// engine's cache of compiled code finds it at once in each new context, where a text given
// to JSEvaluateScript is copied, hashed and compared whole at every run (a tenth of a
// context's making). Null when the engine refused it; the prelude is then run as a text.
JSScriptRef preludeScript(JSContextGroupRef group) {
    JSStringRef url = engine().JSStringCreateWithUTF8CString("prelude");
    JSScriptRef script = engine().JSScriptCreateReferencingImmortalASCIIText(
        group, url, 1, kPrelude, std::strlen(kPrelude), nullptr, nullptr);
    engine().JSStringRelease(url);
    return script;
}

JSScriptRef mainThreadPrelude() {
    static JSScriptRef script = preludeScript(mainThreadGroup());
    return script;
}

JSScriptRef makerThreadPrelude() {
    static JSScriptRef script = preludeScript(makerThreadGroup());
    return script;
}

// Every bridge function in one table, with its name made once for the process.
struct BridgeEntry {
    JSStringRef name;
    JSObjectCallAsFunctionCallback call;
};
const std::vector<BridgeEntry>& bridgeEntries() {
    static const auto* entries = [] {
        auto* made = new std::vector<BridgeEntry>();
        for (auto family :
             {domBindings(), cssomBindings(), geometryBindings(), netBindings(), mediaBindings(),
              canvasBindings(), animationBindings(), frameBindings()}) {
            for (const BridgeFunction& function : family)
                made->push_back(
                    {engine().JSStringCreateWithUTF8CString(function.name), function.call});
        }
        return made;
    }();
    return *entries;
}

// The one class of every bridge function: a call goes to the body its index names. A class
// for each function cost each page's context the engine's set-up of every class in it.
JSValueRef callBridge(JSContextRef ctx,
                      JSObjectRef fn,
                      JSObjectRef thisObject,
                      size_t argc,
                      const JSValueRef argv[],
                      JSValueRef* exception) {
    const std::vector<BridgeEntry>& entries = bridgeEntries();
    const size_t index = WebView::Page::bridgeIndexOf(fn);
    if (index >= entries.size()) return engine().JSValueMakeUndefined(ctx);
    return entries[index].call(ctx, fn, thisObject, argc, argv, exception);
}
JSClassRef bridgeClass() {
    static JSClassRef made = [] {
        JSClassDefinition def{};  // the engine's empty definition: all zero
        def.callAsFunction = callBridge;
        return engine().JSClassCreate(&def);
    }();
    return made;
}

}  // namespace

WebView::ScriptContext::~ScriptContext() {
    for (JSObjectRef fn : bridge)
        engine().JSValueUnprotect(ctx, fn);
    if (ctx) engine().JSGlobalContextRelease(ctx);
    if (group) engine().JSContextGroupRelease(group);
}

std::unique_ptr<WebView::ScriptContext> WebView::ScriptContext::make(Page* page,
                                                                     JSContextGroupRef group) {
    auto made = std::make_unique<ScriptContext>();
    if (!group) group = page ? mainThreadGroup() : makerThreadGroup();
    made->group = engine().JSContextGroupRetain(group);
    JSGlobalContextRef ctx = engine().JSGlobalContextCreateInGroup(made->group, nullptr);
    made->ctx = ctx;
    // A page's uncaught exception is reported without the native stack: nobody reads it, and
    // looking up its frames cost ten times the throw itself.
    if (ctx) engine().JSGlobalContextSetIncludesNativeCallStackWhenReportingExceptions(ctx, false);
    // Null only when the engine is out of memory: the page then finds no bridge.
    JSObjectRef native = engine().JSObjectMake(ctx, nullptr, nullptr);
    const std::vector<BridgeEntry>& entries = bridgeEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        // A function object per bridge call, carrying its page and its index.
        JSObjectRef fn = engine().JSObjectMake(ctx, bridgeClass(),
                                               WebView::Page::bridgeData(page ? page->id : 0, i));
        if (!fn) continue;
        engine().JSObjectSetProperty(ctx, native, entries[i].name, fn, kJSPropertyAttributeNone,
                                     nullptr);
        if (!page) {
            engine().JSValueProtect(ctx, fn);
            made->bridge.push_back(fn);
        }
    }
    setProperty(ctx, engine().JSContextGetGlobalObject(ctx), "__native", native);
    // The prelude runs as a turn of its own. It is the view's own script, not a page's: its
    // limit only guards against a fault, so that a busy thread never cuts it short.
    ScriptTurn turn(made->group, kPreludeTimeLimit);
    JSValueRef exception = nullptr;
    if (JSScriptRef script =
            group == makerThreadGroup() ? makerThreadPrelude() : mainThreadPrelude()) {
        engine().JSScriptEvaluate(ctx, script, nullptr, &exception);
    } else {
        JSStringRef source = makeJSString(kPrelude);
        JSStringRef url = engine().JSStringCreateWithUTF8CString("prelude");
        engine().JSEvaluateScript(ctx, source, nullptr, url, 1, &exception);
        engine().JSStringRelease(url);
        engine().JSStringRelease(source);
    }
    if (exception) logException(ctx, exception);
    // The prelude keeps the bridge to itself: a page's own scripts cannot call it with
    // arguments whose conversions run the page's code in the middle of a native call.
    JSStringRef bridgeName = engine().JSStringCreateWithUTF8CString("__native");
    engine().JSObjectDeleteProperty(ctx, engine().JSContextGetGlobalObject(ctx), bridgeName,
                                    nullptr);
    engine().JSStringRelease(bridgeName);
    return made;
}

namespace {

// The one thread that makes contexts ahead, for the whole process: a thread of its own keeps
// the engine's per-thread allocation caches warm from one context to the next (a new thread
// for each starts them cold). Once a view has used a context made ahead, the maker keeps one
// spare, made when the main loop is next idle after that page has loaded: the next view that
// asks takes it at once, and the making (the engine's allocations, page faults and the memory
// mappings' TLB flushes) never runs beside the load it is for. Never destroyed: a view may
// still be waiting at exit.
class ContextMaker {
  public:
    static ContextMaker& shared() {
        static ContextMaker* maker = new ContextMaker();
        return *maker;
    }
    // The context for a view's next page: the spare (made or being made) when there is one,
    // else a new one queued.
    std::shared_ptr<WebView::Preparing> prepare() {
        std::shared_ptr<WebView::Preparing> preparing;
        {
            std::lock_guard lock(mutex_);
            if (spare_) return std::move(spare_);
            preparing = std::make_shared<WebView::Preparing>();
            jobs_.push_back(preparing);
        }
        jobsChanged_.notify_one();
        return preparing;
    }
    // Main thread: a page in a context made ahead has loaded; the next spare is made at the
    // main loop's first turn without work.
    void makeSpareWhenIdle() {
        if (idleObserver_ >= 0) return;
        idleObserver_ = RunLoop::main().addObserver([this](bool didWork) {
            if (didWork || idleObserver_ < 0) return;
            RunLoop::main().removeObserver(idleObserver_);
            idleObserver_ = -1;
            makeSpare();
        });
    }

  private:
    ContextMaker() {
        std::thread([this] { run(); }).detach();
    }
    void makeSpare() {
        {
            std::lock_guard lock(mutex_);
            if (spare_) return;
            spare_ = std::make_shared<WebView::Preparing>();
            jobs_.push_back(spare_);
        }
        jobsChanged_.notify_one();
    }
    void run() {
        for (;;) {
            std::shared_ptr<WebView::Preparing> job;
            {
                std::unique_lock lock(mutex_);
                jobsChanged_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // The timers' context is current on this thread while the engine instance is made
            // (the main loop skips it meanwhile).
            GMainContext* timers = preparedTimerContext();
            while (!g_main_context_acquire(timers))
                std::this_thread::yield();
            g_main_context_push_thread_default(timers);
            auto context = WebView::ScriptContext::make(nullptr);
            g_main_context_pop_thread_default(timers);
            g_main_context_release(timers);
            {
                std::lock_guard lock(job->mutex);
                job->context = std::move(context);
                job->done = true;
            }
            job->doneChanged.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable jobsChanged_;
    std::deque<std::shared_ptr<WebView::Preparing>> jobs_;
    std::shared_ptr<WebView::Preparing> spare_;  // made or being made; nobody's yet
    int idleObserver_ = -1;                      // main thread only
};

}  // namespace

void makeSpareScriptContextWhenIdle() {
    ContextMaker::shared().makeSpareWhenIdle();
}

void WebView::Page::makeContext() {
    std::unique_ptr<ScriptContext> made;
    if (depth == 0 && view) made = view->takePreparedScriptContext();
    if (made) {
        madeAhead = true;
        for (JSObjectRef fn : made->bridge) {
            engine().JSObjectSetPrivate(fn, bridgeData(bridgeIndexOf(fn)));
            engine().JSValueUnprotect(made->ctx, fn);
        }
        made->bridge.clear();
    } else {
        // A frame lives in its parent's engine instance: a window of its origin may hold the
        // other's objects.
        auto holder = parent.lock();
        made = ScriptContext::make(this, holder ? holder->group : nullptr);
    }
    group = std::exchange(made->group, nullptr);
    ctx = std::exchange(made->ctx, nullptr);
}

void WebView::prepareScriptContext() {
    ui::assertMainThread("WebView::prepareScriptContext");
    if (preparing_) return;
    preparing_ = ContextMaker::shared().prepare();
}

std::unique_ptr<WebView::ScriptContext> WebView::takePreparedScriptContext() {
    if (!preparing_) return nullptr;
    auto preparing = std::move(preparing_);
    preparing_.reset();
    std::unique_lock lock(preparing->mutex);
    preparing->doneChanged.wait(lock, [&] { return preparing->done; });
    return std::move(preparing->context);
}

}  // namespace platform::web
