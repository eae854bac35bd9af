// The search ad page's messages and a search banner's style as the server hands them back: each
// URL is offered to the dynamic-height search view of a fluid search banner as the page would
// navigate ("hmsg://adResized?height=...", "hmsg://noAdLoaded", "hmsg://scriptLoadFailed",
// other messages, tapped links that become landing pages opened outside the app); nothing is
// loaded. A line that starts with "{" is a search banner's "search" parameters (JSON), rebuilt
// into a search request (HRNRequest::requestWithParameters) and written out again.
//
// Input: lines; a line that starts with "!" is a navigation by a tapped link.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "ads/formats/search/HRNSearchBannerView.h"
#include "ads/formats/search/HRNSearchRequest.h"
#include "ads/foundation/HRNRegisterClasses.h"
#include "fuzz/FuzzSupport.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/PropertyList.h"
#include "platform/net/URL.h"

namespace {

// Hears the banner's results, as a publisher that follows its height would.
class SearchPublisher : public HRNBannerViewDelegate, public HRNAdSizeDelegate {
  public:
    void adViewWillChangeAdSizeTo(const std::shared_ptr<HRNBannerView>& banner,
                                  const HRNAdSize& size) override {
        const platform::ui::Size wanted = HRNAdSizeToCGSize(size);
        banner->setFrame(platform::ui::Rect(0, 0, wanted.width, wanted.height));
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::fuzz::prepareProcess();
    HRNRegisterClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto banner = HRNSearchBannerView::createWithAdSize(kHRNAdSizeFluid);
    banner->setFrame(platform::ui::Rect(0, 0, 320, 100));
    banner->setAdUnitID(std::string("qen-search"));
    auto publisher = std::make_shared<SearchPublisher>();
    banner->setDelegate(publisher);
    banner->setAdSizeDelegate(publisher);
    auto view = banner->dynamicHeightAdView();

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (auto line : qen::fuzz::split(input, "\n", 32)) {
        line = line.substr(0, line.find('\n'));
        if (!line.empty() && line.front() == '{') {
            auto search = platform::json::parse(std::string(line));
            if (!search) continue;
            platform::Dictionary parameters{
                {"search", *search},
                {"_request_object_properties",
                 platform::Dictionary{{"class", HRNSearchRequest::kClassName}}}};
            if (auto request = HRNRequest::requestWithParameters(parameters))
                (void)request->threadSafeParameters();
            continue;
        }
        auto type = platform::web::NavigationType::Other;
        if (!line.empty() && line.front() == '!') {
            type = platform::web::NavigationType::LinkClicked;
            line.remove_prefix(1);
        }
        auto url = platform::net::URL::parse(std::string(line));
        if (!url) continue;
        view->shouldStartLoadWithRequest(*view->adWebView(), platform::net::URLRequest(*url), type);
    }
    // What the messages queued on the main queue runs before the banner goes.
    bool drained = false;
    platform::Queue::main()->async([&drained] { drained = true; });
    platform::RunLoop::main().runUntil([&] { return drained; }, 10);
    return 0;
}
