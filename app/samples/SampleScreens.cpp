/*
 * Builds a menu of buttons and the screens they open, which load ads of different formats and
 * report the outcome in a status label. The menu holds a factory for each entry, so a screen is
 * made when its button is tapped. Most screens set up an ad object in viewDidLoad, give it its
 * delegate and then send the request; the container screen sets its unit while it is being built.
 * Answers come back through delegate methods, which draw or name the ad's view and update the
 * status. Actions kept by views hold controllers and ads weakly, because the screens own those
 * views and ads.
 */
#include "app/samples/SampleScreens.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ads/formats/HRNBannerView.h"
#include "ads/formats/HRNCorrelator.h"
#include "ads/formats/HRNInterstitial.h"
#include "ads/formats/PUBBannerView.h"
#include "ads/formats/PUBInterstitial.h"
#include "ads/formats/PUBRequest.h"
#include "ads/formats/native/HRNAdLoader.h"
#include "ads/formats/native/HRNNativeAppInstallAdView.h"
#include "ads/formats/native/HRNNativeContentAdView.h"
#include "ads/formats/native/HRNNativeCustomTemplateAd.h"
#include "ads/formats/native/HRNNativeExpressAdView.h"
#include "ads/formats/purchase/HRNDefaultInAppPurchase.h"
#include "ads/formats/search/HRNDynamicHeightSearchRequest.h"
#include "ads/formats/search/HRNSearchBannerView.h"
#include "ads/formats/search/HRNSearchRequest.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/presentation/HRNAdViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/web/WebView.h"
#include "puffin/core/PFInPlay.h"
#include "puffin/core/Puffin.h"

namespace qen::samples {

namespace {

using platform::render::Color;
using platform::render::Font;
using platform::ui::Button;
using platform::ui::ControlEvent;
using platform::ui::ControlState;
using platform::ui::ImageView;
using platform::ui::Label;
using platform::ui::Rect;
using platform::ui::View;
using platform::ui::ViewController;

const Color kPage = Color::fromRGB255(242, 242, 247);
const Color kInk = Color::fromRGB255(28, 28, 30);
const Color kGrey = Color::fromRGB255(110, 110, 115);
const Color kAccent = Color::fromRGB255(0, 122, 255);

// Makes the text views of the screens. One line is the default, and a text too long for it is cut
// at its end; with more lines the text wraps at words, so the caller gives a frame tall enough for
// them.
std::shared_ptr<Label> label(const Rect& frame,
                             const std::string& text,
                             Font font,
                             Color color = kInk,
                             int lines = 1) {
    auto made = std::make_shared<Label>(frame);
    made->setText(text);
    made->setFont(std::move(font));
    made->setTextColor(color);
    made->setNumberOfLines(lines);
    made->setLineBreakMode(lines == 1 ? platform::render::LineBreak::TruncateTail
                                      : platform::render::LineBreak::WordWrap);
    // The ad's views leave the taps to the ad.
    made->setUserInteractionEnabled(false);
    return made;
}

// Makes a button in the accent colour. The button keeps the action for as long as it lives, so a
// caller that needs its controller captures it weakly: the controller owns the view that owns the
// button, and a strong capture would keep all three alive.
std::shared_ptr<Button> button(const Rect& frame,
                               const std::string& name,
                               const std::string& title,
                               std::function<void()> action) {
    auto made = std::make_shared<Button>(frame);
    made->setName(name);
    made->setTitle(title, ControlState::Normal);
    made->setTitleColor(Color::white(), ControlState::Normal);
    made->setTitleFont(Font::system(17, true));
    made->setBackgroundColor(kAccent);
    made->addTarget(
        [action = std::move(action)](platform::ui::Control&, ControlEvent) { action(); },
        ControlEvent::TouchUpInside);
    return made;
}

std::shared_ptr<ImageView> picture(const Rect& frame, platform::ui::ImageRef image) {
    auto made = std::make_shared<ImageView>(frame);
    made->setImage(std::move(image));
    // AspectFill scales the picture until it covers the frame, so one of another shape overhangs
    // it: a 400 x 200 picture in the 64 x 64 icon frame is drawn 128 x 64. Clipping cuts off the
    // overhang, which would otherwise cover the neighbouring views.
    made->setContentMode(platform::render::ContentMode::AspectFill);
    made->setClipsToBounds(true);
    made->setUserInteractionEnabled(false);
    return made;
}

// A call-to-action drawn as a button, left to the ad's taps.
std::shared_ptr<Label> callToAction(const Rect& frame, const std::string& text) {
    // A Label and not a Button, since a Button would take the touch for itself; label() has
    // already turned interaction off.
    auto made = label(frame, text, Font::system(16, true), Color::white());
    made->setTextAlignment(platform::render::TextAlignment::Center);
    made->setBackgroundColor(Color::fromRGB255(52, 168, 83));
    return made;
}

// Draws five stars and the number. A star is filled when the rating comes within a quarter of its
// position: 3.8 reaches 3.75 and gives "★★★★☆ 3.8", while 3.7 misses it and gives "★★★☆☆ 3.7".
std::string stars(double rating) {
    std::string text;
    for (int i = 1; i <= 5; ++i)
        text += rating >= i - 0.25 ? "★" : "☆";
    char number[16];
    std::snprintf(number, sizeof number, " %.1f", rating);
    return text + number;
}

// A screen: its title, a "back" button, a status line, and the content below.
class SampleViewController : public ViewController {
  public:
    explicit SampleViewController(std::string title) : title_(std::move(title)) {}

    // Builds the parts common to the screens that derive from this class; they add their own
    // content in viewDidLoad. This cannot move to the constructor, because weak_from_this gives an
    // empty pointer until a shared_ptr owns the object.
    void loadView() override {
        auto view = std::make_shared<View>(platform::ui::Screen::main().bounds());
        view->setBackgroundColor(kPage);
        view->addSubview(label(Rect(90, 26, 220, 28), title_, Font::system(20, true)));
        // Capturing a shared pointer here would close a ring, from controller to view to button to
        // action and back, and the screen would outlive its dismissal.
        std::weak_ptr<ViewController> weak = weak_from_this();
        view->addSubview(button(Rect(10, 24, 70, 32), "back", "Back", [weak] {
            if (auto self = weak.lock()) self->dismissViewController(false);
        }));
        // Two lines under the screen's ad: a status names the unit and what came of it.
        status_ = label(Rect(10, 527, 300, 38), "Loading…", Font::system(13), kGrey, 2);
        status_->setName("status");
        view->addSubview(status_);
        setView(view);
    }

  protected:
    // The label exists once loadView has run, so this must not be called earlier, from a
    // constructor for instance.
    void setStatus(const std::string& text) { status_->setText(text); }
    // Where an ad goes: below the title bar.
    static Rect adFrame(double height) { return Rect(10, 70, 300, height); }

  private:
    std::string title_;
    std::shared_ptr<Label> status_;
};

// One native ad of the unit, loaded when the screen loads and shown by `show`.
class NativeSampleViewController : public SampleViewController,
                                   public HRNNativeAppInstallAdLoaderDelegate,
                                   public HRNNativeContentAdLoaderDelegate,
                                   public HRNNativeCustomTemplateAdLoaderDelegate {
  public:
    // The type is the single ad type given to the loader and has to suit the unit: the menu passes
    // "2" with the app-install unit, "1" with the content unit and "3" with the custom-template
    // unit.
    NativeSampleViewController(std::string title, std::string unit, std::string type)
        : SampleViewController(std::move(title)), unit_(std::move(unit)), type_(std::move(type)) {}

    // Starts the one request of the screen. The answer arrives later in one of the three receive
    // methods, according to the kind of ad, or in the failure method. The loader is kept in a
    // field so that it outlives this method while the answer is pending.
    void viewDidLoad() override {
        auto self = std::dynamic_pointer_cast<NativeSampleViewController>(shared_from_this());
        loader_ = HRNAdLoader::create(unit_, self, {type_}, {});
        loader_->setDelegate(self);
        loader_->loadRequest(HRNRequest::request());
    }

    // Lays the ad out in steps that keep their order: build the views from the ad's assets,
    // register them with the ad view by role, then hand over the ad and show the card. Text the ad
    // lacks becomes an empty string and a missing picture an empty image view, so an incomplete ad
    // still gives a whole card.
    void adLoaderDidReceiveNativeAppInstallAd(
        HRNAdLoader&,
        const std::shared_ptr<HRNNativeAppInstallAd>& ad) override {
        auto adView = HRNNativeAppInstallAdView::create(adFrame(400));
        adView->setBackgroundColor(Color::white());
        auto icon = picture(Rect(12, 12, 64, 64), ad->icon() ? ad->icon()->image() : nullptr);
        auto headline =
            label(Rect(88, 12, 160, 26), ad->headline().value_or(""), Font::system(20, true));
        // Store and price share one label, for example "Shop · Free", which is why the same view
        // is registered below in both roles.
        auto store = label(Rect(88, 40, 160, 18),
                           ad->store().value_or("") + " · " + ad->price().value_or(""),
                           Font::system(13), kGrey);
        auto rating = label(Rect(88, 58, 160, 18), stars(ad->starRating()), Font::system(13),
                            Color::fromRGB255(230, 145, 0));
        auto body =
            label(Rect(12, 88, 276, 44), ad->body().value_or(""), Font::system(15), kInk, 2);
        // The first picture is used and the others are left out. The list may be empty, and
        // front() on an empty vector is undefined, hence the test.
        const auto images = ad->images();
        auto image =
            picture(Rect(12, 140, 276, 196), images.empty() ? nullptr : images.front()->image());
        image->setName("ad-image");
        auto action = callToAction(Rect(12, 348, 276, 40), ad->callToAction().value_or(""));
        for (const auto& view :
             std::vector<std::shared_ptr<View>>{icon, headline, store, rating, body, image, action})
            adView->addSubview(view);
        // addSubview placed the views on the card; these calls tell the ad view which asset each
        // stands for. They come before setNativeAppInstallAd, so the views are in place when the
        // ad arrives.
        adView->setIconView(icon);
        adView->setHeadlineView(headline);
        adView->setStoreView(store);
        adView->setPriceView(store);
        adView->setStarRatingView(rating);
        adView->setBodyView(body);
        adView->setImageView(image);
        adView->setCallToActionView(action);
        adView->setNativeAppInstallAd(ad);
        show(adView, ad);
    }

    // Follows the steps of the app-install card with the assets of a content ad. The picture ends
    // at 272 and the text at 324; the bottom row sets the logo, the advertiser and the call to
    // action side by side between 340 and 396, within the card's height of 420.
    void adLoaderDidReceiveNativeContentAd(HRNAdLoader&,
                                           const std::shared_ptr<HRNNativeContentAd>& ad) override {
        auto adView = HRNNativeContentAdView::create(adFrame(420));
        adView->setBackgroundColor(Color::white());
        auto headline = label(Rect(12, 12, 240, 52), ad->headline().value_or(""),
                              Font::system(19, true), kInk, 2);
        const auto images = ad->images();
        auto image =
            picture(Rect(12, 72, 276, 200), images.empty() ? nullptr : images.front()->image());
        image->setName("ad-image");
        auto body =
            label(Rect(12, 280, 276, 44), ad->body().value_or(""), Font::system(15), kInk, 2);
        auto logo = picture(Rect(12, 340, 56, 56), ad->logo() ? ad->logo()->image() : nullptr);
        auto advertiser =
            label(Rect(78, 358, 100, 20), ad->advertiser().value_or(""), Font::system(14), kGrey);
        auto action = callToAction(Rect(180, 350, 108, 36), ad->callToAction().value_or(""));
        for (const auto& view :
             std::vector<std::shared_ptr<View>>{headline, image, body, logo, advertiser, action})
            adView->addSubview(view);
        adView->setHeadlineView(headline);
        adView->setImageView(image);
        adView->setBodyView(body);
        adView->setLogoView(logo);
        adView->setAdvertiserView(advertiser);
        adView->setCallToActionView(action);
        adView->setNativeContentAd(ad);
        show(adView, ad);
    }

    // A custom template is drawn by the publisher from its named assets; the publisher reports
    // its impression when shown and its clicks on an asset.
    void adLoaderDidReceiveNativeCustomTemplateAd(
        HRNAdLoader&,
        const std::shared_ptr<HRNNativeCustomTemplateAd>& ad) override {
        // A plain View, not one of the SDK's ad views, so the recognizer and the recordImpression
        // call below do the reporting.
        auto adView = std::make_shared<View>(adFrame(340));
        adView->setBackgroundColor(Color::white());
        auto main = ad->imageForKey("MainImage");
        auto image = picture(Rect(0, 0, 300, 240), main ? main->image() : nullptr);
        image->setName("ad-image");
        auto headline = label(Rect(12, 252, 276, 28), ad->stringForKey("Headline").value_or(""),
                              Font::system(20, true));
        auto caption = label(Rect(12, 284, 200, 22), ad->stringForKey("caption").value_or(""),
                             Font::system(15), kGrey);
        auto thumb = ad->imageForKey("thumb");
        auto small = picture(Rect(240, 280, 48, 48), thumb ? thumb->image() : nullptr);
        for (const auto& view : std::vector<std::shared_ptr<View>>{image, headline, caption, small})
            adView->addSubview(view);
        // The recognizer lives as long as the card, so it watches the ad without owning it; `ad_`
        // is what keeps the ad alive for later taps.
        std::weak_ptr<HRNNativeCustomTemplateAd> weak = ad;
        adView->addGestureRecognizer(std::make_shared<platform::ui::TapGestureRecognizer>(
            [weak](platform::ui::GestureRecognizer& recognizer) {
                auto tapped = weak.lock();
                // Reports the click once the tap has ended. The card has a single recognizer and
                // its subviews take no touches, so a tap on the headline or caption also counts as
                // a click on MainImage.
                if (tapped && recognizer.state() == platform::ui::GestureState::Ended)
                    tapped->performClickOnAssetWithKeyCustomClickHandler("MainImage", nullptr);
            }));
        show(adView, ad);
        ad->recordImpression();
    }

    // The template the publisher draws (the ad server's custom template 10).
    std::optional<platform::Array> nativeCustomTemplateIDsForAdLoader(HRNAdLoader&) override {
        return platform::Array{10};
    }

    void adLoaderDidFailToReceiveAdWithError(HRNAdLoader&, const platform::Error& error) override {
        setStatus("No ad: " + error.localizedDescription());
    }

  private:
    // The last layout step of the three receive methods, which pass different ad classes, so the
    // parameter is their common base. Storing the ad keeps it alive after the callback returns,
    // which the weak pointer in the custom template's tap handler relies on.
    void show(const std::shared_ptr<View>& adView, const std::shared_ptr<HRNNativeAd>& ad) {
        ad_ = ad;
        view()->addSubview(adView);
        setStatus("Loaded from " + unit_);
    }

    std::string unit_;
    std::string type_;
    std::shared_ptr<HRNAdLoader> loader_;
    std::shared_ptr<HRNNativeAd> ad_;
};

// The game's interstitial unit: loaded with the screen, shown over it by "show".
class InterstitialSampleViewController : public SampleViewController,
                                         public HRNInterstitialDelegate {
  public:
    InterstitialSampleViewController() : SampleViewController("Interstitial") {}

    // Creates the button before the request, because interstitialDidReceiveAd reveals it and would
    // otherwise meet a null pointer.
    void viewDidLoad() override {
        std::weak_ptr<ViewController> weak = weak_from_this();
        show_ = button(Rect(60, 250, 200, 48), "show", "Show the interstitial", [weak] {
            // dynamic_pointer_cast turns an expired weak pointer into null, so one test covers a
            // screen that is gone. isReady guards against a tap at a moment when the ad cannot be
            // presented.
            auto self = std::dynamic_pointer_cast<InterstitialSampleViewController>(weak.lock());
            if (self && self->interstitial_->isReady())
                self->interstitial_->presentFromRootViewController(self);
        });
        show_->setHidden(true);
        view()->addSubview(show_);
        interstitial_ = HRNInterstitial::create("qen-main-interstitial");
        interstitial_->setDelegate(
            std::dynamic_pointer_cast<InterstitialSampleViewController>(shared_from_this()));
        interstitial_->loadRequest(HRNRequest::request());
    }

    void interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>&) override {
        setStatus("Ready (qen-main-interstitial)");
        show_->setHidden(false);
    }
    void interstitialDidFailToReceiveAdWithError(const std::shared_ptr<HRNInterstitial>&,
                                                 const platform::Error& error) override {
        setStatus("No ad: " + error.localizedDescription());
    }
    // The ad has been used and no other is requested, so the button goes away again. Another
    // interstitial needs the screen to be opened anew.
    void interstitialDidDismissScreen(const std::shared_ptr<HRNInterstitial>&) override {
        setStatus("Dismissed");
        show_->setHidden(true);
    }

  private:
    std::shared_ptr<HRNInterstitial> interstitial_;
    std::shared_ptr<Button> show_;
};

// A page of the publisher's own content with a standard banner (unit `qen-banner`, refreshed by
// the ad server's interval) at its bottom; the banner is named "banner-ad" once it shows an ad.
class BannerSampleViewController : public SampleViewController, public HRNBannerViewDelegate {
  public:
    BannerSampleViewController() : SampleViewController("Banner") {}

    // Puts the banner at y 474: with the standard banner's height of 50 it ends at 524, just above
    // the status label at 527.
    void viewDidLoad() override {
        view()->addSubview(label(Rect(20, 76, 280, 24), "Today's market", Font::system(18, true)));
        view()->addSubview(label(
            Rect(20, 106, 280, 140),
            "Prices moved little this morning. Traders waited for the afternoon's figures, and "
            "the busiest stalls were those selling tea and cloth. A banner sits below this text, "
            "at the bottom of the page, where a publisher would put one.",
            Font::system(15), kInk, 12));
        banner_ =
            HRNBannerView::createWithAdSizeOrigin(kHRNAdSizeBanner, platform::ui::Point{0, 474});
        banner_->setAdUnitID(std::string("qen-banner"));
        banner_->setRootViewController(shared_from_this());
        banner_->setDelegate(
            std::dynamic_pointer_cast<BannerSampleViewController>(shared_from_this()));
        view()->addSubview(banner_);
        banner_->loadRequest(HRNRequest::request());
    }

    // Runs for the first ad and again when a refresh brings another, so the count grows while the
    // screen is open: the status ends in "1 ad", then "2 ads".
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>& banner) override {
        ++loads_;
        banner->setName("banner-ad");
        setStatus("Banner loaded (qen-banner), " + std::to_string(loads_) +
                  (loads_ == 1 ? " ad" : " ads"));
    }
    // A failure after earlier ads overwrites the count in the status, while `loads_` keeps it for
    // the next ad.
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        setStatus("No banner: " + error.localizedDescription());
    }

  private:
    std::shared_ptr<HRNBannerView> banner_;
    int loads_ = 0;
};

// A banner whose ad server answer is a waterfall of three networks (unit `qen-waterfall`): an
// HTML creative that passes back (no fill), a custom event whose class the program does not
// have (an error), then the SDK's own ad serving through its built-in adapter, which fills. The
// status names the network that filled; the banner is named "waterfall-ad" once it shows an ad.
class WaterfallSampleViewController : public SampleViewController, public HRNBannerViewDelegate {
  public:
    WaterfallSampleViewController() : SampleViewController("Mediation waterfall") {}

    // The page makes a single request and leaves the walk through the networks to the SDK, so no
    // code here handles the failures of the first two.
    void viewDidLoad() override {
        view()->addSubview(
            label(Rect(20, 76, 280, 24), "Three networks, one banner", Font::system(18, true)));
        view()->addSubview(label(Rect(20, 106, 280, 120),
                                 "1. HTML creative: passes back (no fill)\n"
                                 "2. Custom event QenMissingCustomEvent: class not found\n"
                                 "3. The SDK's own ads (HRNMAdapterHeronAds): fills",
                                 Font::system(14), kInk, 6));
        banner_ =
            HRNBannerView::createWithAdSizeOrigin(kHRNAdSizeBanner, platform::ui::Point{0, 474});
        banner_->setAdUnitID(std::string("qen-waterfall"));
        banner_->setRootViewController(shared_from_this());
        banner_->setDelegate(
            std::dynamic_pointer_cast<WaterfallSampleViewController>(shared_from_this()));
        view()->addSubview(banner_);
        banner_->loadRequest(HRNRequest::request());
    }

    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>& banner) override {
        banner->setName("waterfall-ad");
        // Names the class that filled the request, so a different outcome of the waterfall shows
        // here. "(none)" stands for an ad without a class name.
        setStatus("Filled by " + banner->adNetworkClassName().value_or("(none)"));
    }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        setStatus("No banner: " + error.localizedDescription());
    }

  private:
    std::shared_ptr<HRNBannerView> banner_;
};

// An ad offering the publisher's own product (unit `qen-purchase`, two voucher packs) in a
// medium rectangle; the SDK's default purchase flow runs the purchase against the store, and the
// publisher delivers once the player has paid. The ad is named "purchase-ad" once it shows.
class PurchaseSampleViewController : public SampleViewController, public HRNBannerViewDelegate {
  public:
    PurchaseSampleViewController() : SampleViewController("In-app purchase") {}

    // The publisher's side of the flow: held by the flow while it is on, so it holds the screen
    // weakly.
    struct Payer : HRNDefaultInAppPurchaseDelegate {
        std::weak_ptr<PurchaseSampleViewController> screen;
        // Writes the status if the screen is still open, for example "Paid: voucher x 2,
        // delivered" for a quantity of 2, but finishes the transaction either way: a purchase must
        // not stay open because its screen was closed.
        void userDidPayForPurchase(
            const std::shared_ptr<HRNDefaultInAppPurchase>& purchase) override {
            if (auto self = screen.lock())
                self->setStatus("Paid: " + purchase->productID() + " x " +
                                std::to_string(purchase->quantity()) + ", delivered");
            purchase->finishTransaction();
        }
    };

    // Turns the purchase flow on before the ad is requested, so that a tap on a newly shown ad
    // already finds it. Enabling is a static call and not tied to the banner; another opening of
    // the screen passes a new payer.
    void viewDidLoad() override {
        view()->addSubview(label(Rect(20, 76, 280, 40),
                                 "The ad below sells the publisher's voucher packs; the SDK runs "
                                 "the purchase.",
                                 Font::system(14), kGrey, 2));
        auto payer = std::make_shared<Payer>();
        payer->screen = std::dynamic_pointer_cast<PurchaseSampleViewController>(shared_from_this());
        HRNDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(payer);
        // The medium rectangle is 300 x 250: at x 10 it leaves 10 points on either side of a
        // 320-point screen, and from y 130 it ends at 380.
        banner_ = HRNBannerView::createWithAdSizeOrigin(kHRNAdSizeMediumRectangle,
                                                        platform::ui::Point{10, 130});
        banner_->setAdUnitID(std::string("qen-purchase"));
        banner_->setRootViewController(shared_from_this());
        banner_->setDelegate(
            std::dynamic_pointer_cast<PurchaseSampleViewController>(shared_from_this()));
        view()->addSubview(banner_);
        banner_->loadRequest(HRNRequest::request());
    }

    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>& banner) override {
        banner->setName("purchase-ad");
        setStatus("Offer loaded (qen-purchase)");
    }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        setStatus("No offer: " + error.localizedDescription());
    }

  private:
    std::shared_ptr<HRNBannerView> banner_;
};

// A rich-media banner (unit `qen-mraid-banner`, 320 x 50) at the top of the publisher's page:
// its left half expands it to the whole screen (the SDK's close button brings it back), its
// right half resizes it to 320 x 250 over the page, where it stays until its close mark. Named
// "mraid-ad" once it shows its ad.
class MRAIDSampleViewController : public SampleViewController, public HRNBannerViewDelegate {
  public:
    MRAIDSampleViewController() : SampleViewController("MRAID") {}

    // The banner sits from y 70 to 120 and the text begins below it, at 140. Resized to a height
    // of 250, the ad reaches down to 320 and covers most of the text until it is closed.
    void viewDidLoad() override {
        view()->addSubview(
            label(Rect(20, 140, 280, 24), "Rich media in a banner", Font::system(18, true)));
        view()->addSubview(label(Rect(20, 170, 280, 160),
                                 "The banner above is an MRAID ad. Its left half expands it to "
                                 "the whole screen; its right half makes it 320 x 250 where it "
                                 "sits, over this text, until its own close mark.",
                                 Font::system(15), kInk, 8));
        banner_ =
            HRNBannerView::createWithAdSizeOrigin(kHRNAdSizeBanner, platform::ui::Point{0, 70});
        banner_->setAdUnitID(std::string("qen-mraid-banner"));
        banner_->setRootViewController(shared_from_this());
        banner_->setDelegate(
            std::dynamic_pointer_cast<MRAIDSampleViewController>(shared_from_this()));
        view()->addSubview(banner_);
        banner_->loadRequest(HRNRequest::request());
    }

    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>& banner) override {
        banner->setName("mraid-ad");
        setStatus("MRAID banner loaded (qen-mraid-banner)");
    }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        setStatus("No banner: " + error.localizedDescription());
    }
    // Pairs with adViewDidDismissScreen: this call comes as the ad is about to cover the screen,
    // the other once it has gone. Without them the status would go on saying that the banner is
    // loaded.
    void adViewWillPresentScreen(const std::shared_ptr<HRNBannerView>&) override {
        setStatus("The ad is open");
    }
    void adViewDidDismissScreen(const std::shared_ptr<HRNBannerView>&) override {
        setStatus("The ad is back in its place");
    }

  private:
    std::shared_ptr<HRNBannerView> banner_;
};

// The banner container: the publisher's page is the content of an HRNAdViewController, which
// puts a smart banner (unit `qen-banner`) below it and shrinks the page while an ad is there; the
// banner is named "container-ad" once it shows an ad.
class ContainerSampleViewController : public HRNAdViewController {
  public:
    // Builds the screen from outside the object, since the back button needs a weak pointer, which
    // is available once a shared_ptr owns the controller. The unit id is set last, when the page
    // and its status label are ready for the banner's callbacks.
    static std::shared_ptr<ContainerSampleViewController> make() {
        auto made = std::make_shared<ContainerSampleViewController>();
        auto page = std::make_shared<View>(platform::ui::Screen::main().bounds());
        page->setBackgroundColor(kPage);
        // This class derives from the SDK's container and not from SampleViewController, so it
        // makes its own title, back button and status label.
        page->addSubview(label(Rect(90, 6, 220, 28), "Container", Font::system(20, true)));
        std::weak_ptr<ContainerSampleViewController> weak = made;
        page->addSubview(button(Rect(10, 4, 70, 32), "back", "Back", [weak] {
            if (auto self = weak.lock()) self->dismissViewController(false);
        }));
        page->addSubview(label(Rect(20, 56, 280, 24), "Evening prices", Font::system(18, true)));
        page->addSubview(label(
            Rect(20, 86, 280, 160),
            "This page belongs to the publisher. The ad container holds it and keeps a smart "
            "banner the width of the screen below it; the page gives up the banner's height only "
            "while an ad is shown.",
            Font::system(15), kInk, 12));
        // Marks the page's own bottom edge, which moves up when the banner comes.
        auto edge = std::make_shared<View>(Rect(0, 564, 320, 4));
        edge->setBackgroundColor(kAccent);
        // With a flexible top margin the strip keeps its height and its distance from the bottom
        // of the page. It covers 564 to 568; a page made 50 points shorter moves it to 514 to 518.
        edge->setAutoresizingMask(View::kAutoresizingFlexibleTopMargin |
                                  View::kAutoresizingFlexibleWidth);
        page->addSubview(edge);
        made->status_ = label(Rect(20, 250, 280, 24), "Loading…", Font::system(14), kGrey);
        made->status_->setName("status");
        page->addSubview(made->status_);
        made->setView(page);
        made->setAdViewAdUnitID(std::string("qen-banner"));
        return made;
    }

    // The base class gets the call first, because the container has its own work to do when an ad
    // arrives; an override that left this out would cut it off from the news.
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>& banner) override {
        HRNAdViewController::adViewDidReceiveAd(banner);
        banner->setName("container-ad");
        status_->setText("Smart banner loaded (qen-banner)");
    }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        status_->setText("No banner: " + error.localizedDescription());
    }

  private:
    std::shared_ptr<Label> status_;
};

// ---- The publisher ad server's formats and an ad network's script tag ----

// A publisher banner (`qen-pub-banner`) that accepts a standard banner or a medium rectangle and
// shares the screen's correlator: the server answers with its medium rectangle, whose app event
// names the theme the page then takes; the publisher counts the impression itself once the ad
// is shown. Named "publisher-banner-ad" once it shows its ad.
class PublisherBannerSampleViewController : public SampleViewController,
                                            public HRNBannerViewDelegate,
                                            public HRNAppEventDelegate {
  public:
    PublisherBannerSampleViewController() : SampleViewController("Publisher banner") {}

    void viewDidLoad() override {
        auto self =
            std::dynamic_pointer_cast<PublisherBannerSampleViewController>(shared_from_this());
        // The label sits at y 400, clear of the larger accepted size: a banner from y 80 with a
        // height of 250 ends at 330. It exists before the request because the app event writes to
        // it.
        theme_ = label(Rect(20, 400, 280, 24), "Theme: (none yet)", Font::system(16, true));
        theme_->setName("theme");
        view()->addSubview(theme_);
        banner_ =
            PUBBannerView::createWithAdSizeOrigin(kHRNAdSizeBanner, platform::ui::Point{10, 80});
        banner_->setAdUnitID(std::string("qen-pub-banner"));
        banner_->setRootViewController(self);
        banner_->setDelegate(self);
        banner_->setAppEventDelegate(self);
        // Both sizes are listed although the banner is created at the standard one: the list
        // states what the server may answer with, and the status later reads the size from the
        // banner's frame.
        banner_->setValidAdSizesWithSizes({kHRNAdSizeBanner, kHRNAdSizeMediumRectangle});
        banner_->setCorrelator(correlator_);
        // Hands the counting to the publisher, which makes the recordImpression call in
        // adViewDidReceiveAd necessary.
        banner_->setEnableManualImpressions(true);
        view()->addSubview(banner_);
        auto request = PUBRequest::request();
        request->setPublisherProvidedID("sample-reader");
        banner_->loadRequest(request);
    }

    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>& banner) override {
        banner->setName("publisher-banner-ad");
        banner_->recordImpression();
        setStatus("Loaded (qen-pub-banner), " + std::to_string(int(banner->frame().size.width)) +
                  " x " + std::to_string(int(banner->frame().size.height)));
    }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        setStatus("No banner: " + error.localizedDescription());
    }
    // The name and value are shown as they come, for example "App event: theme = violet", and that
    // pair alone recolours the page. An event without a value leaves the text after the equals
    // sign empty and compares unequal to "violet".
    void adViewDidReceiveAppEventWithInfo(const std::shared_ptr<PUBBannerView>&,
                                          const std::string& name,
                                          const std::optional<std::string>& info) override {
        theme_->setText("App event: " + name + " = " + info.value_or(""));
        if (name == "theme" && info == "violet")
            view()->setBackgroundColor(Color::fromRGB255(237, 231, 246));
    }

  private:
    std::shared_ptr<HRNCorrelator> correlator_ = std::make_shared<HRNCorrelator>();
    std::shared_ptr<PUBBannerView> banner_;
    std::shared_ptr<Label> theme_;
};

// A publisher interstitial (`qen-pub-interstitial`) that the server lets the publisher draw
// itself: the publisher lays the ad's page over its screen in a web view of its own, with its
// own close button, tells the ad it drew it and counts the impression; a tap on the drawing is
// reported as the ad's click. The drawing is named "publisher-drawn-ad".
class PublisherInterstitialSampleViewController : public SampleViewController,
                                                  public HRNInterstitialDelegate,
                                                  public PUBCustomRenderedInterstitialDelegate {
  public:
    PublisherInterstitialSampleViewController() : SampleViewController("Publisher interstitial") {}

    // Registers for two sets of callbacks: the ordinary delegate, which here handles failure, and
    // the custom-rendering one, which delivers the ad as HTML for the page to draw.
    void viewDidLoad() override {
        auto self = std::dynamic_pointer_cast<PublisherInterstitialSampleViewController>(
            shared_from_this());
        interstitial_ = PUBInterstitial::create("qen-pub-interstitial");
        interstitial_->setDelegate(self);
        interstitial_->setCustomRenderedInterstitialDelegate(self);
        interstitial_->loadRequest(PUBRequest::request());
    }

    // Draws the ad and then reports it: the cover is filled and put on the screen,
    // finishedRenderingAdView names the view that holds the ad, and the impression follows. `ad_`
    // is stored at the start, because the tap handler holds the ad weakly.
    void interstitialDidReceiveCustomRenderedAd(
        const std::shared_ptr<PUBInterstitial>&,
        const std::shared_ptr<PUBCustomRenderedAd>& ad) override {
        ad_ = ad;
        const Rect screen = view()->bounds();
        // As large as the screen's view and added last, so it lies over the rest, the back button
        // too, until its own close button removes it.
        cover_ = std::make_shared<View>(screen);
        cover_->setBackgroundColor(Color::fromRGB255(38, 50, 56));
        auto page = std::make_shared<platform::web::WebView>(Rect(10, 120, 300, 250));
        page->setName("publisher-drawn-ad");
        page->loadHTMLString(ad->adHTML(), ad->adBaseURL());
        std::weak_ptr<PUBCustomRenderedAd> weakAd = ad;
        // The tap is recognised on the web view and not on the cover, so the title, the close
        // button and the space around the ad do not count as clicks.
        page->addGestureRecognizer(std::make_shared<platform::ui::TapGestureRecognizer>(
            [weakAd](platform::ui::GestureRecognizer& recognizer) {
                auto tapped = weakAd.lock();
                if (tapped && recognizer.state() == platform::ui::GestureState::Ended)
                    tapped->recordClick();
            }));
        cover_->addSubview(label(Rect(20, 70, 280, 28), "Drawn by the publisher",
                                 Font::system(20, true), Color::white()));
        std::weak_ptr<ViewController> weak = weak_from_this();
        cover_->addSubview(button(Rect(110, 400, 100, 40), "close", "Close", [weak] {
            auto self =
                std::dynamic_pointer_cast<PublisherInterstitialSampleViewController>(weak.lock());
            if (!self || !self->cover_) return;
            // The cover has two owners, the view tree and `cover_`, and both let go of it here.
            // The null `cover_` then makes a repeated call of this action do nothing.
            self->cover_->removeFromSuperview();
            self->cover_.reset();
            self->setStatus("Closed");
        }));
        cover_->addSubview(page);
        view()->addSubview(cover_);
        ad->finishedRenderingAdView(page);
        ad->recordImpression();
        setStatus("Drawn by the publisher (qen-pub-interstitial)");
    }
    void interstitialDidFailToReceiveAdWithError(const std::shared_ptr<HRNInterstitial>&,
                                                 const platform::Error& error) override {
        setStatus("No ad: " + error.localizedDescription());
    }

  private:
    std::shared_ptr<PUBInterstitial> interstitial_;
    std::shared_ptr<PUBCustomRenderedAd> ad_;
    std::shared_ptr<View> cover_;
};

// A standard banner (`qen-script-banner`) whose answer is an ad network's script tag: the tag
// draws its network's ad in the page, and the banner shows once it has. Named
// "script-banner-ad" once it shows its ad.
class ScriptTagBannerSampleViewController : public SampleViewController,
                                            public HRNBannerViewDelegate {
  public:
    ScriptTagBannerSampleViewController() : SampleViewController("Script-tag banner") {}

    // The request is an ordinary one; that the answer is a script makes no difference to this
    // code, which waits for the same callback as the plain banner screen.
    void viewDidLoad() override {
        view()->addSubview(
            label(Rect(20, 76, 280, 24), "An ad network's tag", Font::system(18, true)));
        view()->addSubview(label(Rect(20, 106, 280, 100),
                                 "The banner below runs an ad network's script tag: the network "
                                 "draws its own ad in the page, and the banner shows it once the "
                                 "page has content.",
                                 Font::system(15), kInk, 6));
        banner_ =
            HRNBannerView::createWithAdSizeOrigin(kHRNAdSizeBanner, platform::ui::Point{0, 474});
        banner_->setAdUnitID(std::string("qen-script-banner"));
        banner_->setRootViewController(shared_from_this());
        banner_->setDelegate(
            std::dynamic_pointer_cast<ScriptTagBannerSampleViewController>(shared_from_this()));
        view()->addSubview(banner_);
        banner_->loadRequest(HRNRequest::request());
    }

    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>& banner) override {
        banner->setName("script-banner-ad");
        setStatus("The network's ad is drawn (qen-script-banner)");
    }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        setStatus("No banner: " + error.localizedDescription());
    }

  private:
    std::shared_ptr<HRNBannerView> banner_;
};

// The Puffin network's ads of the publisher's own drawing and its more-apps list, from the Puffin
// API server (QEN_PUFFIN_API_URL): an in-play ad (an app's icon and name, with a "Play" button)
// that the publisher lays out in its page and reports shown, named "in-play-ad" once drawn; a
// tap on it is its click. "more-apps" appears once the more-apps page is cached and shows it
// over the screen.
class PuffinSampleViewController : public SampleViewController, public PuffinDelegate {
  public:
    static constexpr const char* kLocation = "samples";

    PuffinSampleViewController() : SampleViewController("Puffin") {}

    // Prepares the hidden button first and then joins the Puffin session, because the delegate
    // calls that follow may reveal the button. The ads are requested in didInitialize, not here.
    void viewDidLoad() override {
        view()->addSubview(
            label(Rect(20, 76, 280, 24), "Tonight's featured game", Font::system(18, true)));
        // This action calls static functions and touches no member, so it captures nothing. The
        // test is made at the tap, since the cached page may no longer be there.
        moreApps_ = button(Rect(60, 400, 200, 48), "more-apps", "More games", [] {
            if (Puffin::hasMoreApps(kLocation)) Puffin::showMoreApps(kLocation);
        });
        moreApps_->setHidden(true);
        view()->addSubview(moreApps_);
        auto self = std::dynamic_pointer_cast<PuffinSampleViewController>(shared_from_this());
        // One session per process; a screen opened again takes the calls over.
        static bool started = false;
        // The first opening starts the session and leaves didInitialize to Puffin. A later opening
        // finds `started` true, takes over as delegate and calls didInitialize itself, because
        // there is no new start to announce; that call requests the ads for the new screen.
        if (!started) {
            started = true;
            Puffin::startWithAppIdAppSignatureDelegate("qen-puffin-app", "qen-puffin-signature",
                                                       self);
        } else {
            Puffin::setDelegate(self);
            didInitialize(true);
        }
    }

    // Both paths from viewDidLoad meet here. The in-play ad and the more-apps page are requested
    // one after the other without waiting, so neither of their callbacks relies on the other
    // having come first.
    void didInitialize(bool success) override {
        if (!success) {
            setStatus("Puffin did not start");
            return;
        }
        setStatus("Loading Puffin's ads…");
        Puffin::cacheInPlay(kLocation);
        Puffin::cacheMoreApps(kLocation);
    }
    // Draws the card for the first in-play ad of this location. Another location is ignored, and
    // so is a repeated call once `inPlay_` is set, which would otherwise lay a second card over
    // the first.
    void didCacheInPlay(const std::string& location) override {
        if (location != kLocation || inPlay_) return;
        auto ad = Puffin::getInPlay(kLocation);
        // Nothing is drawn, and as `inPlay_` is still null a later call can try again.
        if (!ad) return;
        inPlay_ = ad;
        auto card = std::make_shared<View>(Rect(10, 110, 300, 96));
        card->setBackgroundColor(Color::white());
        card->setName("in-play-ad");
        // Stays null when the ad's bytes do not decode, and the card is then drawn without a
        // picture.
        platform::ui::ImageRef icon;
        if (auto decoded = platform::render::Image::fromData(ad->appIcon, 2))
            icon = std::make_shared<const platform::render::Image>(*decoded);
        card->addSubview(picture(Rect(12, 12, 72, 72), icon));
        card->addSubview(
            label(Rect(96, 16, 190, 26), ad->appName.value_or(""), Font::system(17, true)));
        card->addSubview(label(Rect(96, 42, 110, 18), "Sponsored", Font::system(13), kGrey));
        card->addSubview(callToAction(Rect(210, 50, 78, 32), "Play"));
        std::weak_ptr<PFInPlay> weakAd = ad;
        card->addGestureRecognizer(std::make_shared<platform::ui::TapGestureRecognizer>(
            [weakAd](platform::ui::GestureRecognizer& recognizer) {
                auto tapped = weakAd.lock();
                if (tapped && recognizer.state() == platform::ui::GestureState::Ended)
                    tapped->click();
            }));
        view()->addSubview(card);
        ad->show();
        setStatus("In-play ad shown (" + ad->appName.value_or("") + ")");
    }
    void didFailToLoadInPlayWithError(const std::string&, uint64_t error) override {
        setStatus("No in-play ad: error " + std::to_string(error));
    }
    void didCacheMoreApps(const std::string& location) override {
        if (location == kLocation) moreApps_->setHidden(false);
    }
    void didFailToLoadMoreAppsWithError(const std::string&, uint64_t error) override {
        setStatus("No more-apps page: error " + std::to_string(error));
    }

  private:
    std::shared_ptr<Button> moreApps_;
    // Owns the ad for later taps and, by being set, marks the card as drawn.
    std::shared_ptr<PFInPlay> inPlay_;
};

// Search ads for the publisher's query: a fluid search banner whose dynamic-height ads grow it
// (the publisher takes each new height; "more-ads" asks for three ads with larger titles), and a
// classic search banner (unit `qen-search-banner`) with the publisher's colours at the bottom.
// The views are named "search-ads" and "search-banner-ad" once they show their ads.
class SearchSampleViewController : public SampleViewController,
                                   public HRNBannerViewDelegate,
                                   public HRNAdSizeDelegate {
  public:
    SearchSampleViewController() : SampleViewController("Search ads") {}

    // Sets up two independent search banners that both report to this screen. The upper one takes
    // dynamic-height requests through loadSearchAds; the lower one has a fixed size and a classic
    // request, made here.
    void viewDidLoad() override {
        auto self = std::dynamic_pointer_cast<SearchSampleViewController>(shared_from_this());
        view()->addSubview(label(Rect(20, 70, 200, 30), "搜索：北京 房产", Font::system(17, true)));
        std::weak_ptr<SearchSampleViewController> weak = self;
        // The typed weak pointer lets the action call loadSearchAds, which ViewController does not
        // have. A tap asks for three ads with a title size of 20 in place of the opening two at
        // 16.
        view()->addSubview(button(Rect(220, 70, 90, 30), "more-ads", "More", [weak] {
            if (auto screen = weak.lock()) screen->loadSearchAds(3, 20);
        }));
        searchAds_ = HRNSearchBannerView::createWithAdSize(kHRNAdSizeFluid);
        // The height is not known until ads arrive, so the view starts as a strip 1 point high and
        // 320 wide. It grows through adViewWillChangeAdSizeTo, which needs the size delegate set
        // below before the first load.
        searchAds_->setFrame(Rect(0, 110, 320, 1));
        searchAds_->setAdUnitID(std::string("qen-search"));
        searchAds_->setRootViewController(shared_from_this());
        searchAds_->setDelegate(self);
        searchAds_->setAdSizeDelegate(self);
        view()->addSubview(searchAds_);
        loadSearchAds(2, 16);

        searchBanner_ = HRNSearchBannerView::createWithAdSizeOrigin(kHRNAdSizeBanner,
                                                                    platform::ui::Point{0, 474});
        searchBanner_->setAdUnitID(std::string("qen-search-banner"));
        searchBanner_->setRootViewController(shared_from_this());
        searchBanner_->setDelegate(self);
        view()->addSubview(searchBanner_);
        auto request = HRNSearchRequest::request();
        request->setQuery("北京 房产");
        // Colour parts here run from 0 to 1. The header's 0.86, 0.91 and 1 come to about 219, 232
        // and 255 of 255, nearly the "#dce8ff" that loadSearchAds uses for title links.
        request->setBackgroundColor(HRNSearchColor::rgb(1, 0.95, 0.77));
        request->setHeaderColor(HRNSearchColor::rgb(0.86, 0.91, 1));
        request->setBorderColor(HRNSearchColor::rgb(0.2, 0.4, 0.8));
        request->setBorderType(kHRNSearchBorderTypeSolid);
        searchBanner_->loadRequest(request);
    }

    // Sends a new request through the same view, so the view is not rebuilt for more ads. The
    // query and colours are fixed, while the callers vary the number of ads and the title size.
    // `searchAds_` must be set up before the first call.
    void loadSearchAds(int64_t count, double titleSize) {
        auto request = HRNDynamicHeightSearchRequest::request();
        request->setQuery("北京 房产");
        request->setNumberOfAds(count);
        request->setTitleFontSize(titleSize);
        request->setTitleLinkColor("#dce8ff");
        request->setAdSeparatorColor("#e5e5ea");
        searchAds_->loadRequest(request);
    }

    // Takes the ad's new height and leaves the position and width alone. A height of 180 turns the
    // opening frame into 320 x 180 at y 110; a height of 0 becomes 1, so the view does not
    // collapse to nothing.
    void adViewWillChangeAdSizeTo(const std::shared_ptr<HRNBannerView>& banner,
                                  const HRNAdSize& size) override {
        const Rect frame = banner->frame();
        banner->setFrame(Rect(frame.origin.x, frame.origin.y, frame.size.width,
                              std::max(1.0, HRNAdSizeToCGSize(size).height)));
    }
    // Both banners answer here and are told apart by comparing pointers. The dynamic one adds to a
    // count, since "More" loads it again; the lower one sets a flag. With both loaded and one more
    // load after a tap, the status reads "Search ads: 2 loaded, banner shown".
    void adViewDidReceiveAd(const std::shared_ptr<HRNBannerView>& banner) override {
        const bool dynamic = banner == searchAds_;
        banner->setName(dynamic ? "search-ads" : "search-banner-ad");
        if (dynamic)
            ++searches_;
        else
            bannerShown_ = true;
        setStatus("Search ads: " + std::to_string(searches_) + " loaded" +
                  (bannerShown_ ? ", banner shown" : ""));
    }
    void adViewDidFailToReceiveAdWithError(const std::shared_ptr<HRNBannerView>&,
                                           const platform::Error& error) override {
        setStatus("No search ads: " + error.localizedDescription());
    }

  private:
    std::shared_ptr<HRNSearchBannerView> searchAds_;
    std::shared_ptr<HRNSearchBannerView> searchBanner_;
    int searches_ = 0;
    bool bannerShown_ = false;
};

// A native express ad (`qen-native-express`): the ad server renders a native app-install ad
// into a page of its own, shown in a medium-rectangle HRNNativeExpressAdView below the
// publisher's text; the view is named "native-express-ad" once it shows the ad.
class NativeExpressSampleViewController : public SampleViewController,
                                          public HRNNativeExpressAdViewDelegate {
  public:
    NativeExpressSampleViewController() : SampleViewController("Native express") {}

    // Needs less than the other native screens: no assets are laid out and no views registered, as
    // the ad arrives drawn. What the page gives is the place, 300 x 250 from y 130 to 380.
    void viewDidLoad() override {
        view()->addSubview(label(Rect(20, 76, 280, 40),
                                 "The ad server draws this native ad itself; the publisher only "
                                 "gives it a place.",
                                 Font::system(14), kGrey, 2));
        express_ = HRNNativeExpressAdView::createWithAdSizeOrigin(kHRNAdSizeMediumRectangle,
                                                                  platform::ui::Point{10, 130});
        express_->setAdUnitID(std::string("qen-native-express"));
        express_->setRootViewController(shared_from_this());
        express_->setDelegate(
            std::dynamic_pointer_cast<NativeExpressSampleViewController>(shared_from_this()));
        view()->addSubview(express_);
        express_->loadRequest(HRNRequest::request());
    }

    // Inside this method `view` is the ad view and hides the controller's view() method, so the
    // name goes on the ad and not on the screen.
    void nativeExpressAdViewDidReceiveAd(
        const std::shared_ptr<HRNNativeExpressAdView>& view) override {
        view->setName("native-express-ad");
        setStatus("Native express ad loaded (qen-native-express)");
    }
    void nativeExpressAdViewDidFailToReceiveAdWithError(
        const std::shared_ptr<HRNNativeExpressAdView>&,
        const platform::Error& error) override {
        setStatus("No ad: " + error.localizedDescription());
    }

  private:
    std::shared_ptr<HRNNativeExpressAdView> express_;
};

// The list from which the samples are opened. It stores no reference to the screens it presents,
// and another tap on the same button builds a new one.
class MenuViewController : public ViewController {
  public:
    void loadView() override {
        auto view = std::make_shared<View>(platform::ui::Screen::main().bounds());
        view->setBackgroundColor(kPage);
        view->addSubview(label(Rect(20, 40, 280, 32), "Qen ad samples", Font::system(26, true)));
        view->addSubview(label(Rect(20, 76, 280, 40),
                               "Each screen loads its format from the ad server.", Font::system(14),
                               kGrey, 2));
        // A row of the menu: the button's name, its title, and a function that makes the screen.
        // Making it at the tap means that building the menu requests no ads, and a new visit loads
        // afresh.
        struct Entry {
            const char* name;
            const char* title;
            std::function<std::shared_ptr<ViewController>()> make;
        };
        const Entry entries[] = {
            {"app-install", "Native: app install",
             [] {
                 return std::make_shared<NativeSampleViewController>("App install",
                                                                     "qen-native-app-install", "2");
             }},
            {"content", "Native: content",
             [] {
                 return std::make_shared<NativeSampleViewController>("Content",
                                                                     "qen-native-content", "1");
             }},
            {"custom-template", "Native: custom template",
             [] {
                 return std::make_shared<NativeSampleViewController>(
                     "Custom template", "qen-native-custom-template", "3");
             }},
            {"interstitial", "Interstitial",
             [] { return std::make_shared<InterstitialSampleViewController>(); }},
            {"banner", "Banner", [] { return std::make_shared<BannerSampleViewController>(); }},
            {"publisher-banner", "Publisher banner",
             [] { return std::make_shared<PublisherBannerSampleViewController>(); }},
            {"publisher-interstitial", "Publisher interstitial",
             [] { return std::make_shared<PublisherInterstitialSampleViewController>(); }},
            {"script-banner", "Script-tag banner",
             [] { return std::make_shared<ScriptTagBannerSampleViewController>(); }},
            {"purchase", "In-app purchase",
             [] { return std::make_shared<PurchaseSampleViewController>(); }},
            {"container", "Banner container", [] { return ContainerSampleViewController::make(); }},
            {"mraid", "MRAID banner", [] { return std::make_shared<MRAIDSampleViewController>(); }},
            {"puffin", "Puffin: in-play and more apps",
             [] { return std::make_shared<PuffinSampleViewController>(); }},
            {"waterfall", "Mediation waterfall",
             [] { return std::make_shared<WaterfallSampleViewController>(); }},
            {"search", "Search ads", [] { return std::make_shared<SearchSampleViewController>(); }},
            {"native-express", "Native express",
             [] { return std::make_shared<NativeExpressSampleViewController>(); }},
        };
        // The buttons share the space below the header, at most 64 points apart.
        const double step = std::min(64.0, 420.0 / static_cast<double>(std::size(entries)));
        // With the 15 entries above the step is 420 / 15 = 28, so the buttons are 22 high with 6
        // between them, the last one from 522 to 544. Up to six entries would give the full step
        // of 64 and buttons 48 high.
        double y = 130;
        for (const auto& entry : entries) {
            // The action outlives this method and its `entries` array, so it takes a copy of the
            // factory; the menu itself it holds weakly, as the menu's view owns the button.
            std::weak_ptr<ViewController> weak = weak_from_this();
            view->addSubview(button(Rect(20, y, 280, std::min(48.0, step - 6)), entry.name,
                                    entry.title, [weak, make = entry.make] {
                                        if (auto self = weak.lock())
                                            self->presentViewController(make(), false, nullptr);
                                    }));
            y += step;
        }
        setView(view);
    }
};

}  // namespace

// The screen classes are local to this source file, so the menu is handed out as a plain
// ViewController.
std::shared_ptr<ViewController> makeMenuViewController() {
    return std::make_shared<MenuViewController>();
}

}  // namespace qen::samples
