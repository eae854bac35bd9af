/*
 * Sends each link down one of two paths. A web link goes to the loader with this opener as its
 * delegate: willSendRequest notes each redirect's target, didFinishLoading hands the last one to
 * the system, and didFailWithError only reports. Other links go to the system inside open(). The
 * callbacks rely on open() having stored the address and first request; one mutex guards that
 * state and is not held while the loader, the system or the delegate is called.
 */
#include "puffin/core/PFURLOpener.h"

#include "platform/foundation/Log.h"
#include "platform/ui/URLOpening.h"
#include "puffin/core/PFLog.h"

using platform::net::URL;
using platform::net::URLRequest;

namespace {

constexpr double kTimeout = 30;

bool isWeb(const URL& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

}  // namespace

std::shared_ptr<PFURLOpener> PFURLOpener::openerWithDelegate(
    std::weak_ptr<PFUrlOpenerDelegate> delegate) {
    auto opener = std::make_shared<PFURLOpener>();
    opener->setDelegate(std::move(delegate));
    return opener;
}

bool PFURLOpener::open(const std::optional<std::string>& url) {
    // Null or unparsable text leaves this empty and skips the web branch; null then fails further
    // down without the system being asked.
    const std::optional<URL> parsed = url ? URL::parse(*url) : std::nullopt;
    if (parsed && isWeb(*parsed)) {
        URLRequest request(*parsed);
        request.cachePolicy = platform::net::CachePolicy::UseProtocolCachePolicy;
        request.timeoutInterval = kTimeout;
        {
            // Both are stored before the load starts because willSendRequest reads them. The inner
            // scope releases the mutex, which is not recursive, before the loader can call back.
            std::lock_guard lock(mutex_);
            lastUrl_ = parsed->absoluteString();
            originalRequest_ = request;
        }
        // The load keeps this opener until it ends; its calls come on the main queue.
        platform::net::URLLoader::start(request, shared_from_this());
        return true;
    }
    setLastUrl(url);
    if (url && platform::ui::openURL(*url)) {
        if (auto d = delegate()) d->urlWillOpen(*this);
        return true;
    }
    if (auto d = delegate()) {
        PFLogWarn("URL failed to open: %s", url.value_or("(null)").c_str());
        d->urlFailedToOpen(*this);
    }
    return false;
}

std::optional<URLRequest> PFURLOpener::willSendRequest(
    platform::net::URLLoader&,
    const URLRequest& request,
    const std::optional<platform::net::HTTPURLResponse>& redirectResponse) {
    if (!redirectResponse) return request;
    // Noted before the scheme test, so that a target outside the web becomes the address to open.
    setLastUrl(request.url.absoluteString());
    // An address outside the web is where the chain leads: it is opened, not fetched.
    if (!isWeb(request.url)) return std::nullopt;
    // Working from the first request keeps its cache policy and 30 s timeout at each redirect;
    // only the address changes.
    auto redirected = originalRequest();
    if (!redirected) return request;
    redirected->url = request.url;
    return redirected;
}

void PFURLOpener::didFinishLoading(platform::net::URLLoader&) {
    openLastUrlInSystem();
}

void PFURLOpener::didFailWithError(platform::net::URLLoader&, const platform::Error&) {
    auto d = delegate();
    if (!d) return;
    platform::log("URL failed to open: " + lastUrl().value_or("(null)"));
    d->urlFailedToOpen(*this);
}

void PFURLOpener::openLastUrlInSystem() {
    const auto url = lastUrl();
    // The address is opened even if the delegate is gone; only the report depends on it.
    const bool opened = url && platform::ui::openURL(*url);
    auto d = delegate();
    if (!d) return;
    if (opened) {
        d->urlWillOpen(*this);
        return;
    }
    PFLogWarn("URL failed to open: %s", url.value_or("(null)").c_str());
    d->urlFailedToOpen(*this);
}

std::optional<std::string> PFURLOpener::lastUrl() const {
    std::lock_guard lock(mutex_);
    return lastUrl_;
}

void PFURLOpener::setLastUrl(std::optional<std::string> url) {
    std::lock_guard lock(mutex_);
    lastUrl_ = std::move(url);
}

std::shared_ptr<PFUrlOpenerDelegate> PFURLOpener::delegate() const {
    std::lock_guard lock(mutex_);
    // The strong reference keeps the delegate alive during the call made on it; it is null once
    // the delegate is gone, so callers test it.
    return delegate_.lock();
}

void PFURLOpener::setDelegate(std::weak_ptr<PFUrlOpenerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::optional<URLRequest> PFURLOpener::originalRequest() const {
    std::lock_guard lock(mutex_);
    return originalRequest_;
}

void PFURLOpener::setAssociatedObject(std::shared_ptr<void> object) {
    std::lock_guard lock(mutex_);
    associatedObject_ = std::move(object);
}

std::shared_ptr<void> PFURLOpener::associatedObject() const {
    std::lock_guard lock(mutex_);
    return associatedObject_;
}
