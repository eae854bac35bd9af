// The bridge's network family: sub-resources a script asks for (scripts, pictures), the page's
// own requests (XMLHttpRequest, fetch) and beacons under PageRequests.h's rules, and the state
// of the page's origin: its cookies and its web storage (PageStorage.h).

#include <cmath>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/net/CookieStorage.h"
#include "platform/web/Bridge.h"
#include "platform/web/PageStorage.h"

namespace platform::web {

namespace {

struct NetBindings {
    // loadScript(src, id): a script element's source; scriptDone(id, ok) follows.
    static void loadScript(Page& page, const std::string& src, double id) {
        page.loadScript(src, id);
    }
    // loadImage(src, node): an img element's picture; imageDone follows.
    static void loadImage(Page& page, const std::string& src, double waiter) {
        page.loadImage(src, waiter);
    }
    // imageSource(node): [the absolute URL an img element shows, its density] as its src,
    // srcset and picture choose (PictureSource.h), or null for none; "" for an empty src.
    static JSValueRef imageSource(Page& page, const BridgeCall& call, double node) {
        const dom::Node* img = page.document.node(uint32_t(node));
        auto source = img ? page.pictureSource(*img) : std::nullopt;
        if (!source) return engine().JSValueMakeNull(call.ctx);
        const std::string url = source->url.empty() ? "" : page.resolvedURL(source->url);
        JSValueRef items[] = {makeString(call.ctx, url),
                              engine().JSValueMakeNumber(call.ctx, source->density)};
        return engine().JSObjectMakeArray(call.ctx, 2, items, nullptr);
    }
    // loadFinished(): the load event the document's pictures held back has fired.
    static void loadFinished(Page& page) { page.picturesLoaded(); }
    // stylePicturesPending(): whether pictures the page's styles name hold the load event back.
    static bool stylePicturesPending(Page& page) { return !page.stylePicturesAwaited.empty(); }

    // request(id, method, url, headers [[name, value]...], body or null, timeout ms,
    // credentials "same-origin" | "include" | "omit"): an XMLHttpRequest's or fetch's load;
    // requestDone follows at a later turn (Page::requestDone). An invalid method answers false
    // and starts nothing.
    static bool request(Page& page,
                        const BridgeCall& call,
                        double id,
                        const std::string& method,
                        const std::string& text,
                        JSValueRef headers,
                        const std::optional<std::string>& body,
                        double timeoutMilliseconds,
                        const std::string& credentials) {
        auto normalized = normalizedRequestMethod(method);
        if (!normalized) return false;
        auto url = net::URL::resolve(text, page.baseURL());
        if (url && !page.mayLoad(*url)) {
            logRefusedLoad(url->absoluteString());
            url.reset();
        }
        if (!url) {
            page.failRequestLater(id);
            return true;
        }
        PageRequestInit init{*normalized, *url};
        if (JSObjectRef list = objectValue(call.ctx, headers)) {
            const unsigned count = lengthOf(call.ctx, list, 2 * kMostPageRequestHeaders);
            for (unsigned i = 0; i + 1 < count; i += 2)
                init.headers.emplace_back(toString(call.ctx, elementAt(call.ctx, list, i)),
                                          toString(call.ctx, elementAt(call.ctx, list, i + 1)));
        }
        init.body = body;
        init.timeoutSeconds = timeoutMilliseconds / 1000;
        init.withCredentials = credentials == "include";
        init.omitCredentials = credentials == "omit";
        page.sendRequest(id, init);
        return true;
    }
    static void requestCancel(Page& page, double id) { page.cancelRequest(id); }

    // beacon(url, body or null): 1 when the POST went out (nobody hears its answer, and it
    // outlives the page), 0 for a body past 64 KiB, -1 for a URL that is not http(s).
    static double beacon(Page& page,
                         const std::string& text,
                         const std::optional<std::string>& body) {
        auto url = net::URL::resolve(text, page.baseURL());
        if (!url || (url->scheme() != "http" && url->scheme() != "https")) return -1;
        PageRequestInit init{"POST", *url};
        init.body = body;
        if (init.body && init.body->size() > kMostBeaconBytes) return 0;
        init.withCredentials = true;
        net::sendAsynchronousRequest(makePageRequest(init, page.documentURL, WebView::userAgent()),
                                     Queue::main(),
                                     [](const std::optional<net::HTTPURLResponse>&, const Data&,
                                        const std::optional<Error>&) {});
        return 1;
    }

    // cookie() reads document.cookie, cookie(text) writes one; only http(s) documents have any.
    static JSValueRef cookie(Page& page, const BridgeCall& call, const std::string& text) {
        const std::string& scheme = page.documentURL.scheme();
        if (scheme != "http" && scheme != "https") return makeString(call.ctx, "");
        auto& jar = net::CookieStorage::shared();
        if (call.argc > 0) {
            jar.setCookieFromHeader(page.documentURL, text, true);
            return call.undefined();
        }
        return makeString(call.ctx, jar.cookieHeaderForURL(page.documentURL, true));
    }

    // storage(kind "local" | "session", op, key, value): web storage of the page's origin
    // (PageStorage.h). get and key (by index) answer a string or null, set whether it fit,
    // length a number, keys every key. Keys and values cross as the engine holds them (UTF-16),
    // a value is copied once each way, and one that cannot fit is never copied.
    static JSValueRef storage(Page& page,
                              const BridgeCall& call,
                              const std::string& kind,
                              const std::string& op) {
        if (!page.view) return call.undefined();
        JSContextRef ctx = call.ctx;
        const std::string origin = originOf(page.documentURL);
        StorageArea& area = kind == "session" ? PageStorage::session(page.view, origin)
                                              : PageStorage::local(origin);
        auto key = [&call] { return ScriptText(call.ctx, call.at(2)).copy(); };
        auto orNull = [ctx](const std::u16string* text) {
            return text ? makeString(ctx, *text) : engine().JSValueMakeNull(ctx);
        };
        if (op == "get") return orNull(area.getItem(key()).get());
        if (op == "key") {
            const double i = call.number(2);
            return orNull(i >= 0 && i < double(area.length()) ? area.key(size_t(i)) : nullptr);
        }
        if (op == "length") return engine().JSValueMakeNumber(ctx, double(area.length()));
        if (op == "set") {
            const std::u16string name = key();
            const ScriptText value(ctx, call.at(3));
            const bool stored = area.fits(name, value.length()) && area.setItem(name, value.copy());
            return engine().JSValueMakeBoolean(ctx, stored);
        }
        if (op == "remove") area.removeItem(key());
        if (op == "clear") area.clear();
        if (op == "keys") {
            std::vector<JSValueRef> keys;
            for (size_t i = 0; i < area.length(); ++i)
                keys.push_back(makeString(ctx, *area.key(i)));
            return engine().JSObjectMakeArray(ctx, keys.size(), keys.data(), nullptr);
        }
        return call.undefined();
    }

    static constexpr unsigned kMostPageRequestHeaders = 100;
    static constexpr size_t kMostBeaconBytes = 65536;
};

constexpr BridgeFunction kNetBindings[] = {
    {"loadScript", bridged<&NetBindings::loadScript>},
    {"loadImage", bridged<&NetBindings::loadImage>},
    {"imageSource", bridged<&NetBindings::imageSource>},
    {"loadFinished", bridged<&NetBindings::loadFinished>},
    {"stylePicturesPending", bridged<&NetBindings::stylePicturesPending>},
    {"request", bridged<&NetBindings::request>},
    {"requestCancel", bridged<&NetBindings::requestCancel>},
    {"beacon", bridged<&NetBindings::beacon>},
    {"cookie", bridged<&NetBindings::cookie>},
    {"storage", bridged<&NetBindings::storage>},
};

}  // namespace

std::span<const BridgeFunction> netBindings() {
    return kNetBindings;
}

}  // namespace platform::web
