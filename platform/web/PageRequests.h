#pragma once
// What a page's own requests (XMLHttpRequest, fetch, navigator.sendBeacon) are made of and what
// the page may read of their answers: origins, the request a page's call becomes, and the
// cross-origin rule a browser applies (Fetch standard, "CORS check"). The web view makes the
// loads; these are the rules, as plain functions.
//
// The cross-origin rule: an answer from another origin (scheme, host or port differ from the
// document's) is readable only when its Access-Control-Allow-Origin is "*" or the page's origin
// (the origin exactly, and Access-Control-Allow-Credentials "true", when the request carried
// credentials); otherwise the request fails as a network error. No preflight is sent; the answer
// is checked for every request alike. Of another origin's answer the page sees only the
// CORS-safelisted headers and those Access-Control-Expose-Headers names; Set-Cookie never.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/URLRequest.h"

namespace platform::web {

// "scheme://host[:port]" with the scheme's default port left out, "file://" for a file: URL,
// "null" for any other (an opaque origin).
std::string originOf(const net::URL& url);
bool isSameOrigin(const net::URL& a, const net::URL& b);

// A page's request as its script asked for it.
struct PageRequestInit {
    PageRequestInit(std::string method, net::URL url)
        : method(std::move(method)), url(std::move(url)) {}
    std::string method;
    net::URL url;
    std::vector<std::pair<std::string, std::string>> headers;  // as the script set them
    std::optional<std::string> body;
    bool withCredentials = false;  // cookies also to another origin (XHR withCredentials,
                                   // fetch credentials "include")
    bool omitCredentials = false;  // fetch credentials "omit": no cookies at all
    double timeoutSeconds = 0;     // 0: only the page's deadline
};

// The method in upper case when it is one of the standard ones (case-insensitively), else as
// given; std::nullopt for one a page may not send (CONNECT, TRACE, TRACK) or that is no token.
std::optional<std::string> normalizedRequestMethod(const std::string& method);
// Whether a script may set this request header (Fetch standard, forbidden request headers).
bool mayPageSetRequestHeader(const std::string& name);

// The request for `init` from a page at `document`: its headers (forbidden ones dropped),
// a text body's Content-Type ("text/plain;charset=UTF-8" unless set), User-Agent, Referer (the
// origin alone for another origin), Origin (for another origin, and for a request that is not
// GET or HEAD), cookies for the same origin unless omitted (or with credentials), and the
// page's limits, the deadline shortened to the timeout when there is one.
net::URLRequest makePageRequest(const PageRequestInit& init,
                                const net::URL& document,
                                const std::string& userAgent);

// Whether the page at `document` may read `response` (the cross-origin rule above).
bool corsAllows(const net::HTTPURLResponse& response,
                const net::URL& document,
                bool withCredentials);

// The answer's headers as the page sees them (lower-case names, sorted, one "name: value"
// line each with CRLF), those of another origin filtered as above.
std::string pageVisibleHeaders(const net::HTTPURLResponse& response, const net::URL& document);

// The standard reason phrase of an HTTP status (RFC 9110), "" for an unknown one.
std::string reasonPhrase(int64_t status);

}  // namespace platform::web
