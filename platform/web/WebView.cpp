#include "platform/web/WebView.h"

#include <JavaScriptCore/JavaScript.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/media/Player.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/URLLoader.h"
#include "platform/render/Image.h"
#include "platform/web/Engine.h"
#include "platform/web/ExecutionLimit.h"
#include "platform/web/HTMLParser.h"
#include "platform/web/PagePictures.h"
#include "platform/web/PageRequests.h"
#include "platform/web/PageStorage.h"
#include "platform/web/PageStyle.h"
#include "platform/web/Prelude.h"
#include "platform/web/RenderedText.h"
#include "platform/web/ScriptValues.h"
#include "platform/web/dom/Node.h"
#include "platform/web/layout/PageLayout.h"
#include "platform/web/painting/Painter.h"
#include "platform/web/style/MediaQuery.h"
#include "platform/web/style/StyleComputer.h"

namespace platform::web {

namespace {

// Makes the native copy of a parsed node and its subtree in `document` (ids from `nextId`), and
// answers the tree the prelude builds its nodes from: [id, text] for a text, [id, null, text]
// for a comment, [id, name, attrs, children] for an element. No page code runs meanwhile (it
// could let go of the nodes being made): the arrays are made whole and the attributes' object
// has no prototype, so no setter of the page's is met. Null when the engine made no more
// values or the script's turn is over: the nodes made by then are the caller's to let go of.
JSValueRef treeValue(JSContextRef ctx,
                     const HTMLNode& node,
                     dom::Document& document,
                     uint32_t& nextId,
                     dom::Node*& made) {
    if (ScriptTurn::expired()) return nullptr;
    const uint32_t id = nextId++;
    JSValueRef idValue = engine().JSValueMakeNumber(ctx, id);
    if (node.kind == HTMLNode::Kind::Text) {
        made = document.createNode(id, dom::Node::Type::Text, node.text);
        JSValueRef items[] = {idValue, makeString(ctx, node.text)};
        return makeArray(ctx, 2, items);
    }
    if (node.kind == HTMLNode::Kind::Comment) {
        made = document.createNode(id, dom::Node::Type::Comment, node.text);
        JSValueRef items[] = {idValue, engine().JSValueMakeNull(ctx), makeString(ctx, node.text)};
        return makeArray(ctx, 3, items);
    }
    made = document.createNode(id, dom::Node::Type::Element, node.name);
    // On the stack, where the collector sees it, while the children are made.
    JSObjectRef attrs = engine().JSObjectMake(ctx, nullptr, nullptr);
    if (!attrs) return nullptr;
    engine().JSObjectSetPrototype(ctx, attrs, engine().JSValueMakeNull(ctx));
    for (const auto& [name, value] : node.attributes) {
        setProperty(ctx, attrs, name.c_str(), makeString(ctx, value));
        document.setAttribute(made, name, value);
    }
    KeptValues kids(ctx);
    for (const auto& child : node.children) {
        dom::Node* childNode = nullptr;
        JSValueRef value = treeValue(ctx, *child, document, nextId, childNode);
        if (!value) return nullptr;
        kids.add(value);
        document.insertBefore(made, childNode, nullptr);
    }
    JSObjectRef children = kids.array();
    if (!children) return nullptr;
    JSValueRef items[] = {idValue, makeString(ctx, node.name), attrs, children};
    return makeArray(ctx, 4, items);
}

// The trees of `nodes` in a list; null when one of them could not be made whole (treeValue).
JSObjectRef treeList(JSContextRef ctx,
                     const std::vector<std::unique_ptr<HTMLNode>>& nodes,
                     dom::Document& document,
                     uint32_t& nextId) {
    KeptValues trees(ctx);
    for (const auto& node : nodes) {
        dom::Node* made = nullptr;
        JSValueRef value = treeValue(ctx, *node, document, nextId, made);
        if (!value) return nullptr;
        trees.add(value);
    }
    return trees.array();
}

// The pages whose scripts may still call into them, by id. A bridge function carries its page's
// id, never the page itself: the engine instance outlives a page, and so may the page's
// functions until its collector frees them.
std::unordered_map<uint64_t, void*>& livePages() {
    static std::unordered_map<uint64_t, void*> pages;
    return pages;
}
uint64_t& lastPageId() {
    static uint64_t id = 0;
    return id;
}
void* idAsPrivate(uint64_t id) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

}  // namespace

namespace {

// The local path a file: URL names on this machine; std::nullopt for any other URL.
std::optional<std::filesystem::path> localPathOf(const net::URL& url) {
    if (url.scheme() != "file") return std::nullopt;
    if (!url.host().empty() && url.host() != "localhost") return std::nullopt;
    auto path = percentUnescape(url.path());
    if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(*path);
}

// A document that is a video (a link to a clip): shown as a page of that video alone, filling
// the view on black and playing at once; a tap pauses and plays it again.
bool isVideoDocument(const net::HTTPURLResponse& response) {
    return response.MIMEType().rfind("video/", 0) == 0 &&
           (!response.isHTTP() || response.statusCode() < 400);
}

std::string videoDocument(const net::URL& url) {
    std::string src;
    for (char c : url.absoluteString()) {
        switch (c) {
            case '&':
                src += "&amp;";
                break;
            case '"':
                src += "&quot;";
                break;
            case '<':
                src += "&lt;";
                break;
            case '>':
                src += "&gt;";
                break;
            default:
                src += c;
        }
    }
    return "<html style=\"height:100%\"><body style=\"margin:0;height:100%;"
           "background-color:#000000\"><video autoplay src=\"" +
           src +
           "\" style=\"display:block;width:100%;height:100%\" "
           "onclick=\"if (this.paused) this.play(); else this.pause();\"></video></body></html>";
}

void logRefusedLoad(const std::string& url) {
    platform::log("WebView console error: not loading " + url +
                  ": not a resource this page may load");
}

// One load answered whole on the main queue; the page cancels it when it goes.
class Fetch : public net::URLLoaderDelegate {
  public:
    explicit Fetch(net::URLCompletion completion) : completion_(std::move(completion)) {}
    // Says whether a redirect may be followed; a refused one fails the load as missing.
    std::function<bool(const net::URL&)> mayRedirectTo;

    std::optional<net::URLRequest> willSendRequest(
        net::URLLoader&,
        const net::URLRequest& request,
        const std::optional<net::HTTPURLResponse>& redirectResponse) override {
        if (redirectResponse && mayRedirectTo && !mayRedirectTo(request.url)) {
            logRefusedLoad(request.url.absoluteString());
            refused_ =
                net::makeURLError(request.url.scheme() == "file" ? net::kURLErrorFileDoesNotExist
                                                                 : net::kURLErrorUnsupportedURL,
                                  request.url.absoluteString());
            return std::nullopt;
        }
        return request;
    }
    void didReceiveResponse(net::URLLoader& loader, const net::HTTPURLResponse& response) override {
        response_ = response;
        if (endsAtResponse && endsAtResponse(response)) {
            // The caller wants the answer's head alone: the body is not read.
            loader.cancel();
            end(loader, std::nullopt);
        }
    }
    void didReceiveData(net::URLLoader&, const Data& data) override { data_.append(data); }
    void didFinishLoading(net::URLLoader& loader) override { end(loader, refused_); }
    void didFailWithError(net::URLLoader& loader, const Error& error) override {
        end(loader, error);
    }
    std::function<void(net::URLLoader&)> ended;
    // Says whether the load ends with this answer's head, before its body.
    std::function<bool(const net::HTTPURLResponse&)> endsAtResponse;

  private:
    void end(net::URLLoader& loader, const std::optional<Error>& error) {
        auto completion = std::move(completion_);
        if (ended) ended(loader);
        if (!completion) return;
        if (refused_) {
            completion(std::nullopt, Data(), error);
        } else {
            completion(response_, data_, error);
        }
    }
    net::URLCompletion completion_;
    std::optional<Error> refused_;
    std::optional<net::HTTPURLResponse> response_;
    Data data_;
};

}  // namespace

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
    bool finished = false;
    bool loadAwaitsPictures = false;  // the load event waits for the document's pictures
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
    // Its style sheets and the cascade, from when the document is built.
    std::unique_ptr<PageStyle> style;
    // The box tree laid out in the view, made with the style.
    std::unique_ptr<layout::PageLayout> layout;
    // Video elements by their node's id, for drawing their frames.
    std::map<uint32_t, double> videoOfNode;

    // performance.now()'s origin.
    const std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();

    Page(WebView* view, Entry entry, net::URL url)
        : view(view), entry(std::move(entry)), documentURL(std::move(url)) {
        livePages().emplace(id, this);
    }

    const uint64_t id = ++lastPageId();

    ~Page() { close(); }

    // Loads in flight, cancelled when the page goes.
    std::map<net::URLLoader*, std::shared_ptr<net::URLLoader>> loaders;
    // The page's XMLHttpRequest and fetch loads by the script's id, for abort().
    std::map<double, std::weak_ptr<net::URLLoader>> pageRequests;
    // Their scripts' timeouts (XMLHttpRequest.timeout), on the page's clock.
    std::map<double, std::shared_ptr<Timer>> requestTimeouts;
    void dropRequestTimeout(double id) {
        if (auto it = requestTimeouts.find(id); it != requestTimeouts.end()) {
            it->second->invalidate();
            requestTimeouts.erase(it);
        }
    }
    // Image elements (node ids) waiting for a picture by URL.
    std::map<std::string, std::vector<double>> imageWaiters;

    std::shared_ptr<net::URLLoader> load(
        const net::URLRequest& request,
        net::URLCompletion completion,
        std::function<bool(const net::URL&)> mayRedirectTo = nullptr,
        std::function<bool(const net::HTTPURLResponse&)> endsAtResponse = nullptr) {
        auto fetch = std::make_shared<Fetch>(std::move(completion));
        fetch->mayRedirectTo = std::move(mayRedirectTo);
        fetch->endsAtResponse = std::move(endsAtResponse);
        std::weak_ptr<Page> weak = shared_from_this();
        fetch->ended = [weak](net::URLLoader& loader) {
            // Let go of the loader after its own call has returned.
            net::URLLoader* key = &loader;
            Queue::main()->async([weak, key] {
                if (auto page = weak.lock()) page->loaders.erase(key);
            });
        };
        // Loads fetch only http and https, but for the view's own folder: a file there got
        // here past the folder rule (mayLoad, start), and is read from the disk.
        net::URLRequest fetched = request;
        if (isInLocalFolder(request.url)) fetched.networkSchemesOnly = false;
        auto loader = net::URLLoader::start(fetched, fetch, Queue::main());
        loaders[loader.get()] = loader;
        return loader;
    }

    void dropVideo(double id) {
        auto it = videos.find(id);
        if (it == videos.end()) return;
        Video video = std::move(it->second);
        videos.erase(it);
        if (video.endToken) NotificationCenter::defaultCenter().removeObserver(video.endToken);
        if (video.player) {
            video.player->removeTimeObserver(video.timeToken);
            video.player->pause();
        }
    }

    void videoEvent(double id, const char* type) {
        if (!ctx || !videos.count(id)) return;
        callDom("videoEvent", {engine().JSValueMakeNumber(ctx, id), makeString(ctx, type)});
    }

    // Whether `url` names a file inside the view's local folder.
    bool isInLocalFolder(const net::URL& url) const {
        const auto path = localPathOf(url);
        return path && view && view->localFolder() &&
               files::isInsideFolder(*path, *view->localFolder());
    }

    // Whether this page may load `url` as a sub-resource: http(s), or a file inside the view's
    // local folder when the page is itself a file there (an SDK's own page and its files).
    bool mayLoad(const net::URL& url) const {
        const std::string& scheme = url.scheme();
        if (scheme == "http" || scheme == "https") return true;
        return scheme == "file" && isInLocalFolder(documentURL) && isInLocalFolder(url);
    }

    void loadVideo(double id, const std::string& src, bool autoplay, bool muted) {
        dropVideo(id);
        std::weak_ptr<Page> weak = shared_from_this();
        auto url = net::URL::parse(src);
        if (url && !mayLoad(*url)) {
            logRefusedLoad(url->absoluteString());
            url.reset();
        }
        Video& video = videos[id];
        if (!url) {
            Queue::main()->async([weak, id] {
                if (auto p = weak.lock()) p->videoEvent(id, "error");
            });
            return;
        }
        auto item = media::PlayerItem::create(*url);
        video.player = media::Player::create(item);
        video.player->setMuted(muted);
        if (autoplay) video.player->play();
        item->addStatusObserver(
            [weak, id](media::PlayerItemStatus status) {
                auto p = weak.lock();
                if (!p) return;
                if (status == media::PlayerItemStatus::ReadyToPlay) {
                    for (const char* type : {"durationchange", "loadedmetadata", "loadeddata",
                                             "canplay", "canplaythrough", "playing"})
                        p->videoEvent(id, type);
                } else if (status == media::PlayerItemStatus::Failed) {
                    p->videoEvent(id, "error");
                }
            },
            false);
        // Pages hear where a video is four times a second, as browsers tell them.
        video.timeToken = video.player->addPeriodicTimeObserver(0.25, [weak, id](double) {
            if (auto p = weak.lock()) p->videoEvent(id, "timeupdate");
        });
        video.endToken = NotificationCenter::defaultCenter().addObserver(
            media::kPlayerItemDidPlayToEndTimeNotification, item.get(),
            [weak, id](const Notification&) {
                if (auto p = weak.lock()) p->videoEvent(id, "ended");
            });
    }

    media::Player* videoPlayer(JSContextRef ctx, size_t argc, const JSValueRef argv[]) {
        auto it = videos.find(num(ctx, argc, argv, 0));
        return it == videos.end() ? nullptr : it->second.player.get();
    }

    static JSValueRef jsVideoLoad(JSContextRef ctx,
                                  JSObjectRef fn,
                                  JSObjectRef,
                                  size_t argc,
                                  const JSValueRef argv[],
                                  JSValueRef*) {
        Page* page = from(fn);
        const double id = num(ctx, argc, argv, 0);
        if (const uint32_t node = handleArg(ctx, argc, argv, 4)) page->videoOfNode[node] = id;
        page->loadVideo(id, arg(ctx, argc, argv, 1),
                        argc > 2 && engine().JSValueToBoolean(ctx, argv[2]),
                        argc > 3 && engine().JSValueToBoolean(ctx, argv[3]));
        if (page->layout) page->layout->invalidate();
        return engine().JSValueMakeUndefined(ctx);
    }

    // play, pause, seek, time, duration, volume: one bridge call each.
    static JSValueRef jsVideoPlay(JSContextRef ctx,
                                  JSObjectRef fn,
                                  JSObjectRef,
                                  size_t argc,
                                  const JSValueRef argv[],
                                  JSValueRef*) {
        if (auto* player = from(fn)->videoPlayer(ctx, argc, argv)) player->play();
        return engine().JSValueMakeUndefined(ctx);
    }

    static JSValueRef jsVideoPause(JSContextRef ctx,
                                   JSObjectRef fn,
                                   JSObjectRef,
                                   size_t argc,
                                   const JSValueRef argv[],
                                   JSValueRef*) {
        if (auto* player = from(fn)->videoPlayer(ctx, argc, argv)) player->pause();
        return engine().JSValueMakeUndefined(ctx);
    }

    static JSValueRef jsVideoSeek(JSContextRef ctx,
                                  JSObjectRef fn,
                                  JSObjectRef,
                                  size_t argc,
                                  const JSValueRef argv[],
                                  JSValueRef*) {
        Page* page = from(fn);
        double id = num(ctx, argc, argv, 0);
        if (auto* player = page->videoPlayer(ctx, argc, argv)) {
            std::weak_ptr<Page> weak = page->shared_from_this();
            player->seekToTime(num(ctx, argc, argv, 1), [weak, id](bool finished) {
                auto p = weak.lock();
                if (p && finished) p->videoEvent(id, "seeked");
            });
        }
        return engine().JSValueMakeUndefined(ctx);
    }

    static JSValueRef jsVideoTime(JSContextRef ctx,
                                  JSObjectRef fn,
                                  JSObjectRef,
                                  size_t argc,
                                  const JSValueRef argv[],
                                  JSValueRef*) {
        auto* player = from(fn)->videoPlayer(ctx, argc, argv);
        double t = player ? player->currentTime() : 0;
        return engine().JSValueMakeNumber(ctx, std::isnan(t) ? 0 : t);
    }

    static JSValueRef jsVideoDuration(JSContextRef ctx,
                                      JSObjectRef fn,
                                      JSObjectRef,
                                      size_t argc,
                                      const JSValueRef argv[],
                                      JSValueRef*) {
        auto* player = from(fn)->videoPlayer(ctx, argc, argv);
        double d =
            player && player->currentItem() ? player->currentItem()->duration() : std::nan("");
        return engine().JSValueMakeNumber(ctx, d);
    }

    static JSValueRef jsVideoVolume(JSContextRef ctx,
                                    JSObjectRef fn,
                                    JSObjectRef,
                                    size_t argc,
                                    const JSValueRef argv[],
                                    JSValueRef*) {
        if (auto* player = from(fn)->videoPlayer(ctx, argc, argv)) {
            player->setVolume(float(num(ctx, argc, argv, 1)));
            player->setMuted(argc > 2 && engine().JSValueToBoolean(ctx, argv[2]));
        }
        return engine().JSValueMakeUndefined(ctx);
    }

    void close() {
        view = nullptr;
        livePages().erase(id);
        while (!videos.empty())
            dropVideo(videos.begin()->first);
        auto running = std::move(loaders);
        loaders.clear();
        for (auto& [raw, loader] : running)
            loader->cancel();
        for (auto& [id, frame] : frames)
            frame->close();
        frames.clear();
        for (auto& [id, timer] : timers)
            timer->invalidate();
        timers.clear();
        if (resumeTimers) resumeTimers->invalidate();
        resumeTimers.reset();
        waitingTimers.clear();
        waitingTimerIds.clear();
        for (auto& [id, timer] : requestTimeouts)
            timer->invalidate();
        requestTimeouts.clear();
        if (ctx) {
            engine().JSGlobalContextRelease(ctx);
            ctx = nullptr;
        }
        if (group) {
            engine().JSContextGroupRelease(group);
            group = nullptr;
        }
    }

    static Page* from(JSObjectRef function) {
        auto id = static_cast<uint64_t>(
            reinterpret_cast<uintptr_t>(engine().JSObjectGetPrivate(function)));
        auto it = livePages().find(id);
        return it == livePages().end() ? nullptr : static_cast<Page*>(it->second);
    }

    // A bridge call: a function whose page has gone does nothing (a function made ahead of its
    // page carries no page yet, and is called only where it needs none). A call that ran past
    // the end of the script's turn has the script stopped at its next check; one whose work
    // grows with the page (`isLong`: parsing, matching, style, layout, a nested script) does none
    // once the turn is over, so that a loop of them ends as a plain loop does. The others (the
    // document's changes, kept in step with the script's copy) always do theirs.
    template <JSObjectCallAsFunctionCallback call, bool isLong = false>
    static JSValueRef bridged(JSContextRef ctx,
                              JSObjectRef fn,
                              JSObjectRef self,
                              size_t argc,
                              const JSValueRef argv[],
                              JSValueRef* exception) {
        if (engine().JSObjectGetPrivate(fn) && !from(fn)) return engine().JSValueMakeUndefined(ctx);
        if (isLong && refuseExpiredCall(ctx, exception)) return engine().JSValueMakeUndefined(ctx);
        JSValueRef result = call(ctx, fn, self, argc, argv, exception);
        stopExpiredTurn();
        return result;
    }

    net::URLRequest subresourceRequest(const net::URL& url) const {
        net::URLRequest request(url);
        request.setValueForHeader("Referer", documentURL.absoluteString());
        request.setValueForHeader("User-Agent", userAgent());
        request.mainDocumentURL = documentURL;
        return request;
    }

    // A turn of the page's scripts (ExecutionLimit.h), charged to its budget when it ends.
    struct Turn {
        explicit Turn(Page& page) : page(page), turn(page.group, kScriptTimeLimit) {}
        ~Turn() {
            if (turn.outermost()) page.budget.charge(ScriptTurn::elapsed());
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Page& page;
        ScriptTurn turn;
    };
    ScriptBudget budget;

    // Runs `script` as one turn; the exception, if any, is logged and answered.
    JSValueRef evaluate(const std::string& script,
                        const std::string& sourceURL,
                        std::optional<std::string>* error = nullptr) {
        if (!ctx) return nullptr;
        Turn turn(*this);
        JSStringRef source = makeJSString(script);
        JSStringRef url = engine().JSStringCreateWithUTF8CString(sourceURL.c_str());
        JSValueRef exception = nullptr;
        JSValueRef result = engine().JSEvaluateScript(ctx, source, nullptr, url, 1, &exception);
        engine().JSStringRelease(source);
        engine().JSStringRelease(url);
        if (exception) {
            reportException(exception);
            if (error) *error = toString(ctx, exception);
            return nullptr;
        }
        return result;
    }

    void reportException(JSValueRef exception) { logException(ctx, exception); }

    // Calls __dom[name](args...) as one turn.
    JSValueRef callDom(const char* name, std::initializer_list<JSValueRef> list = {}) {
        if (!ctx) return nullptr;
        Turn turn(*this);
        // On the stack, where the collector sees them.
        JSValueRef args[4] = {};
        size_t count = 0;
        for (JSValueRef v : list) {
            if (count < 4) args[count++] = v;
        }
        JSObjectRef global = engine().JSContextGetGlobalObject(ctx);
        JSObjectRef domObject = objectValue(ctx, getProperty(ctx, global, "__dom"));
        JSObjectRef fn = objectValue(ctx, getProperty(ctx, domObject, name));
        if (!domObject || !fn) return nullptr;
        JSValueRef exception = nullptr;
        JSValueRef result =
            engine().JSObjectCallAsFunction(ctx, fn, domObject, count, args, &exception);
        if (exception) {
            reportException(exception);
            return nullptr;
        }
        return result;
    }

    void start() {
        auto self = shared_from_this();
        if (entry.html) {
            Queue::main()->async([self] {
                if (self->view) self->run(*self->entry.html);
            });
            return;
        }
        if (entry.request.url.scheme() == "about") {
            Queue::main()->async([self] {
                if (self->view) self->run("");
            });
            return;
        }
        if (entry.fromPage && entry.request.url.scheme() == "file" &&
            !isInLocalFolder(entry.request.url)) {
            // A page may not open the device's files: it fails as a missing file.
            const std::string url = entry.request.url.absoluteString();
            logRefusedLoad(url);
            Queue::main()->async([self, url] {
                if (self->view)
                    self->view->pageDidFail(*self,
                                            net::makeURLError(net::kURLErrorFileDoesNotExist, url));
            });
            return;
        }
        net::URLRequest request = entry.request;
        if (!request.valueForHeader("User-Agent"))
            request.setValueForHeader("User-Agent", userAgent());
        std::weak_ptr<Page> weak = self;
        load(
            request,
            [weak](const std::optional<net::HTTPURLResponse>& response, const Data& data,
                   const std::optional<Error>& error) {
                auto page = weak.lock();
                if (!page || !page->view) return;
                if (error) {
                    page->view->pageDidFail(*page, *error);
                    return;
                }
                if (response) page->documentURL = response->url();
                page->response = response;
                if (response && isVideoDocument(*response)) {
                    // A frame is not drawn: its video would only be heard.
                    page->run(page->parent.expired() ? videoDocument(page->documentURL) : "");
                    return;
                }
                page->run(std::string(reinterpret_cast<const char*>(data.data()), data.size()));
            },
            nullptr,
            // A video is played as it arrives, by its own load: the document's stops at the
            // answer's head.
            isVideoDocument);
    }

    // The context made ahead for the view's next page when there is one (main frames only),
    // else a new one.
    void makeContext();

    static std::string arg(JSContextRef ctx, size_t argc, const JSValueRef argv[], size_t i) {
        return i < argc ? toString(ctx, argv[i]) : std::string();
    }
    static double num(JSContextRef ctx, size_t argc, const JSValueRef argv[], size_t i) {
        return i < argc ? engine().JSValueToNumber(ctx, argv[i], nullptr) : 0;
    }

    static JSValueRef jsLog(JSContextRef ctx,
                            JSObjectRef,
                            JSObjectRef,
                            size_t argc,
                            const JSValueRef argv[],
                            JSValueRef*) {
        std::string level = arg(ctx, argc, argv, 0);
        std::string text = arg(ctx, argc, argv, 1);
        platform::log("WebView console" + (level == "log" ? std::string() : " " + level) + ": " +
                      text);
        return engine().JSValueMakeUndefined(ctx);
    }

    // parseHTML(text): the trees of a fragment (treeValue). Stopped part way, it lets go of the
    // nodes it made and the document stays as it was.
    static JSValueRef jsParseHTML(JSContextRef ctx,
                                  JSObjectRef fn,
                                  JSObjectRef,
                                  size_t argc,
                                  const JSValueRef argv[],
                                  JSValueRef* exception) {
        Page* page = from(fn);
        const auto nodes = parseHTMLFragment(arg(ctx, argc, argv, 0));
        const uint32_t first = page->nextNodeId;
        if (JSObjectRef list = treeList(ctx, nodes, page->document, page->nextNodeId)) return list;
        for (uint32_t id = first; id != page->nextNodeId; ++id)
            page->document.release(id);
        refuseExpiredCall(ctx, exception);
        return engine().JSValueMakeUndefined(ctx);
    }

    // The native copy of the tree follows the page's changes. Ids the page names that are
    // unknown (or a change that would make a cycle) change nothing.
    dom::Node* nodeArg(JSContextRef ctx, size_t argc, const JSValueRef argv[], size_t i) {
        const double id = num(ctx, argc, argv, i);
        if (id == 0) return &document.root();
        if (!(id > 0 && id <= double(UINT32_MAX))) return nullptr;
        return document.node(static_cast<uint32_t>(id));
    }

    static JSValueRef jsDomCreate(JSContextRef ctx,
                                  JSObjectRef fn,
                                  JSObjectRef,
                                  size_t argc,
                                  const JSValueRef argv[],
                                  JSValueRef*) {
        Page* page = from(fn);
        auto type = static_cast<dom::Node::Type>(int(num(ctx, argc, argv, 0)));
        if (type != dom::Node::Type::Element && type != dom::Node::Type::Text &&
            type != dom::Node::Type::Comment && type != dom::Node::Type::Fragment)
            type = dom::Node::Type::Comment;
        const uint32_t id = page->nextNodeId++;
        page->document.createNode(id, type, arg(ctx, argc, argv, 1));
        return engine().JSValueMakeNumber(ctx, id);
    }

    static JSValueRef jsDomInsert(JSContextRef ctx,
                                  JSObjectRef fn,
                                  JSObjectRef,
                                  size_t argc,
                                  const JSValueRef argv[],
                                  JSValueRef*) {
        Page* page = from(fn);
        dom::Node* parent = page->nodeArg(ctx, argc, argv, 0);
        dom::Node* child = page->nodeArg(ctx, argc, argv, 1);
        dom::Node* before =
            num(ctx, argc, argv, 2) < 0 ? nullptr : page->nodeArg(ctx, argc, argv, 2);
        page->document.insertBefore(parent, child, before);
        return engine().JSValueMakeUndefined(ctx);
    }

    static JSValueRef jsDomRemove(JSContextRef ctx,
                                  JSObjectRef fn,
                                  JSObjectRef,
                                  size_t argc,
                                  const JSValueRef argv[],
                                  JSValueRef*) {
        Page* page = from(fn);
        page->document.remove(page->nodeArg(ctx, argc, argv, 0));
        return engine().JSValueMakeUndefined(ctx);
    }

    static JSValueRef jsDomSetAttr(JSContextRef ctx,
                                   JSObjectRef fn,
                                   JSObjectRef,
                                   size_t argc,
                                   const JSValueRef argv[],
                                   JSValueRef*) {
        Page* page = from(fn);
        page->document.setAttribute(page->nodeArg(ctx, argc, argv, 0), arg(ctx, argc, argv, 1),
                                    arg(ctx, argc, argv, 2));
        return engine().JSValueMakeUndefined(ctx);
    }

    static JSValueRef jsDomRemoveAttr(JSContextRef ctx,
                                      JSObjectRef fn,
                                      JSObjectRef,
                                      size_t argc,
                                      const JSValueRef argv[],
                                      JSValueRef*) {
        Page* page = from(fn);
        page->document.removeAttribute(page->nodeArg(ctx, argc, argv, 0), arg(ctx, argc, argv, 1));
        return engine().JSValueMakeUndefined(ctx);
    }

    static JSValueRef jsDomSetData(JSContextRef ctx,
                                   JSObjectRef fn,
                                   JSObjectRef,
                                   size_t argc,
                                   const JSValueRef argv[],
                                   JSValueRef*) {
        Page* page = from(fn);
        page->document.setData(page->nodeArg(ctx, argc, argv, 0), arg(ctx, argc, argv, 1));
        return engine().JSValueMakeUndefined(ctx);
    }

    static JSValueRef jsDomRelease(JSContextRef ctx,
                                   JSObjectRef fn,
                                   JSObjectRef,
                                   size_t argc,
                                   const JSValueRef argv[],
                                   JSValueRef*) {
        if (const uint32_t id = handleArg(ctx, argc, argv, 0)) from(fn)->document.release(id);
        return engine().JSValueMakeUndefined(ctx);
    }

    static uint32_t handleArg(JSContextRef ctx, size_t argc, const JSValueRef argv[], size_t i) {
        const double v = num(ctx, argc, argv, i);
        return v > 0 && v <= double(UINT32_MAX) ? static_cast<uint32_t>(v) : 0;
    }

    // declaration(kind, target, pseudo, op, name, value, priority): what a style declaration
    // object of the page asks (PageStyle::declaration).
    static JSValueRef jsDeclaration(JSContextRef ctx,
                                    JSObjectRef fn,
                                    JSObjectRef,
                                    size_t argc,
                                    const JSValueRef argv[],
                                    JSValueRef*) {
        Page* page = from(fn);
        if (!page->style) return engine().JSValueMakeUndefined(ctx);
        return optionalString(
            ctx, page->style->declaration(int(num(ctx, argc, argv, 0)),
                                          handleArg(ctx, argc, argv, 1), arg(ctx, argc, argv, 2),
                                          arg(ctx, argc, argv, 3), arg(ctx, argc, argv, 4),
                                          arg(ctx, argc, argv, 5), arg(ctx, argc, argv, 6)));
    }

    // innerText(node): the element's rendered text (RenderedText.h).
    static JSValueRef jsInnerText(JSContextRef ctx,
                                  JSObjectRef fn,
                                  JSObjectRef,
                                  size_t argc,
                                  const JSValueRef argv[],
                                  JSValueRef*) {
        Page* page = from(fn);
        dom::Node* node = page->nodeArg(ctx, argc, argv, 0);
        if (!page->style || !node) return engine().JSValueMakeUndefined(ctx);
        return makeString(ctx, renderedText(*node, page->style->computer()));
    }

    // selectorQuery(root, selector, op): undefined when the selector does not parse.
    static JSValueRef jsSelectorQuery(JSContextRef ctx,
                                      JSObjectRef fn,
                                      JSObjectRef,
                                      size_t argc,
                                      const JSValueRef argv[],
                                      JSValueRef*) {
        Page* page = from(fn);
        dom::Node* root = page->nodeArg(ctx, argc, argv, 0);
        const std::string op = arg(ctx, argc, argv, 2);
        if (!page->style || !root) return engine().JSValueMakeUndefined(ctx);
        auto answer = page->style->selectorQuery(*root, arg(ctx, argc, argv, 1), op);
        if (!answer) return engine().JSValueMakeUndefined(ctx);
        if (op == "all") return idList(ctx, answer->ids);
        if (op == "matches") return engine().JSValueMakeBoolean(ctx, answer->matched);
        return answer->ids.empty() ? engine().JSValueMakeNull(ctx)
                                   : engine().JSValueMakeNumber(ctx, answer->ids.front());
    }

    // geometry(op, node, x, y): what scripts ask of the layout, in the viewport's coordinates
    // (CSSOM View): "rects" (each client rect as four numbers; the first is the bounding rect),
    // "box" (offsetLeft, offsetTop, offsetWidth, offsetHeight, offsetParent's id, clientLeft,
    // clientTop, clientWidth, clientHeight, scrollWidth, scrollHeight), "hit" (the element at a
    // point), "scroll" (scrollX, scrollY, page width and height), "scrollTo" (x, y).
    static JSValueRef jsGeometry(JSContextRef ctx,
                                 JSObjectRef fn,
                                 JSObjectRef,
                                 size_t argc,
                                 const JSValueRef argv[],
                                 JSValueRef*) {
        Page* page = from(fn);
        const std::string op = arg(ctx, argc, argv, 0);
        layout::PageLayout* laid = page->laidOut();
        if (!laid || !page->view) return engine().JSValueMakeUndefined(ctx);
        const ui::Point scroll = page->view->scrollView()->contentOffset();
        std::vector<double> out;
        if (op == "scroll" || op == "scrollTo") {
            const layout::Size size = laid->contentSize();
            if (op == "scrollTo") {
                const ui::Size view = page->view->bounds().size;
                auto clampTo = [](double v, double most) {
                    return std::isfinite(v) ? std::clamp(v, 0.0, std::max(0.0, most)) : 0.0;
                };
                page->view->scrollView()->setContentOffset(
                    ui::Point{clampTo(num(ctx, argc, argv, 2), size.width - view.width),
                              clampTo(num(ctx, argc, argv, 3), size.height - view.height)});
            }
            const ui::Point now = page->view->scrollView()->contentOffset();
            out = {now.x, now.y, size.width, size.height};
            return numberList(ctx, out);
        }
        if (op == "hit") {
            const layout::Box* root = laid->root();
            const double x = num(ctx, argc, argv, 2), y = num(ctx, argc, argv, 3);
            const dom::Node* node =
                root && std::isfinite(x) && std::isfinite(y)
                    ? painting::hitTest(*root, float(x + scroll.x), float(y + scroll.y),
                                        float(scroll.x), float(scroll.y))
                    : nullptr;
            return node ? engine().JSValueMakeNumber(ctx, node->id())
                        : engine().JSValueMakeNull(ctx);
        }
        dom::Node* node = page->nodeArg(ctx, argc, argv, 1);
        if (!node) return engine().JSValueMakeUndefined(ctx);
        if (op == "rects") {
            const auto rects = laid->clientRects(*node);
            if (!rects.empty()) {
                const layout::Rect r = laid->boundingClientRect(*node);
                out = {r.x - scroll.x, r.y - scroll.y, r.width, r.height};
            }
            for (const auto& r : rects)
                out.insert(out.end(), {r.x - scroll.x, r.y - scroll.y, r.width, r.height});
            return numberList(ctx, out);
        }
        if (op == "box") return numberList(ctx, page->offsetGeometry(*laid, *node));
        return engine().JSValueMakeUndefined(ctx);
    }

    // offset*, client* and scroll* of an element (CSSOM View 6 and 7), rounded as browsers
    // round them.
    std::vector<double> offsetGeometry(layout::PageLayout& laid, const dom::Node& node) {
        std::vector<double> out(11, 0.0);
        const layout::Box* box = laid.boxFor(node);
        if (!box || !node.isElement()) return out;
        const style::Keyword position = box->style->position;
        // The offset parent: the nearest positioned ancestor, or a td, th or table when the
        // element itself is not positioned, or the body.
        const dom::Node* parent = nullptr;
        if (position != style::Keyword::Fixed) {
            for (const dom::Node* a = node.parentElement(); a; a = a->parentElement()) {
                const layout::Box* ab = laid.boxFor(*a);
                if (!ab) continue;
                const std::string& name = a->localName();
                if (ab->style->position != style::Keyword::Static || name == "body" ||
                    (position == style::Keyword::Static &&
                     (name == "td" || name == "th" || name == "table"))) {
                    parent = a;
                    break;
                }
            }
        }
        const layout::Rect r = laid.boundingClientRect(node);
        double left = r.x, top = r.y;
        if (parent && parent->localName() != "body") {
            if (const layout::Box* pb = laid.boxFor(*parent)) {
                const layout::Rect pr = laid.boundingClientRect(*parent);
                left -= pr.x + pb->border.left;
                top -= pr.y + pb->border.top;
            }
        }
        out[0] = std::round(left);
        out[1] = std::round(top);
        out[2] = std::round(r.width);
        out[3] = std::round(r.height);
        out[4] = parent ? parent->id() : 0;
        if (box->type == layout::BoxType::Block || box->type == layout::BoxType::Replaced) {
            const bool root = &node == document.documentElement();
            const ui::Size viewSize = view ? view->bounds().size : ui::Size();
            out[5] = std::round(box->border.left);
            out[6] = std::round(box->border.top);
            const layout::Rect padding = box->paddingBoxRect();
            out[7] = root ? viewSize.width : std::round(padding.width);
            out[8] = root ? viewSize.height : std::round(padding.height);
            const layout::Rect overflow = box->scrollableOverflow;
            out[9] = std::round(std::max(padding.width, overflow.right() - box->border.left));
            out[10] = std::round(std::max(padding.height, overflow.bottom() - box->border.top));
            if (root) {
                const layout::Size page = laid.contentSize();
                out[9] = page.width;
                out[10] = page.height;
            }
        }
        return out;
    }

    static JSValueRef jsStyleSheets(JSContextRef ctx,
                                    JSObjectRef fn,
                                    JSObjectRef,
                                    size_t,
                                    const JSValueRef[],
                                    JSValueRef*) {
        Page* page = from(fn);
        return idList(ctx, page->style ? page->style->styleSheets() : std::vector<uint32_t>());
    }

    static JSValueRef jsChildRules(JSContextRef ctx,
                                   JSObjectRef fn,
                                   JSObjectRef,
                                   size_t argc,
                                   const JSValueRef argv[],
                                   JSValueRef*) {
        Page* page = from(fn);
        if (!page->style) return idList(ctx, {});
        auto rules = page->style->childRules(handleArg(ctx, argc, argv, 0));
        // Another origin's sheet: the prelude throws the SecurityError.
        if (!rules) return makeString(ctx, "!SecurityError");
        return idList(ctx, *rules);
    }

    // sheetQuery(handle, op, text, index): a sheet's or rule's fact or operation.
    static JSValueRef jsSheetQuery(JSContextRef ctx,
                                   JSObjectRef fn,
                                   JSObjectRef,
                                   size_t argc,
                                   const JSValueRef argv[],
                                   JSValueRef*) {
        Page* page = from(fn);
        if (!page->style) return engine().JSValueMakeUndefined(ctx);
        return optionalString(
            ctx, page->style->sheetQuery(handleArg(ctx, argc, argv, 0), arg(ctx, argc, argv, 1),
                                         arg(ctx, argc, argv, 2), num(ctx, argc, argv, 3)));
    }

    static JSValueRef jsResolve(JSContextRef ctx,
                                JSObjectRef fn,
                                JSObjectRef,
                                size_t argc,
                                const JSValueRef argv[],
                                JSValueRef*) {
        auto resolved = net::URL::resolve(arg(ctx, argc, argv, 0), from(fn)->documentURL);
        if (!resolved) return engine().JSValueMakeUndefined(ctx);
        return makeString(ctx, resolved->absoluteString());
    }

    static JSValueRef jsNavigate(JSContextRef ctx,
                                 JSObjectRef fn,
                                 JSObjectRef,
                                 size_t argc,
                                 const JSValueRef argv[],
                                 JSValueRef*) {
        Page* page = from(fn);
        std::string text = arg(ctx, argc, argv, 0);
        auto url = net::URL::resolve(text, page->documentURL);
        if (!url) {
            platform::log("WebView console error: cannot navigate to " + text);
        } else if (page->view) {
            net::URLRequest request(*url);
            request.mainDocumentURL = page->documentURL;
            bool frame = argc > 2 && engine().JSValueToBoolean(ctx, argv[2]);
            auto type = static_cast<NavigationType>(int64_t(num(ctx, argc, argv, 1)));
            if (frame) {
                page->view->queueNavigation(request, type, false, page->shared_from_this(),
                                            num(ctx, argc, argv, 4));
            } else if (auto parent = page->parent.lock()) {
                // A frame's own location change navigates that frame.
                page->view->queueNavigation(request, type, false, parent, page->frameId);
            } else {
                const bool newWindow = argc > 5 && engine().JSValueToBoolean(ctx, argv[5]);
                page->view->queueNavigation(request, type, true, nullptr, 0, newWindow);
            }
        }
        return engine().JSValueMakeUndefined(ctx);
    }

    // now(): ms since the page began (performance.now); undefined before a page has it.
    static JSValueRef jsNow(JSContextRef ctx,
                            JSObjectRef fn,
                            JSObjectRef,
                            size_t,
                            const JSValueRef[],
                            JSValueRef*) {
        Page* page = from(fn);
        if (!page) return engine().JSValueMakeUndefined(ctx);
        const std::chrono::duration<double, std::milli> since =
            std::chrono::steady_clock::now() - page->began;
        // Microseconds, as browsers coarsen it.
        return engine().JSValueMakeNumber(ctx, std::floor(since.count() * 1000) / 1000);
    }

    // matchMedia(text): [matches, the list as serialised] at the view's size.
    static JSValueRef jsMatchMedia(JSContextRef ctx,
                                   JSObjectRef fn,
                                   JSObjectRef,
                                   size_t argc,
                                   const JSValueRef argv[],
                                   JSValueRef*) {
        Page* page = from(fn);
        if (!page) return engine().JSValueMakeUndefined(ctx);
        const auto queries = style::parseMediaQueryList(arg(ctx, argc, argv, 0));
        const ui::Size size = page->view ? page->view->bounds().size : ui::Size();
        const style::MediaEnvironment environment{size.width > 0 ? size.width : 320,
                                                  size.height > 0 ? size.height : 480, 2};
        JSValueRef items[] = {
            engine().JSValueMakeBoolean(ctx, style::evaluate(queries, environment)),
            makeString(ctx, style::serialize(queries))};
        return engine().JSObjectMakeArray(ctx, 2, items, nullptr);
    }

    // setURL(url): history.pushState/replaceState/traversal moved the document's URL, within
    // its origin (anything else is ignored).
    static JSValueRef jsSetURL(JSContextRef ctx,
                               JSObjectRef fn,
                               JSObjectRef,
                               size_t argc,
                               const JSValueRef argv[],
                               JSValueRef*) {
        Page* page = from(fn);
        if (!page) return engine().JSValueMakeUndefined(ctx);
        auto url = net::URL::resolve(arg(ctx, argc, argv, 0), page->documentURL);
        const net::URL& now = page->documentURL;
        if (url && url->scheme() == now.scheme() && url->host() == now.host() &&
            url->port() == now.port())
            page->documentURL = *url;
        return engine().JSValueMakeUndefined(ctx);
    }

    // historyLength(): the view's back-forward list up to and with this page's entry.
    static JSValueRef jsHistoryLength(JSContextRef ctx,
                                      JSObjectRef fn,
                                      JSObjectRef,
                                      size_t,
                                      const JSValueRef[],
                                      JSValueRef*) {
        Page* page = from(fn);
        const double length =
            page && page->view && page->parent.expired() ? double(page->view->history_.size()) : 1;
        return engine().JSValueMakeNumber(ctx, std::max(1.0, length));
    }

    // historyGo(step): back (-1) or forward (1) in the view's list, at a later turn.
    static JSValueRef jsHistoryGo(JSContextRef ctx,
                                  JSObjectRef fn,
                                  JSObjectRef,
                                  size_t argc,
                                  const JSValueRef argv[],
                                  JSValueRef*) {
        Page* page = from(fn);
        if (!page || !page->view || !page->parent.expired())
            return engine().JSValueMakeUndefined(ctx);
        const bool back = num(ctx, argc, argv, 0) < 0;
        std::weak_ptr<bool> alive = page->view->alive_;
        WebView* view = page->view;
        Queue::main()->async([alive, view, back] {
            if (alive.expired()) return;
            if (back)
                view->goBack();
            else
                view->goForward();
        });
        return engine().JSValueMakeUndefined(ctx);
    }

    static JSValueRef jsDocumentURL(JSContextRef ctx,
                                    JSObjectRef fn,
                                    JSObjectRef,
                                    size_t,
                                    const JSValueRef[],
                                    JSValueRef*) {
        return makeString(ctx, from(fn)->documentURL.absoluteString());
    }

    static JSValueRef jsUserAgent(JSContextRef ctx,
                                  JSObjectRef,
                                  JSObjectRef,
                                  size_t,
                                  const JSValueRef[],
                                  JSValueRef*) {
        return makeString(ctx, userAgent());
    }

    static JSValueRef jsSetTimer(JSContextRef ctx,
                                 JSObjectRef fn,
                                 JSObjectRef,
                                 size_t argc,
                                 const JSValueRef argv[],
                                 JSValueRef*) {
        Page* page = from(fn);
        double id = num(ctx, argc, argv, 0);
        double interval = std::max(num(ctx, argc, argv, 1), 1.0) / 1000;
        bool repeats = argc > 2 && engine().JSValueToBoolean(ctx, argv[2]);
        std::weak_ptr<Page> weak = page->shared_from_this();
        page->timers[id] = Timer::scheduled(interval, repeats, [weak, id](Timer&) {
            auto p = weak.lock();
            if (p && p->ctx) p->timerDue(id);
        });
        return engine().JSValueMakeUndefined(ctx);
    }

    // A timer of the page's came due. It fires now, or, while the page's scripts have spent
    // their share of the thread (ScriptBudget), once the budget allows, after the timers that
    // were waiting before it; the fires of a repeating timer that wait make one.
    void timerDue(double id) {
        if (!timers.count(id)) return;
        if (waitingTimers.empty() && budget.availableAt() <= Clock::now()) {
            fireTimer(id);
            return;
        }
        if (waitingTimerIds.insert(id).second) waitingTimers.push_back(id);
        fireWaitingTimersLater();
    }

    void fireTimer(double id) {
        auto it = timers.find(id);
        if (it == timers.end()) return;  // cleared while it waited
        if (!it->second->repeats()) timers.erase(it);
        callDom("fireTimer", {engine().JSValueMakeNumber(ctx, id)});
    }

    void fireWaitingTimersLater() {
        if (resumeTimers) return;
        std::weak_ptr<Page> weak = shared_from_this();
        resumeTimers = Timer::scheduled(std::max(0.0, budget.availableAt() - Clock::now()), false,
                                        [weak](Timer&) {
                                            auto p = weak.lock();
                                            if (!p || !p->ctx) return;
                                            p->resumeTimers.reset();
                                            p->fireWaitingTimers();
                                        });
    }

    void fireWaitingTimers() {
        while (ctx && !waitingTimers.empty()) {
            if (budget.availableAt() > Clock::now()) {
                fireWaitingTimersLater();
                return;
            }
            const double id = waitingTimers.front();
            waitingTimers.pop_front();
            waitingTimerIds.erase(id);
            fireTimer(id);
        }
    }

    // Timers waiting for the page's budget, in the order they came due.
    std::deque<double> waitingTimers;
    std::set<double> waitingTimerIds;
    std::shared_ptr<Timer> resumeTimers;  // fires them once the budget allows

    static JSValueRef jsClearTimer(JSContextRef ctx,
                                   JSObjectRef fn,
                                   JSObjectRef,
                                   size_t argc,
                                   const JSValueRef argv[],
                                   JSValueRef*) {
        Page* page = from(fn);
        auto it = page->timers.find(num(ctx, argc, argv, 0));
        if (it != page->timers.end()) {
            it->second->invalidate();
            page->timers.erase(it);
        }
        return engine().JSValueMakeUndefined(ctx);
    }

    // Fetches a subresource; done(body, refused) on the main thread, body std::nullopt when it
    // failed, refused when the page may not load it (or what it redirected to), which was
    // logged.
    using FetchDone = std::function<void(Page&, std::optional<Data>, bool refused)>;
    void fetch(const std::string& text,
               FetchDone done,
               net::RequestLimits limits = net::kDefaultRequestLimits) {
        auto url = net::URL::resolve(text, documentURL);
        std::weak_ptr<Page> weak = shared_from_this();
        const bool refused = url && !mayLoad(*url);
        if (refused) logRefusedLoad(url->absoluteString());
        if (!url || refused) {
            Queue::main()->async([weak, done, refused] {
                if (auto p = weak.lock(); p && p->ctx) done(*p, std::nullopt, refused);
            });
            return;
        }
        auto redirectRefused = std::make_shared<bool>(false);
        net::URLRequest request = subresourceRequest(*url);
        request.limits = limits;
        load(
            request,
            [weak, done, redirectRefused](const std::optional<net::HTTPURLResponse>& response,
                                          const Data& data, const std::optional<Error>& error) {
                auto p = weak.lock();
                if (!p || !p->ctx) return;
                bool ok =
                    !error && (!response || !response->isHTTP() || response->statusCode() < 400);
                done(*p, ok ? std::optional<Data>(data) : std::nullopt, *redirectRefused);
            },
            [weak, redirectRefused](const net::URL& next) {
                auto p = weak.lock();
                *redirectRefused = !p || !p->mayLoad(next);
                return !*redirectRefused;
            });
    }

    static JSValueRef jsLoadScript(JSContextRef ctx,
                                   JSObjectRef fn,
                                   JSObjectRef,
                                   size_t argc,
                                   const JSValueRef argv[],
                                   JSValueRef*) {
        Page* page = from(fn);
        std::string src = arg(ctx, argc, argv, 0);
        double id = num(ctx, argc, argv, 1);
        page->fetch(src, [src, id](Page& p, std::optional<Data> body, bool refused) {
            if (body) {
                std::optional<std::string> error;
                p.evaluate(std::string(reinterpret_cast<const char*>(body->data()), body->size()),
                           src, &error);
            } else if (!refused) {
                platform::log("WebView console error: failed to load script " + src);
            }
            if (p.ctx) {
                p.callDom("scriptDone", {engine().JSValueMakeNumber(p.ctx, id),
                                         engine().JSValueMakeBoolean(p.ctx, bool(body))});
            }
        });
        return engine().JSValueMakeUndefined(ctx);
    }

    static JSValueRef jsLoadImage(JSContextRef ctx,
                                  JSObjectRef fn,
                                  JSObjectRef,
                                  size_t argc,
                                  const JSValueRef argv[],
                                  JSValueRef*) {
        from(fn)->loadImage(arg(ctx, argc, argv, 0), num(ctx, argc, argv, 1));
        return engine().JSValueMakeUndefined(ctx);
    }

    // Starts loading a picture by its absolute URL once; its arrival lays the page out again.
    // `waiter`, an image element's node id, hears of it (imageDone) once it arrived or failed,
    // at a later turn.
    void loadImage(const std::string& src, double waiter = 0) {
        if (waiter > 0) imageWaiters[src].push_back(waiter);
        if (pictures.contains(src)) {
            if (waiter > 0 && !pictures.isLoading(src)) {
                std::weak_ptr<Page> weak = shared_from_this();
                Queue::main()->async([weak, src] {
                    if (auto p = weak.lock(); p && p->ctx) p->tellImageWaiters(src);
                });
            }
            return;
        }
        pictures.startLoading(src);
        fetch(src, [src](Page& p, std::optional<Data> body, bool) {
            p.pictures.fetched(src, std::move(body));
        });
    }

    // A picture's answer was read (PagePictures decodes it when it is first drawn).
    void pictureArrived(const std::string& src) {
        if (layout) layout->invalidate();
        if (ctx) tellImageWaiters(src);
    }

    // The load event the document's pictures held back has fired: the load finishes at the
    // next turn (the delegate is never called from inside the page's script).
    static JSValueRef jsLoadFinished(JSContextRef ctx,
                                     JSObjectRef fn,
                                     JSObjectRef,
                                     size_t,
                                     const JSValueRef[],
                                     JSValueRef*) {
        Page* page = from(fn);
        if (page->loadAwaitsPictures) {
            page->loadAwaitsPictures = false;
            std::weak_ptr<Page> weak = page->shared_from_this();
            Queue::main()->async([weak] {
                if (auto p = weak.lock(); p && p->ctx && p->view) p->view->pageDidFinish(*p);
            });
        }
        return engine().JSValueMakeUndefined(ctx);
    }

    // imageDone(node, src, ok, [naturalWidth, naturalHeight]) for each element waiting on
    // `src`.
    void tellImageWaiters(const std::string& src) {
        auto it = imageWaiters.find(src);
        if (it == imageWaiters.end()) return;
        const std::vector<double> waiting = std::move(it->second);
        imageWaiters.erase(it);
        const std::optional<render::Size> natural = pictures.naturalSize(src);
        for (double node : waiting) {
            if (!ctx) return;
            const auto size = natural.value_or(render::Size());
            JSValueRef dimensions[] = {engine().JSValueMakeNumber(ctx, size.width),
                                       engine().JSValueMakeNumber(ctx, size.height)};
            callDom("imageDone", {engine().JSValueMakeNumber(ctx, node), makeString(ctx, src),
                                  engine().JSValueMakeBoolean(ctx, natural.has_value()),
                                  engine().JSObjectMakeArray(ctx, 2, dimensions, nullptr)});
        }
    }

    // request(id, method, url, headers [[name, value]...], body or null, timeout ms,
    // credentials "same-origin" | "include" | "omit"): an XMLHttpRequest's or fetch's load
    // under the page's rules (PageRequests.h); requestDone(id, [error kind, status, status
    // text, URL, headers, body text, same origin, body bytes as an ArrayBuffer]) follows at a
    // later turn, the error kind "" for an answer, "network" or "timeout". An invalid method
    // answers false and starts nothing.
    static JSValueRef jsRequest(JSContextRef ctx,
                                JSObjectRef fn,
                                JSObjectRef,
                                size_t argc,
                                const JSValueRef argv[],
                                JSValueRef*) {
        Page* page = from(fn);
        const double id = num(ctx, argc, argv, 0);
        auto method = normalizedRequestMethod(arg(ctx, argc, argv, 1));
        if (!method) return engine().JSValueMakeBoolean(ctx, false);
        std::weak_ptr<Page> weak = page->shared_from_this();
        auto url = net::URL::resolve(arg(ctx, argc, argv, 2), page->documentURL);
        if (url && !page->mayLoad(*url)) {
            logRefusedLoad(url->absoluteString());
            url.reset();
        }
        if (!url) {
            Queue::main()->async([weak, id] {
                if (auto p = weak.lock(); p && p->ctx) p->requestDone(id, "network");
            });
            return engine().JSValueMakeBoolean(ctx, true);
        }
        PageRequestInit init{*method, *url};
        if (JSObjectRef list = argc > 3 ? objectValue(ctx, argv[3]) : nullptr) {
            const unsigned count = lengthOf(ctx, list, 2 * kMostPageRequestHeaders);
            for (unsigned i = 0; i + 1 < count; i += 2)
                init.headers.emplace_back(toString(ctx, elementAt(ctx, list, i)),
                                          toString(ctx, elementAt(ctx, list, i + 1)));
        }
        if (argc > 4 && !engine().JSValueIsNull(ctx, argv[4]) &&
            !engine().JSValueIsUndefined(ctx, argv[4]))
            init.body = toString(ctx, argv[4]);
        init.timeoutSeconds = num(ctx, argc, argv, 5) / 1000;
        const std::string credentials = arg(ctx, argc, argv, 6);
        init.withCredentials = credentials == "include";
        init.omitCredentials = credentials == "omit";
        const bool withCredentials = init.withCredentials;
        auto loader = page->load(
            makePageRequest(init, page->documentURL, userAgent()),
            [weak, id, withCredentials](const std::optional<net::HTTPURLResponse>& response,
                                        const Data& data, const std::optional<Error>& error) {
                auto p = weak.lock();
                if (!p || !p->ctx) return;
                p->pageRequests.erase(id);
                p->dropRequestTimeout(id);
                if (error || !response) {
                    p->requestDone(
                        id, error && error->code == net::kURLErrorTimedOut ? "timeout" : "network");
                    return;
                }
                if (!corsAllows(*response, p->documentURL, withCredentials)) {
                    platform::log("WebView console error: the answer of " +
                                  response->url().absoluteString() + " does not allow the origin " +
                                  originOf(p->documentURL) + " to read it");
                    p->requestDone(id, "network");
                    return;
                }
                p->requestDone(id, "", &*response, &data);
            },
            [weak](const net::URL& next) {
                auto p = weak.lock();
                return p && p->mayLoad(next);
            });
        page->pageRequests[id] = loader;
        // The script's timeout fails the request when it comes, as its time runs on the page's
        // clock (the loader's own deadline only bounds it).
        if (init.timeoutSeconds > 0 && std::isfinite(init.timeoutSeconds)) {
            page->requestTimeouts[id] =
                Timer::scheduled(init.timeoutSeconds, false, [weak, id](Timer&) {
                    auto p = weak.lock();
                    if (!p || !p->ctx) return;
                    p->requestTimeouts.erase(id);
                    auto it = p->pageRequests.find(id);
                    if (it == p->pageRequests.end()) return;
                    if (auto running = it->second.lock()) {
                        running->cancel();
                        p->loaders.erase(running.get());
                    }
                    p->pageRequests.erase(it);
                    p->requestDone(id, "timeout");
                });
        }
        return engine().JSValueMakeBoolean(ctx, true);
    }

    static constexpr unsigned kMostPageRequestHeaders = 100;

    // The answer's bytes as an ArrayBuffer of their own (binary response types read them),
    // null without an answer.
    JSValueRef bodyBuffer(const Data* body) {
        if (!body) return engine().JSValueMakeNull(ctx);
        const size_t size = body->size();
        void* bytes = std::malloc(size ? size : 1);
        if (!bytes) return engine().JSValueMakeNull(ctx);
        if (size) std::memcpy(bytes, body->data(), size);
        JSObjectRef buffer = engine().JSObjectMakeArrayBufferWithBytesNoCopy(
            ctx, bytes, size, [](void* freed, void*) { std::free(freed); }, nullptr, nullptr);
        // Unmade, the engine has already handed the bytes to the deallocator.
        return buffer ? JSValueRef(buffer) : engine().JSValueMakeNull(ctx);
    }

    void requestDone(double id,
                     const char* errorKind,
                     const net::HTTPURLResponse* response = nullptr,
                     const Data* body = nullptr) {
        if (!ctx) return;
        // A file's answer reads as a plain success.
        const int64_t status = response ? (response->isHTTP() ? response->statusCode() : 200) : 0;
        JSValueRef items[] = {
            makeString(ctx, errorKind),
            engine().JSValueMakeNumber(ctx, double(status)),
            makeString(ctx, response ? reasonPhrase(status) : std::string()),
            makeString(ctx, response ? response->url().absoluteString() : std::string()),
            makeString(ctx, response && response->isHTTP()
                                ? pageVisibleHeaders(*response, documentURL)
                                : std::string()),
            body ? makeString(
                       ctx, std::string(reinterpret_cast<const char*>(body->data()), body->size()))
                 : makeString(ctx, ""),
            engine().JSValueMakeBoolean(ctx,
                                        response && isSameOrigin(response->url(), documentURL)),
            bodyBuffer(body),
        };
        JSObjectRef result = makeArray(ctx, 8, items);
        if (result) callDom("requestDone", {engine().JSValueMakeNumber(ctx, id), result});
    }

    static JSValueRef jsRequestCancel(JSContextRef ctx,
                                      JSObjectRef fn,
                                      JSObjectRef,
                                      size_t argc,
                                      const JSValueRef argv[],
                                      JSValueRef*) {
        Page* page = from(fn);
        page->dropRequestTimeout(num(ctx, argc, argv, 0));
        auto it = page->pageRequests.find(num(ctx, argc, argv, 0));
        if (it != page->pageRequests.end()) {
            if (auto loader = it->second.lock()) {
                loader->cancel();
                page->loaders.erase(loader.get());
            }
            page->pageRequests.erase(it);
        }
        return engine().JSValueMakeUndefined(ctx);
    }

    // beacon(url, body or null): 1 when the POST went out (nobody hears its answer, and it
    // outlives the page), 0 for a body past 64 KiB, -1 for a URL that is not http(s).
    static JSValueRef jsBeacon(JSContextRef ctx,
                               JSObjectRef fn,
                               JSObjectRef,
                               size_t argc,
                               const JSValueRef argv[],
                               JSValueRef*) {
        Page* page = from(fn);
        auto url = net::URL::resolve(arg(ctx, argc, argv, 0), page->documentURL);
        if (!url || (url->scheme() != "http" && url->scheme() != "https"))
            return engine().JSValueMakeNumber(ctx, -1);
        PageRequestInit init{"POST", *url};
        if (argc > 1 && !engine().JSValueIsNull(ctx, argv[1]) &&
            !engine().JSValueIsUndefined(ctx, argv[1]))
            init.body = toString(ctx, argv[1]);
        if (init.body && init.body->size() > kMostBeaconBytes)
            return engine().JSValueMakeNumber(ctx, 0);
        init.withCredentials = true;
        net::sendAsynchronousRequest(makePageRequest(init, page->documentURL, userAgent()),
                                     Queue::main(),
                                     [](const std::optional<net::HTTPURLResponse>&, const Data&,
                                        const std::optional<Error>&) {});
        return engine().JSValueMakeNumber(ctx, 1);
    }

    static constexpr size_t kMostBeaconBytes = 65536;

    // cookie() reads document.cookie, cookie(text) writes one; only http(s) documents have any.
    static JSValueRef jsCookie(JSContextRef ctx,
                               JSObjectRef fn,
                               JSObjectRef,
                               size_t argc,
                               const JSValueRef argv[],
                               JSValueRef*) {
        Page* page = from(fn);
        const std::string& scheme = page->documentURL.scheme();
        if (scheme != "http" && scheme != "https") return makeString(ctx, "");
        auto& jar = net::CookieStorage::shared();
        if (argc > 0) {
            jar.setCookieFromHeader(page->documentURL, arg(ctx, argc, argv, 0), true);
            return engine().JSValueMakeUndefined(ctx);
        }
        return makeString(ctx, jar.cookieHeaderForURL(page->documentURL, true));
    }

    // storage(kind "local" | "session", op, key, value): web storage of the page's origin
    // (PageStorage.h). get and key answer a string or null, set whether it fit, length a
    // number, keys every key.
    static JSValueRef jsStorage(JSContextRef ctx,
                                JSObjectRef fn,
                                JSObjectRef,
                                size_t argc,
                                const JSValueRef argv[],
                                JSValueRef*) {
        Page* page = from(fn);
        if (!page->view) return engine().JSValueMakeUndefined(ctx);
        const std::string origin = originOf(page->documentURL);
        StorageArea& area = arg(ctx, argc, argv, 0) == "session"
                                ? PageStorage::session(page->view, origin)
                                : PageStorage::local(origin);
        const std::string op = arg(ctx, argc, argv, 1);
        auto optional = [ctx](const std::optional<std::string>& v) {
            return v ? makeString(ctx, *v) : engine().JSValueMakeNull(ctx);
        };
        if (op == "get") return optional(area.getItem(arg(ctx, argc, argv, 2)));
        if (op == "key") {
            const double i = num(ctx, argc, argv, 2);
            return optional(i >= 0 && i < double(area.length()) ? area.key(size_t(i))
                                                                : std::nullopt);
        }
        if (op == "length") return engine().JSValueMakeNumber(ctx, double(area.length()));
        if (op == "set")
            return engine().JSValueMakeBoolean(
                ctx, area.setItem(arg(ctx, argc, argv, 2), arg(ctx, argc, argv, 3)));
        if (op == "remove") area.removeItem(arg(ctx, argc, argv, 2));
        if (op == "clear") area.clear();
        if (op == "keys") {
            std::vector<JSValueRef> keys;
            for (size_t i = 0; i < area.length(); ++i)
                keys.push_back(makeString(ctx, *area.key(i)));
            return engine().JSObjectMakeArray(ctx, keys.size(), keys.data(), nullptr);
        }
        return engine().JSValueMakeUndefined(ctx);
    }

    std::string resolvedURL(const std::string& text) const {
        auto url = net::URL::resolve(text, documentURL);
        return url ? url->absoluteString() : std::string();
    }

    // The page's picture by URL as written or absolute for painting, loading it when first
    // asked and decoding it when first drawn.
    const render::Image* image(const std::string& text) {
        const std::string src = resolvedURL(text);
        if (src.empty()) return nullptr;
        if (!pictures.contains(src)) loadImage(src);
        return pictures.forPainting(src);
    }

    std::optional<layout::Size> naturalSize(const dom::Node& element) {
        if (element.localName() == "img") {
            const std::string* src = element.attribute("src");
            if (!src) return std::nullopt;
            const auto size = pictures.naturalSize(resolvedURL(*src));
            if (!size) return std::nullopt;
            return layout::Size{float(size->width), float(size->height)};
        }
        if (element.localName() == "video") {
            auto v = videoOfNode.find(element.id());
            if (v == videoOfNode.end()) return std::nullopt;
            auto it = videos.find(v->second);
            if (it == videos.end() || !it->second.player) return std::nullopt;
            const media::VideoFrame frame = it->second.player->currentFrame();
            if (!frame) return std::nullopt;
            return layout::Size{float(frame.width), float(frame.height)};
        }
        return std::nullopt;
    }

    // What a video element shows now.
    std::optional<render::Image> videoFrame(const dom::Node& element) {
        auto v = videoOfNode.find(element.id());
        if (v == videoOfNode.end()) return std::nullopt;
        auto it = videos.find(v->second);
        if (it == videos.end() || !it->second.player) return std::nullopt;
        media::VideoFrame frame = it->second.player->currentFrame();
        if (!frame) return std::nullopt;
        return render::Image::wrappingPixels(frame.pixels, frame.pixels.get(), frame.width,
                                             frame.height, frame.stride, 1);
    }

    // The styled document laid out in the view (restyled and laid out again only after a
    // change), or null before the document is built.
    layout::PageLayout* laidOut() {
        if (!style || !layout) return nullptr;
        auto& computer = style->computer();
        computer.resetRestyledElementCount();
        computer.updateStyle();
        if (computer.restyledElementCount() > 0) layout->invalidate();
        ui::Size size = view ? view->bounds().size : ui::Size();
        layout->setViewport(size.width > 0 ? float(size.width) : 320.f,
                            size.height > 0 ? float(size.height) : 480.f);
        layout->update();
        return layout.get();
    }

    static JSValueRef jsEvaluate(JSContextRef ctx,
                                 JSObjectRef fn,
                                 JSObjectRef,
                                 size_t argc,
                                 const JSValueRef argv[],
                                 JSValueRef*) {
        // A script element inserted by a script runs at once, inside that turn.
        from(fn)->evaluate(arg(ctx, argc, argv, 0), arg(ctx, argc, argv, 1));
        return engine().JSValueMakeUndefined(ctx);
    }

    static JSValueRef jsReload(JSContextRef ctx,
                               JSObjectRef fn,
                               JSObjectRef,
                               size_t,
                               const JSValueRef[],
                               JSValueRef*) {
        Page* page = from(fn);
        if (page->view)
            page->view->queueNavigation(page->entry.request, NavigationType::Reload, true);
        return engine().JSValueMakeUndefined(ctx);
    }

    // The document parsed, built and its scripts run in order, then DOMContentLoaded and load.
    std::vector<std::pair<std::optional<std::string>, std::string>> scripts;
    size_t nextScript = 0;

    void run(const std::string& html) {
        makeContext();
        // A view in no window shows a hidden page from the start.
        if (view && !view->window())
            callDom("visibility", {engine().JSValueMakeBoolean(ctx, true),
                                   engine().JSValueMakeBoolean(ctx, true)});
        bool quirks = false;
        auto tree = parseHTMLDocument(html, &quirks);
        document.setQuirksMode(quirks);
        dom::Node* root = nullptr;
        const uint32_t first = nextNodeId;
        JSValueRef treeJS = treeValue(ctx, *tree, document, nextNodeId, root);
        if (!treeJS) {
            // The engine made no tree: the page stays empty.
            platform::log("WebView console error: the document could not be built");
            for (uint32_t id = first; id != nextNodeId; ++id)
                document.release(id);
            root = nullptr;
        }
        if (root) document.insertBefore(&document.root(), root, nullptr);
        makeStyle();
        if (treeJS) callDom("load", {treeJS});
        JSObjectRef list = objectValue(ctx, callDom("scripts"));
        for (unsigned i = 0, count = lengthOf(ctx, list, kMostListed); i < count; ++i) {
            JSObjectRef item = objectValue(ctx, elementAt(ctx, list, i));
            if (!item) continue;
            JSValueRef src = elementAt(ctx, item, 0);
            std::optional<std::string> source;
            if (src && !engine().JSValueIsNull(ctx, src)) source = toString(ctx, src);
            scripts.emplace_back(source, toString(ctx, elementAt(ctx, item, 1)));
        }
        JSObjectRef frames = objectValue(ctx, callDom("frames"));
        for (unsigned i = 0, count = lengthOf(ctx, frames, kMostListed); i < count && view; ++i) {
            JSObjectRef item = objectValue(ctx, elementAt(ctx, frames, i));
            auto url =
                item ? net::URL::parse(toString(ctx, elementAt(ctx, item, 0))) : std::nullopt;
            if (!url) continue;
            net::URLRequest request(*url);
            request.mainDocumentURL = documentURL;
            view->queueNavigation(request, NavigationType::Other, false, shared_from_this(),
                                  engine().JSValueToNumber(ctx, elementAt(ctx, item, 1), nullptr));
        }
        runScripts();
    }

    static constexpr int kMaxFrameDepth = 8;
    static constexpr unsigned kMostListed = 1u << 24;  // of the scripts and frames a page lists

    // A style sheet for PageStyle: without CORS as the page's other sub-resources (cookies
    // included; another origin's rules closed to script), or in CORS mode for a link's
    // crossorigin attribute, as the page's fetch asks (PageRequests.h), failing unless the
    // answer allows the page.
    void fetchSheet(const std::string& text,
                    SheetCORS cors,
                    std::function<void(std::optional<FetchedSheet>)> done) {
        auto url = net::URL::resolve(text, documentURL);
        std::weak_ptr<Page> weak = shared_from_this();
        const bool refused = url && !mayLoad(*url);
        if (refused) logRefusedLoad(url->absoluteString());
        if (!url || refused) {
            Queue::main()->async([weak, done] {
                if (auto p = weak.lock(); p && p->ctx) done(std::nullopt);
            });
            return;
        }
        net::URLRequest request = subresourceRequest(*url);
        if (cors != SheetCORS::None) {
            PageRequestInit init{"GET", *url};
            init.withCredentials = cors == SheetCORS::UseCredentials;
            request = makePageRequest(init, documentURL, userAgent());
        }
        // Style sheets are small answers; a page that names a larger one gets none.
        request.limits = net::kSmallAnswerLimits;
        auto redirectRefused = std::make_shared<bool>(false);
        load(
            request,
            [weak, done, cors, redirectRefused, text](
                const std::optional<net::HTTPURLResponse>& response, const Data& data,
                const std::optional<Error>& error) {
                auto p = weak.lock();
                if (!p || !p->ctx) return;
                const bool ok =
                    !error && (!response || !response->isHTTP() || response->statusCode() < 400);
                if (!ok) {
                    if (!*redirectRefused)
                        platform::log("WebView console error: failed to load style sheet " + text);
                    return done(std::nullopt);
                }
                FetchedSheet sheet;
                sheet.text.assign(reinterpret_cast<const char*>(data.data()), data.size());
                if (response) {
                    const net::URL& from = response->url();
                    if (cors != SheetCORS::None) {
                        if (!corsAllows(*response, p->documentURL,
                                        cors == SheetCORS::UseCredentials)) {
                            platform::log("WebView console error: the answer of " +
                                          from.absoluteString() + " does not allow the origin " +
                                          originOf(p->documentURL) + " to read it");
                            return done(std::nullopt);
                        }
                    } else {
                        sheet.readable =
                            isSameOrigin(from, p->documentURL) ||
                            (from.scheme() == "file" && p->documentURL.scheme() == "file");
                    }
                    if (response->isHTTP()) sheet.mimeType = response->MIMEType();
                }
                done(std::move(sheet));
            },
            [weak, redirectRefused](const net::URL& next) {
                auto p = weak.lock();
                *redirectRefused = !p || !p->mayLoad(next);
                return !*redirectRefused;
            });
    }

    void makeStyle() {
        std::weak_ptr<Page> weak = shared_from_this();
        style = std::make_unique<PageStyle>(
            document, documentURL.absoluteString(),
            [weak](const std::string& url, SheetCORS cors,
                   std::function<void(std::optional<FetchedSheet>)> done) {
                if (auto page = weak.lock()) page->fetchSheet(url, cors, std::move(done));
            },
            [](const std::string& ref, const std::string& base) -> std::optional<std::string> {
                auto baseURL = net::URL::parse(base);
                if (!baseURL) return std::nullopt;
                auto url = net::URL::resolve(ref, *baseURL);
                if (!url) return std::nullopt;
                return url->absoluteString();
            });
        layout = std::make_unique<layout::PageLayout>(
            document, style->computer(),
            [this](const dom::Node& element) { return naturalSize(element); });
        style->setMutationListener([this] {
            if (layout) layout->invalidate();
        });
        updateViewport();
    }

    // The view's size reaches media queries and viewport units.
    void updateViewport() {
        if (!style || !view) return;
        const auto size = view->bounds().size;
        const double width = size.width > 0 ? size.width : 320;
        const double height = size.height > 0 ? size.height : 480;
        style->setViewport(width, height, 2);
        if (ctx)
            callDom("viewport", {engine().JSValueMakeNumber(ctx, width),
                                 engine().JSValueMakeNumber(ctx, height)});
    }

    // An accepted frame navigation: the frame's document loads and runs in a page of its own.
    void loadFrame(double id, net::URLRequest request) {
        const std::string& scheme = request.url.scheme();
        if (!view || (scheme != "http" && scheme != "https" && scheme != "about")) return;
        if (depth >= kMaxFrameDepth) {
            platform::log("WebView console error: frames nested too deeply, not loading " +
                          request.url.absoluteString());
            return;
        }
        if (auto old = frames.find(id); old != frames.end()) old->second->close();
        request.setValueForHeader("Referer", documentURL.absoluteString());
        auto frame = std::make_shared<Page>(view, Entry{request, std::nullopt}, request.url);
        frame->parent = shared_from_this();
        frame->frameId = id;
        frame->depth = depth + 1;
        frames[id] = frame;
        frame->start();
    }

    void runScripts() {
        while (ctx && nextScript < scripts.size()) {
            // A script runs after the style sheets before it have arrived, as in a browser.
            if (style && style->sheetsPending()) {
                std::weak_ptr<Page> weak = shared_from_this();
                style->whenSheetsLoaded([weak] {
                    Queue::main()->async([weak] {
                        if (auto page = weak.lock(); page && page->ctx) page->runScripts();
                    });
                });
                return;
            }
            auto [src, text] = scripts[nextScript++];
            if (src) {
                fetch(*src, [src = *src](Page& p, std::optional<Data> body, bool refused) {
                    if (body) {
                        p.evaluate(
                            std::string(reinterpret_cast<const char*>(body->data()), body->size()),
                            src);
                    } else if (!refused) {
                        platform::log("WebView console error: failed to load script " + src);
                    }
                    p.runScripts();
                });
                return;
            }
            evaluate(text, documentURL.absoluteString());
        }
        if (!ctx || finished) return;
        finished = true;
        // After the navigations the scripts queued have been offered.
        std::weak_ptr<Page> weak = shared_from_this();
        Queue::main()->async([weak] {
            auto page = weak.lock();
            if (!page || !page->ctx) return;
            page->callDom("contentLoaded");
            // The load event waits for the style sheets in flight.
            auto finish = [weak] {
                auto p = weak.lock();
                if (!p || !p->ctx) return;
                // false: the load event waits for pictures, and loadFinished follows it.
                JSValueRef fired = p->callDom("loaded");
                if (fired && !engine().JSValueIsUndefined(p->ctx, fired) &&
                    !engine().JSValueToBoolean(p->ctx, fired)) {
                    p->loadAwaitsPictures = true;
                    return;
                }
                if (p->view) p->view->pageDidFinish(*p);
            };
            if (page->style && page->style->sheetsPending())
                page->style->whenSheetsLoaded([finish] { Queue::main()->async(finish); });
            else
                finish();
        });
    }
};

// A page's script context: an engine instance (context group), a global object of its own with
// the bridge functions under `__native`, and the DOM prelude run in it.
struct WebView::ScriptContext {
    JSContextGroupRef group = nullptr;
    JSGlobalContextRef ctx = nullptr;
    // A context made ahead: its bridge functions, kept from the collector until a page takes
    // them and becomes their private data.
    std::vector<JSObjectRef> bridge;

    ScriptContext() = default;
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;
    ~ScriptContext() {
        for (JSObjectRef fn : bridge)
            engine().JSValueUnprotect(ctx, fn);
        if (ctx) engine().JSGlobalContextRelease(ctx);
        if (group) engine().JSContextGroupRelease(group);
    }

    static JSContextGroupRef newGroup() {
        JSContextGroupRef group = engine().JSContextGroupCreate();
        setExecutionTimeLimit(group, kScriptTimeLimit);
        return group;
    }

    // The engine instance of the pages made on the main thread. Making one per page cost most of
    // a small page's load (the engine's set-up touches megabytes); pages in one instance still
    // share no objects, each having a global object and bridge of its own.
    static JSContextGroupRef mainThreadGroup() {
        static JSContextGroupRef group = newGroup();
        return group;
    }
    // The engine instance of the contexts made ahead on the maker thread, made there once: its
    // timers belong to the maker's timer context, and the instance's cache of compiled code
    // makes each prelude after the first without parsing it again.
    static JSContextGroupRef makerThreadGroup() {
        static JSContextGroupRef group = newGroup();
        return group;
    }
    // The prelude parsed once for an engine instance (each is used on one thread only): the
    // engine's cache of compiled code finds it at once in each new context, where a text given
    // to JSEvaluateScript is copied, hashed and compared whole at every run (a tenth of a
    // context's making). Null when the engine refused it; the prelude is then run as a text.
    static JSScriptRef preludeScript(JSContextGroupRef group) {
        JSStringRef url = engine().JSStringCreateWithUTF8CString("prelude");
        JSScriptRef script = engine().JSScriptCreateReferencingImmortalASCIIText(
            group, url, 1, kPrelude, std::strlen(kPrelude), nullptr, nullptr);
        engine().JSStringRelease(url);
        return script;
    }
    static JSScriptRef mainThreadPrelude() {
        static JSScriptRef script = preludeScript(mainThreadGroup());
        return script;
    }
    static JSScriptRef makerThreadPrelude() {
        static JSScriptRef script = preludeScript(makerThreadGroup());
        return script;
    }

    // `page` names the functions' page; nullptr for a context made ahead of its page (the
    // prelude calls none that needs the page) on the maker thread.
    static std::unique_ptr<ScriptContext> make(Page* page) {
        auto made = std::make_unique<ScriptContext>();
        made->group = engine().JSContextGroupRetain(page ? mainThreadGroup() : makerThreadGroup());
        JSGlobalContextRef ctx = engine().JSGlobalContextCreateInGroup(made->group, nullptr);
        made->ctx = ctx;
        // Null only when the engine is out of memory: the page then finds no bridge.
        JSObjectRef native = engine().JSObjectMake(ctx, nullptr, nullptr);
        static constexpr std::pair<const char*, JSObjectCallAsFunctionCallback> kFunctions[] = {
            {"log", &Page::bridged<&Page::jsLog>},
            {"parseHTML", &Page::bridged<&Page::jsParseHTML, true>},
            {"resolve", &Page::bridged<&Page::jsResolve>},
            {"navigate", &Page::bridged<&Page::jsNavigate>},
            {"documentURL", &Page::bridged<&Page::jsDocumentURL>},
            {"userAgent", &Page::bridged<&Page::jsUserAgent>},
            {"setTimer", &Page::bridged<&Page::jsSetTimer>},
            {"clearTimer", &Page::bridged<&Page::jsClearTimer>},
            {"loadScript", &Page::bridged<&Page::jsLoadScript>},
            {"loadImage", &Page::bridged<&Page::jsLoadImage>},
            {"loadFinished", &Page::bridged<&Page::jsLoadFinished>},
            {"request", &Page::bridged<&Page::jsRequest>},
            {"requestCancel", &Page::bridged<&Page::jsRequestCancel>},
            {"beacon", &Page::bridged<&Page::jsBeacon>},
            {"cookie", &Page::bridged<&Page::jsCookie>},
            {"storage", &Page::bridged<&Page::jsStorage>},
            {"evaluate", &Page::bridged<&Page::jsEvaluate, true>},
            {"reload", &Page::bridged<&Page::jsReload>},
            {"videoLoad", &Page::bridged<&Page::jsVideoLoad>},
            {"videoPlay", &Page::bridged<&Page::jsVideoPlay>},
            {"videoPause", &Page::bridged<&Page::jsVideoPause>},
            {"videoSeek", &Page::bridged<&Page::jsVideoSeek>},
            {"videoTime", &Page::bridged<&Page::jsVideoTime>},
            {"videoDuration", &Page::bridged<&Page::jsVideoDuration>},
            {"videoVolume", &Page::bridged<&Page::jsVideoVolume>},
            {"domCreate", &Page::bridged<&Page::jsDomCreate>},
            {"domInsert", &Page::bridged<&Page::jsDomInsert>},
            {"domRemove", &Page::bridged<&Page::jsDomRemove>},
            {"domSetAttr", &Page::bridged<&Page::jsDomSetAttr>},
            {"domRemoveAttr", &Page::bridged<&Page::jsDomRemoveAttr>},
            {"domSetData", &Page::bridged<&Page::jsDomSetData>},
            {"domRelease", &Page::bridged<&Page::jsDomRelease>},
            {"declaration", &Page::bridged<&Page::jsDeclaration, true>},
            {"innerText", &Page::bridged<&Page::jsInnerText, true>},
            {"selectorQuery", &Page::bridged<&Page::jsSelectorQuery, true>},
            {"styleSheets", &Page::bridged<&Page::jsStyleSheets>},
            {"childRules", &Page::bridged<&Page::jsChildRules>},
            {"sheetQuery", &Page::bridged<&Page::jsSheetQuery, true>},
            {"geometry", &Page::bridged<&Page::jsGeometry, true>},
            {"now", &Page::bridged<&Page::jsNow>},
            {"matchMedia", &Page::bridged<&Page::jsMatchMedia>},
            {"setURL", &Page::bridged<&Page::jsSetURL>},
            {"historyLength", &Page::bridged<&Page::jsHistoryLength>},
            {"historyGo", &Page::bridged<&Page::jsHistoryGo>},
        };
        // A class per bridge call, made once for the process: an engine instance makes a
        // class's structure the first time it meets the class, not again for each page.
        static const auto* classes = [] {
            auto* made = new std::array<JSClassRef, std::size(kFunctions)>();
            for (size_t i = 0; i < made->size(); ++i) {
                JSClassDefinition def{};  // the engine's empty definition: all zero
                def.callAsFunction = kFunctions[i].second;
                (*made)[i] = engine().JSClassCreate(&def);
            }
            return made;
        }();
        for (size_t i = 0; i < classes->size(); ++i) {
            // A function object per bridge call, carrying the page as its private data.
            JSObjectRef fn =
                engine().JSObjectMake(ctx, (*classes)[i], page ? idAsPrivate(page->id) : nullptr);
            if (!fn) continue;
            setProperty(ctx, native, kFunctions[i].first, fn);
            if (!page) {
                engine().JSValueProtect(ctx, fn);
                made->bridge.push_back(fn);
            }
        }
        setProperty(ctx, engine().JSContextGetGlobalObject(ctx), "__native", native);
        // The prelude runs as a turn of its own.
        ScriptTurn turn(made->group, kScriptTimeLimit);
        JSValueRef exception = nullptr;
        if (JSScriptRef script = page ? mainThreadPrelude() : makerThreadPrelude()) {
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
};

// A context being made ahead: `context` is set, and `done` raised, by the maker thread.
struct WebView::Preparing {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::unique_ptr<ScriptContext> context;
};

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
            auto context = WebView::makeAheadScriptContext();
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

std::unique_ptr<WebView::ScriptContext> WebView::makeAheadScriptContext() {
    return ScriptContext::make(nullptr);
}

void WebView::Page::makeContext() {
    std::unique_ptr<ScriptContext> made;
    if (depth == 0 && view) made = view->takePreparedScriptContext();
    if (made) {
        madeAhead = true;
        for (JSObjectRef fn : made->bridge) {
            engine().JSObjectSetPrivate(fn, idAsPrivate(id));
            engine().JSValueUnprotect(made->ctx, fn);
        }
        made->bridge.clear();
    } else {
        made = ScriptContext::make(this);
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

WebView::WebView() : WebView(ui::Rect()) {}

WebView::WebView(const ui::Rect& frame)
    : ui::View(frame),
      alive_(std::make_shared<bool>(true)),
      scrollView_(std::make_shared<ui::ScrollView>(ui::Rect(ui::Point(), frame.size))) {
    setOpaque(false);
    startEngine();
    attachLoopHook();
}

WebView::~WebView() {
    *alive_ = false;
    if (page_) page_->close();
    PageStorage::forgetView(this);
    takePreparedScriptContext();
    releaseEngineTimers();
}

void WebView::attachLoopHook() {
    // The engine's own timers (its collector among them) run on the GLib contexts.
    holdEngineTimers();
}

const std::string& WebView::userAgent() {
    // Never destroyed: the context maker's thread may still read it while the process exits.
    static const auto* agent = new std::string("Mozilla/5.0 (Linux; Qen) Mobile");
    return *agent;
}

void WebView::loadRequest(const net::URLRequest& request) {
    ui::assertMainThread("WebView::loadRequest");
    startNavigation(Entry{request, std::nullopt}, NavigationType::Other);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<net::URL>& baseURL) {
    ui::assertMainThread("WebView::loadHTMLString");
    net::URL url = baseURL ? *baseURL : *net::URL::parse("about:blank");
    startNavigation(Entry{net::URLRequest(url), html}, NavigationType::Other);
}

namespace {
// Offered requests carry the page's User-Agent, as the load will send it.
net::URLRequest withUserAgent(net::URLRequest request) {
    if (!request.valueForHeader("User-Agent")) {
        request.setValueForHeader("User-Agent", WebView::userAgent());
    }
    return request;
}
}  // namespace

// The back-forward list keeps the latest pages only, as browsers do: a view that shows one page
// after another for as long as the app runs (an ad slot) would otherwise hold every page it had.
constexpr size_t kHistoryCapacity = 100;

void WebView::startNavigation(const Entry& given, NavigationType type, bool newWindow) {
    Entry entry = given;
    entry.request = withUserAgent(entry.request);
    if (auto d = delegate_.lock()) {
        if (!(newWindow ? d->shouldOpenWindowWithRequest(*this, entry.request, type)
                        : d->shouldStartLoadWithRequest(*this, entry.request, type)))
            return;
    }
    if (type == NavigationType::BackForward || type == NavigationType::Reload) {
        commit(entry);
        return;
    }
    // A jump to a fragment of the page shown moves within it instead of loading it again.
    const net::URL& url = entry.request.url;
    if (!entry.html && page_ && page_->ctx && !loading_ && url.fragment() &&
        url.withoutFragment() == page_->documentURL.withoutFragment()) {
        const std::string old = page_->documentURL.absoluteString();
        page_->documentURL = url;
        JSContextRef ctx = page_->ctx;
        page_->callDom("hashChanged",
                       {makeString(ctx, old), makeString(ctx, url.absoluteString())});
        return;
    }
    if (!history_.empty()) history_.erase(history_.begin() + historyIndex_ + 1, history_.end());
    history_.push_back(entry);
    if (history_.size() > kHistoryCapacity) history_.erase(history_.begin());
    historyIndex_ = history_.size() - 1;
    commit(entry);
}

void WebView::commit(const Entry& entry) {
    if (page_ && loading_) {
        auto old = page_;
        old->close();
        if (auto d = delegate_.lock()) {
            d->didFailLoadWithError(*this,
                                    net::makeURLError(net::kURLErrorCancelled,
                                                      old->entry.request.url.absoluteString()));
        }
    } else if (page_) {
        page_->close();
    }
    page_ = std::make_shared<Page>(this, entry, entry.request.url);
    loading_ = true;
    std::weak_ptr<Page> weak = page_;
    Queue::main()->async([weak] {
        auto page = weak.lock();
        if (!page || !page->view) return;
        if (auto d = page->view->delegate_.lock()) d->webViewDidStartLoad(*page->view);
        if (page->view) page->start();
    });
}

void WebView::pageDidFinish(Page& page) {
    if (&page != page_.get()) return;
    loading_ = false;
    if (page.madeAhead) ContextMaker::shared().makeSpareWhenIdle();
    updateContentSize();
    if (auto d = delegate_.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::didMoveToWindow() {
    ui::View::didMoveToWindow();
    if (page_ && page_->ctx)
        page_->callDom("visibility", {engine().JSValueMakeBoolean(page_->ctx, !window())});
}

void WebView::didChangeSize() {
    ui::View::didChangeSize();
    if (page_) page_->updateViewport();
    scrollView_->setFrame(ui::Rect(ui::Point(), bounds().size));
    updateContentSize();
}

bool WebView::scrollPageBy(ui::Point delta) {
    updateContentSize();  // scripts may have grown or shrunk the page since it was measured
    return scrollView_->scrollBy(delta);
}

void WebView::updateContentSize() {
    ui::Size size = bounds().size;
    if (page_ && page_->ctx && !loading_) {
        if (layout::PageLayout* laid = page_->laidOut()) {
            const layout::Size page = laid->contentSize();
            size.width = std::max(size.width, double(page.width));
            size.height = std::max(size.height, double(page.height));
        }
    }
    scrollView_->setContentSize(size);
}

void WebView::pageDidFail(Page& page, const Error& error) {
    if (&page != page_.get()) return;
    loading_ = false;
    if (auto d = delegate_.lock()) d->didFailLoadWithError(*this, error);
}

void WebView::queueNavigation(const net::URLRequest& request,
                              NavigationType type,
                              bool mainFrame,
                              const std::shared_ptr<Page>& owner,
                              double frameId,
                              bool newWindow) {
    pending_.push_back(Pending{request, type, mainFrame, owner, frameId, newWindow});
    if (deliveryPosted_) return;
    deliveryPosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    Queue::main()->async([this, alive] {
        if (alive.expired()) return;
        deliverNavigations();
    });
}

void WebView::deliverNavigations() {
    deliveryPosted_ = false;
    auto alive = alive_;
    while (*alive && !pending_.empty()) {
        Pending next = pending_.front();
        pending_.erase(pending_.begin());
        if (next.mainFrame) {
            if (next.type == NavigationType::Reload && history_.size() > historyIndex_) {
                Entry entry = history_[historyIndex_];
                startNavigation(entry, NavigationType::Reload);
            } else {
                startNavigation(Entry{next.request, std::nullopt, true}, next.type, next.newWindow);
            }
        } else {
            auto d = delegate_.lock();
            next.request = withUserAgent(next.request);
            if (d && !d->shouldStartLoadWithRequest(*this, next.request, next.type)) continue;
            if (!*alive) return;
            if (auto owner = next.owner.lock(); owner && owner->ctx) {
                owner->loadFrame(next.frameId, next.request);
            }
        }
    }
}

void WebView::stopLoading() {
    ui::assertMainThread("WebView::stopLoading");
    if (page_ && loading_) {
        page_->close();
        loading_ = false;
        if (auto d = delegate_.lock()) {
            d->didFailLoadWithError(*this,
                                    net::makeURLError(net::kURLErrorCancelled,
                                                      page_->entry.request.url.absoluteString()));
        }
    }
}

void WebView::reload() {
    ui::assertMainThread("WebView::reload");
    if (history_.empty()) return;
    startNavigation(history_[historyIndex_], NavigationType::Reload);
}

void WebView::goBack() {
    ui::assertMainThread("WebView::goBack");
    if (!canGoBack()) return;
    const Entry entry = history_[historyIndex_ - 1];
    if (auto d = delegate_.lock()) {
        if (!d->shouldStartLoadWithRequest(*this, entry.request, NavigationType::BackForward))
            return;
    }
    historyIndex_--;
    commit(entry);
}

void WebView::goForward() {
    ui::assertMainThread("WebView::goForward");
    if (!canGoForward()) return;
    const Entry entry = history_[historyIndex_ + 1];
    if (auto d = delegate_.lock()) {
        if (!d->shouldStartLoadWithRequest(*this, entry.request, NavigationType::BackForward))
            return;
    }
    historyIndex_++;
    commit(entry);
}

bool WebView::canGoBack() const {
    return !history_.empty() && historyIndex_ > 0;
}
bool WebView::canGoForward() const {
    return historyIndex_ + 1 < history_.size();
}
bool WebView::isLoading() const {
    return loading_;
}

std::optional<net::URLRequest> WebView::request() const {
    if (!page_) return std::nullopt;
    return page_->entry.request;
}

std::optional<net::HTTPURLResponse> WebView::response() const {
    if (!page_) return std::nullopt;
    return page_->response;
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    ui::assertMainThread("WebView::stringByEvaluatingJavaScriptFromString");
    if (!page_ || !page_->ctx) return "";
    auto page = page_;
    JSValueRef result = page->evaluate(script, "");
    return page->ctx ? toString(page->ctx, result) : "";
}

void WebView::evaluateJavaScript(
    const std::string& script,
    std::function<void(const std::string&, const std::optional<Error>&)> completion) {
    ui::assertMainThread("WebView::evaluateJavaScript");
    std::weak_ptr<bool> alive = alive_;
    Queue::main()->async([this, alive, script, completion] {
        if (alive.expired()) return;
        std::optional<std::string> error;
        std::string result;
        if (page_ && page_->ctx) {
            auto page = page_;
            JSValueRef value = page->evaluate(script, "", &error);
            if (page->ctx) result = toString(page->ctx, value);
            if (page == page_) updateContentSize();
        } else {
            error = "no page";
        }
        if (!completion) return;
        if (error) {
            completion(result, Error::withDescription("WebViewErrorDomain", 4, *error));
        } else {
            completion(result, std::nullopt);
        }
    });
}

void WebView::draw(render::Canvas& canvas, const ui::Rect& rect) {
    ui::View::draw(canvas, rect);
    if (!page_ || !page_->ctx) return;
    layout::PageLayout* laid = page_->laidOut();
    if (!laid || !laid->root()) return;
    Page* page = page_.get();
    painting::PaintResources resources;
    resources.image = [page](const std::string& url) { return page->image(url); };
    resources.frame = [page](const dom::Node& element) { return page->videoFrame(element); };
    const ui::Point scroll = scrollView_->contentOffset();
    canvas.save();
    canvas.clipToRect(bounds());
    painting::paintPage(canvas, *laid->root(), resources, float(scroll.x), float(scroll.y));
    canvas.restore();
}

// Beginnings, moves and cancellations still reach the superview, as they did before pages
// heard them.
void WebView::touchesBegan(const ui::Touches& touches) {
    touchInput("start", touches);
    ui::View::touchesBegan(touches);
}

void WebView::touchesMoved(const ui::Touches& touches) {
    touchInput("move", touches);
    ui::View::touchesMoved(touches);
}

void WebView::touchesEnded(const ui::Touches& touches) {
    touchInput("end", touches);
}

void WebView::touchesCancelled(const ui::Touches& touches) {
    touchInput("cancel", touches);
    ui::View::touchesCancelled(touches);
}

void WebView::touchInput(const char* phase, const ui::Touches& touches) {
    if (touches.empty() || !page_ || !page_->ctx) return;
    ui::Point p = touches.front()->locationInView(this);
    const ui::Point scroll = scrollView_->contentOffset();
    double target = 0;
    if (layout::PageLayout* laid = page_->laidOut(); laid && laid->root()) {
        if (const dom::Node* node =
                painting::hitTest(*laid->root(), float(p.x + scroll.x), float(p.y + scroll.y),
                                  float(scroll.x), float(scroll.y)))
            target = node->id();
    }
    JSContextRef ctx = page_->ctx;
    page_->callDom("touch",
                   {makeString(ctx, phase), engine().JSValueMakeNumber(ctx, p.x),
                    engine().JSValueMakeNumber(ctx, p.y), engine().JSValueMakeNumber(ctx, target)});
}

}  // namespace platform::web
