/*
 * Keeps the process's cookie jar: it parses Set-Cookie text into cookies, picks the ones a URL is
 * sent, and mirrors those with an expiry in a text file. A new cookie is parsed and checked on
 * local variables, then stored in jar_ under mutex_, after which changedLocked posts a save to a
 * serial queue. The save takes its text under the mutex and writes the file after releasing it, so
 * disk work holds up no reader. Methods whose names end in Locked expect mutex_ to be held
 * already. flush and reload wait on the queue, whose jobs take mutex_, so a caller must not hold
 * it. The libcurl share handle made here has a mutex of its own and has no part in the jar.
 */
#include "platform/net/CookieStorage.h"

#include <curl/curl.h>
#include <libpsl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/StateResets.h"
#include "platform/net/Curl.h"

namespace platform::net {
namespace {

constexpr size_t kMostCookieBytes = 4096;
constexpr size_t kMostCookiesPerDomain = 180;
constexpr size_t kMostCookies = 3300;
// The file is ours, but a damaged or hostile one is read only this far.
constexpr size_t kMostFileBytes = kMostCookies * (kMostCookieBytes + 512);

std::mutex& shareMutex() {
    static std::mutex m;
    return m;
}

// One mutex serves whatever kind of data libcurl names. It stays locked after this returns, until
// libcurl calls unlockShare, so a scoped lock would not do.
void lockShare(CURL*, curl_lock_data, curl_lock_access, void*) {
    shareMutex().lock();
}
void unlockShare(CURL*, curl_lock_data, void*) {
    shareMutex().unlock();
}

std::string lowerCookieText(std::string text) {
    // The cast matters: std::tolower is undefined for a negative value, which a plain char above
    // 0x7f can be.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimCookieText(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Tab and newline count as controls, which is what lets the jar's file use them as separators.
// Bytes from 0x80 up pass, so UTF-8 text is accepted; without the cast they could be negative and
// fall below 0x20.
bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7f;
    });
}

bool isIPAddress(const std::string& host) {
    if (host.find(':') != std::string::npos) return true;  // IPv6
    // std::all_of is true for an empty range, so an empty host would otherwise count as an
    // address.
    if (host.empty()) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
    });
}

bool isLoopbackCookieHost(const std::string& host) {
    // ".localhost" is ten characters, so the size test asks for at least one more in front of it:
    // "ads.localhost" passes, ".localhost" alone does not.
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0 ||
           (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0);
}

// Whether cookies marked Secure travel to and from `url`.
bool isSecureForCookies(const URL& url) {
    return url.scheme() == "https" || isLoopbackCookieHost(lowerCookieText(url.host()));
}

// RFC 6265 section 5.1.3.
bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return !isIPAddress(host) && host.size() > domain.size() &&
           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

// The public suffix list (the system's copy, or the library's own when that is newer), read at
// the first cookie that names a domain and kept: queries on it are thread-safe.
const psl_ctx_t* publicSuffixes() {
    static const psl_ctx_t* const list = [] {
        // A failed load is kept as null like any other result, so it is logged once and not tried
        // again.
        const psl_ctx_t* loaded = psl_latest(nullptr);
        if (!loaded)
            platform::log("CookieStorage: no public suffix list; cookies name no top-level domain");
        return loaded;
    }();
    return list;
}

// Whether cookies may not name `domain` (lower case, no leading dot) for the hosts under it:
// "com", "co.uk", "github.io", and any single label (the list's implicit "*" rule), as browsers
// refuse them. Without the list, single labels only.
bool isPublicSuffix(const std::string& domain) {
    // PSL_TYPE_ANY takes in the list's private section along with the ICANN one; "github.io" is in
    // the private section.
    if (const psl_ctx_t* list = publicSuffixes())
        return psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY) != 0;
    return domain.find('.') == std::string::npos;
}

// RFC 6265 section 5.1.4.
std::string defaultCookiePath(const URL& url) {
    const std::string& path = url.path();
    if (path.empty() || path[0] != '/') return "/";
    const size_t slash = path.rfind('/');
    // "/dir/page" has its last slash at 4 and gives "/dir". "/page" has it at 0, where the
    // substring would be empty, so the root is named outright.
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    const std::string path = requestPath.empty() ? "/" : requestPath;
    // A request path shorter than the cookie's fails here, so the index below stays within the
    // string.
    if (path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
    // A shared prefix must end at a folder boundary. The cookie path "/dir" matches "/dir" and
    // "/dir/more" but not "/directory", whose character at index 4 is 'e'. A cookie path that
    // itself ends in a slash has the boundary already.
    return path.size() == cookiePath.size() || cookiePath.back() == '/' ||
           path[cookiePath.size()] == '/';
}

// The identity by which a new cookie replaces an old one. Value, flags and times stay out of it;
// hostOnly is in it, so a host-only cookie and a domain cookie of the same name can stand side by
// side.
bool sameCookie(const Cookie& a, const Cookie& b) {
    return a.name == b.name && a.domain == b.domain && a.path == b.path && a.hostOnly == b.hostOnly;
}

// The jar's file: one cookie a line, its fields separated by tabs (values have no controls).
std::string cookieLine(const Cookie& c) {
    std::ostringstream line;
    // Seventeen significant digits bring a double back exactly. The default six would write
    // 1445412480 as 1.44541e+09, some 41 minutes off.
    line.precision(17);
    line << c.domain << '\t' << (c.hostOnly ? 1 : 0) << '\t' << c.path << '\t' << (c.secure ? 1 : 0)
         << '\t' << (c.httpOnly ? 1 : 0) << '\t' << c.expires << '\t' << c.created << '\t' << c.name
         << '\t' << c.value << '\n';
    return line.str();
}

std::optional<Cookie> cookieFromLine(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Each of the first eight fields must end in a tab; a line with fewer is dropped. The ninth
    // takes all the rest, so a surplus tab lands in the value, where the control character test
    // rejects the line.
    while (fields.size() < 8) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string::npos) return std::nullopt;
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    fields.push_back(line.substr(start));
    Cookie c;
    c.domain = fields[0];
    c.hostOnly = fields[1] == "1";
    c.path = fields[2];
    c.secure = fields[3] == "1";
    c.httpOnly = fields[4] == "1";
    // strtod gives 0 for text that is no number, and an expiry of 0 is refused below. It also
    // reads "inf" and "nan", hence the finite tests.
    c.expires = std::strtod(fields[5].c_str(), nullptr);
    c.created = std::strtod(fields[6].c_str(), nullptr);
    c.name = fields[7];
    c.value = fields[8];
    // A domain cookie for a public suffix (kept before such cookies were refused) is dropped.
    if ((!c.hostOnly && isPublicSuffix(c.domain)) || c.domain.empty() || c.path.empty() ||
        c.path[0] != '/' || !std::isfinite(c.expires) || !std::isfinite(c.created) ||
        c.expires <= 0 || hasControlCharacter(c.name) || hasControlCharacter(c.value) ||
        c.name.size() + c.value.size() > kMostCookieBytes)
        return std::nullopt;
    return c;
}

// Serial, so saves are written in the order they ran and an older text cannot land on top of a
// newer one. The pointer is allocated and never freed, so the queue outlives static destruction at
// exit.
const std::shared_ptr<Queue>& cookieSaveQueue() {
    static const auto queue = new std::shared_ptr<Queue>(Queue::serial("net.cookies"));
    return *queue;
}

}  // namespace

std::optional<double> parseCookieDate(const std::string& text) {
    // Tokens split at the delimiters; the first time, day, month and year found are taken.
    auto isDelimiter = [](unsigned char c) {
        // The colon (0x3A) is left out of these ranges, so "07:28:00" stays one token, while the
        // hyphen is in them and "21-Oct-15" becomes three.
        return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
               (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
    };
    std::optional<int> hour, minute, second, day, month, year;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(static_cast<unsigned char>(text[i])))
            ++i;
        size_t end = i;
        while (end < text.size() && !isDelimiter(static_cast<unsigned char>(text[end])))
            ++end;
        const std::string token = text.substr(i, end - i);
        i = end;
        if (token.empty()) continue;
        // Leading digits of a token (1 or 2 for a time field or day, 2 to 4 for a year).
        auto digits = [&](size_t from, size_t& count) {
            count = 0;
            int value = 0;
            // Counting goes up to five, one more than a year may have, so that a longer run of
            // digits is seen as too long instead of being cut to fit. It also keeps the value far
            // from overflow.
            while (from + count < token.size() && count < 5 &&
                   std::isdigit(static_cast<unsigned char>(token[from + count])))
                value = value * 10 + (token[from + count++] - '0');
            return value;
        };
        size_t n1 = 0, n2 = 0, n3 = 0;
        if (!hour) {
            const int h = digits(0, n1);
            if (n1 >= 1 && n1 <= 2 && n1 < token.size() && token[n1] == ':') {
                const int m = digits(n1 + 1, n2);
                if (n2 >= 1 && n2 <= 2 && n1 + 1 + n2 < token.size() && token[n1 + 1 + n2] == ':') {
                    const int s = digits(n1 + 2 + n2, n3);
                    if (n3 >= 1 && n3 <= 2) {
                        // The three are set together, so a test of hour alone later vouches for
                        // minute and second.
                        hour = h, minute = m, second = s;
                        continue;
                    }
                }
            }
        }
        if (!day) {
            // "2015" has four digits, so it is passed over here and reaches the year. In
            // "21-Oct-15" the 21 is taken as the day and skips the year test, leaving 15 for the
            // year.
            const int d = digits(0, n1);
            if (n1 >= 1 && n1 <= 2) {
                day = d;
                continue;
            }
        }
        if (!month && token.size() >= 3) {
            static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
            // Three letters decide, in any case, so "Oct" and "October" both give 10.
            const std::string prefix = lowerCookieText(token.substr(0, 3));
            bool found = false;
            for (int m = 0; m < 12 && !found; ++m)
                if (prefix == kMonths[m]) month = m + 1, found = true;
            if (found) continue;
        }
        if (!year) {
            const int y = digits(0, n1);
            if (n1 >= 2 && n1 <= 4) year = y;
        }
    }
    if (!hour || !day || !month || !year) return std::nullopt;
    int y = *year;
    // Two-digit years fall in 1970 to 2069: 94 becomes 1994 and 15 becomes 2015. The first step
    // yields at least 1970, which the second leaves alone. A year such as 150 is not adjusted and
    // fails the 1601 limit below.
    if (y >= 70 && y <= 99) y += 1900;
    if (y >= 0 && y <= 69) y += 2000;
    if (*day < 1 || *day > 31 || y < 1601 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    // timegm reads the fields as UTC; mktime would shift the result by the machine's time zone.
    // Any zone named in the text is not consulted.
    return double(timegm(&tm));
}

namespace {
// Null until shared() has built the jar. The reset looks here because calling shared() would
// itself build one.
std::atomic<CookieStorage*> gMadeStorage{nullptr};

// A test starts with the jar a launch in its own home would have (its file, no session
// cookies). A process that never made the jar makes none here.
const StateReset kCookieStorageReset{[] {
    if (CookieStorage* storage = gMadeStorage.load()) storage->reload();
}};
}  // namespace

CookieStorage& CookieStorage::shared() {
    // Made once, never destroyed: the network thread may use it until the process ends.
    static CookieStorage* storage = [] {
        auto* made = new CookieStorage();
        gMadeStorage = made;
        return made;
    }();
    return *storage;
}

CookieStorage::CookieStorage() {
    CURLSH* share = libcurl().share_init();
    libcurl().share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
    libcurl().share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
    // TLS sessions: each load has an easy handle of its own, and a session kept here lets the
    // next connection to the same server resume it. Cookies are ours, not libcurl's.
    libcurl().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    share_ = share;
    // No other thread can reach the object yet; the lock is taken because loadLocked expects it.
    std::lock_guard lock(mutex_);
    loadLocked();
}

void CookieStorage::loadLocked() {
    // Worked out at each load, so a reload after the app's home has changed reads and later saves
    // in the new place.
    file_ = AppHome::home() / "Library" / "Cookies" / "Cookies.txt";
    jar_.clear();
    const auto data = files::readData(file_);
    // The jar was cleared above, so a file that is missing or over the bound (3300 * 4608 =
    // 15206400 bytes) leaves it empty.
    if (!data || data->size() > kMostFileBytes) return;
    const std::string text(reinterpret_cast<const char*>(data->data()), data->size());
    const double now = Clock::wallNow();
    size_t start = 0;
    while (start < text.size() && jar_.size() < kMostCookies) {
        size_t end = text.find('\n', start);
        // A last line without its newline is still read; start then passes the end of the text and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        if (auto cookie = cookieFromLine(text.substr(start, end - start));
            cookie && cookie->expires > now) {
            // The file holds no order field: the sequence of its lines stands for it. Numbering
            // goes on from nextOrder_, so cookies set later still rank as newer.
            cookie->order = nextOrder_++;
            jar_.push_back(std::move(*cookie));
        }
        start = end + 1;
    }
}

// Const because the reading methods call it, which is why jar_ is mutable. Session cookies
// (expires 0) stay, and one expiring exactly now goes. No save is posted, since loadLocked skips
// expired lines anyway.
void CookieStorage::removeExpiredLocked(double now) const {
    jar_.erase(std::remove_if(jar_.begin(), jar_.end(),
                              [now](const Cookie& c) { return c.expires > 0 && c.expires <= now; }),
               jar_.end());
}

std::string CookieStorage::persistentTextLocked() const {
    std::string text;
    for (const Cookie& c : jar_)
        if (c.expires > 0) text += cookieLine(c);
    return text;
}

// Changes made while a save is waiting share that save, which takes the jar as it stands when it
// runs. Capturing this holds because shared() never destroys the jar.
void CookieStorage::changedLocked() {
    if (savePosted_) return;
    savePosted_ = true;
    cookieSaveQueue()->async([this] {
        std::string text;
        std::filesystem::path file;
        {
            std::lock_guard lock(mutex_);
            // Cleared under the same lock that takes the text. A change after this point posts a
            // save of its own; if the flag were cleared after the write, a change made meanwhile
            // would find it set and go unsaved.
            savePosted_ = false;
            removeExpiredLocked(Clock::wallNow());
            text = persistentTextLocked();
            file = file_;
        }
        files::writeAtomically(file, text);
    });
}

void CookieStorage::flush() {
    // The queued save (if any) runs first; then the jar as it stands now.
    cookieSaveQueue()->sync([this] {
        std::string text;
        std::filesystem::path file;
        {
            std::lock_guard lock(mutex_);
            removeExpiredLocked(Clock::wallNow());
            text = persistentTextLocked();
            file = file_;
        }
        files::writeAtomically(file, text);
    });
}

void CookieStorage::reload() {
    // Waits for queued saves, so pending changes reach the file before it is read again. This has
    // to come before the lock, because those saves take mutex_.
    cookieSaveQueue()->sync([] {});
    std::lock_guard lock(mutex_);
    loadLocked();
}

std::vector<Cookie> CookieStorage::cookies() const {
    std::lock_guard lock(mutex_);
    removeExpiredLocked(Clock::wallNow());
    return jar_;
}

void CookieStorage::removeAll() {
    std::lock_guard lock(mutex_);
    jar_.clear();
    // The save that follows writes an empty text, so the persistent cookies leave the file too.
    changedLocked();
}

std::vector<Cookie> CookieStorage::cookiesForURL(const URL& url, bool forScript) const {
    const std::string& scheme = url.scheme();
    if (scheme != "http" && scheme != "https") return {};
    const std::string host = lowerCookieText(url.host());
    const bool secure = isSecureForCookies(url);
    std::vector<Cookie> out;
    {
        std::lock_guard lock(mutex_);
        removeExpiredLocked(Clock::wallNow());
        for (const Cookie& c : jar_) {
            // A host-only cookie needs the very same host; a domain cookie also reaches the hosts
            // under its domain.
            if (c.hostOnly ? host != c.domain : !domainMatches(host, c.domain)) continue;
            if (!pathMatches(url.path(), c.path)) continue;
            if ((c.secure && !secure) || (c.httpOnly && forScript)) continue;
            out.push_back(c);
        }
    }
    // Sorts copies, so the lock is already released. With "a" and "c" at "/" and "b" at "/deep",
    // "b" leads and the other two follow by age. order settles cookies created at the same clock
    // reading.
    std::stable_sort(out.begin(), out.end(), [](const Cookie& a, const Cookie& b) {
        if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
        if (a.created != b.created) return a.created < b.created;
        return a.order < b.order;
    });
    return out;
}

std::string CookieStorage::cookieHeaderForURL(const URL& url, bool forScript) const {
    std::string header;
    for (const Cookie& c : cookiesForURL(url, forScript)) {
        if (!header.empty()) header += "; ";
        // A cookie without a name is sent as its bare value, "solo" and not "=solo", matching how
        // setCookieFromHeader reads it.
        header += c.name.empty() ? c.value : c.name + "=" + c.value;
    }
    return header;
}

// RFC 6265 section 5.2 (parsing) and 5.3 (storage).
bool CookieStorage::setCookieFromHeader(const URL& url, const std::string& text, bool fromScript) {
    const std::string& scheme = url.scheme();
    if (scheme != "http" && scheme != "https") return false;
    const std::string host = lowerCookieText(url.host());
    if (host.empty() || hasControlCharacter(text)) return false;
    const size_t semicolon = text.find(';');
    const std::string pair = text.substr(0, semicolon);
    Cookie c;
    // The first '=' splits the pair, so "a=b=c" is the name "a" with the value "b=c". Without one,
    // the whole pair is the value of a nameless cookie.
    if (const size_t eq = pair.find('='); eq == std::string::npos) {
        c.value = trimCookieText(pair);
    } else {
        c.name = trimCookieText(pair.substr(0, eq));
        c.value = trimCookieText(pair.substr(eq + 1));
    }
    if ((c.name.empty() && c.value.empty()) || c.name.size() + c.value.size() > kMostCookieBytes)
        return false;
    const double now = Clock::wallNow();
    // Collected first and applied after the loop, so Max-Age wins over Expires in either order and
    // a repeated attribute overrides the earlier one.
    std::optional<double> maxAge, expires;
    std::optional<std::string> domain, path;
    size_t at = semicolon;
    while (at != std::string::npos) {
        const size_t next = text.find(';', at + 1);
        const std::string attribute =
            text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        // Advanced before the value is looked at, so the continue below moves on to the next
        // attribute.
        at = next;
        const size_t eq = attribute.find('=');
        const std::string name = lowerCookieText(trimCookieText(attribute.substr(0, eq)));
        const std::string value =
            eq == std::string::npos ? std::string() : trimCookieText(attribute.substr(eq + 1));
        // An overlong value drops this attribute alone, not the cookie.
        if (value.size() > 1024) continue;
        if (name == "expires") {
            if (auto date = parseCookieDate(value)) expires = *date;
        } else if (name == "max-age") {
            // Accepts digits with an optional leading minus. A lone "-" needs its own test,
            // because all_of is true for the nothing that follows it.
            const bool digits = !value.empty() &&
                                std::all_of(value.begin() + (value[0] == '-' ? 1 : 0), value.end(),
                                            [](char ch) { return std::isdigit(uint8_t(ch)); }) &&
                                value != "-";
            if (digits) {
                const double seconds = std::strtod(value.c_str(), nullptr);
                // Capped at 400 days, 34560000 seconds. A number too long for a double comes back
                // from strtod as infinity, which the cap brings down as well.
                maxAge = seconds <= 0 ? -1.0 : std::min(seconds, 400.0 * 86400);
            }
        } else if (name == "domain") {
            std::string d = lowerCookieText(value);
            if (!d.empty() && d[0] == '.') d.erase(0, 1);
            if (!d.empty()) domain = d;
        } else if (name == "path") {
            // A Path that is empty or does not start with a slash clears any earlier one, so the
            // default path applies.
            path = value.empty() || value[0] != '/' ? std::optional<std::string>() : value;
        } else if (name == "secure") {
            c.secure = true;
        } else if (name == "httponly") {
            c.httpOnly = true;
        }
    }
    if (domain && isPublicSuffix(*domain)) {
        // RFC 6265 section 5.3 step 5: a public suffix names no hosts but itself, for which
        // the cookie is host-only.
        if (*domain != host) return false;
        domain.reset();
    }
    if (domain) {
        // A host may name itself or a domain above it: "cdn.ads.example" may set "ads.example",
        // but not the reverse.
        if (!domainMatches(host, *domain)) return false;
        c.domain = *domain;
        c.hostOnly = false;
    } else {
        c.domain = host;
    }
    c.path = path ? *path : defaultCookiePath(url);
    if (c.secure && !isSecureForCookies(url)) return false;
    if (fromScript && c.httpOnly) return false;
    if (maxAge) {
        // Minus one marks a cookie to remove. Zero could not, as it means a session cookie, which
        // is what c.expires stays at when neither attribute was given.
        c.expires = *maxAge < 0 ? -1 : now + *maxAge;
    } else if (expires) {
        c.expires = std::min(*expires, now + 400.0 * 86400);
        // Expires of 1 January 1970 00:00:00 parses to 0, which would pass for a session cookie if
        // it were not turned into the removal mark here.
        if (c.expires <= now) c.expires = -1;
    }
    std::lock_guard lock(mutex_);
    // Runs before the search, so an expired HttpOnly or Secure cookie does not block its
    // replacement.
    removeExpiredLocked(now);
    auto old =
        std::find_if(jar_.begin(), jar_.end(), [&](const Cookie& o) { return sameCookie(o, c); });
    // Neither script nor an insecure answer overwrites what it could not have set.
    if (old != jar_.end() &&
        ((fromScript && old->httpOnly) || (old->secure && !isSecureForCookies(url)))) {
        return false;
    }
    // A replaced cookie is sent as a new one (after the older ones), as Chromium does.
    c.created = now;
    c.order = nextOrder_++;
    // Erased before the push_back below, which may reallocate and leave the iterator invalid. For
    // an expired cookie this is the removal itself.
    if (old != jar_.end()) jar_.erase(old);
    if (c.expires >= 0) {
        jar_.push_back(c);
        // Bounds: the domain's oldest first, then the jar's.
        auto evictOldest = [this](auto keep) {
            auto oldest = jar_.end();
            for (auto it = jar_.begin(); it != jar_.end(); ++it)
                if (keep(*it) && (oldest == jar_.end() || it->order < oldest->order)) oldest = it;
            if (oldest != jar_.end()) jar_.erase(oldest);
        };
        const std::string d = c.domain;
        // Counts exact domain strings, so "ads.example" and "cdn.ads.example" have separate
        // limits. One insertion normally evicts one cookie, but loadLocked checks only the total,
        // so a domain read from the file may need several rounds. After c0 to c199, c20 is the
        // oldest left.
        while (size_t(std::count_if(jar_.begin(), jar_.end(), [&](const Cookie& o) {
                   return o.domain == d;
               })) > kMostCookiesPerDomain)
            evictOldest([&](const Cookie& o) { return o.domain == d; });
        while (jar_.size() > kMostCookies)
            evictOldest([](const Cookie&) { return true; });
    }
    changedLocked();
    return true;
}

}  // namespace platform::net
