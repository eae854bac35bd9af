#pragma once
// HRNPrecacheHMSGHandler ("precache", sixth in an ad view's chain): a page has one resource (a
// video, typically) downloaded ahead into a temporary file and hears the download's progress as
// "onPrecacheEvent" {"bytesLoaded", "totalBytes", "event", "src", "cachedSrc"}, the event being
// "precacheProgress", "precacheComplete" or "precacheCanceled".
//
// "src" (an http or https URL) names the resource and starts the download when none has
// started; a later "src" only changes the source the events name. "abort" stops the download,
// removes its folder with the file and reports "precacheCanceled"; a new "src" then starts
// again. Each download has a folder of its own under the SDK's temporary folder, with the
// bare file name the server suggests; the folder goes when the download is aborted or the
// handler is destroyed.
//
// Threads: the message comes on the main thread; the download's steps run one at a time on the
// handler's serial queue, which posts the events (the ad view evaluates them on the main
// thread). Aborting waits for a step that runs.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ads/pipeline/messages/HRNHMSGHandler.h"
#include "platform/net/URL.h"

namespace platform {
class Queue;
}
namespace platform::net {
class FileDownload;
}

class HRNPrecacheHMSGHandler : public HRNHMSGHandler,
                               public std::enable_shared_from_this<HRNPrecacheHMSGHandler> {
  public:
    HRNPrecacheHMSGHandler();
    ~HRNPrecacheHMSGHandler() override;
    const ActionBlockDictionary& actionBlockDictionary() const override;

    void handlePrecache(const std::shared_ptr<HRNAdView>& adView, const Parameters& parameters);
    void preload();
    void abort();
    // Stops the download, removes its folder; answers the bytes it had written.
    int64_t lastBytesAfterCleanUp();
    void dispatchPrecacheEvent(int64_t bytesLoaded, int64_t totalBytes, const std::string& event);

    std::optional<platform::net::URL> sourceURL() const;
    std::optional<platform::net::URL> cachedURL() const;
    bool hasStartedPreloading() const { return hasStartedPreloading_; }
    std::shared_ptr<HRNAdView> adView() const { return adView_.lock(); }

    struct Listener;

  private:
    friend struct Listener;

    mutable std::mutex mutex_;  // the fields the download's queue reads or sets
    std::weak_ptr<HRNAdView> adView_;
    std::optional<platform::net::URL> sourceURL_;
    std::optional<platform::net::URL> cachedURL_;
    int64_t expectedDataLength_ = -1;

    bool hasStartedPreloading_ = false;  // main thread
    std::shared_ptr<platform::Queue> queue_;
    std::shared_ptr<platform::net::FileDownload> download_;
};
