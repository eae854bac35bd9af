#pragma once
// HRNOverlayView: a second page over the application, opened and driven by the page of another
// ad view (the "main" one, such as the hidden page behind a native ad). The main page asks for
// it with messages no handler takes, which the message channel posts as notifications with the
// main ad view as sender: "loadHtml" (overlayHtml, baseUrl, id), "showOverlay", "hideOverlay"
// and "sendMessageToNativeJs" (a message for the overlay page). The overlay page answers with
// "hideOverlay" and "sendMessageToSdk" (a message for the main page). Messages reach each page
// as its page events "sendMessageToSdk" and "sendMessageToNativeJs".
//
// The overlay page's base URL is the main page's own origin: a base the main page names is
// taken only when it lies on that origin, so a page cannot give the HTML it supplies the
// standing of a local file or of another site. With a main page of no http(s) origin the base
// is about:blank.
//
// Owned by whoever shows it (the native ad); hidden until "showOverlay". Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "ads/rendering/views/HRNAdView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

class HRNAdViewDelegate;

class HRNOverlayView : public platform::ui::View, public HRNAdViewDelegateProtocol {
  public:
    static std::shared_ptr<HRNOverlayView> create(const platform::ui::Rect& frame = {});
    ~HRNOverlayView() override;
    std::string className() const override { return "HRNOverlayView"; }

    // The same view again changes nothing. Otherwise the overlay page goes, the overlay hides
    // and the main page's four notifications are observed from the new view (none for null).
    void setAdView(const std::shared_ptr<HRNAdView>& adView);
    const std::shared_ptr<HRNAdView>& adView() const { return adView_; }

    // Loads "overlayHtml" into the overlay page when present and the base URL string
    // ("baseUrl", absent: about:blank) makes a URL; nothing otherwise.
    void loadOverlayWithUserInfo(const platform::Dictionary& userInfo);
    void addOverlaySubview();
    void removeOverlaySubview();
    // Makes the overlay page when missing and sends it the event "sendMessageToSdk".
    void sendMessageToOverlayWithUserInfo(const platform::Dictionary& userInfo);

    // The base URL the overlay page gets for the main page's "baseUrl" text; std::nullopt when
    // the text makes no URL.
    std::optional<platform::net::URL> overlayBaseURLForString(const std::string& text) const;

    const std::shared_ptr<HRNAdView>& overlayView() const { return overlayView_; }
    const std::optional<std::string>& overlayIdentifier() const { return overlayIdentifier_; }
    const std::optional<platform::Dictionary>& loadOverlayUserInfo() const {
        return loadOverlayUserInfo_;
    }

    // HRNAdViewDelegateProtocol: the overlay page's reports.
    bool adViewShouldStartLoadWithRequestNavigationType(
        const std::shared_ptr<HRNAdView>& adView,
        const platform::net::URLRequest& request,
        platform::web::NavigationType type) override;
    void adViewDidStartLoad(const std::shared_ptr<HRNAdView>& adView) override;
    void adViewDidFinishLoad(const std::shared_ptr<HRNAdView>& adView) override;
    void adViewDidFailLoadWithError(const std::shared_ptr<HRNAdView>& adView,
                                    const platform::Error& error) override;

  private:
    explicit HRNOverlayView(const platform::ui::Rect& frame) : View(frame) {}
    std::shared_ptr<HRNOverlayView> self();
    platform::NotificationCenter::Token observe(
        const std::string& name,
        const void* sender,
        void (HRNOverlayView::*action)(const platform::Notification&));
    void dropMainObservations();
    void handleShowOverlay(const platform::Notification&);
    void handleHideOverlay(const platform::Notification&);
    void handleLoadHtml(const platform::Notification& notification);
    void handleMessageToOverlay(const platform::Notification& notification);
    void handleMessageFromOverlay(const platform::Notification& notification);

    std::shared_ptr<HRNAdView> overlayView_;
    std::optional<platform::Dictionary> loadOverlayUserInfo_;
    std::shared_ptr<HRNAdViewDelegate> adViewDelegate_;
    std::optional<std::string> overlayIdentifier_;
    std::shared_ptr<HRNAdView> adView_;
    std::vector<platform::NotificationCenter::Token> mainObservations_;
    std::vector<platform::NotificationCenter::Token> overlayObservations_;
};
