/*
 * Routes an opened URL to one of the SDK's own pages. Both source-application entry points drop
 * their extra arguments and end in handleUrl, which takes the text after the scheme, parses the
 * query once and tries the patterns of deepLinkPatterns against it. The first match yields a
 * handler name, which appCallHandlers turns into a function that receives the captures and the
 * query. The two tables are tied only by those name strings, so a renamed handler must change in
 * both.
 */
#include "puffin/core/PFAppCall.h"

#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "platform/net/URL.h"
#include "puffin/core/PFMoreApps.h"
#include "puffin/core/Puffin.h"

namespace {

constexpr const char* kAppCallLinkWord = "puffin";
constexpr const char* kAppCallDefaultLocation = "Default";

using AppCallHandler = void (*)(const std::vector<std::string>&, const PFAppCall::QueryDict&);

// The handlers by the names the pattern table gives.
const std::map<std::string, AppCallHandler>& appCallHandlers() {
    static const std::map<std::string, AppCallHandler> handlers = {
        {"handleShowMoreApplicationsURL:queryDict:",
         &PFAppCall::handleShowMoreApplicationsURLQueryDict},
        {"handleShowInterstitialURL:queryDict:", &PFAppCall::handleShowInterstitialURLQueryDict},
    };
    return handlers;
}

// Keeps empty pieces: "a//b" split at '/' gives "a", "" and "b", and an empty text gives one empty
// piece. The result therefore has at least one element, and callers filter what they don't want.
std::vector<std::string> appCallSplit(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

bool PFAppCall::handleOpenURLSourceApplication(
    const std::string& url,
    const std::optional<std::string>& sourceApplication) {
    return handleOpenURLSourceApplicationAnnotation(url, sourceApplication, std::nullopt);
}

bool PFAppCall::handleOpenURLSourceApplicationAnnotation(
    const std::string& url,
    const std::optional<std::string>& /*sourceApplication*/,
    const std::optional<platform::Value>& /*annotation*/) {
    return handleUrl(url);
}

std::map<std::string, std::string> PFAppCall::deepLinkPatterns() {
    const std::string word = kAppCallLinkWord;
    return {
        {"//" + word + "/ui/moreapps", "handleShowMoreApplicationsURL:queryDict:"},
        {"//" + word + "/ui/interstitial", "handleShowInterstitialURL:queryDict:"},
    };
}

bool PFAppCall::handleUrl(const std::string& url) {
    // The resource specifier: everything after the scheme and its colon.
    auto parsed = platform::net::URL::parse(url);
    if (!parsed || !parsed->isAbsolute()) return false;
    const std::string specifier = url.substr(parsed->scheme().size() + 1);
    if (specifier.empty()) return false;
    const QueryDict query = parseQueryString(parsed->query());
    // The map iterates in the patterns' sort order, not in the order they are written. As matching
    // is tied only to the start, a pattern that is a prefix of another would win over the longer
    // one.
    for (const auto& [pattern, handlerName] : deepLinkPatterns()) {
        auto regex = platform::Regex::compile(pattern, nullptr, platform::Regex::CaseInsensitive);
        if (!regex) continue;
        auto captures = regex->matchAtStart(specifier);
        if (!captures) continue;
        auto handler = appCallHandlers().find(handlerName);
        // A matched pattern whose name is not in the handler table ends the search, and the URL
        // counts as not handled.
        if (handler == appCallHandlers().end()) return false;
        handler->second(*captures, query);
        return true;
    }
    return false;
}

void PFAppCall::handleShowInterstitialURLQueryDict(const std::vector<std::string>& /*captures*/,
                                                   const QueryDict& query) {
    auto location = query.find("location");
    // Only a missing key falls back to the default; a location that is present is passed on as it
    // is.
    Puffin::showInterstitial(location != query.end() ? location->second : kAppCallDefaultLocation);
}

void PFAppCall::handleShowMoreApplicationsURLQueryDict(const std::vector<std::string>& /*captures*/,
                                                       const QueryDict& /*query*/) {
    PFMoreApps::shared()->showMoreAppsLocation(nullptr, std::string(kAppCallDefaultLocation));
}

std::vector<std::string> PFAppCall::parsePath(const std::string& path) {
    std::vector<std::string> components;
    for (auto& part : appCallSplit(path, '/'))
        if (!part.empty()) components.push_back(std::move(part));
    return components;
}

PFAppCall::QueryDict PFAppCall::parseQueryString(const std::optional<std::string>& query) {
    QueryDict dictionary;
    if (!query) return dictionary;
    for (const auto& part : appCallSplit(*query, '&')) {
        const auto pieces = appCallSplit(part, '=');
        if (pieces.size() < 2) continue;  // a key without a value
        // Unescaping comes after both splits, so an escaped separator stays data: "t=a%26b" gives
        // the key "t" with the value "a&b".
        auto key = platform::percentUnescape(pieces[0]);
        auto value = platform::percentUnescape(pieces[1]);
        if (key && value) dictionary[*key] = *value;
    }
    return dictionary;
}
