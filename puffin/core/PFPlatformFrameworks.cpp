#include "puffin/core/PFPlatformFrameworks.h"

#include <algorithm>
#include <any>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Data.h"
#include "platform/media/AudioSession.h"
#include "platform/net/Reachability.h"
#include "platform/net/ServerTrust.h"
#include "platform/render/Transform3D.h"
#include "platform/store/StoreProductViewController.h"
#include "platform/ui/Animation.h"

namespace {

using platform::Data;
using platform::runtime::Class;
using Symbols = std::map<std::string, std::any, std::less<>>;

// Each name is registered as a symbol whose value is the same text, so a constant taken from the
// table can be compared directly with a technology name.
const char* const kRadioTechnologies[] = {
    "CTRadioAccessTechnologyGPRS",         "CTRadioAccessTechnologyEdge",
    "CTRadioAccessTechnologyWCDMA",        "CTRadioAccessTechnologyHSDPA",
    "CTRadioAccessTechnologyHSUPA",        "CTRadioAccessTechnologyCDMA1x",
    "CTRadioAccessTechnologyCDMAEVDORev0", "CTRadioAccessTechnologyCDMAEVDORevA",
    "CTRadioAccessTechnologyCDMAEVDORevB", "CTRadioAccessTechnologyeHRPD",
    "CTRadioAccessTechnologyLTE",
};

// Registered below without factories: a lookup finds the class entry, but the entry offers no way
// to make an instance.
const char* const kCoreDataClasses[] = {
    "NSManagedObjectModel",   "NSEntityDescription",
    "NSAttributeDescription", "NSPersistentStoreCoordinator",
    "NSManagedObjectContext", "NSManagedObject",
    "NSFetchRequest",         "NSPredicate",
};

constexpr const char* kTagClassExtension = "public.filename-extension";
constexpr const char* kTagClassMIME = "public.mime-type";
// Type identifiers made here name the MIME type they stand for after this prefix.
constexpr std::string_view kMIMEIdentifierPrefix = "dyn.mime.";

// Folds case so that MIME lookups ignore it. The unsigned char parameter matters: std::tolower is
// undefined for negative values, which a plain char can hold for bytes above 0x7f.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Maps lower-case extensions to MIME types. The static local is filled once, by the first caller,
// and C++ makes other threads wait for that, so later reads need no lock.
const std::map<std::string, std::string>& mimeTable() {
    static const std::map<std::string, std::string> table = [] {
        // These entries go in first, and emplace below does not replace an existing key, so they
        // win over the system's file. They are also all there is when that file cannot be opened,
        // since getline then fails at once.
        std::map<std::string, std::string> made = {
            {"png", "image/png"},         {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
            {"gif", "image/gif"},         {"txt", "text/plain"}, {"html", "text/html"},
            {"json", "application/json"}, {"mp4", "video/mp4"},  {"zip", "application/zip"},
        };
        std::ifstream file("/etc/mime.types");
        std::string line;
        while (std::getline(file, line)) {
            // Each remaining line is a type followed by its extensions. "text/css css" adds css ->
            // text/css, while a type with no extension after it adds nothing. If two lines name
            // the same extension, the first one counts.
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            std::string type, extension;
            words >> type;
            while (words >> extension)
                made.emplace(lower(extension), type);
        }
        return made;
    }();
    return table;
}

// Makes a class entry from a name and an optional factory, leaving the other parts of Class empty.
// Without a factory the entry only shows that the class exists.
Class plainClass(const std::string& name, platform::runtime::Factory factory = nullptr) {
    return Class{name, std::move(factory), {}, {}, {}, {}};
}

}  // namespace

std::optional<std::string> PFTelephonyNetworkInfo::currentRadioAccessTechnology() const {
    return platform::device::currentRadioAccessTechnology();
}

// Empty when the device reports no carrier, which callers must tell apart from a carrier whose
// codes are empty.
std::optional<PFTelephonyNetworkInfo::Carrier> PFTelephonyNetworkInfo::subscriberCellularProvider()
    const {
    auto carrier = platform::device::subscriberCarrier();
    if (!carrier) return std::nullopt;
    // Only the two codes are filled in; carrierName and isoCountryCode stay empty, so callers
    // cannot count on them.
    Carrier made;
    made.mobileCountryCode = carrier->mobileCountryCode;
    made.mobileNetworkCode = carrier->mobileNetworkCode;
    return made;
}

std::string PFAdvertisingIdentifierManager::advertisingIdentifier() const {
    return platform::device::advertisingIdentifier();
}

bool PFAdvertisingIdentifierManager::isAdvertisingTrackingEnabled() const {
    return platform::device::advertisingTrackingEnabled();
}

// Case does not matter: "PNG" and "png" both give "image/png". The dot is not stripped, so pass
// "png" and not ".png".
std::optional<std::string> PFMIMETypeForExtension(const std::string& extension) {
    const auto& table = mimeTable();
    auto it = table.find(lower(extension));
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// Registers each framework under the name it is loaded by. The lambdas are wrapped in an explicit
// std::function because std::any keeps the exact type it is given: a bare lambda would be stored
// under its own unnamed type and a cast to the function type would fail. Changing a signature here
// therefore means changing the code that casts it too.
void PFRegisterPlatformFrameworks() {
    namespace net = platform::net;
    using platform::runtime::registerFramework;

    registerFramework(
        "Security",
        Symbols{
            {"SecTrustEvaluate",
             std::function<bool(const std::vector<Data>&, const net::TrustPolicy&,
                                const std::vector<Data>*)>([](const std::vector<Data>& chain,
                                                              const net::TrustPolicy& policy,
                                                              const std::vector<Data>* anchors) {
                 return net::evaluateTrust(chain, policy, anchors);
             })},
            {"SecTrustCopyPublicKey",
             std::function<std::optional<Data>(const Data&)>(
                 [](const Data& certificate) { return net::publicKeyOfCertificate(certificate); })},
            {"SecPolicyCreateSSL",
             std::function<net::TrustPolicy(bool, std::optional<std::string>)>(
                 [](bool server, std::optional<std::string> host) {
                     return net::TrustPolicy{server, std::move(host)};
                 })},
            {"SecPolicyCreateBasicX509", std::function<net::TrustPolicy()>([] {
                 return net::TrustPolicy{false, {}};
             })},
        });

    registerFramework(
        "SystemConfiguration",
        Symbols{
            {"SCNetworkReachabilityGetFlags",
             std::function<std::optional<uint32_t>(const std::string&)>(
                 [](const std::string& host) { return net::reachabilityFlags(host); })},
            {"SCNetworkReachabilitySetCallback",
             std::function<uint64_t(std::function<void()>)>([](std::function<void()> callback) {
                 // The returned token is the only handle on the observer;
                 // SCNetworkReachabilityUnscheduleFromRunLoop needs it to remove the callback
                 // again.
                 return net::addReachabilityObserver(std::move(callback));
             })},
            {"SCNetworkReachabilityUnscheduleFromRunLoop",
             std::function<void(uint64_t)>(
                 [](uint64_t token) { net::removeReachabilityObserver(token); })},
        });

    registerFramework(
        "MobileCoreServices",
        Symbols{
            {"UTTypeCreatePreferredIdentifierForTag",
             std::function<std::optional<std::string>(const std::string&, const std::string&)>(
                 [](const std::string& tagClass,
                    const std::string& tag) -> std::optional<std::string> {
                     // A MIME tag needs no table: "Image/PNG" becomes "dyn.mime.image/png", even
                     // for a type the table does not know.
                     if (tagClass == kTagClassMIME)
                         return std::string(kMIMEIdentifierPrefix) + lower(tag);
                     if (tagClass != kTagClassExtension) return std::nullopt;
                     auto mime = PFMIMETypeForExtension(tag);
                     // An extension without a known type still gets an identifier, "xyz" giving
                     // "dyn.ext.xyz". It lacks the MIME prefix, so the reverse lookup below
                     // returns nothing for it.
                     if (!mime) return "dyn.ext." + lower(tag);
                     return std::string(kMIMEIdentifierPrefix) + *mime;
                 })},
            {"UTTypeCopyPreferredTagWithClass",
             std::function<std::optional<std::string>(const std::string&, const std::string&)>(
                 [](const std::string& identifier,
                    const std::string& tagClass) -> std::optional<std::string> {
                     // Searching from position 0 only makes rfind a starts-with test.
                     // "dyn.mime.image/png" passes, and dropping the nine characters of the prefix
                     // gives "image/png". Identifiers not made here, and requests for a file-name
                     // extension, give nothing.
                     if (tagClass != kTagClassMIME ||
                         identifier.rfind(kMIMEIdentifierPrefix, 0) != 0)
                         return std::nullopt;
                     return identifier.substr(kMIMEIdentifierPrefix.size());
                 })},
            {"kUTTagClassFilenameExtension", std::string(kTagClassExtension)},
            {"kUTTagClassMIMEType", std::string(kTagClassMIME)},
        });

    // The entry carries the system's class name, which className() also returns, while the factory
    // builds our own type. Code that looks the class up can use it without knowing the difference.
    Symbols telephony{{"OBJC_CLASS_$_CTTelephonyNetworkInfo",
                       plainClass("CTTelephonyNetworkInfo",
                                  [] { return std::make_shared<PFTelephonyNetworkInfo>(); })}};
    for (const char* name : kRadioTechnologies)
        telephony.emplace(name, std::string(name));
    registerFramework("CoreTelephony", std::move(telephony));

    Symbols coreData{{"NSSQLiteStoreType", std::string("SQLite")}};
    for (const char* name : kCoreDataClasses)
        coreData.emplace(std::string("OBJC_CLASS_$_") + name, plainClass(name));
    registerFramework("CoreData", std::move(coreData));

    // The audio session's interruption and route-change events (platform/media), through the
    // C interface the SDK looks up: a listener per kind, the interruption type property.
    {
        using platform::media::AudioSession;
        // The codes pack four ASCII letters into one number, first letter in the highest byte:
        // 0x72 is 'r', 0x6f is 'o', 0x63 is 'c' and 0x68 is 'h'.
        constexpr uint32_t kRouteChange = 0x726f6368;       // 'roch'
        constexpr uint32_t kInterruptionType = 0x74797065;  // 'type'
        constexpr uint32_t kShouldResume = 0x6972736d;      // 'irsm'
        registerFramework(
            "AudioToolbox",
            Symbols{
                {"AudioSessionInitialize", std::function<int32_t(std::function<void(uint32_t)>)>(
                                               [](std::function<void(uint32_t)> listener) {
                                                   // The observer keeps its own copy of the listener,
                                                   // so the caller's may go out of scope. The listener
                                                   // gets 1 when an interruption begins and 0 when it
                                                   // ends. Each call adds one more observer.
                                                   AudioSession::shared().addInterruptionObserver(
                                                       [listener](bool began) {
                                                           listener(began ? 1 : 0);
                                                       });
                                                   return 0;
                                               })},
                {"AudioSessionAddPropertyListener",
                 std::function<int32_t(uint32_t,
                                       std::function<void(uint32_t, const platform::Dictionary&)>)>(
                     [](uint32_t property,
                        std::function<void(uint32_t, const platform::Dictionary&)> listener)
                         -> int32_t {
                         // Route changes are the one property that can be listened to. For another
                         // property nothing is registered, and the caller learns it from the -1.
                         if (property != kRouteChange) return -1;
                         AudioSession::shared().addRouteChangeObserver(
                             [listener, property](int reason) {
                                 // The bare reason is wrapped in a dictionary because the
                                 // listener's signature expects the change in that form, under
                                 // this key.
                                 listener(property, platform::Dictionary{
                                                        {"OutputDeviceDidChange_Reason", reason}});
                             });
                         return 0;
                     })},
                {"AudioSessionGetProperty",
                 std::function<std::optional<uint32_t>(uint32_t)>(
                     [](uint32_t property) -> std::optional<uint32_t> {
                         // An empty result means the property is not offered here; for the
                         // interruption type, a 0 means that playback should not resume.
                         if (property != kInterruptionType) return std::nullopt;
                         return AudioSession::shared().interruptionShouldResume() ? kShouldResume
                                                                                  : 0u;
                     })},
            });
    }

    // The media clock of the animation framework.
    // The media clock and the animation engine of platform/ui, for the ad views' animations.
    {
        using platform::render::Transform3D;
        using Triple = std::function<Transform3D(const Transform3D&, double, double, double)>;
        using Rotate =
            std::function<Transform3D(const Transform3D&, double, double, double, double)>;
        // Rotate and Triple turn the plain function pointers into std::function values, matching
        // the other entries. They differ by one double: a rotation takes an angle as well as its
        // three axis values.
        Symbols quartz{
            {"CACurrentMediaTime", std::function<double()>([] { return platform::Clock::now(); })},
            {"CATransform3DRotate", Rotate(&platform::render::transform3DRotate)},
            {"CATransform3DScale", Triple(&platform::render::transform3DScale)},
            {"CATransform3DTranslate", Triple(&platform::render::transform3DTranslate)},
            {"kCAFillModeForwards", std::string("forwards")},
        };
        for (const char* name : {"CABasicAnimation", "CAKeyframeAnimation", "CATransition"})
            quartz.emplace(std::string("OBJC_CLASS_$_") + name, plainClass(name));
        using namespace platform::ui;
        // Only the first entry spells out std::pair; it fixes the element type that the braced
        // entries after it are converted to. The values are turned into std::string because
        // constants are stored under that type.
        for (const auto& [symbol, value] : {std::pair{"kCATransitionFade", kTransitionFade},
                                            {"kCATransitionMoveIn", kTransitionMoveIn},
                                            {"kCATransitionPush", kTransitionPush},
                                            {"kCATransitionReveal", kTransitionReveal},
                                            {"kCATransitionFromTop", kTransitionFromTop},
                                            {"kCATransitionFromBottom", kTransitionFromBottom},
                                            {"kCATransitionFromLeft", kTransitionFromLeft},
                                            {"kCATransitionFromRight", kTransitionFromRight}})
            quartz.emplace(symbol, std::string(value));
        registerFramework("QuartzCore", std::move(quartz));
    }

    // The web view of web-template ads: this platform's one web view serves as both.
    registerFramework("WebKit", Symbols{{"OBJC_CLASS_$_WKWebView", plainClass("WKWebView")},
                                        {"OBJC_CLASS_$_WKWebViewConfiguration",
                                         plainClass("WKWebViewConfiguration")}});

    // The store's product sheet (platform/store), which an ad's click shows for its app.
    registerFramework(
        "StoreKit",
        Symbols{
            {"OBJC_CLASS_$_SKStoreProductViewController",
             plainClass(
                 "SKStoreProductViewController",
                 [] { return std::make_shared<platform::store::StoreProductViewController>(); })},
            {"SKStoreProductParameterITunesItemIdentifier",
             std::string(platform::store::kStoreProductParameterITunesItemIdentifier)}});

    registerFramework(
        "AdSupport",
        Symbols{{"OBJC_CLASS_$_ASIdentifierManager", plainClass("ASIdentifierManager", [] {
                     // A new manager is made at each call. It holds no fields of its own and asks
                     // platform/device every time, so a changed tracking choice shows up even in
                     // an existing instance.
                     return std::make_shared<PFAdvertisingIdentifierManager>();
                 })}});
}

void PFRegisterClasses() {
    PFRegisterPlatformFrameworks();
}
