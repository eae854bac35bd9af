#include "ads/rendering/presentation/HRNBrowserViewController.h"

#include "ads/rendering/views/HRNAdView.h"
#include "platform/net/URLRequest.h"
#include "platform/render/Color.h"
#include "platform/ui/Button.h"

namespace {

constexpr double kBrowserToolbarHeight = 44;

}  // namespace

std::shared_ptr<HRNBrowserViewController> HRNBrowserViewController::create() {
    return std::make_shared<HRNBrowserViewController>();
}

void HRNBrowserViewController::viewDidLoad() {
    HRNViewController::viewDidLoad();
    view()->setBackgroundColor(platform::render::Color::white());
}

void HRNBrowserViewController::viewWillAppear(bool animated) {
    HRNViewController::viewWillAppear(animated);
    if (!adView_) buildView();
}

void HRNBrowserViewController::buildView() {
    using platform::ui::Rect;
    using platform::ui::View;
    const auto bounds = view()->bounds();
    const double t = kBrowserToolbarHeight;
    adView_ = HRNAdView::create(Rect(0, 0, bounds.width(), bounds.height() - t + 1));
    adView_->setViewController(
        std::static_pointer_cast<platform::ui::ViewController>(shared_from_this()));
    adView_->setShowDebug(false);
    adView_->setAutoresizingMask(View::kAutoresizingFlexibleWidth |
                                 View::kAutoresizingFlexibleHeight);
    view()->addSubview(adView_);
    if (URLToLoad_) {
        loadReferringURL(URLToLoad_, referringURLToLoad_);
        URLToLoad_.reset();
        referringURLToLoad_.reset();
    }
    toolbar_ = std::make_shared<View>(Rect(0, bounds.height() - t + 1, bounds.width(), t));
    toolbar_->setAutoresizingMask(View::kAutoresizingFlexibleWidth |
                                  View::kAutoresizingFlexibleTopMargin);
    toolbar_->setBackgroundColor(platform::render::Color::fromRGB255(247, 247, 247));
    view()->addSubview(toolbar_);
    doneButton_ = std::make_shared<platform::ui::Button>(Rect(bounds.width() - 72, 0, 64, t));
    doneButton_->setName("Done");
    doneButton_->setTitle(std::string("Done"), platform::ui::ControlState::Normal);
    doneButton_->setTitleColor(platform::render::Color::fromRGB255(0, 122, 255),
                               platform::ui::ControlState::Normal);
    doneButton_->setTitleFont(platform::render::Font::system(17, true));
    doneButton_->setAutoresizingMask(View::kAutoresizingFlexibleLeftMargin);
    std::weak_ptr<HRNBrowserViewController> weak =
        std::static_pointer_cast<HRNBrowserViewController>(shared_from_this());
    doneButton_->addTarget(
        [weak](platform::ui::Control&, platform::ui::ControlEvent) {
            if (auto self = weak.lock()) self->doneButtonPressed();
        },
        platform::ui::ControlEvent::TouchUpInside);
    toolbar_->addSubview(doneButton_);
}

void HRNBrowserViewController::loadReferringURL(
    const std::optional<platform::net::URL>& url,
    const std::optional<platform::net::URL>& referringURL) {
    if (!url) return;
    if (!adView_) {
        URLToLoad_ = url;
        referringURLToLoad_ = referringURL;
        return;
    }
    platform::net::URLRequest request(*url);
    if (referringURL && !referringURL->host().empty())
        request.setValueForHeader("Referer", referringURL->host());
    adView_->loadRequest(request);
}
