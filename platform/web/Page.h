#pragma once
// One loaded document of a web view (its main frame or one of its frames) with its script
// context: what the view's rooms share. Internal to platform/web.
//
// The page is made, used and let go of on the main thread; its script context may have been
// made ahead on the context maker's thread (ScriptContext.h), then handed over whole. Its
// parts live in files of their own:
//  - Page.cpp: the frame and its load (document, scripts in order, DOMContentLoaded and load,
//    frames), script turns, the style and the layout made from the document;
//  - Navigation.cpp: the view's back-forward list and the navigations pages make;
//  - PageLoading.cpp: the page's loads (sub-resources, style sheets, pictures) and its own
//    requests (XMLHttpRequest, fetch), under its local-file rule;
//  - PageTimers.cpp: its timers on the run loop, within its script budget;
//  - PageVideo.cpp: its video elements and their players;
//  - PageFrames.cpp: its frames on the view's frame clock (requestAnimationFrame, transitions
//    and animations);
//  - the bridge its prelude calls, by family (Bridge.h).

#include <JavaScriptCore/JavaScript.h>

#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Player.h"
#include "platform/net/URLLoader.h"
#include "platform/render/Image.h"
#include "platform/web/ExecutionLimit.h"
#include "platform/web/InlineSVG.h"
#include "platform/web/PagePictures.h"
#include "platform/web/PageRequests.h"
#include "platform/web/PageStyle.h"
#include "platform/web/PictureSource.h"
#include "platform/web/WebView.h"
#include "platform/web/dom/DocumentHost.h"
#include "platform/web/dom/Node.h"
#include "platform/web/layout/PageLayout.h"
#include "platform/web/layout/WebFonts.h"
#include "platform/web/painting/Painter.h"

namespace platform::web {

struct HTMLNode;
struct PageCanvases;  // CanvasBindings.cpp

struct WebView::Entry {
    net::URLRequest request;
    std::optional<std::string> html;  // a text load: the HTML, with request.url as its base
    bool fromPage = false;            // a navigation a page made, not a load by the owner
};

struct WebView::Pending {
    net::URLRequest request;
    NavigationType type;
    bool mainFrame;
    std::weak_ptr<Page> owner;  // a frame navigation: the page that holds the frame
    double frameId;
    bool newWindow = false;  // window.open or a link to "_blank"
};

// The view's size for the page's media queries, viewport units and layout: its bounds, or a
// phone's 320 x 480 points for a side the view does not have yet, at a device pixel ratio of 2.
struct PageViewport {
    double width = 0;
    double height = 0;
    static constexpr double kDevicePixelRatio = 2;
    static PageViewport of(const WebView* view);
};

// Logs a sub-resource the page may not load, as the console shows it.
void logRefusedLoad(const std::string& url);

// Makes the native copy of a parsed node and its subtree in `document` (ids from `nextId`).
dom::Node* buildNode(const HTMLNode& node, dom::Document& document, uint32_t& nextId);
// The item the prelude makes a node's object from: [id, text] for a text, [id, null, text] for a
// comment, [id, name, attrs] for an element, with `children` (the children's items) fourth when
// given. No page code runs meanwhile: the arrays are made whole and the attributes' object has no
// prototype, so no setter of the page's is met. Null when the engine made no more values.
JSValueRef nodeItem(JSContextRef ctx, dom::Node& node, JSValueRef children);
// Makes the native copies of parsed `nodes` and answers their items, each with its children's
// all the way down, in a list. Null when one of them could not be made whole (no more values,
// or the script's turn is over): the nodes made by then are the caller's to let go of.
JSObjectRef treeList(JSContextRef ctx,
                     const std::vector<std::unique_ptr<HTMLNode>>& nodes,
                     dom::Document& document,
                     uint32_t& nextId);

// One loaded document and its script context.
struct WebView::Page : std::enable_shared_from_this<WebView::Page> {
    WebView* view = nullptr;  // cleared when the view lets the page go
    Entry entry;
    net::URL documentURL;
    JSContextGroupRef group = nullptr;
    JSGlobalContextRef ctx = nullptr;
    std::map<double, std::shared_ptr<Timer>> timers;
    // Frames: a frame's own page knows its parent and its id there.
    std::map<double, std::shared_ptr<Page>> frames;
    std::weak_ptr<Page> parent;
    double frameId = 0;
    int depth = 0;
    // Its pictures by absolute URL: an arrival lays the page out again and tells the img
    // elements waiting; a decoding done repaints (the window draws after the turn), and lays
    // out again when the pixels' size is not the header's.
    PagePictures pictures{[this](const std::string& url) { pictureArrived(url); },
                          [this](bool sizeChanged) {
                              if (sizeChanged && layout) layout->invalidate();
                          }};
    // Its inline <svg> elements' pictures, drawn again when one's text or size changes.
    InlineSVGPictures inlineSVGs;
    bool finished = false;
    bool loadAwaitsPictures = false;  // the load event waits for the document's pictures
    bool loadEventFired = false;      // the window's load event has fired
    bool madeAhead = false;           // its context was made ahead
    std::optional<net::HTTPURLResponse> response;  // the document's, when it was fetched
    // The page's video elements by id, each with the player that plays it.
    struct Video {
        std::shared_ptr<media::Player> player;
        media::Player::Token timeToken = 0;
        NotificationCenter::Token endToken = 0;
    };
    std::map<double, Video> videos;
    // The native copy of the document, for the style engine; node ids are handed out here.
    dom::Document document;
    uint32_t nextNodeId = 1;
    // The nodes the script has an object for, by id. A parsed document's nodes get theirs as the
    // script first reaches them; until then the native copy alone holds them.
    std::vector<bool> scriptObjects;
    void markScriptObject(uint32_t id);
    bool hasScriptObject(uint32_t id) const {
        return id < scriptObjects.size() && scriptObjects[id];
    }
    // Forgets a node the script let go of (never a connected one), with the part of its subtree
    // the script never reached, which nothing else can reach; the children it did reach are
    // left detached, to be released in turn.
    void releaseNode(uint32_t id);
    // What the engine asks of the page (DocumentHost.h): URLs against its document, its
    // pictures, videos, canvases, inline SVGs and frames, its web fonts (PageHost.cpp). Handed
    // to its style, layout and painting; outlives them.
    struct Host final : DocumentHost {
        explicit Host(Page& page) : page(page) {}
        std::optional<std::string> resolveURL(std::string_view ref, std::string_view base) override;
        std::optional<layout::Size> naturalSize(const dom::Node& element) override;
        const render::Image* image(const std::string& url) override;
        std::optional<std::string> imageSource(const dom::Node& img) override;
        std::optional<render::Image> frame(const dom::Node& element) override;
        const render::Image* svg(const dom::Node& svg, double width, double height) override;
        void paintSubframe(render::Canvas& canvas,
                           const dom::Node& iframe,
                           double width,
                           double height) override;
        layout::FontSet* fonts() override { return page.fonts.get(); }
        Page& page;
    };
    Host host{*this};
    // Its style sheets and the cascade, from when the document is built.
    std::unique_ptr<PageStyle> style;
    // Its web fonts, made when the first face arrives; outlives the layout, whose text holds
    // the set's fonts.
    std::unique_ptr<layout::FontSet> fonts;
    // The box tree laid out in the view, made with the style.
    std::unique_ptr<layout::PageLayout> layout;
    // Video elements by their node's id, for drawing their frames.
    std::map<uint32_t, double> videoOfNode;
    // Its canvases' drawing contexts (CanvasBindings.cpp), made at the first getContext.
    std::shared_ptr<PageCanvases> canvases;

    // performance.now()'s origin and the document timeline's, on the platform clock.
    const double began = Clock::now();

    Page(WebView* view, Entry entry, net::URL url);
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page() { close(); }

    const uint64_t id;

    // The page a bridge function belongs to; null once that page has gone (or for a function
    // made ahead of its page). A function carries its page's id, never the page: the engine
    // instance outlives a page, and so may the page's functions until its collector frees them.
    static Page* from(JSObjectRef function);
    // The id of the page a bridge function belongs to, 0 for one made ahead of its page.
    static uint64_t pageIdOf(JSObjectRef function);
    // Which of the bridge's functions `function` is: its place in the bridge's table.
    static size_t bridgeIndexOf(JSObjectRef function);
    // A live page by its id, or null.
    static Page* withId(uint64_t id);
    // The private data of this page's bridge function at `index` of the bridge's table: the
    // page's id above the low 16 bits, the index in them (all functions share one class).
    void* bridgeData(size_t index) const { return bridgeData(id, index); }
    static void* bridgeData(uint64_t pageId, size_t index);

    // Lets go of everything the page holds: its loads, frames, timers, players and context.
    void close();

    // --- The frame and its load (Page.cpp) ---
    void start();
    // The context made ahead for the view's next page when there is one (main frames only),
    // else a new one (ScriptContext.cpp).
    void makeContext();
    void run(const std::string& html);
    void runScripts();
    void makeStyle();
    // The view's size to the style's media queries and viewport units; answers it.
    PageViewport styleViewport();
    void updateViewport();
    // The first drawing waits for the style sheets the head names (PageStyle::renderBlocked),
    // for at most WebView::kStyleSheetsHoldDrawing seconds of the platform clock from when the
    // document is built (main frames only: frames are not drawn). The timer that ends the wait
    // is work on the run loop, so the window draws after it.
    void holdDrawingForHeadSheets();
    // Whether the view draws nothing of the page yet; once false, false for good.
    bool holdsBackDrawing();
    bool drawingReleased = false;
    std::shared_ptr<Timer> drawingHoldTimer;
    void loadFrame(double id, net::URLRequest request);
    // `forScript`: the layout a script's bridge call asks for, which ends with the script's turn
    // (null then; the call refuses its work).
    layout::PageLayout* laidOut(bool forScript = false);
    std::string resolvedURL(const std::string& text) const;
    // The source an img element shows at the view's size and the screen's scale (its URL as
    // written, empty for an empty src), or nullopt for none.
    std::optional<PictureSource> pictureSource(const dom::Node& img) const;
    // The native node a script names by id: 0 is the document, an unknown id none.
    dom::Node* node(double id);

    // A turn of the page's scripts (ExecutionLimit.h), charged to its budget when it ends.
    struct Turn {
        explicit Turn(Page& page) : page(page), turn(page.group, kScriptTimeLimit) {}
        ~Turn() {
            if (turn.outermost()) page.budget->charge(ScriptTurn::elapsed());
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Page& page;
        ScriptTurn turn;
    };
    // Shared by the page and all its frames: frames add no share of the thread.
    std::shared_ptr<ScriptBudget> budget = std::make_shared<ScriptBudget>();

    // Runs `script` as one turn; the exception, if any, is logged and answered.
    JSValueRef evaluate(const std::string& script,
                        const std::string& sourceURL,
                        std::optional<std::string>* error = nullptr);
    void reportException(JSValueRef exception);
    // Calls __dom[name](args...) as one turn.
    JSValueRef callDom(const char* name, std::initializer_list<JSValueRef> list = {});
    // The owner's functions by their source (WebView::callScriptFunction), protected from the
    // collector until the page closes; null when the source gives none or too many are kept.
    JSObjectRef ownerFunction(const std::string& source);
    std::map<std::string, JSObjectRef> ownerFunctions;
    static constexpr size_t kMostOwnerFunctions = 8;

    // The document parsed, built and its scripts run in order, then DOMContentLoaded and load.
    std::vector<std::pair<std::optional<std::string>, std::string>> scripts;
    size_t nextScript = 0;
    // Past the page's share of the thread its load goes on once the budget allows, as its
    // timers do: true when `next` was left for then (budgetWait), false to go on now.
    bool waitForBudget(void (Page::*next)());
    std::shared_ptr<Timer> budgetWait;
    // Calls `next` once the budget allows, from a timer kept in `slot` until it fires.
    void afterBudget(std::shared_ptr<Timer> Page::*slot, void (Page::*next)());
    // The load's last steps: the layout its pictures and load event wait for, then the event.
    void layOutForLoad();
    void fireLoadEvent();
    // Frames nest at most this deep, and a view holds at most kMaxFrames of them.
    static constexpr int kMaxFrameDepth = 4;
    static constexpr size_t kMaxFrames = 16;
    static constexpr unsigned kMostListed = 1u << 24;  // of the scripts and frames a page lists

    // --- History and navigation (Navigation.cpp) ---
    // A navigation the page's script asked for, offered at a later turn: of a frame of this
    // page (`ofChildFrame`, the frame's id `childId`), else of this page's own frame, or of the
    // view (in a new window for `newWindow`).
    void navigate(const std::string& text,
                  NavigationType type,
                  bool ofChildFrame,
                  double childId,
                  bool newWindow);
    void reloadLater();
    // history.pushState/replaceState/traversal moved the document's URL, within its origin
    // (anything else is ignored).
    void moveURL(const std::string& text);
    // The view's back-forward list up to and with this page's entry (1 for a frame).
    double historyLength() const;
    // Back or forward in the view's list, at a later turn (main frames only).
    void historyGo(bool back);

    // --- Loads and requests (PageLoading.cpp) ---
    // A page's loads go out as a browser's do: at most kMaxLoadsPerServer at once to one
    // origin and kMaxLoads in all, the others waiting in order (up to kMaxQueuedLoads; past
    // that a load fails at once). A page that asks for thousands of pictures or requests at
    // once would otherwise hold a connection, and its memory, for each.
    static constexpr size_t kMaxLoadsPerServer = 6;
    static constexpr size_t kMaxLoads = 32;
    static constexpr size_t kMaxQueuedLoads = 4096;
    struct RunningLoad {
        std::shared_ptr<net::URLLoader> loader;
        std::string server;  // the origin it counts against; empty: a file, never held back
    };
    // Loads in flight, cancelled when the page goes.
    std::map<net::URLLoader*, RunningLoad> loaders;
    struct QueuedLoad {
        std::string server;
        net::URLRequest request;
        std::shared_ptr<net::URLLoaderDelegate> delegate;
        double requestId;  // the script's request it makes (NaN: none)
    };
    std::deque<QueuedLoad> queuedLoads;
    // Loads refused past the waiting room, their callers told a few dozen a turn: thousands
    // told in one turn held the thread for seconds.
    static constexpr size_t kRefusalsPerTurn = 64;
    std::deque<std::function<void(Page&)>> refusedLoads;
    void tellRefusedLoadsLater();
    // The page's XMLHttpRequest and fetch loads by the script's id, for abort().
    std::map<double, std::weak_ptr<net::URLLoader>> pageRequests;
    // Their scripts' timeouts (XMLHttpRequest.timeout), on the page's clock.
    std::map<double, std::shared_ptr<Timer>> requestTimeouts;
    // Image elements (node ids) waiting for a picture by URL.
    std::map<std::string, std::vector<double>> imageWaiters;

    // A load's end: its answer, and its body, which the callee may take.
    using LoadDone = std::function<
        void(const std::optional<net::HTTPURLResponse>&, Data& body, const std::optional<Error>&)>;
    std::shared_ptr<net::URLLoader> load(
        const net::URLRequest& request,
        LoadDone completion,
        std::function<bool(const net::URL&)> mayRedirectTo = nullptr,
        std::function<bool(const net::HTTPURLResponse&)> endsAtResponse = nullptr,
        double requestId = std::numeric_limits<double>::quiet_NaN());
    std::shared_ptr<net::URLLoader> startLoad(const std::string& server,
                                              const net::URLRequest& request,
                                              std::shared_ptr<net::URLLoaderDelegate> delegate);
    bool mayStartLoad(const std::string& server) const;
    // A load is over (ended, cancelled or timed out): the ones waiting for its place start.
    void loadGone(net::URLLoader* loader);
    void startQueuedLoads();
    // Whether `url` names a file inside the view's local folder.
    bool isInLocalFolder(const net::URL& url) const;
    // Whether this page may load `url` as a sub-resource: http(s), or a file inside the view's
    // local folder when the page is itself a file there (an SDK's own page and its files).
    bool mayLoad(const net::URL& url) const;
    net::URLRequest subresourceRequest(const net::URL& url) const;
    // Fetches a subresource; done(body, refused) on the main thread, body std::nullopt when it
    // failed, refused when the page may not load it (or what it redirected to), which was
    // logged.
    using FetchDone = std::function<void(Page&, std::optional<Data>, bool refused)>;
    void fetch(const std::string& text,
               FetchDone done,
               net::RequestLimits limits = net::kDefaultRequestLimits);
    // A script element's source, run when it arrives; scriptDone(id, ok) follows.
    void loadScript(const std::string& src, double id);
    // A style sheet for PageStyle: without CORS as the page's other sub-resources (cookies
    // included; another origin's rules closed to script), or in CORS mode for a link's
    // crossorigin attribute, as the page's fetch asks (PageRequests.h), failing unless the
    // answer allows the page.
    void fetchSheet(const std::string& text,
                    SheetCORS cors,
                    std::function<void(std::optional<FetchedSheet>)> done);
    // Starts loading a picture by its absolute URL once; its arrival lays the page out again.
    // `waiter`, an image element's node id, hears of it (imageDone) once it arrived or failed,
    // at a later turn.
    void loadImage(const std::string& src, double waiter = 0);
    // imageDone(node, src, ok, [naturalWidth, naturalHeight]) for each element waiting on
    // `src`.
    void tellImageWaiters(const std::string& src);
    // A picture's answer was read: lays the page out again and tells its waiters.
    void pictureArrived(const std::string& src);
    // Starts loading the pictures the computed styles of the page's boxes name (background
    // layers, the list-style image of a list item), as a browser fetches them once the style
    // that names them is computed: run after each new layout of a main frame (frames are not
    // drawn). Those still loading before the window's load event hold it back, as img
    // elements' pictures do.
    void loadStylePictures();
    std::set<std::string> stylePicturesAwaited;
    // The page's picture by URL as written or absolute for painting, loading it when first
    // asked; its pixels are decoded off the main thread and waited for.
    const render::Image* image(const std::string& text);
    // The load event the document's pictures held back has fired: the load finishes at the
    // next turn (the delegate is never called from inside the page's script).
    void picturesLoaded();
    // A request of the page's script: `init` goes out under the page's rules; requestDone
    // follows at a later turn. failRequestLater answers a request that never went out.
    void sendRequest(double id, const PageRequestInit& init);
    void failRequestLater(double id);
    void cancelRequest(double id);
    void dropRequestTimeout(double id);
    // requestDone(id, [error kind, status, status text, URL, headers, body text, same origin,
    // body bytes as an ArrayBuffer]), the error kind "" for an answer, "network" or "timeout".
    void requestDone(double id,
                     const char* errorKind,
                     const net::HTTPURLResponse* response = nullptr,
                     const Data* body = nullptr);
    // The answer's bytes as an ArrayBuffer of their own (binary response types read them),
    // null without an answer.
    JSValueRef bodyBuffer(const Data* body);

    // --- Web fonts (PageFonts.cpp) ---
    // A face of the page's (an @font-face rule's, or a FontFace its script made) and its load.
    struct FontFaceLoad {
        style::FontFaceDescriptors face;
        enum class State : uint8_t { Unloaded, Loading, Loaded, Failed } state = State::Unloaded;
        size_t nextSource = 0;  // the src entry tried next
        double started = 0;     // the platform clock when its load began
        double scriptId = 0;    // a FontFace's id in the page's script (0: a rule's)
    };
    // By family and sources, in the order first met.
    std::map<std::string, FontFaceLoad> fontFaces;
    uint64_t fontFacesVersion = UINT64_MAX;  // the style's rules last read
    // After a new layout: starts loading the faces of the families the page's boxes use,
    // as a browser loads a face once text needs it.
    void loadFonts();
    // Tries the face's next source; at the end it failed.
    void loadFontSource(const std::string& key);
    void fontFaceDone(const std::string& key, bool loaded);
    // document.fonts: "loading" while a face loads, else "loaded".
    bool fontsLoading() const;
    // The faces of a family (lower case) are all loaded or failed; none is a match too.
    bool fontFamilyReady(const std::string& family) const;
    // Starts the loads of a family's faces (document.fonts.load); true when any was started.
    bool loadFontFamily(const std::string& family);
    // A FontFace made by script: from a URL source (loaded when asked), or its bytes.
    void addScriptFontFace(double id, const style::FontFaceDescriptors& face);
    void addScriptFontBytes(double id, const style::FontFaceDescriptors& face, const Data& bytes);

    // --- Timers (PageTimers.cpp) ---
    void setTimer(double id, double seconds, bool repeats);
    void clearTimer(double id);
    // A timer of the page's came due. It fires now, or, while the page's scripts have spent
    // their share of the thread (ScriptBudget), once the budget allows, after the timers that
    // were waiting before it; the fires of a repeating timer that wait make one.
    void timerDue(double id);
    void fireTimer(double id);
    void fireWaitingTimersLater();
    void fireWaitingTimers();
    // Milliseconds since the page began (performance.now), coarsened to microseconds.
    double now() const;
    // Timers waiting for the page's budget, in the order they came due.
    std::deque<double> waitingTimers;
    std::set<double> waitingTimerIds;
    std::shared_ptr<Timer> resumeTimers;  // fires them once the budget allows

    // --- Video (PageVideo.cpp) ---
    void loadVideo(double id, const std::string& src, bool autoplay, bool muted);
    void dropVideo(double id);
    void videoEvent(double id, const char* type);
    media::Player* videoPlayer(double id);
    // The player of a video element's node, if it has one.
    media::Player* playerOf(const dom::Node& element);
    void seekVideo(double id, double seconds);
    // What a video element shows now.
    std::optional<render::Image> videoFrame(const dom::Node& element);

    // --- Frames (PageFrames.cpp) ---
    // Asks the view's frame clock for a frame (a frame's page asks its view's).
    void requestFrame();
    // One frame at `time` (the platform clock): the document timeline moves there, what moves
    // is restyled, the animation and transition events are dispatched, then the animation
    // frame callbacks run; then the page's frames take theirs. Another frame is asked for
    // while anything still moves.
    void animationFrame(double time);
    bool frameCallbacksPending = false;  // requestAnimationFrame callbacks wait for a frame
    // While only transitions and animations waiting out their delays are left, the clock
    // sleeps: this one-shot timer asks for the frame where the earliest of them starts.
    void wakeForDelayedMotion(std::optional<double> start);
    std::shared_ptr<Timer> delayedMotionTimer;

    // --- Scrolling (PageScrolling.cpp) ---
    // A scroll's target is an element's node id, or 0 for the page itself. Offsets move at
    // once or over frames of the view's clock (smooth scrolls, a fling after a drag); each
    // frame sends the `scroll` events owed (one per target), and `scrollend` once a target
    // has stood still for a frame.
    struct ScrollMotion {
        layout::Point from, to;
        double start = -1;  // the time of its first frame, once run
        double duration = 0;
        bool glide = false;  // a fling slowing down, rather than easing in and out
    };
    std::map<double, ScrollMotion> scrollMotions;
    std::vector<double> scrollEventsOwed;  // in the order they were first scrolled
    std::set<double> scrollEndsOwed;
    // A finger dragging: the targets it may scroll, innermost first (the page last), the one
    // it took once it moved past the slop, and its recent points for the fling.
    struct ScrollDrag {
        std::vector<double> chain;
        double target = -1;
        bool cancelled = false;  // the page's touch listeners took the gesture
        layout::Point start, last;
        std::deque<std::pair<double, layout::Point>> samples;
    };
    std::optional<ScrollDrag> scrollDrag;
    layout::Point scrollOffsetOf(double target);
    layout::Point maxScrollOffsetOf(double target);
    // Moves a target at once (clamped); true when it moved. Stops no motion.
    bool setScrollOffsetOf(double target, layout::Point offset);
    // A script's (or a fling's) scroll: snapped to the target's snap positions, then at once
    // or smoothly. `onwards`: a scroll by an amount, which snaps in its direction.
    void scrollTargetTo(double target, layout::Point to, bool smooth, bool onwards = false);
    // scrollIntoView: each scroll container around the element, then the page; alignments
    // 0 start, 1 center, 2 end, 3 nearest.
    void scrollIntoView(const dom::Node& element, int block, int inlineAlign, bool smooth);
    // Whether scrolls of the target are smooth by its style (scroll-behavior).
    bool scrollsSmoothly(double target);
    // A snap container's snap positions (the page's: its root's scroll-snap-type and
    // scroll-padding, in the viewport): each snap area's (clamped to the scroll range), the
    // axes it snaps on, and how near a proximity snap must be.
    struct SnapGeometry {
        struct Area {
            uint32_t node = 0;
            layout::Point at;
        };
        bool x = false, y = false, mandatory = true;
        layout::Size reach;  // how far from a position a proximity snap still takes it
        std::vector<Area> areas;
    };
    // Null when the target does not snap.
    std::optional<SnapGeometry> snapGeometry(double target);
    // Where a snap container rests and the areas (node ids, 0 none) it is snapped to on each
    // axis, so that a layout which moves the areas keeps it on the same ones.
    struct SnapRest {
        uint32_t x = 0, y = 0;
        bool snaps = false;  // whether the target snapped at all then
    };
    std::map<double, SnapRest> snapRests;
    // Where a scroll towards `to` comes to rest after snapping (the same when nothing snaps);
    // with `from`, only snap positions past it in the scroll's direction count, while any are.
    // `rest`, when given, learns the areas it snapped to.
    layout::Point snappedOffset(double target,
                                layout::Point to,
                                std::optional<layout::Point> from = std::nullopt,
                                SnapRest* rest = nullptr);
    // After a layout or a change of snapping: each snap container (and the page, when its root
    // snaps) goes to its snap position, the one it rested at when it still has it (one that did
    // not snap takes the nearest).
    void resnapScrollContainers();
    bool resnapping = false;
    void scrollFrame(double time);
    bool scrollWantsFrame() const;
    // A finger on the view (start, move, end, cancel) at the view's point; `cancelled` when the
    // page's touch listeners prevented it. True when the gesture scrolled (no click follows).
    bool scrollTouch(const std::string& phase, layout::Point at, bool cancelled);
    // The wheel at a view point: the innermost target under it that can move that way.
    bool scrollWheel(layout::Point at, layout::Point delta);
    // A wheel scrolling a target: when its latest event came. Once the wheel has been still
    // for a moment, the target snaps to the position nearest to where the wheel left it
    // (smoothly, when it snaps at all), as a browser does; its scrollend waits for that.
    struct WheelScroll {
        double last = 0;
    };
    std::map<double, WheelScroll> wheelScrolls;
    // The wheel moved a target (the page too, which the view scrolls).
    void wheelMoved(double target);

    // --- Its iframes (PageIframes.cpp) ---
    // A frame's page is keyed in `frames` by its iframe element's node id (its frameId).
    bool isFrame() const { return !parent.expired(); }
    // The document's origin (PageRequests.h); a frame's about:blank or srcdoc document has
    // its parent's.
    std::string origin() const;
    // The page whose document's URL gives this one its origin (itself, or for an about:blank
    // or srcdoc frame the nearest such parent).
    const Page& originPage() const;
    // What the document's relative URLs are read against: its URL, or for an about:blank or
    // srcdoc frame its parent's.
    const net::URL& baseURL() const { return originPage().documentURL; }
    // The viewport the page lays out in: the view's, or a frame's content box.
    PageViewport viewport() const;
    layout::Size frameSize{300, 150};
    layout::Point frameScroll;  // a frame's own scroll offset (the view scrolls the main page)
    // An iframe entered the document: its frame gets an empty document at once (a script may
    // write into it), or its srcdoc at a later turn; the empty document of a frame whose src
    // is about to load (`navigating`) fires no load event at its element. False when the
    // bounds refuse it (nesting depth, frames in the view).
    bool attachFrame(double nodeId, const std::optional<std::string>& srcdoc, bool navigating);
    bool quietLoad = false;  // its load is not its iframe's load event
    // The frames of the iframes in a subtree leaving the document are let go of.
    void detachFrames(const dom::Node& subtree);
    // A frame's document takes its iframe's marginwidth and marginheight for its body.
    void takeFrameMargins();
    // Whether a finger or the wheel may scroll this frame's document: not when its iframe says
    // scrolling="no" (its script still may).
    bool frameScrollsByHand() const;
    // After a layout: each frame's viewport is its iframe's content box.
    void sizeFrames();
    // The frames in the view's whole tree.
    size_t framesInView() const;
    // A drawing of the view begins, for this page and its frames: what it leaves unpainted
    // (an animated picture not in view, a frame not shown) stops asking for frames.
    void startDrawing();
    // Paints an iframe's frame into `canvas`, whose origin is the iframe's content box corner
    // and whose clip is that box of `width` x `height`.
    void paintFrame(render::Canvas& canvas, const dom::Node& iframe, double width, double height);
    // The frame whose content box holds the page point, and the point in its viewport; null
    // when none does.
    std::pair<Page*, layout::Point> frameAt(layout::Point pagePoint);
    // The page point in the viewport of the frame of iframe `iframeId`, through the transforms
    // around the iframe, whether or not it falls in the frame; nullopt when the iframe has no
    // box or a transform flattens it.
    std::optional<layout::Point> pointInFrame(uint32_t iframeId, layout::Point pagePoint);
    // A window of this page's sends `data` (serialised by the sender's prelude) to `target`'s:
    // its `message` event comes at a later turn, when `targetOrigin` allows it.
    void postMessage(Page& target, const std::string& data, const std::string& targetOrigin);

    // --- Canvases (CanvasBindings.cpp) ---
    // What a canvas element shows now: its backing store, if it has a context.
    std::optional<render::Image> canvasFrame(const dom::Node& element);
};

}  // namespace platform::web
