/*
 * Installs a process-wide terminate handler and turns an uncaught C++ exception that involves the
 * SDK into a report URL. Nothing is hooked until the first sharedInstance() call, whose
 * constructor saves the old handler and sets the new one. On a crash the handler captures the
 * type, message and trimmed stack, then passes them to handleUncaughtException, which files the
 * report if the switch is on. reportURLForException decides whether a report is due and builds its
 * query; the pinger stores the URL and sends it. Control then goes to the saved handler and the
 * process ends.
 */
#include "ads/foundation/HRNCrashReporter.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNCallStack.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNPinger.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "ads/pipeline/HRNRequest.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Bundle.h"

namespace {

constexpr const char* kRetryGroupKey = "/heron/ads/crash_reporting";
constexpr const char* kReportPath = "/adpage/gen_204";
constexpr const char* kDefaultReportBase = "http://127.0.0.1:51720";
// Exclusive limit: the joined stack text is at most 599 characters.
constexpr size_t kMaximumStackTextLength = 600;

// Runs as the terminate handler, so it must not return. The path without an exception calls the
// previous handler itself and aborts if that one comes back; the other path ends in
// handleUncaughtException, which is noreturn.
void HRNCrashReporterTerminateHandler() {
    std::shared_ptr<HRNCrashReporter> reporter = HRNCrashReporter::sharedInstance();
    std::optional<HRNUncaughtException> exception = HRNCrashReporter::currentUncaughtException();
    if (!exception) {
        // Terminate without an exception (a direct call): nothing to report.
        if (std::terminate_handler previous = reporter->previousUncaughtExceptionHandler())
            previous();
        std::abort();
    }
    reporter->handleUncaughtException(*exception);
}

// A null output buffer makes __cxa_demangle allocate the text with malloc, hence std::free as the
// deleter. A name it cannot demangle comes back unchanged.
std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// The C++ runtime's throw entry points as the program resolves them. A sanitizer may stand in
// for them, from a shared runtime of its own or linked into the program itself.
const std::vector<const void*>& runtimeThrowEntries() {
    // Looked up once, on first use. An entry point that dlsym cannot find is left out, so the list
    // may be empty.
    static const std::vector<const void*> entries = [] {
        std::vector<const void*> found;
        for (const char* name : {"__cxa_throw", "__cxa_rethrow"})
            if (const void* address = dlsym(RTLD_DEFAULT, name)) found.push_back(address);
        return found;
    }();
    return entries;
}

// The images of the C++ runtime's throw and terminate frames, but for the program's own image
// (where a sanitizer linked into the program puts its stand-in for the throw).
const std::vector<std::string>& runtimeImagePaths(const std::optional<HRNAddressInfo>& self) {
    // The list is built on the first call only, so the self passed then fixes it for the rest of
    // the process; later arguments are ignored.
    static const std::vector<std::string> paths = [&self] {
        std::vector<std::string> found;
        std::vector<const void*> addresses = runtimeThrowEntries();
        // Adding std::terminate covers the runtime's own image even when the throw entry points
        // resolve to a sanitizer's library. When both lie in one image, the search below keeps
        // that path from being listed twice.
        addresses.push_back(reinterpret_cast<const void*>(&std::terminate));
        for (const void* address : addresses) {
            std::optional<HRNAddressInfo> info = HRNAddressInfoForAddress(address);
            if (info && (!self || info->imagePath != self->imagePath) &&
                std::find(found.begin(), found.end(), info->imagePath) == found.end())
                found.push_back(info->imagePath);
        }
        return found;
    }();
    return paths;
}

// The file name of the image that holds this code, else the process name.
std::string applicationImageName() {
    if (std::optional<HRNAddressInfo> info = HRNAddressInfoForAddress(
            reinterpret_cast<const void*>(&HRNCrashReporterTerminateHandler)))
        return HRNLastPathComponent(info->imagePath);
    return program_invocation_short_name;
}

// A file that cannot be opened gives std::nullopt, while an empty one gives empty data;
// developmentBuildFlag answers 0 to both.
std::optional<platform::Data> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return platform::Data::fromString(bytes);
}

}  // namespace

std::shared_ptr<HRNCrashReporter> HRNCrashReporter::sharedInstance() {
    // The pointer is never deleted, so the reporter outlives static destruction and stays usable
    // for a crash during exit. The private constructor rules out std::make_shared.
    static const auto* shared = new std::shared_ptr<HRNCrashReporter>(new HRNCrashReporter);
    return *shared;
}

HRNCrashReporter::HRNCrashReporter() {
    // The old handler must be read before the new one is set. In the other order previousHandler_
    // would be this reporter's own handler, and handing over would call it again without end.
    previousHandler_ = std::get_terminate();
    std::set_terminate(&HRNCrashReporterTerminateHandler);
}

std::optional<HRNUncaughtException> HRNCrashReporter::currentUncaughtException() {
    std::exception_ptr current = std::current_exception();
    if (!current) return std::nullopt;
    HRNUncaughtException exception;
    // The type comes from the runtime rather than from the rethrow below, so a thrown int or other
    // type outside std::exception still gets a name.
    if (const std::type_info* type = abi::__cxa_current_exception_type())
        exception.name = demangled(type->name());
    // Rethrowing is the way to reach what() through an exception_ptr. Anything not derived from
    // std::exception leaves the reason unset.
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        exception.reason = e.what();
    } catch (...) {
    }

    // The terminate handler runs on the stack of the throw: below the handler's own frames
    // (this image) lie the runtime's throw and terminate frames, and below them the thrower.
    // The runtime's inner pieces have no exported names, so the frames are told by image; a
    // sanitizer's stand-in for the throw inside this image, by the entry point it begins at.
    std::vector<void*> frames = HRNCallStackReturnAddresses(128);
    const std::optional<HRNAddressInfo> self =
        HRNAddressInfoForAddress(reinterpret_cast<const void*>(&HRNCrashReporterTerminateHandler));
    const std::vector<std::string>& runtime = runtimeImagePaths(self);
    const std::vector<const void*>& entries = runtimeThrowEntries();
    auto imageOf = [](void* address) {
        std::optional<HRNAddressInfo> info = HRNAddressInfoForAddress(address);
        return info ? info->imagePath : std::string();
    };
    auto isRuntime = [&](void* address) {
        if (std::find(runtime.begin(), runtime.end(), imageOf(address)) != runtime.end())
            return true;
        // dli_saddr is the start of the nearest exported symbol, so a return address in the middle
        // of a throw function still matches its entry point.
        Dl_info info{};
        return dladdr(address, &info) != 0 &&
               std::find(entries.begin(), entries.end(), info.dli_saddr) != entries.end();
    };
    size_t first = 0;
    // Without a known image of its own this step is skipped, since an address with no image gives
    // an empty path that could not be told apart.
    while (self && first < frames.size() && imageOf(frames[first]) == self->imagePath)
        ++first;
    while (first < frames.size() && isRuntime(frames[first]))
        ++first;
    // If trimming consumed every frame, the whole stack is kept rather than an empty one.
    if (first == frames.size()) first = 0;
    exception.callStackReturnAddresses.assign(frames.begin() + static_cast<ptrdiff_t>(first),
                                              frames.end());
    return exception;
}

bool HRNCrashReporter::mentionsSDK(const std::string& text) {
    return text.find("HRN") != std::string::npos || text.find("PUB") != std::string::npos;
}

// Finds the value by counting "<" after the key name rather than by parsing XML. In
// "get-task-allow</key><true/><key>" the first mark opens "</key>", the second "<true/>" and the
// third the next "<key>", so the text between the second and third is "<true/>" and the result is
// 1. With fewer than three marks the result is 0.
int64_t HRNCrashReporter::developmentBuildFlag(const std::optional<platform::Data>& profile) {
    if (!profile || profile->empty()) return 0;
    const std::string bytes = profile->toString();
    const std::string key = "get-task-allow";
    size_t at = bytes.find(key);
    if (at == std::string::npos) return 0;
    at += key.size();
    size_t marks[3];
    for (size_t& mark : marks) {
        mark = bytes.find('<', at);
        if (mark == std::string::npos) return 0;
        at = mark + 1;
    }
    const std::string value = bytes.substr(marks[1], marks[2] - marks[1]);
    return value.find("true") != std::string::npos ? 1 : 0;
}

platform::net::URL HRNCrashReporter::reportEndpoint() {
    const char* configured = std::getenv("QEN_AD_REPORT_URL");
    std::string base = configured && *configured ? configured : kDefaultReportBase;
    // kReportPath starts with a slash, so trailing ones are dropped to avoid doubling it: a base
    // ending in ":9/" gives ":9/adpage/gen_204".
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (std::optional<platform::net::URL> url = platform::net::URL::parse(base + kReportPath))
        return *url;
    return *platform::net::URL::parse(std::string(kDefaultReportBase) + kReportPath);
}

std::optional<platform::net::URL> HRNCrashReporter::reportURLForException(
    const HRNUncaughtException& exception) const {
    bool wanted = false;

    // This placeholder stands unless the message itself names the SDK, so an app's own message is
    // not sent even when a stack symbol makes the report due.
    std::string reason = "redacted";
    if (exception.reason && mentionsSDK(*exception.reason)) {
        wanted = true;
        // Replacing hexadecimal addresses makes messages that differ only in a pointer alike:
        // "HRNSlot 0x1a2b failed" becomes "HRNSlot # failed".
        static const std::optional<platform::Regex> address =
            platform::Regex::compile("0[xX][a-fA-F0-9]+");
        reason = address ? address->replaceAll(*exception.reason, "#") : *exception.reason;
    }

    const std::string appImage = applicationImageName();
    std::vector<std::string> frames;
    std::optional<std::string> firstSDKSymbol;
    for (void* address : exception.callStackReturnAddresses) {
        std::optional<HRNAddressInfo> info = HRNAddressInfoForAddress(address);
        if (!info) {
            frames.push_back("missing,unavailable");
            continue;
        }
        std::string image = HRNLastPathComponent(info->imagePath);
        if (image == appImage) image = "app";
        const std::string symbol = info->symbolName.value_or("");
        // Frames run innermost first, so this keeps the SDK symbol closest to the throw. The loop
        // still goes on, because the later frames belong in the stack text.
        if (!firstSDKSymbol && mentionsSDK(symbol)) {
            firstSDKSymbol = symbol;
            wanted = true;
        }
        frames.push_back(image + "," + symbol);
    }
    // Decided only after the whole stack is read, as the one SDK symbol may be in its last frame.
    if (!wanted) return std::nullopt;

    std::optional<std::string> stackText;
    for (const std::string& frame : frames) {
        // The extra 1 is the line feed: two frames of 299 characters make 599 and fit, while 299
        // and 300 make 600 and the second is dropped. Stopping at the first frame that does not
        // fit keeps the text an unbroken run from the innermost frame. If even the first is too
        // long, stackText stays unset and "error" is sent.
        const size_t length = stackText ? stackText->size() + 1 + frame.size() : frame.size();
        if (length >= kMaximumStackTextLength) break;
        stackText = stackText ? *stackText + "\n" + frame : frame;
    }

    std::shared_ptr<HRNApplication> application = HRNApplication::sharedInstance();
    std::shared_ptr<HRNDevice> device = HRNDevice::sharedInstance();
    platform::Dictionary parameters{
        {"os", platform::Value(device->systemVersion())},
        {"appid", platform::Value(application->mainBundleIdentifier())},
        {"api", platform::Value(application->version())},
        {"js", platform::Value(HRNRequest::sdkVersion())},
        {"device", platform::Value(device->deviceModel().value_or("error"))},
        {"dev-build", platform::Value(developmentBuildFlag(
                          readFile(platform::ui::bundleDirectory() / "embedded.mobileprovision")))},
        {"excn", platform::Value(exception.name.value_or("unknown"))},
        {"excr", platform::Value(reason)},
        {"exclc", platform::Value(firstSDKSymbol.value_or("."))},
        {"excst", platform::Value(stackText.value_or("error"))},
        {"id", platform::Value("gmob-apps-report-exception")},
    };
    std::optional<platform::net::URL> url =
        hrn_URLByAppendingQueryParameters(reportEndpoint(), parameters);
    if (!url) return std::nullopt;
    // Added in a second step so that "eids" follows the other parameters, and left out entirely
    // when no experiment string is stored.
    if (std::optional<std::string> experiments =
            platform::UserDefaults::standard().string("/heron/ads/experiment_id_string"))
        url = hrn_URLByAppendingQueryParameters(*url, {{"eids", platform::Value(*experiments)}});
    return url;
}

// Does not look at reportingEnabled_; that check belongs to handleUncaughtException.
void HRNCrashReporter::reportUncaughtException(const HRNUncaughtException& exception) {
    std::optional<platform::net::URL> url = reportURLForException(exception);
    if (!url) return;
    const std::string text = url->absoluteString();
    std::shared_ptr<HRNPinger> pinger = HRNPinger::sharedInstance();
    // In the user defaults before anything else: the process is about to end.
    pinger->storeRetryURLStringRetryGroupKey(text, kRetryGroupKey);
    pinger->pingWithRetryGroupKeyURLRetryURLString(kRetryGroupKey, url, text);
}

void HRNCrashReporter::handleUncaughtException(const HRNUncaughtException& exception) {
    if (reportingEnabled_) {
        try {
            reportUncaughtException(exception);
        } catch (...) {
            // A failing report never keeps the previous handler from running.
        }
    }
    // Reached with reporting on or off, and after a failed report. The abort below also covers a
    // previous handler that returns.
    if (previousHandler_) previousHandler_();
    std::abort();
}
