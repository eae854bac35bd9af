/*
 * Samples the text on the app's screen at intervals and reduces each walk to a fingerprint that an
 * ad request can pick up. A scheduler triggers traverseViewHierarchy() on the main queue, where
 * view text is read; hashing and queue changes then move to one serial queue. The mutex guards
 * only the pointers that start and stop replace, and is released before a walk or a wait on the
 * serial queue begins.
 */
#include "ads/foundation/HRNApplicationContentHashing.h"

#include <cstdlib>

#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNContent.h"
#include "ads/foundation/HRNContentQueue.h"
#include "ads/foundation/HRNQueueLabel.h"
#include "ads/foundation/HRNScheduler.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNSharedInstance.h"
#include "ads/foundation/HRNViewHierarchyTraverser.h"
#include "platform/dispatch/Queue.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"

namespace {

// The text a view shows, as the walk reads it: a web page's text (this view tree has no
// multi-line text view, the one other kind of view whose text counts); "" for any other view.
std::string textOfView(platform::ui::View& view) {
    if (auto* web = dynamic_cast<platform::web::WebView*>(&view))
        return web->stringByEvaluatingJavaScriptFromString("document.body.innerText");
    return "";
}

}  // namespace

std::shared_ptr<HRNApplicationContentHashing> HRNApplicationContentHashing::sharedInstance() {
    static auto* shared = new HRNSharedInstance<HRNApplicationContentHashing>([] {
        // The constructor is private, so std::make_shared could not reach it and the object is
        // created with new.
        return std::shared_ptr<HRNApplicationContentHashing>(new HRNApplicationContentHashing());
    });
    return shared->get();
}

HRNApplicationContentHashing::HRNApplicationContentHashing()
    : serialQueue_(platform::Queue::serial(HRNQueueLabel("content-hashing"))) {}

void HRNApplicationContentHashing::startContentHashing() {
    std::lock_guard lock(mutex_);
    // A scheduler that is set means hashing is running, so a second start leaves the current queue
    // and schedule alone.
    if (scheduler_) return;
    const auto capacity = HRNSettingNumberValue("content_queue_maximum_capacity");
    const auto interval = HRNSettingNumberValue("traversal_interval");
    // A missing or negative capacity becomes 10, while 0 is passed on as given. After a stop and a
    // new start, this replaces the old content queue and the screens it held.
    contentQueue_ = std::make_shared<HRNContentQueue>(
        capacity && *capacity >= 0 ? static_cast<uint64_t>(platform::Value(*capacity).asInteger())
                                   : 10);
    // A zero interval would spin the timer.
    scheduler_ = HRNScheduler::createWithInterval(interval && *interval > 0 ? *interval : 10.0);
    traverser_ = std::make_shared<HRNViewHierarchyTraverser>();
    scheduler_->taskIDScheduledOnQueueBlock(platform::Queue::main(),
                                            [this] { traverseViewHierarchy(); });
    scheduler_->start();
}

void HRNApplicationContentHashing::stopContentHashing() {
    std::shared_ptr<HRNScheduler> scheduler;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock but stopped after it is released, so stop() does not run while
        // holding the mutex that a walk needs. A walk that begins after this finds no scheduler
        // and returns early.
        scheduler = std::move(scheduler_);
        scheduler_.reset();
    }
    if (scheduler) scheduler->stop();
}

bool HRNApplicationContentHashing::isRunning() const {
    std::lock_guard lock(mutex_);
    return scheduler_ != nullptr;
}

void HRNApplicationContentHashing::traverseViewHierarchy(std::function<void()> completion) {
    std::weak_ptr<HRNContentQueue> weakContentQueue;
    std::shared_ptr<HRNViewHierarchyTraverser> traverser;
    const auto queue = serialQueue_;
    {
        std::lock_guard lock(mutex_);
        if (!scheduler_) {
            // The completion runs even when no walk starts, so a caller waiting on it is not left
            // hanging.
            if (completion) queue->async(std::move(completion));
            return;
        }
        // Held weakly, so a walk that ends after a restart does not keep the replaced queue alive;
        // its screen is dropped once that queue is gone.
        weakContentQueue = contentQueue_;
        traverser = traverser_;
    }
    std::shared_ptr<platform::ui::View> root;
    if (auto window = HRNApplication::sharedInstance()->mainWindow()) {
        if (auto controller = window->rootViewController()) root = controller->view();
    }

    // The walk's one content, made at its first visit; touched on the main thread only, the
    // content itself only on the serial queue.
    auto content = std::make_shared<std::shared_ptr<HRNContent>>();
    traverser->traverseView(
        root,
        [content, queue](const std::shared_ptr<platform::ui::View>& view, int64_t walk) {
            if (!*content) *content = std::make_shared<HRNContent>(static_cast<uint64_t>(walk));
            // The text is read while the capture is built, here on the main thread, and only the
            // hashing is queued.
            queue->async([content = *content, text = textOfView(*view)] {
                content->updateContentWithText(text);
            });
        },
        [content, queue, weakContentQueue, completion](bool finished) {
            // Queued behind the text blocks of the same walk, so the fingerprint covers all of
            // them. An unfinished walk passes null, which keeps a partly read screen out of the
            // queue.
            queue->async([content = finished ? *content : nullptr, weakContentQueue, completion] {
                auto contentQueue = weakContentQueue.lock();
                if (content && contentQueue && !content->fingerprint().empty()) {
                    // Runs before the new content is enqueued, so it is compared only with earlier
                    // screens.
                    contentQueue->deduplicate(content);
                    contentQueue->enqueueContent(content);
                }
                if (completion) completion();
            });
        });
}

std::optional<std::string> HRNApplicationContentHashing::fingerprintWithServedPenaltyDeduction() {
    std::shared_ptr<HRNContentQueue> contentQueue;
    {
        std::lock_guard lock(mutex_);
        contentQueue = contentQueue_;
    }
    // Null until the first start. Stopping leaves it set, so requests are still answered
    // afterwards.
    if (!contentQueue) return std::nullopt;
    std::optional<std::string> fingerprint;
    serialQueue_->sync([&] {
        auto best = contentQueue->contentWithHighestScore();
        if (!best) return;
        // Choosing and charging happen in one block, so two requests cannot both pick a screen
        // before its score drops. With scores of 10 and 8 and a penalty of 3, the first screen
        // falls to 7 and the next request gets the other.
        best->deductServedPenalty();
        fingerprint = best->fingerprint();
    });
    return fingerprint;
}
