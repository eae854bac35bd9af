#include "platform/web/ScriptContext.h"

#include <glib.h>

#include <cstring>
#include <deque>
#include <string_view>
#include <thread>
#include <unordered_map>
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

// Every bridge function in one table, with its name made once for the process, and its
// place in the table by name.
struct BridgeEntry {
    JSStringRef name;
    JSObjectCallAsFunctionCallback call;
};
struct BridgeTable {
    std::vector<BridgeEntry> entries;
    std::unordered_map<std::string_view, size_t> byName;
};
const BridgeTable& bridgeTable() {
    static const auto* table = [] {
        auto* made = new BridgeTable();
        for (auto family :
             {domBindings(), cssomBindings(), geometryBindings(), netBindings(), mediaBindings(),
              canvasBindings(), animationBindings(), frameBindings()}) {
            for (const BridgeFunction& function : family) {
                made->byName.emplace(function.name, made->entries.size());
                made->entries.push_back(
                    {engine().JSStringCreateWithUTF8CString(function.name), function.call});
            }
        }
        return made;
    }();
    return *table;
}

// The one class of every bridge function: a call goes to the body its index names. A class
// for each function cost each page's context the engine's set-up of every class in it.
JSValueRef callBridge(JSContextRef ctx,
                      JSObjectRef fn,
                      JSObjectRef thisObject,
                      size_t argc,
                      const JSValueRef argv[],
                      JSValueRef* exception) {
    const std::vector<BridgeEntry>& entries = bridgeTable().entries;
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

// The bridge object's functions are made when the prelude first names each: the bridge is a
// plain object whose prototype makes a missing function, sets it on the bridge (where every
// later use finds it as an ordinary property) and answers it. A page uses a few of the
// functions; making all of them in every context was a sixteenth of an empty page's load.
struct BridgeMaker {
    JSObjectRef bridge;
    uint64_t pageId;                       // 0 until a page takes a context made ahead
    std::vector<JSObjectRef> madeForNone;  // made before then, to be given the page
};
JSValueRef makeBridgeFunction(JSContextRef ctx, JSObjectRef maker, JSStringRef name, JSValueRef*) {
    auto* state = static_cast<BridgeMaker*>(engine().JSObjectGetPrivate(maker));
    if (!state) return nullptr;
    // The names are short ASCII: a longer one is none of them.
    char key[64];
    if (engine().JSStringGetLength(name) >= sizeof key) return nullptr;
    engine().JSStringGetUTF8CString(name, key, sizeof key);
    const BridgeTable& table = bridgeTable();
    auto found = table.byName.find(std::string_view(key));
    if (found == table.byName.end()) return nullptr;
    JSObjectRef fn = engine().JSObjectMake(ctx, bridgeClass(),
                                           WebView::Page::bridgeData(state->pageId, found->second));
    if (!fn) return nullptr;
    engine().JSObjectSetProperty(ctx, state->bridge, table.entries[found->second].name, fn,
                                 kJSPropertyAttributeNone, nullptr);
    if (state->pageId == 0) state->madeForNone.push_back(fn);
    return fn;
}
void forgetBridgeMaker(JSObjectRef maker) {
    delete static_cast<BridgeMaker*>(engine().JSObjectGetPrivate(maker));
}
JSClassRef bridgeMakerClass() {
    static JSClassRef made = [] {
        JSClassDefinition def{};
        def.attributes = kJSClassAttributeNoAutomaticPrototype;
        def.getProperty = makeBridgeFunction;
        def.finalize = forgetBridgeMaker;
        return engine().JSClassCreate(&def);
    }();
    return made;
}

}  // namespace

WebView::ScriptContext::~ScriptContext() {
    if (bridgeMaker) engine().JSValueUnprotect(ctx, bridgeMaker);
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
    auto* state = new BridgeMaker{native, page ? page->id : 0, {}};
    JSObjectRef maker = engine().JSObjectMake(ctx, bridgeMakerClass(), state);
    if (maker) {
        engine().JSObjectSetPrototype(ctx, native, maker);
        // Made ahead: held until a page takes the context and gives its functions their page.
        if (!page) {
            engine().JSValueProtect(ctx, maker);
            made->bridgeMaker = maker;
        }
    } else {
        delete state;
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

void WebView::ScriptContext::giveBridgeTo(Page& page) {
    if (!bridgeMaker) return;
    if (auto* state = static_cast<BridgeMaker*>(engine().JSObjectGetPrivate(bridgeMaker))) {
        state->pageId = page.id;
        for (JSObjectRef fn : state->madeForNone)
            engine().JSObjectSetPrivate(fn, page.bridgeData(Page::bridgeIndexOf(fn)));
        state->madeForNone.clear();
    }
    engine().JSValueUnprotect(ctx, std::exchange(bridgeMaker, nullptr));
}

void WebView::Page::makeContext() {
    std::unique_ptr<ScriptContext> made;
    if (depth == 0 && view) made = view->takePreparedScriptContext();
    if (made) {
        madeAhead = true;
        made->giveBridgeTo(*this);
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
