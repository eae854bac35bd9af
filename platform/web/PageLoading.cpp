/*
 * Fetches what a web page needs (scripts, style sheets, pictures, script requests) and hands the
 * answers to the page's script context. The helpers build a request, check it against mayLoad and
 * pass it to load, which starts it, queues it behind the limits on running loads, or refuses it. A
 * Fetch gathers each answer and calls its completion on the main queue; its end also posts
 * loadGone, which frees the place and starts waiting loads. Completions hold the page weakly and
 * check its context before touching it, since either may be gone when an answer comes.
 */
#include "platform/web/Page.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/web/Engine.h"
#include "platform/web/ScriptValues.h"
#include "platform/web/layout/Box.h"
#include "platform/web/style/ComputedStyle.h"

namespace platform::web {

namespace {

// The local path a file: URL names on this machine; std::nullopt for any other URL.
std::optional<std::filesystem::path> localPathOf(const net::URL& url) {
    if (url.scheme() != "file") return std::nullopt;
    if (!url.host().empty() && url.host() != "localhost") return std::nullopt;
    // The checks run on the unescaped path, since escapes can hide what matters: "/a%00b" holds a
    // NUL only once decoded, and would be cut short at it by calls that take C strings.
    auto path = percentUnescape(url.path());
    if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(*path);
}

// The most of an answer's announced length reserved before its bytes come.
constexpr int64_t kMaxReservedBytes = 4 << 20;

// One load answered whole on the main queue; the page cancels it when it goes.
class Fetch : public net::URLLoaderDelegate {
  public:
    explicit Fetch(WebView::Page::LoadDone completion) : completion_(std::move(completion)) {}
    // Says whether a redirect may be followed; a refused one fails the load as missing.
    std::function<bool(const net::URL&)> mayRedirectTo;

    // The first request carries no redirect response and passes unasked; the rule is put only to
    // redirects. The refusal is kept in refused_ because the loader may then simply finish, and
    // didFinishLoading needs an error to report.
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
        // The body's room at once, as far as the load's bound and a few pieces' worth: a large
        // answer (a font) grown piece by piece was copied and its pages faulted over again.
        const int64_t expected = response.expectedContentLength();
        // An answer of unknown or zero length reserves nothing. One announcing 10 MiB under a
        // larger bound gets 4 MiB at first and grows from there, so an announced length alone
        // can't claim much memory.
        if (expected > 0 && data_.empty())
            data_.bytes().reserve(size_t(std::min({expected, maxBytes, kMaxReservedBytes})));
        if (endsAtResponse && endsAtResponse(response)) {
            // The caller wants the answer's head alone: the body is not read.
            loader.cancel();
            // The load is ended by hand after the cancel, so the completion gets the response with
            // an empty body and no error.
            end(loader, std::nullopt);
        }
    }
    void didReceiveData(net::URLLoader&, const Data& data) override { data_.append(data); }
    void didFinishLoading(net::URLLoader& loader) override { end(loader, refused_); }
    void didFailWithError(net::URLLoader& loader, const Error& error) override {
        end(loader, error);
    }
    // Set by Page::load; it lets the page drop the loader from its table and give the place to a
    // waiting load.
    std::function<void(net::URLLoader&)> ended;
    // Ends a load that never started.
    void fail(const Error& error) {
        // With no loader there is no place to give back, so ended is not called here.
        auto completion = std::move(completion_);
        Data none;
        if (completion) completion(std::nullopt, none, error);
    }
    int64_t maxBytes = net::kDefaultRequestLimits.maximumBodyBytes;  // the load's bound
    // Says whether the load ends with this answer's head, before its body.
    std::function<bool(const net::HTTPURLResponse&)> endsAtResponse;

  private:
    // Hands over the result of a started load. The ended callback only posts its work, so the
    // loader still counts as running while the completion runs. After a refused redirect the
    // response and bytes gathered so far are withheld and the error goes alone.
    void end(net::URLLoader& loader, const std::optional<Error>& error) {
        auto completion = std::move(completion_);
        if (ended) ended(loader);
        if (!completion) return;
        if (refused_) {
            Data none;
            completion(std::nullopt, none, error);
        } else {
            // The completion gets data_ itself, not a copy, and may move the bytes out, as
            // Page::fetch does.
            completion(response_, data_, error);
        }
    }
    WebView::Page::LoadDone completion_;
    std::optional<Error> refused_;
    std::optional<net::HTTPURLResponse> response_;
    Data data_;
};

}  // namespace

void logRefusedLoad(const std::string& url) {
    platform::log("WebView console error: not loading " + url +
                  ": not a resource this page may load");
}

// Returns the loader when the load starts at once, and null when it waits or is refused; the
// completion tells a refusal later. A NaN requestId marks a load that belongs to no script
// request, so pageRequests is not asked about it.
std::shared_ptr<net::URLLoader> WebView::Page::load(
    const net::URLRequest& request,
    LoadDone completion,
    std::function<bool(const net::URL&)> mayRedirectTo,
    std::function<bool(const net::HTTPURLResponse&)> endsAtResponse,
    double requestId) {
    auto fetch = std::make_shared<Fetch>(std::move(completion));
    fetch->maxBytes = request.limits.maximumBodyBytes;
    fetch->mayRedirectTo = std::move(mayRedirectTo);
    fetch->endsAtResponse = std::move(endsAtResponse);
    std::weak_ptr<Page> weak = shared_from_this();
    fetch->ended = [weak](net::URLLoader& loader) {
        // Let go of the loader after its own call has returned.
        net::URLLoader* key = &loader;
        Queue::main()->async([weak, key] {
            if (auto page = weak.lock()) page->loadGone(key);
        });
    };
    // Loads fetch only http and https, but for the view's own folder: a file there got
    // here past the folder rule (mayLoad, start), and is read from the disk.
    net::URLRequest fetched = request;
    // Stays empty for a local file or a "null" origin. Such a load skips the queue, and
    // mayStartLoad leaves it out of its counts.
    std::string server;
    if (isInLocalFolder(request.url)) {
        fetched.networkSchemesOnly = false;
    } else if (const std::string origin = originOf(request.url); origin != "null") {
        server = origin;
    }
    // While anything waits, a new load with a server joins the back even if that server has room,
    // so it can't overtake earlier ones. startQueuedLoads looks at it when a running load goes.
    if (server.empty() || (queuedLoads.empty() && mayStartLoad(server)))
        return startLoad(server, fetched, fetch);
    if (queuedLoads.size() >= kMaxQueuedLoads) {
        // The refusal is told at a later turn because sendRequest enters its id in pageRequests
        // only after this method returns; told at once, the check below would find no such request
        // and the script would hear nothing.
        refusedLoads.push_back([fetch, requestId, url = request.url.absoluteString()](Page& page) {
            // A script's request aborted meanwhile has had its end.
            if (!std::isnan(requestId) && !page.pageRequests.count(requestId)) return;
            fetch->fail(net::makeURLError(net::kURLErrorCannotConnectToHost, url));
        });
        // Only the refusal that finds the list empty posts a turn; while refusals remain, each
        // turn posts the next.
        if (refusedLoads.size() == 1) tellRefusedLoadsLater();
        return nullptr;
    }
    queuedLoads.push_back({server, std::move(fetched), fetch, requestId});
    return nullptr;
}

std::shared_ptr<net::URLLoader> WebView::Page::startLoad(
    const std::string& server,
    const net::URLRequest& request,
    std::shared_ptr<net::URLLoaderDelegate> delegate) {
    auto loader = net::URLLoader::start(request, std::move(delegate), Queue::main());
    // Keyed by address, the same key that loadGone erases. The server is stored with it for
    // mayStartLoad to count.
    loaders[loader.get()] = {loader, server};
    return loader;
}

// Counts running loads in total and for this server. With two loads out to A, one to B and one
// local file, asking for A finds all = 3 and same = 2. An empty name matches no counted load, so
// passing "" asks only whether the total leaves room.
bool WebView::Page::mayStartLoad(const std::string& server) const {
    size_t all = 0, same = 0;
    for (const auto& [key, running] : loaders) {
        if (running.server.empty()) continue;
        ++all;
        same += running.server == server;
    }
    return all < kMaxLoads && same < kMaxLoadsPerServer;
}

void WebView::Page::tellRefusedLoadsLater() {
    std::weak_ptr<Page> weak = shared_from_this();
    Queue::main()->async([weak] {
        auto page = weak.lock();
        if (!page) return;
        // Bounded per turn: a completion may run script that makes another request, refused in its
        // turn, and an unbounded loop could hold the main queue for as long as that went on.
        for (size_t i = 0; i < kRefusalsPerTurn && !page->refusedLoads.empty(); ++i) {
            // Taken off the list before it is told, because telling it may add new refusals to the
            // same list.
            auto tell = std::move(page->refusedLoads.front());
            page->refusedLoads.pop_front();
            tell(*page);
        }
        if (!page->refusedLoads.empty()) page->tellRefusedLoadsLater();
    });
}

// Called at the turn after a load ends, and directly when a script request is cancelled or times
// out, so that the freed place is used at once.
void WebView::Page::loadGone(net::URLLoader* loader) {
    loaders.erase(loader);
    startQueuedLoads();
}

// Starts as many waiting loads as the limits allow. With A1, A2, B1 waiting and A's places all
// taken, A1 and A2 keep their order and B1 starts.
void WebView::Page::startQueuedLoads() {
    // In order, but past a server whose loads are all out: another's may go.
    for (auto it = queuedLoads.begin(); it != queuedLoads.end();) {
        if (!mayStartLoad(it->server)) {
            if (!mayStartLoad("")) return;  // every place taken
            ++it;
            continue;
        }
        QueuedLoad next = std::move(*it);
        it = queuedLoads.erase(it);
        if (std::isnan(next.requestId)) {
            startLoad(next.server, next.request, std::move(next.delegate));
            continue;
        }
        // The script's request, unless it was aborted or timed out while it waited.
        auto wanted = pageRequests.find(next.requestId);
        // The entry now gets its loader, so an abort or timeout can cancel it. Without an entry
        // the load is dropped here, taking no place and calling no completion: whoever removed the
        // entry has already settled the request.
        if (wanted != pageRequests.end())
            wanted->second = startLoad(next.server, next.request, std::move(next.delegate));
    }
}

bool WebView::Page::isInLocalFolder(const net::URL& url) const {
    const auto path = localPathOf(url);
    // False without a view or a local folder, so file URLs are then refused by mayLoad.
    return path && view && view->localFolder() &&
           files::isInsideFolder(*path, *view->localFolder());
}

// A file is allowed only when the document itself also lies in the local folder; a page from http
// can't reach the disk even for a file inside that folder.
bool WebView::Page::mayLoad(const net::URL& url) const {
    const std::string& scheme = url.scheme();
    if (scheme == "http" || scheme == "https") return true;
    return scheme == "file" && isInLocalFolder(documentURL) && isInLocalFolder(url);
}

net::URLRequest WebView::Page::subresourceRequest(const net::URL& url) const {
    net::URLRequest request(url);
    request.setValueForHeader("Referer", documentURL.absoluteString());
    request.setValueForHeader("User-Agent", userAgent());
    request.mainDocumentURL = documentURL;
    return request;
}

// Gives done the body, or std::nullopt with a flag saying whether the page's rules refused the
// load, at first or at a redirect. The flag lets callers avoid logging a second line, as a refusal
// is already logged. A URL that can't be resolved counts as failed, not refused.
void WebView::Page::fetch(const std::string& text, FetchDone done, net::RequestLimits limits) {
    auto url = net::URL::resolve(text, baseURL());
    std::weak_ptr<Page> weak = shared_from_this();
    const bool refused = url && !mayLoad(*url);
    if (refused) logRefusedLoad(url->absoluteString());
    if (!url || refused) {
        // Posted rather than called, so done does not run inside fetch and the caller can finish
        // its own bookkeeping first.
        Queue::main()->async([weak, done, refused] {
            if (auto p = weak.lock(); p && p->ctx) done(*p, std::nullopt, refused);
        });
        return;
    }
    // Shared by the two closures below: the redirect rule writes it while the load runs, and the
    // completion reads it at the end.
    auto redirectRefused = std::make_shared<bool>(false);
    net::URLRequest request = subresourceRequest(*url);
    request.limits = limits;
    load(
        request,
        [weak, done, redirectRefused](const std::optional<net::HTTPURLResponse>& response,
                                      Data& data, const std::optional<Error>& error) {
            auto p = weak.lock();
            if (!p || !p->ctx) return;
            // A status of 400 or more counts as a failure although the transfer succeeded; an
            // answer that isn't HTTP, such as a file's, has no status to judge and passes.
            bool ok = !error && (!response || !response->isHTTP() || response->statusCode() < 400);
            // The body taken, not copied: a font or a picture is large.
            done(*p, ok ? std::optional<Data>(std::move(data)) : std::nullopt, *redirectRefused);
        },
        [weak, redirectRefused](const net::URL& next) {
            auto p = weak.lock();
            *redirectRefused = !p || !p->mayLoad(next);
            return !*redirectRefused;
        });
}

void WebView::Page::loadScript(const std::string& src, double id) {
    fetch(src, [src, id](Page& p, std::optional<Data> body, bool refused) {
        if (body) {
            std::optional<std::string> error;
            p.evaluate(std::string(reinterpret_cast<const char*>(body->data()), body->size()), src,
                       &error);
        } else if (!refused) {
            platform::log("WebView console error: failed to load script " + src);
        }
        // Checked again because the script just evaluated may have ended the context. The DOM side
        // is told of failures too, with false, so that it isn't left waiting for this id.
        if (p.ctx) {
            p.callDom("scriptDone", {engine().JSValueMakeNumber(p.ctx, id),
                                     engine().JSValueMakeBoolean(p.ctx, bool(body))});
        }
    });
}

// Gives done the sheet's text, or std::nullopt on any failure. Without CORS a sheet from elsewhere
// is still delivered, and readable records whether the page's script may look into it; with CORS
// an answer that doesn't allow the page's origin is no sheet at all.
void WebView::Page::fetchSheet(const std::string& text,
                               SheetCORS cors,
                               std::function<void(std::optional<FetchedSheet>)> done) {
    auto url = net::URL::resolve(text, baseURL());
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
    // This replaces the whole request, headers included, so anything set on it for both kinds,
    // like the limits below, has to come after.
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
                // The origin tests use the URL of the answer, not the one the page named, since a
                // redirect may have led to another origin.
                const net::URL& from = response->url();
                if (cors != SheetCORS::None) {
                    if (!corsAllows(*response, p->documentURL, cors == SheetCORS::UseCredentials)) {
                        platform::log("WebView console error: the answer of " +
                                      from.absoluteString() + " does not allow the origin " +
                                      originOf(p->documentURL) + " to read it");
                        return done(std::nullopt);
                    }
                } else {
                    // Two file URLs are accepted as readable to each other by their scheme, apart
                    // from the same-origin test.
                    sheet.readable = isSameOrigin(from, p->documentURL) ||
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

// Loads a picture once per URL, however often it is asked for. A waiter above zero is told by
// imageDone; zero or less asks for the load alone. A request during loading just joins the
// waiters, and one for a settled picture is answered at a later turn.
void WebView::Page::loadImage(const std::string& src, double waiter) {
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
    // Must come before the fetch: PagePictures::fetched ignores an answer whose URL has no entry
    // in the Loading phase, and this entry also stops a second load of the same URL.
    pictures.startLoading(src);
    fetch(src, [src](Page& p, std::optional<Data> body, bool) {
        p.pictures.fetched(src, std::move(body));
    });
}

// A picture's answer was read (PagePictures decodes it at once or when it is first drawn).
void WebView::Page::pictureArrived(const std::string& src) {
    if (layout) layout->invalidate();
    // True only when this picture was the last one awaited. With {a, b} awaited, a's arrival
    // leaves b and gives false, then b's gives true; a picture not in the set erases nothing and
    // gives false. A failed picture arrives here too, so it can't hold up the page.
    const bool styleWaitEnded = stylePicturesAwaited.erase(src) && stylePicturesAwaited.empty();
    if (ctx) tellImageWaiters(src);
    // The context is tested again, as telling the waiters may have run script that ended it.
    if (styleWaitEnded && loadAwaitsPictures && ctx) callDom("stylePicturesArrived");
}

// Starts loading the pictures that the laid-out boxes' styles name. Until the load event has
// fired, those still loading are also put in stylePicturesAwaited, which pictureArrived empties.
void WebView::Page::loadStylePictures() {
    if (!layout || !layout->root()) return;
    auto named = [this](const style::Image& image) {
        if (image.type != style::Image::Type::Url) return;
        const std::string src = resolvedURL(image.url);
        if (src.empty()) return;
        if (!pictures.contains(src)) loadImage(src);
        if (!loadEventFired && pictures.isLoading(src)) stylePicturesAwaited.insert(src);
    };
    // The box tree may be deep: walked without recursion.
    std::vector<const layout::Box*> boxes{layout->root()};
    while (!boxes.empty()) {
        const layout::Box* box = boxes.back();
        boxes.pop_back();
        const style::ComputedStyle& s = *box->style;
        for (size_t i = 0; i < s.backgroundImage.size(); ++i)
            named(s.backgroundImage[i]);
        for (size_t i = 0; i < s.maskImage.size(); ++i)
            named(s.maskImage[i]);
        // The list image is an inherited value, so boxes inside a list carry it too; asking only
        // list items avoids fetching a picture for boxes that show no marker.
        if (s.display == style::Keyword::ListItem || s.display == style::Keyword::InlineListItem)
            named(s.inherited.listStyleImage);
        for (const auto& child : box->children)
            boxes.push_back(child.get());
    }
}

void WebView::Page::tellImageWaiters(const std::string& src) {
    auto it = imageWaiters.find(src);
    if (it == imageWaiters.end()) return;
    // The waiters are taken out and their entry erased before any callback: imageDone may run
    // script that asks for the same picture again, and that new waiter must go into a fresh list,
    // not the one being walked.
    const std::vector<double> waiting = std::move(it->second);
    imageWaiters.erase(it);
    // Empty for a failed picture, which is reported as false with a size of 0 by 0. A picture
    // dropped for the page's bounds still has its size and is reported as loaded, though it is
    // drawn as broken.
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

// Gives the painter the frame to draw, or null when there is none yet; a first request starts the
// load. The pointer refers to storage held by pictures, so it is not the caller's to free.
const render::Image* WebView::Page::image(const std::string& text) {
    const std::string src = resolvedURL(text);
    if (src.empty()) return nullptr;
    if (!pictures.contains(src)) loadImage(src);
    // May wait on the main thread for a decoding to end. It also marks the picture as drawn in the
    // current drawing, which animating relies on, so the test below has to follow it.
    const render::Image* image = pictures.forPainting(src);
    // An animation drawn for the first time starts at the next frame.
    if (image && pictures.animating()) requestFrame();
    return image;
}

// Ends the waiting for style pictures: later ones are no longer awaited, and late arrivals no
// longer trigger stylePicturesArrived. Clearing loadAwaitsPictures before posting keeps a second
// call from reporting the same finish twice.
void WebView::Page::picturesLoaded() {
    loadEventFired = true;
    stylePicturesAwaited.clear();
    if (loadAwaitsPictures) {
        loadAwaitsPictures = false;
        std::weak_ptr<Page> weak = shared_from_this();
        Queue::main()->async([weak] {
            if (auto p = weak.lock(); p && p->ctx && p->view) p->view->pageDidFinish(*p);
        });
    }
}

void WebView::Page::failRequestLater(double id) {
    std::weak_ptr<Page> weak = shared_from_this();
    Queue::main()->async([weak, id] {
        if (auto p = weak.lock(); p && p->ctx) p->requestDone(id, "network");
    });
}

// Sends a script's request and keeps it in pageRequests until it is answered, aborted or timed
// out. Removal from that table is what tells a waiting or refused load that the script has had its
// end.
void WebView::Page::sendRequest(double id, const PageRequestInit& init) {
    std::weak_ptr<Page> weak = shared_from_this();
    const bool withCredentials = init.withCredentials;
    auto loader = load(
        makePageRequest(init, documentURL, userAgent()),
        [weak, id, withCredentials](const std::optional<net::HTTPURLResponse>& response,
                                    const Data& data, const std::optional<Error>& error) {
            auto p = weak.lock();
            if (!p || !p->ctx) return;
            // The entry and timer go before the script is told, so its handler finds the request
            // finished and the timeout can't report it a second time.
            p->pageRequests.erase(id);
            p->dropRequestTimeout(id);
            if (error || !response) {
                p->requestDone(
                    id, error && error->code == net::kURLErrorTimedOut ? "timeout" : "network");
                return;
            }
            // The script learns only of a "network" failure here; the status, headers and body are
            // withheld, and the reason goes to the console.
            if (!corsAllows(*response, p->documentURL, withCredentials)) {
                platform::log("WebView console error: the answer of " +
                              response->url().absoluteString() + " does not allow the origin " +
                              originOf(p->documentURL) + " to read it");
                p->requestDone(id, "network");
                return;
            }
            // An HTTP error is still an answer to a script: a 404 arrives with its status and
            // body, whereas fetch turns it into no body.
            p->requestDone(id, "", &*response, &data);
        },
        [weak](const net::URL& next) {
            auto p = weak.lock();
            return p && p->mayLoad(next);
        },
        nullptr, id);
    // Empty while the load waits for its turn (startQueuedLoads).
    pageRequests[id] = loader;
    // The script's timeout fails the request when it comes, as its time runs on the page's
    // clock (the loader's own deadline only bounds it).
    if (init.timeoutSeconds > 0 && std::isfinite(init.timeoutSeconds)) {
        // Starts now even if the load is still queued, so time spent waiting counts. Zero,
        // negative, infinite and NaN timeouts set no timer.
        requestTimeouts[id] = Timer::scheduled(init.timeoutSeconds, false, [weak, id](Timer&) {
            auto p = weak.lock();
            if (!p || !p->ctx) return;
            p->requestTimeouts.erase(id);
            auto it = p->pageRequests.find(id);
            if (it == p->pageRequests.end()) return;
            // No loader means the load is still waiting in the queue; erasing its entry below is
            // then enough, as startQueuedLoads drops it when its turn comes.
            if (auto running = it->second.lock()) {
                running->cancel();
                p->loadGone(running.get());
            }
            p->pageRequests.erase(it);
            p->requestDone(id, "timeout");
        });
    }
}

// Ends a request without calling requestDone, so the script gets no result for it. A running load
// is cancelled and its place given away at once; a queued one is dropped at its turn for want of
// an entry.
void WebView::Page::cancelRequest(double id) {
    dropRequestTimeout(id);
    auto it = pageRequests.find(id);
    if (it != pageRequests.end()) {
        if (auto loader = it->second.lock()) {
            loader->cancel();
            loadGone(loader.get());
        }
        pageRequests.erase(it);
    }
}

void WebView::Page::dropRequestTimeout(double id) {
    // A request without a timeout has no entry, so callers need not check first.
    if (auto it = requestTimeouts.find(id); it != requestTimeouts.end()) {
        it->second->invalidate();
        requestTimeouts.erase(it);
    }
}

// Passes the outcome to the script as an array whose positions carry the meaning; the count given
// to makeArray has to change with the items. A timeout, with no response or body, becomes
// ["timeout", 0, "", "", "", "", false, null].
void WebView::Page::requestDone(double id,
                                const char* errorKind,
                                const net::HTTPURLResponse* response,
                                const Data* body) {
    if (!ctx) return;
    // A file's answer reads as a plain success.
    const int64_t status = response ? (response->isHTTP() ? response->statusCode() : 200) : 0;
    JSValueRef items[] = {
        makeString(ctx, errorKind),
        engine().JSValueMakeNumber(ctx, double(status)),
        makeString(ctx, response ? reasonPhrase(status) : std::string()),
        makeString(ctx, response ? response->url().absoluteString() : std::string()),
        makeString(ctx, response && response->isHTTP() ? pageVisibleHeaders(*response, documentURL)
                                                       : std::string()),
        body ? makeString(ctx,
                          std::string(reinterpret_cast<const char*>(body->data()), body->size()))
             : makeString(ctx, ""),
        engine().JSValueMakeBoolean(ctx, response && isSameOrigin(response->url(), documentURL)),
        bodyBuffer(body),
    };
    JSObjectRef result = makeArray(ctx, 8, items);
    if (result) callDom("requestDone", {engine().JSValueMakeNumber(ctx, id), result});
}

// Copies the body into an ArrayBuffer, since the load's own bytes need not outlive the call. No
// body, or no memory for one, gives null; an empty body gives an empty buffer.
JSValueRef WebView::Page::bodyBuffer(const Data* body) {
    if (!body) return engine().JSValueMakeNull(ctx);
    const size_t size = body->size();
    // At least one byte is asked for, because malloc(0) may return null and an empty body would
    // then look like a failed allocation.
    void* bytes = std::malloc(size ? size : 1);
    if (!bytes) return engine().JSValueMakeNull(ctx);
    if (size) std::memcpy(bytes, body->data(), size);
    // The engine uses these bytes in place and releases them through the callback, so they have to
    // come from malloc to match its free.
    JSObjectRef buffer = engine().JSObjectMakeArrayBufferWithBytesNoCopy(
        ctx, bytes, size, [](void* freed, void*) { std::free(freed); }, nullptr, nullptr);
    // Unmade, the engine has already handed the bytes to the deallocator.
    return buffer ? JSValueRef(buffer) : engine().JSValueMakeNull(ctx);
}

}  // namespace platform::web
