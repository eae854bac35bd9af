/*
 * Builds the network request for something a page asks for, and decides how much of the answer the
 * page may read. Both halves rest on comparing origins: makePageRequest uses the comparison to
 * choose the referrer, the Origin header and whether cookies go along, while corsAllows and
 * pageVisibleHeaders use it to judge the response. Method names and header names coming from the
 * page are checked against fixed lists, and header names are compared in lower case. The functions
 * keep no state between calls, but makePageRequest takes its method as given, so
 * normalizedRequestMethod has to run before it.
 */
#include "platform/web/PageRequests.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/foundation/Text.h"

namespace platform::web {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char may hold for bytes above 0x7f.
std::string lowerRequestText(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Accepts a non-empty run of visible ASCII without HTTP's separators. Spaces, control characters,
// line breaks and bytes from 0x7f up all fail, so an accepted name cannot break out of its line in
// a request.
bool isHTTPToken(const std::string& text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        // The range test must come first: strchr also matches the terminating zero of its string,
        // so a NUL character would otherwise count as a separator found rather than be judged by
        // its value.
        return b > 0x20 && b < 0x7f && !std::strchr("\"(),/:;<=>?@[\\]{}", c);
    });
}

// Fetch standard, "CORS-safelisted response-header name".
bool isSafelistedResponseHeader(const std::string& lower) {
    // The names are lower case and compared exactly, so the caller must pass an already lowered
    // name.
    static const char* const kNames[] = {"cache-control", "content-language", "content-length",
                                         "content-type",  "expires",          "last-modified",
                                         "pragma"};
    return std::find(std::begin(kNames), std::end(kNames), lower) != std::end(kNames);
}

}  // namespace

// Gives the scheme, host and port in a form that can be compared as text and sent as a header.
// Every file URL shares one origin, and a URL of another scheme, or without a host, gives "null".
std::string originOf(const net::URL& url) {
    const std::string& scheme = url.scheme();
    if (scheme == "file") return "file://";
    if ((scheme != "http" && scheme != "https") || url.host().empty()) return "null";
    std::string host = lowerRequestText(url.host());
    // A host containing a colon is an IPv6 literal; the brackets keep its own colons apart from
    // the one before the port.
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    std::string origin = scheme + "://" + host;
    // A port that is the scheme's default is dropped, so that writing it out makes no different
    // origin: https with 443 gets no suffix, while http with 443 gets ":443".
    if (auto port = url.port(); port && *port != (scheme == "https" ? 443 : 80))
        origin += ":" + std::to_string(*port);
    return origin;
}

// "null" matches nothing, not even itself: two URLs without a usable origin are never the same
// origin, even when they are the same URL.
bool isSameOrigin(const net::URL& a, const net::URL& b) {
    const std::string origin = originOf(a);
    return origin != "null" && origin == originOf(b);
}

// Returns nullopt for a method a page may not use: one that is not a token, or CONNECT, TRACE or
// TRACK in any letter case. The standard six come back in upper case and any other name keeps its
// spelling, so "get" becomes "GET" but "patch" stays "patch".
std::optional<std::string> normalizedRequestMethod(const std::string& method) {
    if (!isHTTPToken(method)) return std::nullopt;
    std::string upper = method;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK") return std::nullopt;
    static const char* const kStandard[] = {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"};
    if (std::find(std::begin(kStandard), std::end(kStandard), upper) != std::end(kStandard))
        return upper;
    return method;
}

// Refuses names that belong to the browser or the transport, in any letter case. A false answer
// also covers names that are no token, such as an empty one.
bool mayPageSetRequestHeader(const std::string& name) {
    if (!isHTTPToken(name)) return false;
    const std::string lower = lowerRequestText(name);
    static const char* const kForbidden[] = {"accept-charset",
                                             "accept-encoding",
                                             "access-control-request-headers",
                                             "access-control-request-method",
                                             "connection",
                                             "content-length",
                                             "cookie",
                                             "cookie2",
                                             "date",
                                             "dnt",
                                             "expect",
                                             "host",
                                             "keep-alive",
                                             "origin",
                                             "referer",
                                             "set-cookie",
                                             "te",
                                             "trailer",
                                             "transfer-encoding",
                                             "upgrade",
                                             "user-agent",
                                             "via"};
    if (std::find(std::begin(kForbidden), std::end(kForbidden), lower) != std::end(kForbidden))
        return false;
    // rfind with position 0 can match only at the start, so this is a prefix test:
    // "sec-fetch-mode" is refused, "x-sec-a" is not.
    return lower.rfind("proxy-", 0) != 0 && lower.rfind("sec-", 0) != 0;
}

// The method is compared here with upper-case "GET" and "HEAD", so it must already be normalized:
// a lower-case "get" would be sent with a body and an Origin header. Page headers that are not
// allowed are dropped silently, and the rest of the request still goes out.
net::URLRequest makePageRequest(const PageRequestInit& init,
                                const net::URL& document,
                                const std::string& userAgent) {
    net::URLRequest request(init.url);
    request.httpMethod = init.method;
    const bool sameOrigin = isSameOrigin(init.url, document) ||
                            (init.url.scheme() == "file" && document.scheme() == "file");
    for (const auto& [name, value] : init.headers) {
        if (!mayPageSetRequestHeader(name)) continue;
        // Set twice, a header's values are joined, as a browser joins them.
        if (auto before = request.valueForHeader(name))
            request.setValueForHeader(name, *before + ", " + value);
        else
            request.setValueForHeader(name, value);
    }
    // GET and HEAD drop a body the page supplied. For other methods the test is for a body being
    // present, not for its length.
    const bool hasBody = init.body && init.method != "GET" && init.method != "HEAD";
    if (hasBody) {
        request.body = Data::fromString(*init.body);
        // The default type applies only when the page named none, which is why this runs after the
        // page's headers are copied.
        if (!request.valueForHeader("Content-Type"))
            request.setValueForHeader("Content-Type", "text/plain;charset=UTF-8");
    }
    request.setValueForHeader("User-Agent", userAgent);
    const std::string origin = originOf(document);
    // Another origin learns only the document's origin, not its path or query. A document that is
    // not http or https sends no referrer.
    if (document.scheme() == "http" || document.scheme() == "https")
        request.setValueForHeader(
            "Referer", sameOrigin ? document.withoutFragment().absoluteString() : origin + "/");
    // A same-origin GET goes without Origin; a same-origin POST and any cross-origin request carry
    // it.
    if (!sameOrigin || (init.method != "GET" && init.method != "HEAD"))
        request.setValueForHeader("Origin", origin);
    // omitCredentials wins over withCredentials. Without either, cookies are used for the same
    // origin only.
    request.HTTPShouldHandleCookies = !init.omitCredentials && (sameOrigin || init.withCredentials);
    request.mainDocumentURL = document;
    // A page can shorten the limits but never lengthen them: with a deadline of 60, asking for 10
    // gives 10 and asking for 300 leaves 60. Zero, negative, NaN and infinite values leave the
    // defaults alone.
    if (init.timeoutSeconds > 0 && std::isfinite(init.timeoutSeconds)) {
        request.limits.deadline = std::min(request.limits.deadline, init.timeoutSeconds);
        request.timeoutInterval = std::min(request.timeoutInterval, init.timeoutSeconds);
    }
    return request;
}

// Judges the response by the URL it reports, not by the one that was requested. Across origins, a
// missing Access-Control-Allow-Origin means no.
bool corsAllows(const net::HTTPURLResponse& response,
                const net::URL& document,
                bool withCredentials) {
    const net::URL& from = response.url();
    if (isSameOrigin(from, document) || (from.scheme() == "file" && document.scheme() == "file"))
        return true;
    const auto allow = response.valueForHeader("Access-Control-Allow-Origin");
    if (!allow) return false;
    const std::string origin = originOf(document);
    // With credentials the wildcard is not enough: the server must name this exact origin and also
    // answer "true", in lower case.
    if (withCredentials) {
        const auto credentials = response.valueForHeader("Access-Control-Allow-Credentials");
        return *allow == origin && credentials && *credentials == "true";
    }
    return *allow == "*" || *allow == origin;
}

// Returns one "name: value" line per header, each ended by CRLF including the last, with names in
// lower case and sorted; the result is empty when nothing may be shown.
std::string pageVisibleHeaders(const net::HTTPURLResponse& response, const net::URL& document) {
    const bool sameOrigin = isSameOrigin(response.url(), document) ||
                            (response.url().scheme() == "file" && document.scheme() == "file");
    std::vector<std::string> exposed;
    if (!sameOrigin) {
        if (auto names = response.valueForHeader("Access-Control-Expose-Headers")) {
            size_t start = 0;
            // For "X-A, X-B" (8 characters) the first pass takes "X-A" and moves start to 4; the
            // second finds no comma, takes up to 8, trims to "X-B" and sets start to 9, which ends
            // the loop.
            while (start <= names->size()) {
                size_t comma = names->find(',', start);
                if (comma == std::string::npos) comma = names->size();
                std::string name = names->substr(start, comma - start);
                // For a blank entry find_first_not_of gives npos and the whole name is erased; the
                // next line then computes npos + 1, which wraps to 0, and erases from there
                // harmlessly.
                name.erase(0, name.find_first_not_of(" \t"));
                name.erase(name.find_last_not_of(" \t") + 1);
                exposed.push_back(lowerRequestText(name));
                start = comma + 1;
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& [name, value] : response.allHeaderFields().entries()) {
        const std::string lower = lowerRequestText(name);
        // Cookies are withheld before any other test, so neither a same-origin page nor an
        // Access-Control-Expose-Headers entry can bring them into view.
        if (lower == "set-cookie" || lower == "set-cookie2") continue;
        if (!sameOrigin && !isSafelistedResponseHeader(lower) &&
            std::find(exposed.begin(), exposed.end(), lower) == exposed.end())
            continue;
        lines.emplace_back(lower, value);
    }
    // A stable sort by name alone keeps entries of equal name in the order the response gave them.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [name, value] : lines)
        out += name + ": " + value + "\r\n";
    return out;
}

// A status not listed, such as 299, gives an empty string rather than a general phrase for its
// class.
std::string reasonPhrase(int64_t status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a Teapot";
        case 422:
            return "Unprocessable Entity";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "";
    }
}

}  // namespace platform::web
