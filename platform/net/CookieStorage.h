#pragma once
// The process's cookie jar (RFC 6265). Loads whose request says HTTPShouldHandleCookies send
// the matching cookies in a Cookie header (unless the request names its own) and take the
// cookies their answers set, redirects included; the others neither send nor keep any. The web
// view's pages read and write it for document.cookie.
//
// Promises:
//  - A cookie is one per (name, domain, path, host-only); a newer one replaces it and is sent
//    as the newest (as Chromium sends it). Max-Age wins over Expires; one already expired removes
//    the cookie.
//  - A cookie without Domain is host-only; one whose Domain does not domain-match the host (an
//    IP address only matches itself) is refused, and so is one whose Domain is a public suffix
//    ("com", "co.uk", "github.io": the system's public suffix list) but from that very host,
//    where it is host-only. Secure cookies are set and sent only over
//    https or to a loopback host, as browsers treat loopback as a secure context. An HttpOnly
//    cookie is never set, replaced or read by script.
//  - Sent in the order browsers send them: longer paths first, then older first.
//  - Bounded: a name and value together at most 4096 bytes, 180 cookies a domain and 3300 in
//    all (the oldest go first).
//  - Persistent cookies (with an expiry) are kept across launches in
//    <home>/Library/Cookies/Cookies.txt, read at the first use and written back shortly after
//    each change on a queue of its own; session cookies live as long as the process.
//  - Times are Clock::wallNow(). Thread-safe.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/URL.h"

namespace platform::net {

struct Cookie {
    std::string domain;  // lower case, no leading dot
    std::string path;
    std::string name;
    std::string value;
    bool secure = false;
    bool httpOnly = false;
    bool hostOnly = true;
    double expires = 0;  // seconds since 1970; 0 for a session cookie
    double created = 0;  // seconds since 1970
    uint64_t order = 0;  // creation order, for equal creation times
};

class CookieStorage {
  public:
    static CookieStorage& shared();
    // Every live cookie.
    std::vector<Cookie> cookies() const;
    void removeAll();

    // The cookies a request to `url` carries, in sending order; HttpOnly ones only when
    // `forScript` is false.
    std::vector<Cookie> cookiesForURL(const URL& url, bool forScript = false) const;
    // "a=1; b=2" for them; empty when none.
    std::string cookieHeaderForURL(const URL& url, bool forScript = false) const;
    // Takes one Set-Cookie value as an answer from `url` sets it, or a document.cookie
    // assignment when `fromScript`. Answers whether the jar took it.
    bool setCookieFromHeader(const URL& url, const std::string& text, bool fromScript = false);

    // Writes pending changes now and waits for the file.
    void flush();
    // Drops every cookie held and reads the file of the app's home again, as a new launch of
    // the app would (the session cookies are gone).
    void reload();

    // The handle loads attach to (the network layer's own use): it keeps their TLS sessions.
    void* shareHandle() const { return share_; }

  private:
    CookieStorage();
    void loadLocked();
    void changedLocked();
    void removeExpiredLocked(double now) const;
    std::string persistentTextLocked() const;

    void* share_;
    mutable std::mutex mutex_;
    mutable std::vector<Cookie> jar_;
    std::filesystem::path file_;
    uint64_t nextOrder_ = 1;
    bool savePosted_ = false;
};

// The RFC 6265 section 5.1.1 date of an Expires attribute, in seconds since 1970; std::nullopt
// when it is not one.
std::optional<double> parseCookieDate(const std::string& text);

}  // namespace platform::net
