// The main screen's start-up, its appearance, its ads (interstitial, rewarded video, the game's
// own house ads) and its system sounds.

#include <cstdlib>
#include <string>

#include "ads/pipeline/HRNRequest.h"
#include "game/model/QenNumbers.h"
#include "game/screens/QenMainViewController.h"
#include "platform/foundation/Log.h"
#include "platform/media/SystemSound.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/MainThreadPause.h"
#include "platform/ui/URLOpening.h"

namespace {

// The game's ad units and the links of its five house ads ("ad1.png" to "ad5.png").
constexpr const char* kInterstitialAdUnitID = "qen-main-interstitial";
constexpr const char* kRewardedVideoAdUnitID = "qen-voucher-video";
// The position ties link and picture together: entry 0 belongs to ad1.png and entry 4 to ad5.png.
// showFakead uses one index for both, so the order must match the pictures.
constexpr const char* kHouseAdLinks[5] = {
    "https://shop.qen.example/ad1", "https://shop.qen.example/ad2", "https://shop.qen.example/ad3",
    "https://shop.qen.example/ad4", "https://shop.qen.example/ad5"};

}  // namespace

// Builds the model first, because the board, the daily gift and the sound ids all depend on it.
// The flags come next, since the ad calls at the end are decided by them.
void QenMainViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The launch picture stays up a moment before the board (a window's close still heard).
    platform::ui::pauseMainThread(1.5);

    qend_ = std::make_shared<QenData>();
    refreshData();

    pressing = false;
    badadmax = 0;
    badadleft = 0;
    adinited = false;
    madontheway = false;
    adshouldinit = true;
    clickadgiftflag1 = false;
    adclicknote1 = false;
    adclickgift1 = 0;
    fakead = false;
    // Picks a random house ad to begin with: a draw of 0.73 gives 3.65, cut to 3, which is
    // ad4.png. showFakead then goes round from there.
    fakeadid = static_cast<int32_t>(qen::randomUnit() * 5);
    ad1enable = true;
    ad2enable = true;
    ad3enable = true;
    videoadallowed = true;
    // The reward is in yuan and should stay a multiple of 1,000. The reward handler divides it
    // into whole units for the stored balance, while the alert and the open dialog use the full
    // figure.
    videoadfinishgift = 10000;

    // The view keeps the recognizer and the recognizer keeps this handler, so a strong pointer
    // here would tie the screen and its own view into a cycle.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    view()->addGestureRecognizer(std::make_shared<platform::ui::TapGestureRecognizer>(
        [weakSelf](platform::ui::GestureRecognizer&) {
            if (auto self = std::dynamic_pointer_cast<QenMainViewController>(weakSelf.lock()))
                self->dismissKeyboard();
        }));

    startDailyGift();

    QenData& d = *qend_;
    // The ids live in the model, and handlers pass them to playSound. They are set after the first
    // refreshData, so a sound wanted before this point has no id yet.
    d.sid_button = loadSound("button");
    d.sid_changeplace = loadSound("changeplace");
    d.sid_dead = loadSound("dead");
    d.sid_error = loadSound("error");
    d.sid_inccash = loadSound("inccash");
    d.sid_money = loadSound("money");
    d.sid_success = loadSound("success");
    d.sid_success_mars = loadSound("success_mars");
    d.sid_timeup = loadSound("timeup");
    d.sid_eventbad = loadSound("eventbad");
    d.sid_eventgood = loadSound("eventgood");
    d.sid_eventhealth = loadSound("eventhealth");
    d.sid_selgoods = loadSound("selgoods");

    // Delegates need a shared pointer of this class, while shared_from_this gives one of a base
    // type. It works here because the screen is already owned by a shared pointer, which is not
    // yet so in the constructor.
    auto self = std::dynamic_pointer_cast<QenMainViewController>(shared_from_this());
    for (const auto* field : {&dialogagent_nbr, &dialogbuy_nbr, &dialogsell_nbr})
        if (auto textField = field->lock()) textField->setDelegate(self);

    platform::store::PaymentQueue::defaultQueue()->addTransactionObserver(self);

    d.adenabled = d.readAdStatus();
    if (adshouldinit) initAd();
    // The delegate is in place before the first video request, so that the answer to the load
    // reaches this screen. The failure callback in particular must arrive, as it makes later
    // retries possible.
    HRNRewardBasedVideoAd::sharedInstance()->setDelegate(self);
    if (adshouldinit && videoadallowed) loadVideo();
}

// Leads a new player through two screens, one per appearance. The first time it opens the story
// and returns. Coming back sets gamestoryshown, so the next appearance opens the help instead.
// Once readHelpShow is true neither opens.
void QenMainViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    QenData& d = *qend_;
    if (!d.readHelpShow() && !gamestoryshown) {
        performSegueWithIdentifier("startgamestory", this);
        if (d.needtoshowad) showAd();
        // Returning here keeps the help segue from starting while the story is opening.
        return;
    }
    if (!d.readHelpShow()) performSegueWithIdentifier("starthelp", this);
    if (d.needtoshowad) showAd();
}

// Hands the shared model to the screens that need it before they appear. They work on the same
// object, not a copy, so their changes show here after a refresh.
void QenMainViewController::prepareForSegue(platform::ui::StoryboardSegue& segue,
                                            platform::runtime::Object* sender) {
    // The house shop, the records and the story work on this screen's model.
    const bool fromShopOrRecords =
        sender && (sender == bhouseseller.lock().get() || sender == brecord.lock().get());
    if ((fromShopOrRecords || segue.identifier() == "startgamestory") && segue.destination())
        segue.destination()->setValueForKey("mdata", qend_);
}

// adinited lets showAd present an interstitial and lets changeMarket draw for one. While it is
// false, changeMarket calls this method again on each move if adshouldinit is set.
void QenMainViewController::initAd() {
    if (ad2enable) {
        interstitial = createAndLoadInterstitial();
        adinited = true;
    }
    if (fakead) adinited = true;
}

// Each call makes a new ad object with its own request, and the caller replaces the old one. The
// delegate is set before loading so that success or failure is recorded.
std::shared_ptr<HRNInterstitial> QenMainViewController::createAndLoadInterstitial() {
    auto ad = HRNInterstitial::create(kInterstitialAdUnitID);
    ad->setDelegate(std::dynamic_pointer_cast<QenMainViewController>(shared_from_this()));
    ad->loadRequest(HRNRequest::request());
    return ad;
}

void QenMainViewController::showAd() {
    QenData& d = *qend_;
    // Crazy mode shows interstitials even when adenabled is false.
    if (adinited && (d.adenabled || d.crazyon)) {
        if (ad2enable) {
            if (interstitial && interstitial->isReady())
                interstitial->presentFromRootViewController(shared_from_this());
        } else {
            succ2 = false;
        }
        // The pending request counts as handled even if no interstitial was ready, so
        // viewDidAppear does not ask again at every return.
        d.needtoshowad = false;
    }
    if (fakead) showFakead();
}

// Marks a video as on the way. showStart and changeMarket test that mark before they call this,
// while the close callback calls it directly.
void QenMainViewController::loadVideo() {
    HRNRewardBasedVideoAd::sharedInstance()->loadRequestWithAdUnitID(HRNRequest::request(),
                                                                     kRewardedVideoAdUnitID);
    madontheway = true;
}

// Shows the current house ad and moves on to the next: index 4 shows ad5.png with the fifth link,
// becomes 5 and wraps to 0.
void QenMainViewController::showFakead() {
    if (fakeadid >= 0 && fakeadid <= 4) {
        if (auto content = dialogad_content.lock())
            content->setImage(
                platform::ui::imageNamed("ad" + std::to_string(fakeadid + 1) + ".png"));
        // The link is kept because fakeadid already points to the next ad when the player taps
        // this one.
        fakeadurl = kHouseAdLinks[fakeadid];
    }
    fakeadid += 1;
    if (fakeadid == 5) fakeadid = 0;
    if (auto ad = dialogad.lock()) ad->setHidden(false);
}

void QenMainViewController::clickFakead(platform::runtime::Object*) {
    platform::ui::openURL(fakeadurl);
}

void QenMainViewController::dismissFakead(platform::runtime::Object*) {
    if (auto ad = dialogad.lock()) ad->setHidden(true);
}

uint32_t QenMainViewController::loadSound(const std::string& name) {
    // A missing file gives 0, which plays nothing.
    return platform::media::createSystemSound(platform::ui::bundleDirectory() / (name + ".wav"));
}

// The setting is looked up at each call, so switching sound off works at once. The null test
// covers calls made before viewDidLoad has built the model.
void QenMainViewController::playSound(uint32_t sound) {
    if (qend_ && qend_->isSoundOn()) platform::media::playSystemSound(sound);
}

void QenMainViewController::showMessage(const std::string& title, const std::string& msg) {
    auto alert = std::make_shared<platform::ui::AlertView>(
        title, msg, std::dynamic_pointer_cast<QenMainViewController>(shared_from_this()),
        std::string("确定"));
    alert->show();
}

void QenMainViewController::interstitialDidReceiveAd(const std::shared_ptr<HRNInterstitial>&) {
    succ2 = true;
    // ad2loadsucc holds the result of the latest load. While it is false, changeMarket requests a
    // new interstitial on each move.
    ad2loadsucc = true;
}

void QenMainViewController::interstitialDidFailToReceiveAdWithError(
    const std::shared_ptr<HRNInterstitial>&,
    const platform::Error&) {
    succ2 = false;
    ad2loadsucc = false;
}

// Loads the next interstitial as soon as one is closed, so that it has time to arrive before a
// later move wants it.
void QenMainViewController::interstitialDidDismissScreen(const std::shared_ptr<HRNInterstitial>&) {
    interstitial = createAndLoadInterstitial();
}

namespace {

// The picture follows what the ad object says at this moment, so the callbacks for arrival and
// closing can share it.
void showVideoButtonState(const std::weak_ptr<platform::ui::Button>& outlet) {
    if (auto button = outlet.lock())
        button->setImage(platform::ui::imageNamed(HRNRewardBasedVideoAd::sharedInstance()->isReady()
                                                      ? "btn_video_valid"
                                                      : "btn_video_invalid"),
                         platform::ui::ControlState::Normal);
}

}  // namespace

void QenMainViewController::rewardBasedVideoAdDidReceiveAd(
    const std::shared_ptr<HRNRewardBasedVideoAd>&) {
    platform::log("Reward based video ad is received.");
    showVideoButtonState(dialogstart_video);
}

// Adds the reward to the stored balance in units, so 10,000 yuan becomes 10. The open start dialog
// has its own copy, which catches up when the player closes the alert.
void QenMainViewController::rewardBasedVideoAdDidRewardUserWithReward(
    const std::shared_ptr<HRNRewardBasedVideoAd>&,
    const std::shared_ptr<const HRNAdReward>&) {
    qend_->changeVoucher(videoadfinishgift / 1000);
    auto alert = std::make_shared<platform::ui::AlertView>(
        "提示", "买房代金券已增加" + std::to_string(videoadfinishgift),
        std::dynamic_pointer_cast<QenMainViewController>(shared_from_this()), std::string("确定"));
    // Remembered so that the click handler can tell this alert from those of showMessage, which
    // have the same delegate.
    rewardAlert_ = alert;
    alert->show();
}

void QenMainViewController::alertViewClickedButtonAtIndex(platform::ui::AlertView& alertView,
                                                          int64_t) {
    auto start = dialogstart.lock();
    // Other alerts are ignored. With the start dialog closed there is nothing to update, since
    // showStart reads the stored balance when it opens.
    if (rewardAlert_.lock().get() != &alertView || !start || start->isHidden()) return;
    // The open start dialog shows the balance in yuan; it catches up with the video's grant.
    QenData& d = *qend_;
    QenData::Decrypt(d.voucher);
    // Added in 64 bits and then clamped: 2,147,480,000 plus 10,000 does not fit in 32 bits and
    // would overflow.
    const int64_t sum = int64_t{qen::intValue(d.voucher)} + videoadfinishgift;
    d.voucher = std::to_string(qen::clampToInt(sum));
    // Copied while the field is plain, because Encrypt scrambles it in place on the next line.
    const std::string shown = d.voucher;
    QenData::Encrypt(d.voucher);
    if (auto label = dialogstart_voucher.lock()) label->setText(shown);
}

void QenMainViewController::rewardBasedVideoAdDidClose(
    const std::shared_ptr<HRNRewardBasedVideoAd>&) {
    showVideoButtonState(dialogstart_video);
    platform::log("Reward based video ad is closed.");
    loadVideo();
    platform::log("Reward based video ad is closed and new one on the way.");
}

void QenMainViewController::rewardBasedVideoAdDidFailToLoadWithError(
    const std::shared_ptr<HRNRewardBasedVideoAd>&,
    const platform::Error& error) {
    // Clearing the mark leaves the retry to the next showStart or changeMarket. Asking again right
    // here could loop without pause while the network is down.
    madontheway = false;
    platform::log("Reward based video ad failed to load.");
    platform::log("Error Domain=" + error.domain + " Code=" + std::to_string(error.code) + " \"" +
                  error.localizedDescription() + "\"");
}
