/*
 * Decides whether a requested address is loaded, and replaces the shown page when it is. Owner
 * calls reach startNavigation or, for back and forward, commit directly, while script requests
 * first wait in pending_ until deliverNavigations drains them on the main queue. Each route asks
 * the delegate before it touches history_ or the page, so a refusal leaves both as they were.
 * historyIndex_ marks the current entry of history_, and commit leaves the list alone, so callers
 * settle the index before calling it. Delegate calls can re-enter or end the view, hence the
 * copies, weak pointers and alive_ checks around them.
 */
#include "platform/web/Page.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Log.h"
#include "platform/web/Engine.h"
#include "platform/web/ScriptValues.h"

// The view's back-forward list and its navigations: those its owner asks for, and those its
// pages' scripts make, queued and offered to the delegate one by one after the script's turn.

namespace platform::web {

namespace {

// Offered requests carry the page's User-Agent, as the load will send it.
net::URLRequest withUserAgent(net::URLRequest request) {
    if (!request.valueForHeader("User-Agent")) {
        request.setValueForHeader("User-Agent", WebView::userAgent());
    }
    return request;
}

}  // namespace

// The back-forward list keeps the latest pages only, as browsers do: a view that shows one page
// after another for as long as the app runs (an ad slot) would otherwise hold every page it had.
constexpr size_t kHistoryCapacity = 100;

void WebView::startNavigation(const Entry& given, NavigationType type, bool newWindow) {
    // A copy, because reload passes a reference into history_, which the delegate call below could
    // change.
    Entry entry = given;
    entry.request = withUserAgent(entry.request);
    if (auto d = delegate_.lock()) {
        if (!(newWindow ? d->shouldOpenWindowWithRequest(*this, entry.request, type)
                        : d->shouldStartLoadWithRequest(*this, entry.request, type)))
            return;
    }
    // These types revisit an entry already in the list, so nothing is appended and the entries
    // ahead survive.
    if (type == NavigationType::BackForward || type == NavigationType::Reload) {
        commit(entry);
        return;
    }
    // A jump to a fragment of the page shown moves within it instead of loading it again.
    const net::URL& url = entry.request.url;
    if (!entry.html && page_ && page_->ctx && !loading_ && url.fragment() &&
        url.withoutFragment() == page_->documentURL.withoutFragment()) {
        // Taken before documentURL is overwritten, since the page's script is given both the old
        // and the new address.
        const std::string old = page_->documentURL.absoluteString();
        page_->documentURL = url;
        JSContextRef ctx = page_->ctx;
        page_->callDom("hashChanged",
                       {makeString(ctx, old), makeString(ctx, url.absoluteString())});
        return;
    }
    // Drops the entries ahead of the current one: with five entries and index 2, entries 3 and 4
    // go and the new one lands at index 3. At capacity, the 101st entry pushes out the oldest and
    // the index stays 99.
    if (!history_.empty()) history_.erase(history_.begin() + historyIndex_ + 1, history_.end());
    history_.push_back(entry);
    if (history_.size() > kHistoryCapacity) history_.erase(history_.begin());
    historyIndex_ = history_.size() - 1;
    commit(entry);
}

void WebView::commit(const Entry& entry) {
    if (page_ && loading_) {
        // Held here so that the replaced page outlives the delegate call, which still needs its
        // address.
        auto old = page_;
        old->close();
        if (auto d = delegate_.lock()) {
            d->didFailLoadWithError(*this,
                                    net::makeURLError(net::kURLErrorCancelled,
                                                      old->entry.request.url.absoluteString()));
        }
    } else if (page_) {
        page_->close();
    }
    page_ = std::make_shared<Page>(this, entry, entry.request.url);
    loading_ = true;
    // Weak, so that a page replaced before this task runs is neither announced nor started. The
    // view is tested again after the delegate call, which may have detached the page.
    std::weak_ptr<Page> weak = page_;
    Queue::main()->async([weak] {
        auto page = weak.lock();
        if (!page || !page->view) return;
        if (auto d = page->view->delegate_.lock()) d->webViewDidStartLoad(*page->view);
        if (page->view) page->start();
    });
}

void WebView::queueNavigation(const net::URLRequest& request,
                              NavigationType type,
                              bool mainFrame,
                              const std::shared_ptr<Page>& owner,
                              double frameId,
                              bool newWindow) {
    pending_.push_back(Pending{request, type, mainFrame, owner, frameId, newWindow});
    // One posted task serves every navigation queued before it runs.
    if (deliveryPosted_) return;
    deliveryPosted_ = true;
    std::weak_ptr<bool> alive = alive_;
    Queue::main()->async([this, alive] {
        if (alive.expired()) return;
        deliverNavigations();
    });
}

void WebView::deliverNavigations() {
    // Cleared before the loop, so that a navigation queued during delivery can post its own task;
    // if this loop takes it first, that task finds the list empty.
    deliveryPosted_ = false;
    // A copy of the pointer, so that the flag can still be read if a delegate call ends the view.
    // It must be tested before pending_, which is a member.
    auto alive = alive_;
    while (*alive && !pending_.empty()) {
        Pending next = pending_.front();
        pending_.erase(pending_.begin());
        if (next.mainFrame) {
            // Reload takes the entry from the list instead of the queued request, so a page made
            // from given html keeps that html.
            if (next.type == NavigationType::Reload && history_.size() > historyIndex_) {
                Entry entry = history_[historyIndex_];
                startNavigation(entry, NavigationType::Reload);
            } else {
                startNavigation(Entry{next.request, std::nullopt, true}, next.type, next.newWindow);
            }
        } else {
            auto d = delegate_.lock();
            next.request = withUserAgent(next.request);
            if (d && !d->shouldStartLoadWithRequest(*this, next.request, next.type)) continue;
            if (!*alive) return;
            // The page that holds the frame may have gone while the request waited; the request is
            // then dropped.
            if (auto owner = next.owner.lock(); owner && owner->ctx) {
                owner->loadFrame(next.frameId, next.request);
            }
        }
    }
}

void WebView::stopLoading() {
    ui::assertMainThread("WebView::stopLoading");
    if (page_ && loading_) {
        page_->close();
        // Cleared before the delegate hears of it, so that a load begun from that call, or later,
        // does not report this one as cancelled a second time.
        loading_ = false;
        if (auto d = delegate_.lock()) {
            d->didFailLoadWithError(*this,
                                    net::makeURLError(net::kURLErrorCancelled,
                                                      page_->entry.request.url.absoluteString()));
        }
    }
}

void WebView::reload() {
    ui::assertMainThread("WebView::reload");
    if (history_.empty()) return;
    startNavigation(history_[historyIndex_], NavigationType::Reload);
}

void WebView::goBack() {
    ui::assertMainThread("WebView::goBack");
    if (!canGoBack()) return;
    const Entry entry = history_[historyIndex_ - 1];
    if (auto d = delegate_.lock()) {
        if (!d->shouldStartLoadWithRequest(*this, entry.request, NavigationType::BackForward))
            return;
    }
    // Moved only after the delegate agreed, and before commit.
    historyIndex_--;
    commit(entry);
}

void WebView::goForward() {
    ui::assertMainThread("WebView::goForward");
    if (!canGoForward()) return;
    const Entry entry = history_[historyIndex_ + 1];
    if (auto d = delegate_.lock()) {
        if (!d->shouldStartLoadWithRequest(*this, entry.request, NavigationType::BackForward))
            return;
    }
    historyIndex_++;
    commit(entry);
}

bool WebView::canGoBack() const {
    return !history_.empty() && historyIndex_ > 0;
}

bool WebView::canGoForward() const {
    // Written as an addition because size() - 1 would wrap around on an empty list.
    return historyIndex_ + 1 < history_.size();
}

void WebView::Page::navigate(const std::string& text,
                             NavigationType type,
                             bool ofChildFrame,
                             double childId,
                             bool newWindow) {
    auto url = net::URL::resolve(text, baseURL());
    if (!url) {
        platform::log("WebView console error: cannot navigate to " + text);
        return;
    }
    if (!view) return;
    net::URLRequest request(*url);
    request.mainDocumentURL = documentURL;
    // A frame's navigation is queued under the page that contains it, with the frame's id there:
    // this page for a child, the parent for the page's own.
    if (ofChildFrame) {
        view->queueNavigation(request, type, false, shared_from_this(), childId);
    } else if (auto holder = parent.lock()) {
        // A frame's own location change navigates that frame.
        view->queueNavigation(request, type, false, holder, frameId);
    } else {
        view->queueNavigation(request, type, true, nullptr, 0, newWindow);
    }
}

void WebView::Page::reloadLater() {
    if (view) view->queueNavigation(entry.request, NavigationType::Reload, true);
}

void WebView::Page::moveURL(const std::string& text) {
    auto url = net::URL::resolve(text, documentURL);
    const net::URL& now = documentURL;
    // Only an address with the same scheme, host and port is taken, without loading anything;
    // others are ignored silently.
    if (url && url->scheme() == now.scheme() && url->host() == now.host() &&
        url->port() == now.port())
        documentURL = *url;
}

double WebView::Page::historyLength() const {
    const double length = view && parent.expired() ? double(view->history_.size()) : 1;
    return std::max(1.0, length);
}

void WebView::Page::historyGo(bool back) {
    if (!view || !parent.expired()) return;
    std::weak_ptr<bool> alive = view->alive_;
    WebView* target = view;
    // Posted, so that the calling script finishes its turn before commit closes its page.
    Queue::main()->async([alive, target, back] {
        if (alive.expired()) return;
        if (back)
            target->goBack();
        else
            target->goForward();
    });
}

}  // namespace platform::web
