/*
 * Runs the in-app browser in two stages. Before the first appearance a requested address is only
 * stored; the first appearance builds the page view and the toolbar from the root view's bounds
 * and then sends the stored address on. After that the buttons call back into the controller,
 * which acts on the page view. The toolbar is derived from the page view's state on each refresh,
 * so a change in loading or history shows once refreshToolbar runs again. The existence of the
 * page view decides which stage applies.
 */
#include "ads/rendering/presentation/HRNBrowserViewController.h"

#include "ads/formats/HRNAd.h"
#include "ads/foundation/HRNDevice.h"
#include "ads/foundation/HRNStatisticDictionary.h"
#include "ads/pipeline/slot/HRNSlot.h"
#include "ads/rendering/opener/HRNOpener.h"
#include "ads/rendering/views/HRNBrowserAdView.h"
#include "ads/rendering/views/HRNIntrinsicImages.h"
#include "platform/device/DeviceFacts.h"
#include "platform/render/Color.h"

namespace {

using platform::ui::BarButtonItem;
using platform::ui::BarButtonSystemItem;
using platform::ui::View;

// The page takes up changes of both width and height.
constexpr uint64_t kAutoresizingWidthAndHeight =
    View::kAutoresizingFlexibleWidth | View::kAutoresizingFlexibleHeight;
// The toolbar keeps its height and stays at the bottom edge: only its width and the gap above it
// change.
constexpr uint64_t kAutoresizingWidthAndTopMargin =
    View::kAutoresizingFlexibleWidth | View::kAutoresizingFlexibleTopMargin;
constexpr uint64_t kAutoresizingLeftAndRightMargins =
    View::kAutoresizingFlexibleLeftMargin | View::kAutoresizingFlexibleRightMargin;

}  // namespace

// The constructor is private, so std::make_shared cannot reach it. The object must be owned by a
// shared_ptr, because the button handlers and the page view are given pointers made from this.
std::shared_ptr<HRNBrowserViewController> HRNBrowserViewController::create() {
    return std::shared_ptr<HRNBrowserViewController>(new HRNBrowserViewController());
}

// The page view may be held elsewhere and outlive the controller, so it is told to drop the
// delegate.
HRNBrowserViewController::~HRNBrowserViewController() {
    if (adView_) adView_->setDelegate({});
}

double HRNBrowserViewController::toolbarHeight() {
    if (!platform::device::userInterfaceIdiomIsPhone()) return 44;
    return HRNDevice::sharedInstance()->orientationLandscape() ? 30 : 44;
}

void HRNBrowserViewController::viewDidLoad() {
    HRNViewController::viewDidLoad();
    view()->setBackgroundColor(platform::render::Color::white());
}

// Appearing can happen more than once, for instance after another controller covered this one. The
// page view marks the building as done, so a later appearance keeps the page and its history.
void HRNBrowserViewController::viewWillAppear(bool animated) {
    HRNViewController::viewWillAppear(animated);
    if (!adView_) buildView();
}

void HRNBrowserViewController::didRotateFromInterfaceOrientation(int64_t from) {
    HRNViewController::didRotateFromInterfaceOrientation(from);
    // The page gets the orientation now in force, not the one the device turned from, which is
    // what the argument holds.
    if (adView_) adView_->didRotateToOrientation(platform::device::statusBarOrientation());
}

// The order matters: the page view is stored first, then gets its delegate, then loads, and the
// toolbar follows. The closing refresh brings the bar in line with a load that began before there
// was a bar.
void HRNBrowserViewController::buildView() {
    auto root = view();
    const double t = toolbarHeight();
    const double width = root->bounds().width();
    const double height = root->bounds().height();

    // Page and bar share one edge. With a height of 480 and a bar of 44, the page is 437 high and
    // the bar starts at 437.
    auto page = HRNBrowserAdView::create(platform::ui::Rect(0, 0, width, height - t + 1));
    page->setViewController(sharedFromThis());
    page->setShowDebug(false);
    page->setAutoresizingMask(kAutoresizingWidthAndHeight);
    adView_ = page;
    root->addSubview(adView_);

    adViewDelegate_ = std::make_shared<HRNBrowserAdViewDelegate>();
    adView_->setDelegate(adViewDelegate_);

    if (URLToLoad_) {
        auto url = std::move(URLToLoad_);
        auto referrer = std::move(referringURLToLoad_);
        // Moving out of an optional leaves it engaged, so both fields need a reset to read as
        // empty. adView_ is already set, so the call below loads the page and does not store the
        // address again.
        URLToLoad_.reset();
        referringURLToLoad_.reset();
        loadReferringURL(url, referrer);
    }

    toolbar_ =
        std::make_shared<platform::ui::Toolbar>(platform::ui::Rect(0, height - t + 1, width, t));
    toolbar_->setAutoresizingMask(kAutoresizingWidthAndTopMargin);
    toolbar_->setAutoresizesSubviews(true);
    toolbar_->setTintColor(platform::render::Color::black());
    root->addSubview(toolbar_);

    createToolbarButtons();
    refreshToolbar();
}

// The controller holds the item and the item holds the handler, so a strong pointer in the handler
// would keep the controller alive for good.
std::shared_ptr<BarButtonItem> HRNBrowserViewController::buttonWithImageNameWidthEnabledAction(
    std::shared_ptr<const platform::render::Image> image,
    const std::string& name,
    int64_t width,
    bool enabled,
    std::function<void(HRNBrowserViewController&)> action) {
    std::weak_ptr<HRNBrowserViewController> weak =
        std::static_pointer_cast<HRNBrowserViewController>(shared_from_this());
    auto item = BarButtonItem::withImage(std::move(image), platform::ui::BarButtonItemStyle::Plain,
                                         [weak, action = std::move(action)](BarButtonItem&) {
                                             // The locked pointer keeps the controller alive until
                                             // the action returns, even if the action gives up the
                                             // last other owner.
                                             if (auto self = weak.lock()) action(*self);
                                         });
    item->setWidth(static_cast<double>(width));
    item->setEnabled(enabled);
    item->setAccessibilityLabel(name);
    return item;
}

void HRNBrowserViewController::createToolbarButtons() {
    std::weak_ptr<HRNBrowserViewController> weak =
        std::static_pointer_cast<HRNBrowserViewController>(shared_from_this());
    // Turns a method without arguments into a tap handler, with the same weak hold as the picture
    // buttons.
    auto bind = [weak](void (HRNBrowserViewController::*method)()) {
        return [weak, method](BarButtonItem&) {
            if (auto self = weak.lock()) ((*self).*method)();
        };
    };
    auto images = HRNIntrinsicImages::sharedInstance();

    flexibleSpaceButton_ = BarButtonItem::withSystemItem(BarButtonSystemItem::FlexibleSpace);
    // Back and forward start disabled, since there is no history yet; refreshToolbar enables them.
    backButton_ =
        buttonWithImageNameWidthEnabledAction(images->browserBackButton(), "Back", 27, false,
                                              [](HRNBrowserViewController& self) { self.back(); });
    forwardButton_ = buttonWithImageNameWidthEnabledAction(
        images->browserForwardButton(), "Forward", 27, false,
        [](HRNBrowserViewController& self) { self.forward(); });

    spinner_ = std::make_shared<platform::ui::ActivityIndicatorView>(
        platform::ui::ActivityIndicatorViewStyle::White);
    spinner_->setFrame(platform::ui::Rect(0, 0, 20, 20));
    spinner_->setAutoresizingMask(kAutoresizingLeftAndRightMargins);
    spinnerContainingButton_ = BarButtonItem::withCustomView(spinner_);
    spinnerContainingButton_->setWidth(20);
    spinnerContainingButton_->setAccessibilityLabel("Spinner");

    reloadButton_ = BarButtonItem::withSystemItem(BarButtonSystemItem::Refresh,
                                                  bind(&HRNBrowserViewController::reload));
    reloadButton_->setWidth(27);
    reloadButton_->setAccessibilityLabel("Reload");

    safariButton_ = BarButtonItem::withSystemItem(BarButtonSystemItem::Action,
                                                  bind(&HRNBrowserViewController::openInSafari));
    safariButton_->setWidth(27);
    safariButton_->setEnabled(false);
    safariButton_->setAccessibilityLabel("View in Safari");

    doneButton_ = BarButtonItem::withSystemItem(BarButtonSystemItem::Done,
                                                bind(&HRNBrowserViewController::doneButtonPressed));
    doneButton_->setStyle(platform::ui::BarButtonItemStyle::Done);
    doneButton_->setAccessibilityLabel("Done");
}

void HRNBrowserViewController::refreshToolbar() {
    // A load can report before the bar exists. Checking toolbar_ covers the buttons too, as
    // buildView makes them right after it.
    if (!adView_ || !toolbar_) return;
    backButton_->setEnabled(adView_->canGoBack());
    forwardButton_->setEnabled(adView_->canGoForward());
    const bool loading = adView_->isLoading();
    if (loading)
        spinner_->startAnimating();
    else
        spinner_->stopAnimating();
    safariButton_->setEnabled(!loading);
    const auto& space = flexibleSpaceButton_;
    // One flexible space item stands in all four gaps. The spinner and the reload button take
    // turns at index 4, so the other items keep their places.
    toolbar_->setItems({backButton_, space, forwardButton_, space,
                        loading ? spinnerContainingButton_ : reloadButton_, space, safariButton_,
                        space, doneButton_});
}

void HRNBrowserViewController::loadReferringURL(
    const std::optional<platform::net::URL>& url,
    const std::optional<platform::net::URL>& referringURL) {
    if (!url) return;
    // A later call before the first appearance replaces both stored values, so an earlier referrer
    // does not stay with a new page.
    if (!adView_) {
        URLToLoad_ = url;
        referringURLToLoad_ = referringURL;
        return;
    }
    platform::net::URLRequest request(*url);
    if (referringURL) request.setValueForHeader("Referer", referringURL->host());
    adView_->loadRequest(request);
}

void HRNBrowserViewController::back() {
    // Asked again here because the button shows the history as of the last refresh, and other code
    // can call this directly.
    if (adView_ && adView_->canGoBack()) adView_->goBack();
}

void HRNBrowserViewController::forward() {
    if (adView_ && adView_->canGoForward()) adView_->goForward();
}

void HRNBrowserViewController::stop() {
    if (!adView_) return;
    adView_->stopLoading();
    // A stopped load is reported to nobody (a cancelled load is no failure), so the toolbar
    // is told here that the page no longer loads.
    refreshToolbar();
}

void HRNBrowserViewController::reload() {
    if (adView_) adView_->reload();
}

void HRNBrowserViewController::openInSafari() {
    auto request = adView_ ? adView_->request() : std::nullopt;
    auto opener = std::make_shared<HRNOpener>();
    opener->setViewController(sharedFromThis());
    opener->setSlot(slot());
    opener->openApp(request ? std::optional<platform::net::URL>(request->url) : std::nullopt);
    auto owner = slot();
    // Without a slot, or with a slot that has no ad, only this mark is left out; the opener has
    // already been called.
    if (auto ad = owner ? owner->ad() : nullptr)
        ad->statistics()->setObjectForKeyShouldNotifyDelegate(platform::Value(true), "pcbo", true);
}
