#pragma once
// The script engine: its library, opened on first use, and its process-wide start.
//
// The engine's library and what it brings are the largest part of what the program would load
// before main; it is opened by the first web view (or the first context made ahead) instead, so
// the window shows its launch picture first. Every engine function is called through engine().

#include <JavaScriptCore/JavaScript.h>

typedef struct _GMainContext GMainContext;

// Exported by the engine's library but left out of its public headers.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group,
                                                   double limit,
                                                   JSShouldTerminateCallback callback,
                                                   void* context);
// A script parsed once for an engine instance, run in any of its contexts: its text is neither
// copied nor compared again at each run, as JSEvaluateScript's is.
typedef struct OpaqueJSScript* JSScriptRef;
JS_EXPORT JSScriptRef JSScriptCreateReferencingImmortalASCIIText(JSContextGroupRef group,
                                                                 JSStringRef url,
                                                                 int startingLineNumber,
                                                                 const char* source,
                                                                 size_t length,
                                                                 JSStringRef* errorMessage,
                                                                 int* errorLine);
JS_EXPORT JSValueRef JSScriptEvaluate(JSContextRef ctx,
                                      JSScriptRef script,
                                      JSValueRef thisValue,
                                      JSValueRef* exception);
// Whether an exception that leaves a call into the engine is reported with the native stack
// (each frame looked up in the loaded libraries' symbols: tens of microseconds per exception).
JS_EXPORT void JSGlobalContextSetIncludesNativeCallStackWhenReportingExceptions(
    JSGlobalContextRef ctx,
    bool includesNativeCallStack);
}

namespace platform::web {

#define QEN_ENGINE_FUNCTIONS(F)                                         \
    F(JSClassCreate)                                                    \
    F(JSClassRelease)                                                   \
    F(JSContextGetGlobalObject)                                         \
    F(JSContextGroupCreate)                                             \
    F(JSContextGroupRelease)                                            \
    F(JSContextGroupRetain)                                             \
    F(JSContextGroupSetExecutionTimeLimit)                              \
    F(JSContextGetGroup)                                                \
    F(JSEvaluateScript)                                                 \
    F(JSGlobalContextCreateInGroup)                                     \
    F(JSGlobalContextRelease)                                           \
    F(JSGlobalContextSetIncludesNativeCallStackWhenReportingExceptions) \
    F(JSObjectCallAsFunction)                                           \
    F(JSObjectDeleteProperty)                                           \
    F(JSObjectGetPrivate)                                               \
    F(JSObjectGetProperty)                                              \
    F(JSObjectGetPropertyAtIndex)                                       \
    F(JSObjectMake)                                                     \
    F(JSObjectMakeArrayBufferWithBytesNoCopy)                           \
    F(JSObjectGetTypedArrayBytesPtr)                                    \
    F(JSObjectGetTypedArrayByteLength)                                  \
    F(JSObjectIsFunction)                                               \
    F(JSObjectMakeArray)                                                \
    F(JSObjectMakeError)                                                \
    F(JSObjectSetPrivate)                                               \
    F(JSObjectSetPrototype)                                             \
    F(JSObjectSetProperty)                                              \
    F(JSObjectSetPropertyAtIndex)                                       \
    F(JSScriptCreateReferencingImmortalASCIIText)                       \
    F(JSScriptEvaluate)                                                 \
    F(JSStringCreateWithCharacters)                                     \
    F(JSStringCreateWithUTF8CString)                                    \
    F(JSStringGetCharactersPtr)                                         \
    F(JSStringGetLength)                                                \
    F(JSStringGetMaximumUTF8CStringSize)                                \
    F(JSStringGetUTF8CString)                                           \
    F(JSStringRelease)                                                  \
    F(JSValueIsNull)                                                    \
    F(JSValueIsNumber)                                                  \
    F(JSValueIsObject)                                                  \
    F(JSValueIsUndefined)                                               \
    F(JSValueMakeBoolean)                                               \
    F(JSValueMakeFromJSONString)                                        \
    F(JSValueMakeNull)                                                  \
    F(JSValueMakeNumber)                                                \
    F(JSValueMakeString)                                                \
    F(JSValueMakeUndefined)                                             \
    F(JSValueProtect)                                                   \
    F(JSValueToBoolean)                                                 \
    F(JSValueToNumber)                                                  \
    F(JSValueToObject)                                                  \
    F(JSValueToStringCopy)                                              \
    F(JSValueUnprotect)

// The engine's functions, found in its library.
struct EngineLibrary {
#define QEN_ENGINE_POINTER(name) decltype(&::name) name = nullptr;
    QEN_ENGINE_FUNCTIONS(QEN_ENGINE_POINTER)
#undef QEN_ENGINE_POINTER
    void (*initializeMainThread)() = nullptr;
};

// The engine's library, opened at the first call from any thread. A library that cannot be
// opened, or lacks a function, ends the program with a message naming it, as the dynamic loader
// would have at start.
const EngineLibrary& engine();

// Makes the calling thread the engine's main thread, with the default GLib context as its main
// run loop. Called on the main thread before the process makes its first engine instance, on
// any thread (the web view does it when it is first made); later calls do nothing. Without it
// the engine has no main run loop: timers of instances made on the main thread are tied to a
// GLib context nobody iterates, and the collector's full-collection timer, wherever it fires,
// reads the missing main run loop and ends the process.
void startEngine();

// The GLib context on which the engine's timers (its collector's) run for the script contexts
// made ahead on the maker thread: the engine ties an instance's timers to the context that is
// the thread default where the instance is made (the default context on the main thread, once
// the engine has started there), and the main loop iterates this one as it does the default one.
GMainContext* preparedTimerContext();

// The engine's two GLib contexts (the default one and preparedTimerContext()) run from the main
// loop while something holds them (each web view does, from its making to its end): each turn
// dispatches what is due in them; before the loop waits, their descriptors join its poll and
// their next timeout bounds the wait, so an idle page costs no wake-ups. Main thread only.
void holdEngineTimers();
void releaseEngineTimers();

}  // namespace platform::web
