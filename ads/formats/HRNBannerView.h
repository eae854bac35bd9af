#pragma once
// HRNBannerView: the banner an application places in its own layout. It is given an ad unit, a
// root view controller and a size, and loads with an HRNRequest through one reloadable ad slot,
// whose ad view (or a mediated network's view) is its only ad subview. The slot refreshes the ad
// on its timer; the banner lets a refresh happen only while it is shown in a window (or before
// its first ad). Changes of its frame are changes of its ad size; slot events become the
// delegate's callbacks on the main thread.
//
// Size rules: a size that fails HRNAdSizeValidate is refused (logged; the size is kept), and a
// load with an invalid size or without a root view controller fails with code 0. A change to
// other dimensions reloads the current request; the same rounded dimensions (or a fluid size)
// only resize, unless a dimension is 0 and the flags changed.
//
// Threads: main thread, except the record of the parent views, which lives on the banner's
// serial queue. The delegates are held weakly. Make it with create() (it is a shared view).

#include <memory>
#include <optional>
#include <string>

#include "ads/formats/HRNAd.h"
#include "ads/formats/HRNAdSize.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/ui/View.h"

namespace platform::ui {
class ViewController;
}
class HRNBannerView;
class HRNRequest;
class HRNVideoController;

// Every operation is optional: the defaults stand for a delegate that does not answer it.
class HRNBannerViewDelegate {
  public:
    virtual ~HRNBannerViewDelegate() = default;
    // Every loaded ad, refreshes included.
    virtual void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>&) {}
    virtual void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                                   const platform::Error&) {}
    virtual void adViewWillPresentScreen(const std::shared_ptr<HRNBannerView>&) {}
    virtual void adViewWillDismissScreen(const std::shared_ptr<HRNBannerView>&) {}
    virtual void adViewDidDismissScreen(const std::shared_ptr<HRNBannerView>&) {}
    virtual void adViewWillLeaveApplication(const std::shared_ptr<HRNBannerView>&) {}
    // Whether the ad may switch the audio session to `category`; std::nullopt: not answered.
    virtual std::optional<bool> adShouldChangeAudioSessionToCategory(
        const std::shared_ptr<HRNBannerView>&,
        const std::string& /*category*/) {
        return std::nullopt;
    }
};

// Hears a fluid banner's content asking for a new size, before the banner takes it.
class HRNAdSizeDelegate {
  public:
    virtual ~HRNAdSizeDelegate() = default;
    virtual void adViewWillChangeAdSizeTo(const std::shared_ptr<HRNBannerView>& banner,
                                          const HRNAdSize& size) = 0;
};

class HRNBannerView : public platform::ui::View {
  public:
    // The ways to make a banner: from a frame and a size, a frame alone, a size (at the origin or
    // at a point) or nothing; each ends in the same set-up.
    static std::shared_ptr<HRNBannerView> createWithFrameAdSize(const platform::ui::Rect& frame,
                                                                const HRNAdSize& size);
    // The size is HRNAdSizeForCGSize of the frame's.
    static std::shared_ptr<HRNBannerView> createWithFrame(const platform::ui::Rect& frame);
    static std::shared_ptr<HRNBannerView> createWithAdSize(const HRNAdSize& size);
    static std::shared_ptr<HRNBannerView> createWithAdSizeOrigin(const HRNAdSize& size,
                                                                 platform::ui::Point origin);
    // A zero frame: a custom 0 x 0 size, which is refused, so a load fails until a size is set.
    static std::shared_ptr<HRNBannerView> create();
    ~HRNBannerView() override;

    std::string className() const override { return "HRNBannerView"; }

    virtual std::optional<std::string> adUnitID() const;
    virtual void setAdUnitID(std::optional<std::string> adUnitID);
    std::shared_ptr<platform::ui::ViewController> rootViewController() const {
        return rootViewController_.lock();
    }
    void setRootViewController(const std::shared_ptr<platform::ui::ViewController>& controller);
    std::shared_ptr<HRNBannerViewDelegate> delegate() const { return delegate_.lock(); }
    // Takes the purchases the banner's ads offer, unless the SDK's default purchase flow is on.
    std::shared_ptr<HRNInAppPurchaseDelegate> inAppPurchaseDelegate() const {
        return inAppPurchaseDelegate_.lock();
    }
    void setInAppPurchaseDelegate(std::weak_ptr<HRNInAppPurchaseDelegate> delegate) {
        inAppPurchaseDelegate_ = std::move(delegate);
    }
    void setDelegate(std::weak_ptr<HRNBannerViewDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    std::shared_ptr<HRNAdSizeDelegate> adSizeDelegate() const { return adSizeDelegate_.lock(); }
    void setAdSizeDelegate(std::weak_ptr<HRNAdSizeDelegate> delegate) {
        adSizeDelegate_ = std::move(delegate);
    }

    // The size of the slot's ad type.
    HRNAdSize adSize() const;
    void setAdSize(const HRNAdSize& size);
    // Loads through the slot (nil: a plain request); the result reaches the delegate.
    virtual void loadRequest(const std::shared_ptr<HRNRequest>& request);
    bool isAutoloadEnabled() const { return autoloadEnabled_; }
    // Switching it on loads a plain request on the main queue.
    void setAutoloadEnabled(bool enabled);
    // A banner is either fully shown or fully transparent: 0 stays 0, anything else is 1.
    void setAlpha(double alpha);

    void setFrame(const platform::ui::Rect& frame) override;
    void setBounds(const platform::ui::Rect& bounds) override;
    // The ad size's dimensions; a fluid banner has no width of its own (-1). A new ad size
    // invalidates it, so a banner placed by constraints takes its new size where they put it.
    platform::ui::Size intrinsicContentSize() const override;
    void didMoveToWindow() override;

    bool hasLoadedAd() const { return hasLoadedAd_; }
    std::optional<std::string> adNetworkClassName() const;
    bool hasAutoRefreshed() const;
    std::shared_ptr<HRNAdView> adView() const;
    // The network's view while the slot shows a mediated banner, else null.
    std::shared_ptr<platform::ui::View> mediatedAdView() const;
    std::shared_ptr<HRNVideoController> videoController() const;

    // Inside the SDK.
    const std::shared_ptr<HRNSlot>& slot() const { return slot_; }
    const std::shared_ptr<platform::ui::View>& rootAdView() const { return rootAdView_; }
    void setRootAdView(const std::shared_ptr<platform::ui::View>& view);
    void setAdSizeAndReload(const HRNAdSize& size, bool reload);
    // The refresh decision the slot's timer asks for.
    bool shouldReloadCurrentRequest() const;
    // The banner's bounds on the main screen, oriented; zero out of a window of that screen.
    platform::ui::Rect frameInInterface() const;
    // The last record of the parent views ({"creator_class", "parents"}), made at a load start.
    void cacheViewHierarchyInformation();
    std::optional<platform::Value> viewHierarchyInformation() const;
    // The load refusal: why the banner cannot load now, or std::nullopt when it can.
    std::optional<std::string> loadRefusalMessage() const;

    // The banner's side of its slot: the slot's delegates, forwarding to the banner.
    class SlotFront;

  protected:
    explicit HRNBannerView(const platform::ui::Rect& frame);
    // The set-up every factory ends in (a subclass's factories too). A subclass that does not
    // run it (the fluid search banner) has no slot: the banner's slot operations then do
    // nothing and answer nothing.
    void commonInitWithAdSize(const HRNAdSize& size);
    // The slot's delegates; a subclass answers more of the slot's questions with its own.
    virtual std::shared_ptr<SlotFront> makeSlotFront();

  private:
    void setAdSizeFromExternalCGSize(platform::ui::Size size);
    // Runs `call` with the delegate on the main thread, while both exist.
    void toDelegate(
        std::function<void(HRNBannerViewDelegate&, const std::shared_ptr<HRNBannerView>&)> call);

    bool hasLoadedAd_ = false;
    bool hasInitialized_ = false;
    std::optional<platform::Value> viewHierarchy_;  // on lockQueue_
    std::shared_ptr<platform::Queue> lockQueue_;
    bool autoloadEnabled_ = false;
    std::weak_ptr<platform::ui::ViewController> rootViewController_;
    std::weak_ptr<HRNBannerViewDelegate> delegate_;
    std::weak_ptr<HRNInAppPurchaseDelegate> inAppPurchaseDelegate_;
    std::weak_ptr<HRNAdSizeDelegate> adSizeDelegate_;
    std::shared_ptr<platform::ui::View> rootAdView_;
    std::shared_ptr<HRNSlot> slot_;
    std::shared_ptr<SlotFront> front_;
};

class HRNBannerView::SlotFront : public HRNSlotDelegate,
                                 public HRNSlotAdLoadDelegate,
                                 public HRNSlotAdEventDelegate,
                                 public HRNSlotAdResponseDelegate,
                                 public HRNSlotAdKeyDelegate,
                                 public HRNAdMediationDelegate,
                                 public std::enable_shared_from_this<SlotFront> {
  public:
    explicit SlotFront(std::weak_ptr<HRNBannerView> banner) : banner_(std::move(banner)) {}
    std::shared_ptr<HRNBannerView> banner() const { return banner_.lock(); }

    // HRNSlotDelegate
    std::optional<bool> slotShouldLoadRequestError(HRNSlot& slot,
                                                   const HRNRequest& request,
                                                   std::optional<platform::Error>* error) override;
    std::optional<bool> slotShouldReloadCurrentRequest(HRNSlot& slot) override;
    std::optional<platform::ui::Rect> frame() override;
    std::optional<platform::ui::Rect> frameInInterface() override;
    std::optional<platform::ui::Rect> bounds() override;
    std::optional<platform::Dictionary> coordinatesOfContentInScreen(
        const platform::ui::Screen& screen) override;
    std::shared_ptr<platform::ui::ViewController> rootViewController() override;
    std::shared_ptr<HRNInAppPurchaseDelegate> inAppPurchaseDelegate() override;
    // The banner itself: a swipe to the store sheet starts on it.
    std::optional<std::shared_ptr<platform::ui::View>> swipeToViewControllerView() override {
        return std::static_pointer_cast<platform::ui::View>(banner());
    }
    void slotDidReceiveAdView(HRNSlot& slot,
                              const std::shared_ptr<platform::ui::View>& view) override;
    void slotContentSizeDidChange(HRNSlot& slot, platform::ui::Size size) override;
    bool setAdSizeAndReload(const HRNAdSize& size, bool reload) override;
    std::optional<bool> slotShouldChangeAudioSessionCategoryTo(
        HRNSlot& slot,
        const std::string& category) override;
    // HRNSlotAdLoadDelegate
    void slotFinishedLoadingAdContent(HRNSlot& slot) override;
    void slotDidFailToLoadAdContentWithError(HRNSlot& slot, const platform::Error& error) override;
    // HRNSlotAdEventDelegate
    void slotWillPresentScreen(HRNSlot& slot) override;
    void slotWillDismissScreen(HRNSlot& slot) override;
    void slotDidDismissScreen(HRNSlot& slot) override;
    void slotWillLeaveApplication(HRNSlot& slot) override;
    // HRNSlotAdResponseDelegate
    bool slotShouldProcessAdResponseError(HRNSlot&,
                                          const std::shared_ptr<HRNAd>&,
                                          std::optional<platform::Error>*) override {
        return true;
    }
    bool slotShouldProcessMediatedAdResponseError(HRNSlot& slot,
                                                  const std::shared_ptr<HRNAd>& ad,
                                                  std::optional<platform::Error>* error) override;
    // HRNSlotAdKeyDelegate
    void cacheViewHierarchyInformationForSlot(HRNSlot& slot) override;
    std::optional<platform::Value> viewHierarchyInformationForSlot(HRNSlot& slot) override;
    // HRNAdMediationDelegate
    std::string connectorClassForAd(const std::shared_ptr<HRNAd>&) override {
        return "HRNMAdNetworkConnectorBanner";
    }

  private:
    std::weak_ptr<HRNBannerView> banner_;
};
