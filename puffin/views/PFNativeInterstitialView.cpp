/*
 * Runs one native interstitial ad, a still picture or a video with controls, end panels and
 * replay. create builds the view tree, prepareWithResponse reads the server's response and starts
 * the image loads, and displayUI reports ready or failed once those loads are done, for a video
 * only after its player item is ready. startPlayback then begins the showing; taps lead to the
 * click or close callback, or toggle the controls. The fields state_, videoPlaying_,
 * videoFinished_ and playCount_ decide what play, replay and the touch handlers may do.
 */
#include "puffin/views/PFNativeInterstitialView.h"

#include <cmath>
#include <cstdio>

#include "platform/device/DeviceFacts.h"
#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/PFSmallStores.h"
#include "puffin/core/PFTrack.h"
#include "puffin/core/PFVideoPrefetcher.h"
#include "puffin/core/PFWebImageCache.h"
#include "puffin/core/Puffin.h"

using platform::Dictionary;
using platform::Value;
using platform::render::Color;
using platform::ui::Rect;

namespace {

// Seconds that delayedPlay waits before it tries to play.
constexpr double kResumeDelay = 3;
// Height of the dark bars at the top and bottom of the video; layoutSubviews centres their
// contents against it.
constexpr double kBarHeight = 30;

// The returned pointer looks into the dictionary itself, so it is good only while that dictionary
// lives and keeps the entry. A missing key gives null, which textOf and the image loaders accept.
const Value* entryOf(const Dictionary& dictionary, const std::string& key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

bool flag(const Dictionary& dictionary, const char* key) {
    const Value* value = entryOf(dictionary, key);
    return value && value->asBool();
}

// Accepts null so that a lookup can be chained: textOf(entryOf(ux, "confirmation"), "text") is
// simply empty when the outer entry is missing. A value that is not a string counts as missing
// too.
std::optional<std::string> textOf(const Value* dictionary, const char* key) {
    if (!dictionary) return std::nullopt;
    const Value* value = dictionary->find(key);
    if (!value || !value->isString()) return std::nullopt;
    return *value->string();
}

// Formats a countdown as minutes and seconds. Rounding up keeps the last fraction of a second
// visible: 75.2 becomes 76 and reads "01:16", and 0.4 reads "00:01". Negative, infinite and NaN
// inputs read "00:00", which also keeps them away from the integer cast.
std::string clock(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const int whole = static_cast<int>(std::ceil(seconds));
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", whole / 60, whole % 60);
    return text;
}

// The button starts without a picture; layoutSubviews gives it one when the image for its key has
// loaded.
std::shared_ptr<platform::ui::Button> customButton(const std::string& name) {
    auto button = std::make_shared<platform::ui::Button>();
    button->setOpaque(false);
    button->setName(name);
    return button;
}

// The clear background lets the bar or panel behind the text show through.
std::shared_ptr<platform::ui::Label> label(double size, bool bold, Color color) {
    auto made = std::make_shared<platform::ui::Label>();
    made->setFont(platform::render::Font::system(size, bold));
    made->setTextColor(color);
    made->setBackgroundColor(Color::clear());
    return made;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& PFNativeInterstitialView::assetKeys() {
    // The order matters: prepareWithResponse loads the first six keys for every ad and, for a
    // video, goes on from index 6, "replay-landscape", to the end. A key needed by still ads must
    // therefore stay among the first six, and both places change together.
    static const std::vector<std::pair<std::string, std::string>> keys = {
        {"ad-landscape", "adScaleLandscape"},
        {"ad-portrait", "adScalePortrait"},
        {"frame-landscape", "frameScaleLandscape"},
        {"frame-portrait", "frameScalePortrait"},
        {"close-landscape", "closeScaleLandscape"},
        {"close-portrait", "closeScalePortrait"},
        {"replay-landscape", "replayScaleLandscape"},
        {"replay-portrait", "replayScalePortrait"},
        {"video-click-button", "videoAdControlClickButtonScale"},
        {"post-video-icon", "postVideoControlsIconScale"},
        {"post-video-button", "postVideoControlsButtonScale"},
        {"video-confirmation-button", "videoConfirmationButtonImageScale"},
        {"video-confirmation-icon", "videoConfirmationIconScale"},
        {"post-video-reward-icon", "postVideoNotificationIconImageScale"},
    };
    return keys;
}

// Walks the known image keys, not the dictionary, so other entries such as the video itself are
// passed over, and a key the dictionary lacks yields null and is skipped.
void PFNativeInterstitialView::prefetchAssets(const Dictionary& assets) {
    for (const auto& [key, scaleKey] : assetKeys())
        prefetchWebImage(entryOf(assets, key));
}

void PFNativeInterstitialView::prefetchWebImage(const Value* entry) {
    if (!entry) return;
    auto url = textOf(entry, "url");
    if (!url) return;
    // The image is dropped and no group waits for it; the call is made only for what the shared
    // cache keeps.
    PFWebImageCache::sharedCache()->loadImageWithURLChecksumCallbackGroup(
        *url, textOf(entry, "checksum").value_or(""), [](const auto&) {}, nullptr);
}

// ---- making

std::shared_ptr<PFNativeInterstitialView> PFNativeInterstitialView::create(const Rect& frame) {
    // build runs after make_shared and not in the constructor, because it calls shared_from_this,
    // which needs a shared owner to exist already.
    auto view = std::make_shared<PFNativeInterstitialView>(frame);
    view->build();
    return view;
}

PFNativeInterstitialView::PFNativeInterstitialView(const Rect& frame) : View(frame) {}

PFNativeInterstitialView::~PFNativeInterstitialView() {
    // Covers a view that goes away without destroy. After destroy the tokens are 0, so nothing is
    // removed a second time.
    if (playerItem_ && statusToken_) playerItem_->removeStatusObserver(statusToken_);
    if (endToken_) platform::NotificationCenter::defaultCenter().removeObserver(endToken_);
    if (player_ && timeToken_) player_->removeTimeObserver(timeToken_);
    if (currentHudTimer_) currentHudTimer_->invalidate();
    if (closeButtonTimer_) closeButtonTimer_->invalidate();
}

void PFNativeInterstitialView::build() {
    state_ = 0;
    setOpaque(false);
    setBackgroundColor(Color::clear());
    // A scale of 1 is the default for each key until the response brings its own.
    for (const auto& [key, scaleKey] : assetKeys())
        scales_[key] = 1.0;

    // Handlers hold the view weakly. The view owns the buttons and the buttons own their handlers,
    // so a strong pointer here would form a cycle and the view would never be freed.
    std::weak_ptr<PFNativeInterstitialView> weak =
        std::static_pointer_cast<PFNativeInterstitialView>(shared_from_this());
    // Wraps a method without arguments as a control handler that does nothing once the view is
    // gone.
    auto on = [weak](void (PFNativeInterstitialView::*action)()) {
        return [weak, action](platform::ui::Control&, platform::ui::ControlEvent) {
            if (auto self = weak.lock()) ((*self).*action)();
        };
    };
    using platform::ui::ControlEvent;

    // Subviews are added from back to front: this background lies behind everything, and the close
    // button, added last, stays above the rest.
    fullscreenBackground_ = std::make_shared<platform::ui::View>();
    fullscreenBackground_->setBackgroundColor(Color::fromRGB255(0, 0, 0));
    fullscreenBackground_->setHidden(true);
    addSubview(fullscreenBackground_);

    frameUnit_ = std::make_shared<platform::ui::ImageView>();
    // The frame picture covers the same rectangle as the ad button and lies above it, so it must
    // let touches through or the ad could not be tapped.
    frameUnit_->setUserInteractionEnabled(false);
    adUnit_ = customButton("PFAd");
    adUnit_->addTarget(
        [weak](platform::ui::Control& sender, ControlEvent) {
            // The click carries the centre of the ad button's frame, not the point touched. Having
            // a point at all also tells clickForEvent that this was no touch on the video.
            if (auto self = weak.lock()) self->clickForEvent(sender.frame().center());
        },
        ControlEvent::TouchUpInside);
    addSubview(adUnit_);
    addSubview(frameUnit_);

    playerLayer_ = std::make_shared<platform::ui::PlayerLayer>();
    playerLayer_->setUserInteractionEnabled(false);
    playerLayer_->setVideoGravity(platform::ui::VideoGravity::ResizeAspect);
    addSubview(playerLayer_);

    replayButton_ = customButton("PFReplay");
    // Invisible until stopPlayback fades it in after the end of the video; replay itself also
    // refuses to run before then.
    replayButton_->setAlpha(0);
    replayButton_->addTarget(on(&PFNativeInterstitialView::replay), ControlEvent::TouchUpInside);
    addSubview(replayButton_);

    videoAdControlsView_ = std::make_shared<PFTouchCallbackView>();
    // Shown by prepareWithResponse for a video only. For a still ad this view would lie over the
    // ad button and take its touches.
    videoAdControlsView_->setHidden(true);
    videoAdControlsView_->touchUpCallback = [weak] {
        // An empty point marks a touch on the video area, which clickForEvent may turn into
        // showing or hiding the controls.
        if (auto self = weak.lock()) self->clickForEvent(std::nullopt);
    };
    addSubview(videoAdControlsView_);
    darkBottom_ = std::make_shared<platform::ui::View>();
    darkTop_ = std::make_shared<platform::ui::View>();
    for (auto& bar : {darkBottom_, darkTop_}) {
        bar->setBackgroundColor(Color::fromRGB255(0, 0, 0, 0.6));
        videoAdControlsView_->addSubview(bar);
    }
    videoAdControlClickButton_ = customButton("PFVideoClick");
    // Revealed only when the controls can be toggled, since touches on the playing video then no
    // longer lead to the ad.
    videoAdControlClickButton_->setHidden(true);
    videoAdControlClickButton_->addTarget(
        [weak](platform::ui::Control&, ControlEvent) {
            if (auto self = weak.lock()) self->videoAdControlClickButtonTap();
        },
        ControlEvent::TouchUpInside);
    darkTop_->addSubview(videoAdControlClickButton_);
    progressIndicator_ = std::make_shared<PFFlatProgressBar>();
    darkBottom_->addSubview(progressIndicator_);
    progressTimer_ = label(12, false, Color::fromRGB255(255, 255, 255));
    progressTimer_->setText("00:00");
    progressTimer_->setTextAlignment(platform::ui::TextAlignment::Center);
    darkBottom_->addSubview(progressTimer_);

    const Color grey = Color::fromRGB255(0x5d, 0x5d, 0x5d);
    postVideoControls_ = std::make_shared<PFToasterView>(2);
    postVideoIcon_ = std::make_shared<platform::ui::ImageView>();
    postVideoIcon_->setClipsToBounds(true);
    postVideoButton_ = customButton("PFPostVideo");
    postVideoButton_->addTarget(on(&PFNativeInterstitialView::postVideoControlsClick),
                                ControlEvent::TouchUpInside);
    postVideoTitle_ = label(15, true, grey);
    postVideoTagline_ = label(12, false, grey);
    for (const std::shared_ptr<platform::ui::View>& part :
         std::initializer_list<std::shared_ptr<platform::ui::View>>{
             postVideoIcon_, postVideoButton_, postVideoTitle_, postVideoTagline_})
        postVideoControls_->contentView()->addSubview(part);
    addSubview(postVideoControls_);

    // Larger text on devices that are not phones, here and in the confirmation label below.
    const bool pad = !platform::device::userInterfaceIdiomIsPhone();
    postVideoNotification_ = std::make_shared<PFToasterView>(2);
    postVideoNotificationIcon_ = std::make_shared<platform::ui::ImageView>();
    postVideoNotificationText_ = label(pad ? 20 : 15, false, grey);
    postVideoNotification_->contentView()->addSubview(postVideoNotificationIcon_);
    postVideoNotification_->contentView()->addSubview(postVideoNotificationText_);
    addSubview(postVideoNotification_);

    videoConfirmationView_ = std::make_shared<platform::ui::View>();
    videoConfirmationView_->setOpaque(false);
    videoConfirmationView_->setHidden(true);
    videoConfirmationButton_ = customButton("PFWatch");
    videoConfirmationButton_->addTarget(on(&PFNativeInterstitialView::videoConfirmationContinue),
                                        ControlEvent::TouchUpInside);
    videoConfirmationLabel_ = label(pad ? 20 : 15, true, Color::fromRGB255(255, 255, 255));
    videoConfirmationIcon_ = std::make_shared<platform::ui::ImageView>();
    videoConfirmationView_->addSubview(videoConfirmationButton_);
    videoConfirmationView_->addSubview(videoConfirmationLabel_);
    videoConfirmationView_->addSubview(videoConfirmationIcon_);
    addSubview(videoConfirmationView_);

    closeButton_ = customButton("PFClose");
    closeButton_->addTarget(on(&PFNativeInterstitialView::closeTapped),
                            ControlEvent::TouchUpInside);
    addSubview(closeButton_);

    if (auto pf = Puffin::sharedPuffin()) orientation_ = pf->orientation();
}

// ---- preparing

Dictionary PFNativeInterstitialView::prepareWithResponse(const Dictionary& response) {
    // A missing entry or one that is not a string reads as empty text, so an absent "media-type"
    // makes a still ad.
    auto text = [&](const char* key) {
        const Value* value = entryOf(response, key);
        return value && value->isString() ? *value->string() : std::string();
    };
    adId_ = text("ad_id");
    mediaType_ = text("media-type") == "video" ? 1 : 0;
    if (const Value* assets = entryOf(response, "assets"); assets && assets->isDictionary())
        assets_ = *assets->dictionary();
    if (const Value* ux = entryOf(response, "ux"); ux && ux->isDictionary())
        ux_ = *ux->dictionary();
    const bool video = mediaType_ == 1;
    auto has = [&](const char* key) { return assets_.count(key) > 0; };
    // An orientation counts as supported by the assets named in the response, before any has
    // loaded. Portrait sets bits 2 and 4 and landscape 8 and 16, so an ad with both full sets ends
    // with 30. layoutSubviews tests the landscape bits.
    if (has("ad-portrait") && has("frame-portrait") && has("close-portrait"))
        supportedOrientations_ |= 2 | 4;
    // A landscape video must also name its video file and its replay picture.
    if (has("ad-landscape") && has("frame-landscape") && has("close-landscape") &&
        (!video || (has("video-landscape") && has("replay-landscape"))))
        supportedOrientations_ |= 8 | 16;

    // Must exist before the first load below, because every load is tied to it and displayUI waits
    // on it.
    group_ = std::make_shared<platform::Group>();
    for (const char* key : {"ad-landscape", "ad-portrait", "frame-landscape", "frame-portrait",
                            "close-landscape", "close-portrait"})
        loadImageScaleKeyAssetsGroup(key, entryOf(assets_, key));
    if (video) {
        fullscreen_ = flag(response, "fullscreen");
        prerollPopupFullscreen_ = flag(response, "preroll_popup_fullscreen");
        // Index 6 is the first key after the ad, frame and close pictures loaded above.
        for (size_t i = 6; i < assetKeys().size(); ++i)
            loadImageScaleKeyAssetsGroup(assetKeys()[i].first,
                                         entryOf(assets_, assetKeys()[i].first));
        videoAdControlsView_->setHidden(false);
        videoControlsTogglable_ = flag(ux_, "video-controls-togglable");
        videoProgressTimerEnabled_ = flag(ux_, "video-progress-timer-enabled");
        if (videoControlsTogglable_) videoAdControlClickButton_->setHidden(false);
        // Without a picture for the click button the top bar would be empty, so it is made
        // transparent; setControlsVisible changes only its hidden state and does not bring it
        // back.
        if (!has("video-click-button")) darkTop_->setAlpha(0);
        // The landscape file wins when the response names both, and the same file then plays in
        // either orientation.
        const Value* asset = entryOf(assets_, "video-landscape");
        if (!asset) asset = entryOf(assets_, "video-portrait");
        videoId_ = textOf(asset, "id").value_or("");
        auto url = PFVideoPrefetcher::shared()->videoURLWithIDLocalFile(
            videoId_, textOf(asset, "local-file"));
        // Without a file to play, preparation stops before a player is made and the failure goes
        // to the owner on the main queue.
        if (!url) {
            if (failCallback()) {
                platform::log("PFLoadErrorInternal: videoUrl is null");
                callOnMain([](PFNativeInterstitialView& view) {
                    if (auto fail = view.failCallback()) fail(PFLoadErrorInternal);
                });
            }
            return {};
        }
        playerItem_ = platform::media::PlayerItem::create(*url);
        std::weak_ptr<PFNativeInterstitialView> weak =
            std::static_pointer_cast<PFNativeInterstitialView>(shared_from_this());
        platform::media::AudioSession::shared().setCategory(
            platform::media::kAudioSessionCategoryAmbient, nullptr);
        player_ = platform::media::Player::create(playerItem_);
        playerLayer_->setPlayer(player_);
        // From here itemStatusChanged drives the video: the item becoming ready leads to
        // displayUI, and a failure goes to the fail callback.
        statusToken_ = playerItem_->addStatusObserver(
            [weak](platform::media::PlayerItemStatus status) {
                if (auto self = weak.lock()) self->itemStatusChanged(status);
            },
            true);
        applyUX(ux_);
    }
    // A still ad has only its images to wait for. A video gets here through itemStatusChanged,
    // when its item is ready.
    if (!video) displayUI();
    return {};
}

// Applies the server's styling and options for a video. Each block stands alone, so a missing or
// incomplete entry leaves that part at its earlier setting without touching the others.
void PFNativeInterstitialView::applyUX(const Dictionary& ux) {
    if (const Value* progress = entryOf(ux, "progress")) {
        auto background = textOf(progress, "background-color");
        auto border = textOf(progress, "border-color");
        auto fill = textOf(progress, "progress-color");
        const Value* radius = progress->find("radius");
        // The bar is restyled only if all three colours and a numeric radius are present.
        if (background && border && fill && radius && radius->isNumber()) {
            // A bad server colour leaves the bar's own.
            if (auto c = PFColor::colorWithHexString(*background))
                progressIndicator_->backgroundColor_ = *c;
            if (auto c = PFColor::colorWithHexString(*border)) progressIndicator_->borderColor = *c;
            if (auto c = PFColor::colorWithHexString(*fill)) progressIndicator_->progressColor = *c;
            progressIndicator_->radius = radius->asReal();
        }
    }
    if (auto color = textOf(entryOf(ux, "video-controls-background"), "color"))
        if (auto c = PFColor::colorWithHexString(*color)) {
            darkBottom_->setBackgroundColor(*c);
            darkTop_->setBackgroundColor(*c);
        }
    const Value* toaster = entryOf(ux, "post-video-toaster");
    auto title = textOf(toaster, "title");
    auto tagline = textOf(toaster, "tagline");
    // Both texts are needed; with one missing, the toaster stays off and stopPlayback does not
    // show it.
    if (title && tagline) {
        postVideoToasterEnabled_ = true;
        postVideoTitle_->setText(*title);
        postVideoTagline_->setText(*tagline);
    }
    const Value* confirmation = entryOf(ux, "confirmation");
    auto confirmationText = textOf(confirmation, "text");
    auto confirmationColor = textOf(confirmation, "color");
    // Turns on the step in which the viewer must agree before the video starts. displayUI can
    // still turn it off if its pictures do not load.
    if (confirmationText && confirmationColor) {
        videoConfirmationEnabled_ = true;
        if (auto c = PFColor::colorWithHexString(*confirmationColor))
            videoConfirmationView_->setBackgroundColor(*c);
        videoConfirmationLabel_->setText(*confirmationText);
    }
    if (const Value* reward = entryOf(ux, "post-video-reward-toaster")) {
        postVideoNotificationEnabled_ = true;
        // Position 1 puts the notification at the top in layoutSubviews; any other text, or none,
        // gives 2 and the bottom. Unlike the toaster above, this one is enabled by the entry's
        // mere presence, with empty text if none is given.
        postVideoNotification_->setPosition(textOf(reward, "position") == "inside-top" ? 1 : 2);
        postVideoNotificationText_->setText(textOf(reward, "text").value_or(""));
    }
    // Negative values become 0: a delay of -3 makes the close button due at once, and a timer of 0
    // or less means that startPlayback schedules no automatic hiding of the controls.
    if (const Value* delay = entryOf(ux, "delay"); delay && delay->isNumber())
        closeButtonDelayInSeconds_ = std::max(0.0, delay->asReal());
    if (const Value* timer = entryOf(ux, "timer"); timer && timer->isNumber())
        hudTimerSeconds_ = std::max(0.0, timer->asReal());
}

// Starts one image load in the group and records the key's scale. The scale is kept even when the
// entry has no address to load from.
void PFNativeInterstitialView::loadImageScaleKeyAssetsGroup(const std::string& key,
                                                            const Value* entry) {
    if (!entry) return;
    // Sizes are later divided by this number, so zero and negative scales are ignored and 1 stays
    // in force.
    if (const Value* scale = entry->find("scale");
        scale && scale->isNumber() && scale->asReal() > 0)
        scales_[key] = scale->asReal();
    auto url = textOf(entry, "url");
    if (!url) return;
    std::weak_ptr<PFNativeInterstitialView> weak =
        std::static_pointer_cast<PFNativeInterstitialView>(shared_from_this());
    PFWebImageCache::sharedCache()->loadImageWithURLChecksumCallbackGroup(
        *url, textOf(entry, "checksum").value_or(""),
        [weak, key, url = *url](const std::optional<platform::render::Image>& image) {
            auto self = weak.lock();
            if (!self) return;
            // A failed image is only logged here and leaves its key out of images_. displayUI
            // judges afterwards whether the ad can do without it.
            if (!image) {
                PFLogInfo("PFWebImageCache:loadImageWithURL failed for %s", url.c_str());
                return;
            }
            self->images_[key] = std::make_shared<const platform::render::Image>(*image);
        },
        group_);
}

// An orientation can be shown only with its ad, frame and close pictures all loaded; for
// "portrait" the keys tested are "ad-portrait", "frame-portrait" and "close-portrait".
bool PFNativeInterstitialView::trioLoaded(const char* orientation) const {
    const std::string o = orientation;
    for (const char* kind : {"ad-", "frame-", "close-"})
        if (!images_.count(kind + o)) return false;
    return true;
}

// Waits for the image group, then reports the outcome once on the main queue: ready if either
// orientation has its three pictures, otherwise an asset download error. Missing extras such as
// the replay or toaster pictures do not fail the ad.
void PFNativeInterstitialView::displayUI() {
    std::weak_ptr<PFNativeInterstitialView> weak =
        std::static_pointer_cast<PFNativeInterstitialView>(shared_from_this());
    group_->notify(platform::Queue::main(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->mediaType_ == 1 && !self->videoLoadSuccess_) {
            // The item went back from ready before the images finished: the ad cannot play.
            platform::log("PFLoadErrorInternal: displayUI failed");
            self->callOnMain([](PFNativeInterstitialView& view) {
                if (auto fail = view.failCallback()) fail(PFLoadErrorInternal);
            });
            return;
        }
        if (self->trioLoaded("landscape") || self->trioLoaded("portrait")) {
            self->setNeedsLayout();
            // The confirmation holds the video back until its button is tapped, so without both
            // pictures the step is dropped and the video starts directly.
            if (self->videoConfirmationEnabled_ &&
                (!self->images_.count("video-confirmation-button") ||
                 !self->images_.count("video-confirmation-icon")))
                self->videoConfirmationEnabled_ = false;
            self->callOnMain([](PFNativeInterstitialView& view) {
                if (auto ready = view.readyToDisplayCallback()) ready(view.moreData());
            });
            return;
        }
        platform::log("PFLoadErrorInternal: displayUI failed");
        self->callOnMain([](PFNativeInterstitialView& view) {
            if (auto fail = view.failCallback()) fail(PFLoadErrorErrorDownloadingAsset);
        });
    });
}

void PFNativeInterstitialView::itemStatusChanged(platform::media::PlayerItemStatus status) {
    using platform::media::PlayerItemStatus;
    switch (status) {
        case PlayerItemStatus::Failed: {
            const std::string error = playerItem_ && playerItem_->error()
                                          ? playerItem_->error()->localizedDescription()
                                          : "";
            PFLogError("PFLoadErrorInternal: loading video error: \n%s", error.c_str());
            // Cleared so that canDisplay answers no, and so that a displayUI still waiting for
            // images reports failure and not readiness.
            videoLoadSuccess_ = false;
            callOnMain([](PFNativeInterstitialView& view) {
                if (auto fail = view.failCallback()) fail(PFLoadErrorInternal);
            });
            break;
        }
        case PlayerItemStatus::ReadyToPlay:
            if (videoLoadSuccess_) break;  // the first time only
            videoLoadSuccess_ = true;
            // Read only now that the item is ready; updateProgress does nothing while the duration
            // is 0.
            videoDuration_ = playerItem_->duration();
            displayUI();
            break;
        case PlayerItemStatus::Unknown:
            PFLogInfo("AVPlayerItem status: AVPlayerStatusUnknown");
            // An item that falls back to this state no longer counts as loaded, and its next ready
            // state runs the steps above again.
            videoLoadSuccess_ = false;
            break;
    }
}

// Asks at this moment for the same conditions that displayUI checks after the loads: a ready item
// for a video, and one full set of three pictures.
bool PFNativeInterstitialView::canDisplay() {
    if (mediaType_ == 1 && !videoLoadSuccess_) return false;
    return trioLoaded("landscape") || trioLoaded("portrait");
}

// Only status bar behaviour 2 asks for the adjustment; without a shared Puffin the answer is no.
bool PFNativeInterstitialView::shouldAdjustFrameForStatusBar() {
    auto pf = Puffin::sharedPuffin();
    return pf && pf->statusBarBehavior() == 2;
}

// Turning it off also hides a confirmation already on screen but does not start the video. Turning
// it on has its effect at the next startPlayback, which is where the view is shown.
void PFNativeInterstitialView::setVideoConfirmationEnabled(bool enabled) {
    videoConfirmationEnabled_ = enabled;
    if (!enabled) videoConfirmationView_->setHidden(true);
}

// Always queues the work, even when called on the main thread, so a callback never runs inside the
// method that raised it. Work still queued when the view dies is dropped. The callers' lambdas
// fetch the callback when they run, so one replaced in the meantime is the one called.
void PFNativeInterstitialView::callOnMain(std::function<void(PFNativeInterstitialView&)> work) {
    std::weak_ptr<PFNativeInterstitialView> weak =
        std::static_pointer_cast<PFNativeInterstitialView>(shared_from_this());
    platform::Queue::main()->async([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

Dictionary PFNativeInterstitialView::moreData() const {
    return Dictionary{{"ad_id", adId_}};
}

// ---- playback

void PFNativeInterstitialView::startPlayback() {
    // State 2 marks the ad as showing; play and delayedPlay do nothing in any other state.
    state_ = 2;
    callOnMain([](PFNativeInterstitialView& view) {
        if (auto display = view.displayCallback()) display(view.moreData());
    });
    // A still ad has no player, timers or delay, so it can be closed from the start. Everything
    // below needs the player that prepareWithResponse made.
    if (mediaType_ == 0) {
        showCloseButton();
        return;
    }
    // The close button comes after the ad's delay.
    closeButton_->setAlpha(0);
    // Fading alone is not enough: touches are turned off too until showCloseButton turns both back
    // on.
    closeButton_->setUserInteractionEnabled(false);
    std::weak_ptr<PFNativeInterstitialView> weak =
        std::static_pointer_cast<PFNativeInterstitialView>(shared_from_this());
    closeButtonTimer_ =
        platform::Timer::scheduled(closeButtonDelayInSeconds_, false, [weak](platform::Timer&) {
            if (auto self = weak.lock()) self->showCloseButton();
        });
    // The tracked delay is cut to whole seconds, so 2.5 is reported as 2 while the timer above
    // keeps the exact value.
    PFTrack::trackVideoPlayerCloseShowWithAdIdWithDelay(
        "native", adId_, static_cast<int>(closeButtonDelayInSeconds_));
    // Four updates a second keep the bar and the countdown moving.
    timeToken_ = player_->addPeriodicTimeObserver(0.25, [weak](double time) {
        if (auto self = weak.lock()) self->updateProgress(time);
    });
    // Registered for this view's own item, so that the end of another player's item is not taken
    // for the end of this ad.
    endToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::media::kPlayerItemDidPlayToEndTimeNotification, playerItem_.get(),
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->videoDidPlayToEndTime();
        });
    PFLogInfo("starting video ad playback, 0s / %.2fs", videoDuration_);
    setControlsVisible(true);
    // Hides the controls once, and only where a touch can bring them back; otherwise they stay for
    // the whole video.
    if (videoControlsTogglable_ && hudTimerSeconds_ > 0)
        currentHudTimer_ =
            platform::Timer::scheduled(hudTimerSeconds_, false, [weak](platform::Timer&) {
                if (auto self = weak.lock()) {
                    PFLogInfo("controls %s automatically from timer", "hidden");
                    self->setControlsVisible(false);
                }
            });
    if (videoConfirmationEnabled_) {
        videoConfirmationView_->setHidden(false);  // the video waits for "watch"
        return;
    }
    // The first showing counts as play 1, here or in videoConfirmationContinue. Resuming after a
    // pause calls play alone and leaves the count as it is.
    ++playCount_;
    play();
}

// Reached from startPlayback for a still ad, from the delay timer, and from the end of the video.
// Running it twice just sets the same values again.
void PFNativeInterstitialView::showCloseButton() {
    closeButton_->setUserInteractionEnabled(true);
    platform::ui::View::animate(0.2555, [this] { closeButton_->setAlpha(1); });
}

void PFNativeInterstitialView::videoConfirmationContinue() {
    videoConfirmationView_->setHidden(true);
    videoConfirmationEnabled_ = false;
    ++playCount_;
    play();
}

// The single way to start the player. It refuses before startPlayback, and after the end until
// replay clears videoFinished_, so late callers such as delayedPlay or the close alert cannot
// restart a finished video.
void PFNativeInterstitialView::play() {
    if (state_ != 2 || videoFinished_ || !player_) return;
    playerLayer_->setHidden(false);
    videoPlaying_ = true;
    player_->play();
}

// The state is checked when the wait is over, not when it begins, and play then applies its own
// checks, so a video that ended in between stays ended.
void PFNativeInterstitialView::delayedPlay() {
    std::weak_ptr<PFNativeInterstitialView> weak =
        std::static_pointer_cast<PFNativeInterstitialView>(shared_from_this());
    platform::Queue::main()->after(kResumeDelay, [weak] {
        if (auto self = weak.lock(); self && self->state_ == 2) self->play();
    });
}

void PFNativeInterstitialView::pause() {
    // Nothing is playing, so there is nothing to stop; this lets stopPlayback and finishClose call
    // pause without checking first.
    if (!videoPlaying_) return;
    if (player_) player_->pause();
    videoPlaying_ = false;
}

void PFNativeInterstitialView::stopPlayback() {
    pause();
    // Stopped midway, the video is merely paused. The end panels and the replay button belong to a
    // finished video, so videoDidPlayToEndTime sets videoFinished_ before it calls this method.
    if (mediaType_ != 1 || !videoFinished_) return;
    setControlsVisible(false);
    if (postVideoToasterEnabled_) postVideoControls_->show();
    if (postVideoNotificationEnabled_) postVideoNotification_->show();
    platform::ui::View::animate(0.2555, [this] { replayButton_->setAlpha(1); });
    // A video shorter than the close delay can be closed at its end: with a delay of 30 seconds
    // and a video of 15, the button appears after 15.
    showCloseButton();
}

void PFNativeInterstitialView::videoDidPlayToEndTime() {
    videoFinished_ = true;
    // Puts the bar at full and the countdown at "00:00", whatever the last periodic update showed.
    updateProgress(videoDuration_);
    stopPlayback();
    // Completion is reported for the first play only: playCount_ is 1 then, and each replay raises
    // it to 2 or more.
    if (playCount_ <= 1)
        callOnMain([](PFNativeInterstitialView& view) {
            if (auto completed = view.playbackCompletedCallback()) completed();
        });
}

void PFNativeInterstitialView::replay() {
    // Works only after the end. Since videoFinished_ is cleared next, a second quick tap finds it
    // false and does nothing.
    if (!player_ || !videoFinished_) return;
    videoFinished_ = false;
    ++playCount_;
    PFTrack::trackVideoPlayerReplayWithAdId("native", adId_);
    postVideoControls_->hide();
    postVideoNotification_->hide();
    replayButton_->setAlpha(0);
    setControlsVisible(true);
    std::weak_ptr<PFNativeInterstitialView> weak =
        std::static_pointer_cast<PFNativeInterstitialView>(shared_from_this());
    // Playback starts from the seek's completion, so the player is back at 0 before it runs. play
    // would refuse here if videoFinished_ were still set.
    player_->seekToTime(0, [weak](bool) {
        if (auto self = weak.lock()) self->play();
    });
}

void PFNativeInterstitialView::updateProgress(double time) {
    // Written this way round so that a NaN duration is refused as well as zero and negative ones;
    // the division below needs a positive number. At 12 seconds of 30 the bar stands at 0.4 and
    // the countdown reads "00:18".
    if (!(videoDuration_ > 0)) return;
    progressIndicator_->setProgress(time / videoDuration_);
    progressTimer_->setText(clock(videoDuration_ - time));
}

// Hides only the two bars. The view that holds them stays and keeps receiving touches, which is
// how hidden controls can be brought back.
void PFNativeInterstitialView::setControlsVisible(bool visible) {
    videoControlsViewVisible_ = visible;
    darkBottom_->setHidden(!visible);
    darkTop_->setHidden(!visible);
}

void PFNativeInterstitialView::toggleHudControls() {
    setControlsVisible(!videoControlsViewVisible_);
    // Sent after the change, so the value tracked is the new visibility.
    PFTrack::trackVideoPlayerControlsToggleWithAdIdWithValue("native", adId_,
                                                             videoControlsViewVisible_);
}

// Gives the position on the item's timeline up to which data is loaded without a gap, not the
// seconds remaining. At 12 seconds with a loaded range from 10 to 20 the result is 20. NaN means
// that the item is not ready.
double PFNativeInterstitialView::currentItemPlayableDuration() const {
    if (!playerItem_ || playerItem_->status() != platform::media::PlayerItemStatus::ReadyToPlay)
        return std::nan("");
    const double now = playerItem_->currentTime();
    for (const auto& range : playerItem_->loadedTimeRanges())
        if (now >= range.start && now <= range.end()) return range.end();
    return 0;  // no loaded range holds the current time: nothing is playable from here
}

double PFNativeInterstitialView::currentItemPlayTime() const {
    if (!player_ || !player_->currentItem()) return std::nan("");
    return player_->currentTime();
}

// ---- touches

void PFNativeInterstitialView::clickForEvent(std::optional<platform::ui::Point> where) {
    if (videoControlsTogglable_ && videoPlaying_ && !where) {
        toggleHudControls();  // a touch on the playing video shows or hides its controls
        return;
    }
    approvedClick(where);
}

// The controls' click button is the way to the ad while a touch on the video only toggles them.
void PFNativeInterstitialView::videoAdControlClickButtonTap() {
    // Goes straight to approvedClick, because clickForEvent would take the empty point for a touch
    // on the video and toggle the controls.
    approvedClick(std::nullopt);
}

void PFNativeInterstitialView::approvedClick(std::optional<platform::ui::Point> where) {
    std::optional<Value> coordinates;
    // Coordinates are passed on only if the touch had a point; otherwise the callback gets none.
    if (where) coordinates = Dictionary{{"x", where->x}, {"y", where->y}};
    callOnMain([coordinates](PFNativeInterstitialView& view) {
        if (auto click = view.clickCallback()) click(std::nullopt, view.moreData(), coordinates);
    });
}

void PFNativeInterstitialView::postVideoControlsClick() {
    // The centre is in the coordinates of the toaster's content view. In a view 320 wide the
    // button's frame is 180, 20, 110, 40, which gives the point 235, 40.
    clickForEvent(postVideoButton_->frame().center());
}

// Asks before closing an unfinished video if the response holds all four popup texts. With any of
// them missing, for a still ad, or after the video's end, the ad closes at once.
void PFNativeInterstitialView::closeTapped() {
    if (closing_) return;
    const Value* popup = entryOf(ux_, "cancel-popup");
    auto title = textOf(popup, "title");
    auto text = textOf(popup, "text");
    auto cancel = textOf(popup, "cancel");
    auto confirm = textOf(popup, "confirm");
    if (mediaType_ == 1 && !videoFinished_ && title && text && cancel && confirm) {
        // The video stands still while the question is open; declining resumes it through play,
        // which applies its usual checks.
        pause();
        auto alert = PFAlertViewWrapper::initWithTitle(*title, *text, *cancel, *confirm);
        std::weak_ptr<PFNativeInterstitialView> weak =
            std::static_pointer_cast<PFNativeInterstitialView>(shared_from_this());
        alert->showWithCallback([weak](bool confirmed) {
            auto self = weak.lock();
            if (!self) return;
            if (confirmed)
                self->finishClose();
            else
                self->play();
        });
        return;
    }
    finishClose();
}

void PFNativeInterstitialView::finishClose() {
    // The alert or a second tap may arrive when closing has already begun; the flag lets the close
    // callback be queued only once.
    if (closing_) return;
    closing_ = true;
    pause();
    callOnMain([](PFNativeInterstitialView& view) {
        if (auto close = view.closeCallback()) close();
    });
}

// ---- layout

void PFNativeInterstitialView::layoutSubviews() {
    const Rect bounds = this->bounds();
    // Landscape needs both a view wider than it is tall and a response that supports it. Otherwise
    // the portrait keys are used, also for a square view.
    const bool landscape =
        bounds.size.width > bounds.size.height && (supportedOrientations_ & (8 | 16)) != 0;
    const std::string o = landscape ? "landscape" : "portrait";
    fullscreenBackground_->setFrame(bounds);
    fullscreenBackground_->setHidden(!fullscreen());

    // Turns a picture's size into points by dividing by its scale: 640 by 200 at scale 2 gives 320
    // by 100. A picture that has not loaded gives 0 by 0, and the callers choose their own
    // fallback.
    auto sized = [&](const std::string& key) -> platform::ui::Size {
        auto it = images_.find(key);
        if (it == images_.end()) return {0, 0};
        const double scale = scales_.count(key) ? scales_.at(key) : 1.0;
        return {it->second->size().width / scale, it->second->size().height / scale};
    };
    // Shifts a rectangle by the asset's optional "offset"; a missing x or y counts as 0.
    auto offset = [&](const std::string& key, Rect rect) {
        if (const Value* entry = entryOf(assets_, key))
            if (const Value* shift = entry->find("offset")) {
                rect.origin.x += shift->find("x") ? shift->find("x")->asReal() : 0;
                rect.origin.y += shift->find("y") ? shift->find("y")->asReal() : 0;
            }
        return rect;
    };
    // The ad fits the view, centred.
    platform::ui::Size ad = sized("ad-" + o);
    // Without an ad picture the ad area is the whole view, which also avoids dividing by zero
    // below.
    if (ad.width <= 0 || ad.height <= 0) ad = bounds.size;
    // The 1.0 means that the ad is shrunk but never enlarged. An ad of 400 by 500 in a view of 320
    // by 480 gives 1, 0.8 and 0.96, so it is drawn at 0.8: 320 by 400, starting at 0, 40.
    const double fit =
        std::min({1.0, bounds.size.width / ad.width, bounds.size.height / ad.height});
    const Rect adRect = offset(
        "ad-" + o, {(bounds.size.width - ad.width * fit) / 2,
                    (bounds.size.height - ad.height * fit) / 2, ad.width * fit, ad.height * fit});
    adUnit_->setFrame(adRect);
    if (auto it = images_.find("ad-" + o); it != images_.end())
        adUnit_->setBackgroundImage(it->second, platform::ui::ControlState::Normal);
    frameUnit_->setFrame(adRect);
    if (auto it = images_.find("frame-" + o); it != images_.end()) frameUnit_->setImage(it->second);

    const platform::ui::Size close = sized("close-" + o);
    // Sits 5 points inside the ad's top right corner, 30 by 30 if its picture gives no size. For
    // an ad at 0, 40 that is 320 wide, the fallback button starts at 285, 45.
    const double closeSide = close.width > 0 ? close.width : 30;
    closeButton_->setFrame(offset(
        "close-" + o, {adRect.origin.x + adRect.size.width - closeSide - 5, adRect.origin.y + 5,
                       closeSide, close.height > 0 ? close.height : 30}));
    if (auto it = images_.find("close-" + o); it != images_.end())
        closeButton_->setBackgroundImage(it->second, platform::ui::ControlState::Normal);

    const platform::ui::Size replay = sized("replay-" + o);
    replayButton_->setFrame({adRect.center().x - replay.width / 2,
                             adRect.center().y - replay.height / 2, replay.width, replay.height});
    if (auto it = images_.find("replay-" + o); it != images_.end())
        replayButton_->setBackgroundImage(it->second, platform::ui::ControlState::Normal);

    // Fullscreen video takes the whole view; otherwise it covers exactly the ad's rectangle.
    const Rect videoRect = fullscreen() ? bounds : adRect;
    playerLayer_->setFrame(videoRect);
    playerLayer_->setHidden(mediaType_ != 1);
    videoAdControlsView_->setFrame(videoRect);
    darkBottom_->setFrame(
        {0, videoRect.size.height - kBarHeight, videoRect.size.width, kBarHeight});
    darkTop_->setFrame({0, 0, videoRect.size.width, kBarHeight});
    // The bar ends 62 points before the right edge and the countdown begins at 56, which leaves 6
    // between them. A top of 11 and a height of 8 centre it in the 30-point bar.
    progressIndicator_->setFrame({8, 11, videoRect.size.width - 70, 8});
    progressTimer_->setFrame({videoRect.size.width - 56, 0, 50, kBarHeight});
    const platform::ui::Size clickButton = sized("video-click-button");
    videoAdControlClickButton_->setFrame(
        {8, (kBarHeight - clickButton.height) / 2, clickButton.width, clickButton.height});
    if (auto it = images_.find("video-click-button"); it != images_.end())
        videoAdControlClickButton_->setBackgroundImage(it->second,
                                                       platform::ui::ControlState::Normal);

    const double toastWidth = bounds.size.width - 20;
    // Leaves 10 points free at both sides and below.
    postVideoControls_->setFrame({10, bounds.size.height - 90, toastWidth, 80});
    postVideoIcon_->setFrame({10, 10, 60, 60});
    if (auto it = images_.find("post-video-icon"); it != images_.end())
        postVideoIcon_->setImage(it->second);
    // The title takes what the icon and the button leave: an app's name of a dozen letters fits
    // a phone's bar.
    postVideoTitle_->setFrame({78, 12, toastWidth - 202, 22});
    postVideoTagline_->setFrame({78, 40, toastWidth - 202, 20});
    postVideoButton_->setFrame({toastWidth - 120, 20, 110, 40});
    if (auto it = images_.find("post-video-button"); it != images_.end())
        postVideoButton_->setBackgroundImage(it->second, platform::ui::ControlState::Normal);
    // At the top it starts 10 points down; at the bottom, 60 up with a height of 50 leaves the
    // same margin of 10.
    postVideoNotification_->setFrame(
        {10, postVideoNotification_->position() == 1 ? 10.0 : bounds.size.height - 60, toastWidth,
         50});
    postVideoNotificationIcon_->setFrame({8, 5, 40, 40});
    if (auto it = images_.find("post-video-reward-icon"); it != images_.end())
        postVideoNotificationIcon_->setImage(it->second);
    postVideoNotificationText_->setFrame({56, 10, toastWidth - 64, 30});

    videoConfirmationView_->setFrame(videoRect);
    videoConfirmationLabel_->setFrame(
        {10, videoRect.size.height / 2 - 60, videoRect.size.width - 20, 30});
    videoConfirmationButton_->setFrame(
        {videoRect.size.width / 2 - 70, videoRect.size.height / 2, 140, 44});
    if (auto it = images_.find("video-confirmation-button"); it != images_.end())
        videoConfirmationButton_->setBackgroundImage(it->second,
                                                     platform::ui::ControlState::Normal);
    videoConfirmationIcon_->setFrame(
        {videoRect.size.width / 2 - 22, videoRect.size.height / 2 - 110, 44, 44});
    if (auto it = images_.find("video-confirmation-icon"); it != images_.end())
        videoConfirmationIcon_->setImage(it->second);
}

// Takes the view off the screen and ends its timers and observers while others may still hold a
// pointer to it. Setting each token to 0 after its removal keeps the destructor from removing it
// again.
void PFNativeInterstitialView::destroy() {
    removeFromSuperview();
    removeAllAnimations();
    if (currentHudTimer_) currentHudTimer_->invalidate();
    if (closeButtonTimer_) closeButtonTimer_->invalidate();
    if (endToken_) platform::NotificationCenter::defaultCenter().removeObserver(endToken_);
    endToken_ = 0;
    if (playerItem_ && statusToken_) playerItem_->removeStatusObserver(statusToken_);
    statusToken_ = 0;
    if (player_ && timeToken_) player_->removeTimeObserver(timeToken_);
    timeToken_ = 0;
    if (player_) player_->pause();
    group_.reset();
    // Touches that still reach the video area no longer count as clicks.
    videoAdControlsView_->touchUpCallback = nullptr;
}

std::shared_ptr<platform::ui::View> PFNativeInterstitialView::subviewNamed(
    const std::string& name) {
    return viewNamed(name);
}

// Empty for a picture that is still loading, failed to load or was not in the response.
std::optional<platform::ui::ImageRef> PFNativeInterstitialView::image(
    const std::string& assetKey) const {
    auto it = images_.find(assetKey);
    if (it == images_.end()) return std::nullopt;
    return it->second;
}

// Falls back to 1 for an unknown key, so a caller can divide by the result.
double PFNativeInterstitialView::scale(const std::string& assetKey) const {
    auto it = scales_.find(assetKey);
    return it == scales_.end() ? 1.0 : it->second;
}
