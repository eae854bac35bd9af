#pragma once
// The SDK's own links among the URLs the application is opened with (forwarded through
// Puffin::handleOpenURLSourceApplicationAnnotation): "<scheme>://puffin/ui/moreapps" shows the
// more-apps page of the location "Default", "<scheme>://puffin/ui/interstitial" an interstitial
// of the query's "location" (else "Default"). The path is matched without regard to case and
// only at its start, so a query or more path may follow. Keeps no state; main thread, as the
// application hears of its URLs there.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

class PFAppCall {
  public:
    // The same with no annotation.
    static bool handleOpenURLSourceApplication(const std::string& url,
                                               const std::optional<std::string>& sourceApplication);
    // handleUrl; the source and the annotation are not read.
    static bool handleOpenURLSourceApplicationAnnotation(
        const std::string& url,
        const std::optional<std::string>& sourceApplication,
        const std::optional<platform::Value>& annotation);
    // True when the URL is one of the SDK's links (its ad is then asked for); false for any
    // other, which is the application's.
    static bool handleUrl(const std::string& url);

    using QueryDict = std::map<std::string, std::string>;
    // Pattern (a double slash, "puffin", the path) -> the name of its handler.
    static std::map<std::string, std::string> deepLinkPatterns();
    // The handlers: the pattern's groups (none today) and the URL's query.
    static void handleShowInterstitialURLQueryDict(const std::vector<std::string>& captures,
                                                   const QueryDict& query);
    static void handleShowMoreApplicationsURLQueryDict(const std::vector<std::string>& captures,
                                                       const QueryDict& query);

    // A path's components without the "/" entries.
    static std::vector<std::string> parsePath(const std::string& path);
    // "a=1&b=%20x": each key and value percent-unescaped (UTF-8); a later key replaces an
    // earlier one. A part without "=", or one that does not unescape, is left out.
    static QueryDict parseQueryString(const std::optional<std::string>& query);
};
