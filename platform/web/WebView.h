#pragma once
// A web view: loads a page by request or from an HTML text, runs its scripts in a JavaScript
// context of its own with a small DOM (README.md lists it), reports the load to its delegate,
// evaluates scripts for its owner and draws the page's boxes, images and text.
//
// Contract:
//  - Main thread only. Delegate calls come on the main thread, never from inside JavaScript.
//  - Every navigation (a load, location changes, iframe sources, a tapped link, reload,
//    back/forward) is offered to shouldStartLoad first; those a script turn makes are queued
//    and offered one by one, in order, after the turn. A refused navigation loads nothing,
//    leaves the page as it was and reports nothing.
//  - One main-frame load reports didStartLoad, then didFinishLoad once its scripts ran (after
//    DOMContentLoaded and load), or didFailLoad with a platform::net error (code, failing URL
//    text under kFailingURLStringKey). An HTTP error status loads as a page. A load replaced by
//    a new one or stopped fails with kURLErrorCancelled. Accepting a jump to a fragment of the
//    page shown moves within it (hashchange) without loading.
//  - Subresources (scripts, images, videos) load through platform::net with a Referer of the
//    document URL, so URL protocols may answer them. A page loads them over http(s) only, or
//    from file: when the page is itself a file: page inside the view's local folder
//    (setLocalFolder), and then only inside that folder; any other sub-resource, a redirect to
//    one included, fails as a missing resource would, with one console line. A page's own
//    navigation to a file: URL outside that folder fails the same way.
//  - A script that throws logs a console line and the page goes on; a synchronous run longer
//    than scriptTimeLimit seconds is terminated with a console line.
//  - The page is drawn once the style sheets its head names have arrived or failed: until then,
//    for at most kStyleSheetsHoldDrawing seconds, the view draws nothing of it (its own
//    background only), so no unstyled frame shows.
//  - scrollView() holds the size of the laid-out page (at least the view's own), measured when
//    a load finishes, when the view's size changes and after each script the owner evaluates
//    asynchronously; its observers hear each change.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Sanitizers.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace platform::web {

enum class NavigationType : int64_t {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

class WebView;
class FrameClock;

// Every operation is optional; the defaults behave as a delegate that does not answer it.
class WebViewDelegate {
  public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoadWithRequest(WebView& /*webView*/,
                                            const net::URLRequest& /*request*/,
                                            NavigationType /*type*/) {
        return true;
    }
    // A navigation that asks for a new window (window.open, a link with target="_blank"): the
    // view loads it itself when accepted. By default answered as any other navigation.
    virtual bool shouldOpenWindowWithRequest(WebView& webView,
                                             const net::URLRequest& request,
                                             NavigationType type) {
        return shouldStartLoadWithRequest(webView, request, type);
    }
    virtual void webViewDidStartLoad(WebView& /*webView*/) {}
    virtual void webViewDidFinishLoad(WebView& /*webView*/) {}
    virtual void didFailLoadWithError(WebView& /*webView*/, const Error& /*error*/) {}
};

class WebView : public ui::View {
  public:
    // Seconds of CPU time of one script turn (ExecutionLimit.h; its wall time is longer by
    // kTurnWallFactor): with the engine's check and the bridge calls' overrun, a page holds an
    // idle main thread for less than a second.
    static constexpr double kScriptTimeLimit = 0.8 * kSanitizerSlowdown;

    WebView();
    explicit WebView(const ui::Rect& frame);
    ~WebView() override;

    std::string className() const override { return "WebView"; }

    std::weak_ptr<WebViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }

    void loadRequest(const net::URLRequest& request);
    // Relative references resolve against `baseURL`; without one the document is about:blank.
    void loadHTMLString(const std::string& html, const std::optional<net::URL>& baseURL);

    // The folder an owner loads its own file: pages from (an SDK's cache of templates or end
    // cards): a file: page inside it may load file: sub-resources inside it. None by default,
    // so that no page reads the device's files.
    void setLocalFolder(std::optional<std::filesystem::path> folder) {
        localFolder_ = std::move(folder);
    }
    const std::optional<std::filesystem::path>& localFolder() const { return localFolder_; }

    void stopLoading();
    void reload();
    void goBack();
    void goForward();
    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    // The request of the page shown or loading, if any.
    std::optional<net::URLRequest> request() const;
    // The answer the page shown was fetched with (its status and headers); std::nullopt for a
    // page from a text or about:, and until the document has arrived.
    std::optional<net::HTTPURLResponse> response() const;

    // Runs `script` now as one turn and answers its result as text ("" for undefined, null, or
    // an exception, which is logged).
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    // Runs `script` at a later turn of the main run loop; completion(result, error) follows on
    // the main thread, error set when the script threw.
    void evaluateJavaScript(const std::string& script,
                            std::function<void(const std::string& result,
                                               const std::optional<Error>& error)> completion);

    // Calls the function that `functionSource` evaluates to with `jsonArgument`, parsed as
    // JSON, as its one argument, now as one turn, as a script calling it with that value
    // written out would: for an owner who sends the page many calls of one shape, whose text
    // would otherwise be compiled for each. The function is made at its first use in a page and
    // kept for the page's life (a few sources per page; past them, nothing is kept or run).
    // False, having called nothing, when there is no page, the argument is not JSON, or the
    // source does not give a function; an exception the call throws is logged, and the answer
    // is true.
    bool callScriptFunction(const std::string& functionSource, const std::string& jsonArgument);

    // Makes, on a thread of its own, the script context the next page of this view will run in
    // (its engine, its global object and the DOM prelude run in it), so that an owner who knows
    // a load is coming (an ad being fetched) has the page's longest step done meanwhile. The
    // next main-frame page takes it, waiting for it if it is not ready yet; a second call before
    // then does nothing.
    void prepareScriptContext();

    // The page's user agent (navigator.userAgent and the User-Agent header).
    static const std::string& userAgent();

    // Settings an owner gives its pages, kept as given. Pages here are laid out at the view's
    // width with no zoom whatever scalesPageToFit says, and no text becomes a link by itself
    // (dataDetectorTypes). The three media flags do not change how a page's video elements
    // play yet: they play inline, and `autoplay` and play() start them without a tap.
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool scales) { scalesPageToFit_ = scales; }
    uint64_t dataDetectorTypes() const { return dataDetectorTypes_; }
    void setDataDetectorTypes(uint64_t types) { dataDetectorTypes_ = types; }
    bool allowsInlineMediaPlayback() const { return allowsInlineMediaPlayback_; }
    void setAllowsInlineMediaPlayback(bool allows) { allowsInlineMediaPlayback_ = allows; }
    bool mediaPlaybackRequiresUserAction() const { return mediaPlaybackRequiresUserAction_; }
    void setMediaPlaybackRequiresUserAction(bool required) {
        mediaPlaybackRequiresUserAction_ = required;
    }
    bool mediaPlaybackAllowsAirPlay() const { return mediaPlaybackAllowsAirPlay_; }
    void setMediaPlaybackAllowsAirPlay(bool allows) { mediaPlaybackAllowsAirPlay_ = allows; }

    // The page's scroll view: its content size is the laid-out page's.
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    // Scrolls the page by `delta` points (the window's mouse wheel), within the laid-out page
    // as scrollTo keeps it; false when it did not move (at its edge, or scrolling disabled).
    bool scrollPageBy(ui::Point delta);
    // The wheel at `point` (in the view): the innermost scrolling box of the page under it
    // that can move that way takes `delta`, else the page; false when nothing moved.
    bool scrollContentAt(ui::Point point, ui::Point delta);

    // How long a page's drawing waits for the style sheets its head names, in seconds of the
    // platform clock from when its document is built. Past it, the page is drawn with the sheets
    // that arrived and restyled as the others come: a sheet still missing then is more likely
    // hung (its own limit is a minute without progress) than slow, and the page's content,
    // unstyled, is better than a blank view. Five seconds lets a sheet come over a slow phone
    // network (a connection and tens of kilobytes at a few hundred kilobits a second take two
    // to three), and stays well inside the quarter minute a mediation adapter checks a banner
    // for drawn content.
    static constexpr double kStyleSheetsHoldDrawing = 5;

    void draw(render::Canvas& canvas, const ui::Rect& rect) override;
    // A touch reaches the page as a browser's touch, pointer and mouse events (click last).
    void touchesBegan(const ui::Touches& touches) override;
    void touchesMoved(const ui::Touches& touches) override;
    void touchesEnded(const ui::Touches& touches) override;
    void touchesCancelled(const ui::Touches& touches) override;
    void didChangeSize() override;
    // The page is hidden (document.visibilityState) while the view is in no window; its
    // frames (requestAnimationFrame, transitions, animations) then wait.
    void didMoveToWindow() override;
    // Whether the page asks for frames: something on it moves (a transition, an animation, an
    // animation frame callback) or a change waits to be shown. The view's frames run at 60 Hz
    // while it does and it is in a window, and stop when nothing moves.
    bool isAnimating() const;

    // The view's own parts (Page.h, ScriptContext.h), internal to platform/web.
    struct Page;
    struct Entry;
    struct ScriptContext;
    struct Preparing;

  private:
    // The page machinery calls these.
    // The context prepareScriptContext made, once it is ready; nullptr without one.
    std::unique_ptr<ScriptContext> takePreparedScriptContext();
    void pageDidFinish(Page& page);
    void pageDidFail(Page& page, const Error& error);
    void queueNavigation(const net::URLRequest& request,
                         NavigationType type,
                         bool mainFrame,
                         const std::shared_ptr<Page>& owner = nullptr,
                         double frameId = 0,
                         bool newWindow = false);
    void touchInput(const char* phase, const ui::Touches& touches);
    // The page a finger's touches go to (the main page or the frame it began in), and the
    // frames on the way to it (each page and its iframe's id), through which each of the
    // finger's points is taken into that page's viewport.
    std::weak_ptr<Page> touchPage_;
    std::vector<std::pair<std::weak_ptr<Page>, uint32_t>> touchFrames_;
    bool touchActive_ = false;  // between a finger's start and its end
    void startNavigation(const Entry& entry, NavigationType type, bool newWindow = false);
    void commit(const Entry& entry);
    void deliverNavigations();
    void updateContentSize();
    // One frame of the view's frame clock.
    void runFrame(double time);

    std::weak_ptr<WebViewDelegate> delegate_;
    std::shared_ptr<Page> page_;
    std::vector<Entry> history_;
    size_t historyIndex_ = 0;
    struct Pending;
    std::vector<Pending> pending_;
    bool deliveryPosted_ = false;
    bool loading_ = false;
    std::shared_ptr<bool> alive_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    bool scalesPageToFit_ = false;
    uint64_t dataDetectorTypes_ = 0;
    bool allowsInlineMediaPlayback_ = false;
    bool mediaPlaybackRequiresUserAction_ = true;
    bool mediaPlaybackAllowsAirPlay_ = true;
    std::shared_ptr<Preparing> preparing_;
    // Runs the page's frames while it is in a window (FrameClock.h).
    std::unique_ptr<FrameClock> frameClock_;
    std::optional<std::filesystem::path> localFolder_;
};

}  // namespace platform::web
