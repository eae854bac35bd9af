/*
 * Downloads the resource named by a "precache" message and tells the page how it goes.
 * handlePrecache notes the ad view and source, then preload starts a file download whose Listener
 * is called on a serial queue of the handler's own. Progress, completion and failure all end in
 * dispatchPrecacheEvent, which posts "onPrecacheEvent" to the page. mutex_ guards the view, the
 * two URLs and the expected length, which that queue shares with the main thread; the download,
 * the queue and the started flag are used without it.
 */
#include "ads/pipeline/messages/HRNPrecacheHMSGHandler.h"

#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNQueueLabel.h"
#include "ads/foundation/HRNURLRequestAdditions.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Text.h"
#include "platform/net/FileDownload.h"

// Hears the download on the handler's queue. The handler it holds meanwhile is let go on the
// main thread: its destruction stops the download, which must not happen inside the download's
// own call.
struct HRNPrecacheHMSGHandler::Listener : platform::net::FileDownloadDelegate {
    explicit Listener(std::weak_ptr<HRNPrecacheHMSGHandler> handler)
        : handler(std::move(handler)) {}
    // Weak, so that a running download does not keep its handler alive. Once the handler is gone,
    // later calls are dropped.
    std::weak_ptr<HRNPrecacheHMSGHandler> handler;

    struct Held {
        std::shared_ptr<HRNPrecacheHMSGHandler> handler;
        ~Held() {
            if (handler) platform::Queue::main()->async([handler = std::move(handler)] {});
        }
        HRNPrecacheHMSGHandler* operator->() const { return handler.get(); }
        explicit operator bool() const { return handler != nullptr; }
    };
    Held lock() const { return Held{handler.lock()}; }

    void downloadDidCreateFile(platform::net::FileDownload&,
                               const std::filesystem::path& file,
                               int64_t expectedLength) override {
        auto held = lock();
        if (!held) return;
        {
            // The scope ends before the event is sent, because dispatchPrecacheEvent takes mutex_
            // itself and would deadlock. Storing the file's URL first lets even the opening event,
            // with 0 bytes, carry "cachedSrc".
            std::lock_guard lock(held->mutex_);
            held->cachedURL_ =
                platform::net::URL::parse("file://" + platform::percentEscape(file.string(), "/"));
            held->expectedDataLength_ = expectedLength;
        }
        held->dispatchPrecacheEvent(0, expectedLength, "precacheProgress");
    }
    void downloadDidWrite(platform::net::FileDownload&,
                          int64_t bytesWritten,
                          int64_t expectedLength) override {
        if (auto held = lock())
            held->dispatchPrecacheEvent(bytesWritten, expectedLength, "precacheProgress");
    }
    void downloadDidFinish(platform::net::FileDownload&, int64_t bytesWritten) override {
        auto held = lock();
        if (!held) return;
        int64_t total = -1;
        {
            std::lock_guard lock(held->mutex_);
            // The finishing call brings no length, so the one stored when the file was created is
            // reported.
            total = held->expectedDataLength_;
        }
        held->dispatchPrecacheEvent(bytesWritten, total, "precacheComplete");
    }
    void downloadDidFail(platform::net::FileDownload&,
                         const platform::Error&,
                         int64_t bytesWritten,
                         int64_t expectedLength) override {
        if (auto held = lock())
            held->dispatchPrecacheEvent(bytesWritten, expectedLength, "precacheCanceled");
    }
};

HRNPrecacheHMSGHandler::HRNPrecacheHMSGHandler() = default;

// Cleans up without going through abort, so the page gets no "precacheCanceled" when the handler
// just goes away.
HRNPrecacheHMSGHandler::~HRNPrecacheHMSGHandler() {
    lastBytesAfterCleanUp();
}

const HRNHMSGHandler::ActionBlockDictionary& HRNPrecacheHMSGHandler::actionBlockDictionary() const {
    static const ActionBlockDictionary actions{
        {"precache",
         [](HRNHMSGHandler& handler, const std::shared_ptr<HRNAdView>& adView,
            const Parameters& parameters) {
             static_cast<HRNPrecacheHMSGHandler&>(handler).handlePrecache(adView, parameters);
         }},
    };
    return actions;
}

void HRNPrecacheHMSGHandler::handlePrecache(const std::shared_ptr<HRNAdView>& adView,
                                            const Parameters& parameters) {
    const auto src = parameters.find("src");
    {
        std::lock_guard lock(mutex_);
        // The first ad view keeps receiving the events for as long as it lives; another takes its
        // place only after that.
        if (!adView_.lock()) adView_ = adView;
        // Only a resource of the web is fetched: a page never names a file of the device.
        if (src != parameters.end()) {
            auto url = platform::net::URL::parse(src->second);
            if (url && (url->scheme() == "http" || url->scheme() == "https") &&
                !url->host().empty())
                sourceURL_ = url;
        }
    }
    // The key alone counts, whatever its value, and it wins over "src": a message with both stores
    // the source but starts nothing. The lock is released by now, since both calls take it again.
    if (parameters.count("abort"))
        abort();
    else if (src != parameters.end())
        preload();
}

void HRNPrecacheHMSGHandler::preload() {
    std::optional<platform::net::URL> source = sourceURL();
    // The flag stays set after the download finishes or fails, so a repeated message starts
    // nothing until a clean-up resets it.
    if (!source || hasStartedPreloading_) return;
    auto request = hrn_requestForURL(source, std::nullopt, std::nullopt, std::nullopt);
    if (!request) return;
    request->limits = platform::net::kMediaFileLimits;
    queue_ = platform::Queue::serial(HRNQueueLabel("precache"));
    // weak_from_this works only when a shared pointer owns the handler; otherwise the Listener
    // would hold nothing and no event would reach the page.
    download_ = platform::net::FileDownload::start(
        *request, HRNDevice::sharedInstance()->temporaryPathWithCreation(true),
        std::make_shared<Listener>(weak_from_this()), queue_);
    hasStartedPreloading_ = true;
}

int64_t HRNPrecacheHMSGHandler::lastBytesAfterCleanUp() {
    int64_t bytes = 0;
    if (download_) {
        // Cancelled before its files are removed, so that the download is not still writing to
        // them. The byte count has to be taken here, as the download is dropped next.
        bytes = download_->cancel();
        download_->removeFiles();
        download_.reset();
    }
    queue_.reset();
    {
        std::lock_guard lock(mutex_);
        // The file is gone, so its URL must not be reported any more. The expected length is kept,
        // because abort reads it after this call.
        cachedURL_.reset();
    }
    hasStartedPreloading_ = false;
    return bytes;
}

void HRNPrecacheHMSGHandler::abort() {
    // Cleaning up first means that the cancel event carries the final byte count and an empty
    // "cachedSrc".
    const int64_t bytes = lastBytesAfterCleanUp();
    int64_t total = -1;
    {
        std::lock_guard lock(mutex_);
        total = expectedDataLength_;
    }
    dispatchPrecacheEvent(bytes, total, "precacheCanceled");
}

void HRNPrecacheHMSGHandler::dispatchPrecacheEvent(int64_t bytesLoaded,
                                                   int64_t totalBytes,
                                                   const std::string& event) {
    std::shared_ptr<HRNAdView> view;
    std::string src, cachedSrc;
    {
        // Everything needed is copied under the lock and posted after it is released, so the
        // view's code never runs with mutex_ held.
        std::lock_guard lock(mutex_);
        view = adView_.lock();
        if (sourceURL_) src = sourceURL_->absoluteString();
        if (cachedURL_) cachedSrc = cachedURL_->absoluteString();
    }
    if (!view) return;
    view->postJSNotification("onPrecacheEvent", platform::Dictionary{
                                                    {"bytesLoaded", bytesLoaded},
                                                    {"totalBytes", totalBytes},
                                                    {"event", event},
                                                    {"src", src},
                                                    {"cachedSrc", cachedSrc},
                                                });
    // The view is let go on the main thread, where views live and die.
    if (!platform::Queue::main()->isCurrent())
        platform::Queue::main()->async([view = std::move(view)] {});
}

std::optional<platform::net::URL> HRNPrecacheHMSGHandler::sourceURL() const {
    // The copy is made under the lock; a returned reference would be read after the lock was gone.
    std::lock_guard lock(mutex_);
    return sourceURL_;
}

std::optional<platform::net::URL> HRNPrecacheHMSGHandler::cachedURL() const {
    std::lock_guard lock(mutex_);
    return cachedURL_;
}
