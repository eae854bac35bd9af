/*
 * Plays an HTML video ad inside a web page and turns the page's messages into the callbacks the
 * presenter installed. Preparing builds a template through the shared prefetcher and reports
 * ready; starting playback waits for that template's files, loads its HTML and then leaves it to
 * the page to say when the video runs. The page talks back by navigating to specially prefixed
 * URLs, which are intercepted, parsed and dispatched by function name, while native code talks to
 * the page by evaluating script. One state number ties this together: 0 before loading, 1 page
 * handed over, 2 playing reported, 3 completed, 4 closing. Callbacks are posted to the main queue
 * through weak references, so a view that is gone drops them.
 */
#include "puffin/views/PFWebVideoView.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "puffin/core/PFDynamicallyLoadedDependencies.h"
#include "puffin/core/PFLog.h"
#include "puffin/core/PFTrack.h"
#include "puffin/core/PFVideoPrefetcher.h"
#include "puffin/core/Puffin.h"
#include "puffin/networking/PFHTTPRequestManager.h"
#include "puffin/views/PFDefaultViewController.h"

using platform::Dictionary;
using platform::Value;

namespace {

// Compared in lower case, so this text must itself stay lower case or no page message would match.
constexpr const char* kPrefix = "pfsdk://eventhandler/eventtype/";
// Seconds the loading view may wait for the template before the ad is closed as broken.
constexpr double kLoadingTimeout = 20;
// Seconds between a delayed resume request and the attempt to play.
constexpr double kVideoResumeDelay = 3;

std::string lower(std::string text) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which plain char can give for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A missing key and a value that is not a string both give an empty string, so callers cannot tell
// the two apart and treat both as absent.
std::string textAt(const Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->second.isString() ? *it->second.string() : std::string();
}

// A JavaScript string literal of `text`: JSON's quoting is JavaScript's.
std::string scriptString(const std::string& text) {
    // Text that cannot be serialized becomes an empty literal, so the script built around it still
    // parses.
    auto quoted = platform::json::serialize(Value(text));
    std::string literal = quoted.value_or("\"\"");
    // U+2028 and U+2029 end lines in scripts of older engines: escape them too.
    for (const char* separator : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) {
        // Both separators are three UTF-8 bytes that differ only in the last one, so index 2 tells
        // which escape to use.
        const std::string escape = separator[2] == '\xA8' ? "\\u2028" : "\\u2029";
        // The search resumes behind the six characters just written. In a literal with the
        // separator at index 2, three bytes are replaced and the next search starts at index 8.
        for (size_t at = literal.find(separator); at != std::string::npos;
             at = literal.find(separator, at + escape.size()))
            literal.replace(at, 3, escape);
    }
    return literal;
}

// Both classes must load; having just one of them counts as no WebKit.
bool webKitAvailable() {
    return PFDynamicallyLoadedDependencies::loadClassWithFramework("WKWebViewConfiguration",
                                                                   "WebKit") &&
           PFDynamicallyLoadedDependencies::loadClassWithFramework("WKWebView", "WebKit");
}

}  // namespace

// ---- making

std::shared_ptr<PFWebVideoView> PFWebVideoView::create(const platform::ui::Rect& frame) {
    // Setup that needs a shared owner happens here and not in the constructor: shared_from_this,
    // on which the posted work and the observers rely, works only once a shared_ptr holds the
    // view.
    auto view = std::make_shared<PFWebVideoView>(frame);
    auto page = std::make_shared<platform::web::WebView>(frame);
    page->setOpaque(false);
    page->setBackgroundColor(platform::render::Color::clear());
    page->setDelegate(std::static_pointer_cast<platform::web::WebViewDelegate>(view));
    // The same page object goes into exactly one of the two members. Which one is set later
    // decides how the template's files are served and whether a script call can return a result.
    if (webKitAvailable())
        view->webkit_ = page;
    else
        view->webview_ = page;
    view->addSubview(page);
    view->setFrame(frame);
    // Without a shared Puffin instance the orientation keeps its initial value.
    if (auto pf = Puffin::sharedPuffin()) view->orientation_ = pf->orientation();
    view->initialize();
    return view;
}

PFWebVideoView::PFWebVideoView(const platform::ui::Rect& frame) : View(frame) {}

PFWebVideoView::~PFWebVideoView() {
    // Tokens are removed directly because shared_from_this no longer works during destruction. The
    // observers hold only weak references, so they never keep the view from getting here.
    for (auto token : observations_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    if (loadingTimer_) loadingTimer_->invalidate();
}

// Puts the playback state, counters and template data back to their starting values. The page, the
// observers and the loading timer are left as they are.
void PFWebVideoView::initialize() {
    state_ = 0;
    setUserInteractionEnabled(true);
    closing_ = videoFinished_ = videoPlaying_ = videoLoadSuccess_ = false;
    playCount_ = completedCount_ = 0;
    playTime_ = playableDuration_ = 0;
    templateId_.clear();
    adId_.clear();
    html_.clear();
    template_.reset();
    trackingEvents_.reset();
}

void PFWebVideoView::prefetchAssets(const Dictionary& response) {
    auto webview = response.find("webview");
    if (webview == response.end() || !webview->second.isDictionary()) return;
    const Dictionary& data = *webview->second.dictionary();
    // Uses the same template id, ad id and data as the later prepare step, so the prefetcher is
    // asked for the same template both times. A response without a "webview" dictionary prefetches
    // nothing.
    PFVideoPrefetcher::shared()->createTemplateForAdAdIdData(textAt(data, "template"),
                                                             textAt(response, "ad_id"), data);
}

// ---- preparing

Dictionary PFWebVideoView::prepareWithResponse(const Dictionary& response) {
    // A response without a "webview" dictionary leaves this empty; the template id is then empty
    // too and no tracking events are set.
    Dictionary data;
    if (auto it = response.find("webview"); it != response.end() && it->second.isDictionary())
        data = *it->second.dictionary();
    templateId_ = textAt(data, "template");
    adId_ = textAt(response, "ad_id");
    template_ = PFVideoPrefetcher::shared()->createTemplateForAdAdIdData(templateId_, adId_, data);
    if (auto events = data.find("events"); events != data.end() && events->second.isDictionary())
        trackingEvents_ = *events->second.dictionary();
    // Must exist before the block below runs, since displayUI uses the group without checking it.
    group_ = std::make_shared<platform::Group>();
    // The success flag is set in the posted block, not here, so canDisplay still answers false
    // when this method returns and turns true on a later main queue turn.
    callOnMain([](PFWebVideoView& self) {
        self.videoLoadSuccess_ = true;
        self.displayUI();
    });
    return Dictionary{{"rewardAmount", template_->rewardAmount},
                      {"rewardCurrency", template_->rewardCurrency}};
}

// Runs the work in a later main queue turn, even when called on the main thread, so the caller
// finishes its own state changes first. Work posted by successive calls runs in that order, which
// the failure path relies on.
void PFWebVideoView::callOnMain(std::function<void(PFWebVideoView&)> work) {
    std::weak_ptr<PFWebVideoView> weak =
        std::static_pointer_cast<PFWebVideoView>(shared_from_this());
    platform::Queue::main()->async([weak, work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

Dictionary PFWebVideoView::moreData() const {
    // The "metadata" key is present even before a template exists; its value is then an empty
    // dictionary.
    return Dictionary{{"metadata", template_ ? Value(template_->metaData) : Value(Dictionary{})}};
}

void PFWebVideoView::displayUI() {
    std::weak_ptr<PFWebVideoView> weak =
        std::static_pointer_cast<PFWebVideoView>(shared_from_this());
    group_->notify(platform::Queue::main(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->videoLoadSuccess_) {
            // Layout is forced before the ready callback is posted, so the page already fills the
            // view when the presenter hears of it.
            self->setNeedsLayout();
            self->layoutIfNeeded();
            self->callOnMain([](PFWebVideoView& view) {
                if (auto ready = view.readyToDisplayCallback()) ready(view.moreData());
            });
            return;
        }
        PFLogWarn("Webview: videoLoad failure");
        self->callOnMain([](PFWebVideoView& view) {
            if (auto fail = view.failCallback()) fail(PFLoadErrorInternal);
        });
    });
}

bool PFWebVideoView::canDisplay() {
    // Having a template is not enough: the flag is set only after the block posted by
    // prepareWithResponse has run.
    return template_ != nullptr && videoLoadSuccess_;
}

bool PFWebVideoView::shouldAdjustFrameForStatusBar() {
    auto pf = Puffin::sharedPuffin();
    return pf && pf->statusBarBehavior() == 2;
}

// ---- playback

void PFWebVideoView::startPlayback() {
    auto prefetcher = PFVideoPrefetcher::shared();
    // A template that is already there skips the loading view, the timer and the download
    // observer.
    if (template_ && prefetcher->isTemplateReady(template_->ID)) {
        templateReady();
        return;
    }
    // The observer goes in before the check at the end of this method. A download finishing
    // between the readiness test above and this line would otherwise go unnoticed until the
    // timeout.
    observe(kPFDownloadCompleteNotification, &PFWebVideoView::checkTemplateComplete);
    PFDefaultViewController::shared()->displayLoadingViewInViewController(nullptr);
    // A timer that is already running is kept, so starting again does not extend the wait. The
    // loading view has to be requested first, because no timer is made without one.
    if (!loadingTimer_) startLoadingViewTimer();
    checkTemplateComplete();
}

void PFWebVideoView::startLoadingViewTimer() {
    // The timeout limits how long a loading view stays up, so without one there is nothing to
    // time.
    if (!PFDefaultViewController::shared()->loadingView()) return;
    std::weak_ptr<PFWebVideoView> weak =
        std::static_pointer_cast<PFWebVideoView>(shared_from_this());
    loadingTimer_ = platform::Timer::scheduled(kLoadingTimeout, false, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->loadingViewTimerFinished();
    });
}

void PFWebVideoView::loadingViewTimerFinished() {
    if (loadingTimer_) loadingTimer_->invalidate();
    loadingTimer_.reset();
    templateFailed("loading timeout", "Webview Warning: loading timeout.");
}

// Runs once directly from startPlayback and again for each download notification. The notification
// is not tied to one ad, so the template's own status is asked each time; while it is neither
// ready nor failed, nothing happens and the wait goes on.
void PFWebVideoView::checkTemplateComplete() {
    if (closing_ || !template_) return;
    auto prefetcher = PFVideoPrefetcher::shared();
    if (prefetcher->isTemplateReady(template_->ID)) {
        PFDefaultViewController::shared()->dismissLoadingView();
        templateReady();
        return;
    }
    if (prefetcher->isTemplateFailed(template_->ID)) {
        // The impression hears the failure first, then the view closes as for any broken
        // template (the ad is not kept for another try).
        callOnMain([](PFWebVideoView& view) {
            // Only a failed download reports a fail code from here; a timeout or empty HTML goes
            // straight to closing.
            if (auto fail = view.failCallback()) fail(PFLoadErrorErrorDownloadingAsset);
        });
        templateFailed("element failed to load", "Webview Warning: element failed to load.");
    }
}

void PFWebVideoView::templateReady() {
    auto prefetcher = PFVideoPrefetcher::shared();
    html_ = prefetcher->getTemplateHTML(template_->ID);
    if (html_.empty()) {
        templateFailed("empty html", "Webview Warning: html length is 0.");
        return;
    }
    // The page is loaded once. Download notifications already queued on the main thread can still
    // arrive after loading began, and this check stops them from loading it again.
    if (state_ != 0) return;
    if (loadingTimer_) loadingTimer_->invalidate();
    loadingTimer_.reset();
    const auto base = prefetcher->getBaseURL();
    if (webview_) {
        // The template and the files it names are in the prefetch folder, and nowhere else.
        webview_->setLocalFolder(PFVideoPrefetcher::cacheFolder(""));
        webview_->loadHTMLString(html_, base);
    } else {
        // On this path the template's files are first copied to a folder under the temporary
        // directory, which is then both the page's local folder and its base.
        const auto www = platform::AppHome::temporary() / "www";
        if (!prefetcher->copyTemplateFilesToPath(template_->ID, www)) {
            templateFailed("copyTemplateFiles",
                           "Webview Warning: could not copy files to /tmp/www");
            return;
        }
        webkit_->setLocalFolder(www);
        webkit_->loadHTMLString(
            html_, platform::net::URL::parse("file://" +
                                             platform::percentEscape(www.string(), "/") + "/"));
    }
    startPlaybackPrivate();
}

void PFWebVideoView::templateFailed(const std::string& event, const std::string& log) {
    PFLogWarn("%s", log.c_str());
    // Tracked before closing, because closing hands the template to the prefetcher for removal and
    // the event carries the template's metadata.
    track("error", "template", event, std::nullopt);
    closeWithError(true);  // the ad is broken: it is not kept for another try
}

// Marks the page as handed over but does not start the video: videoPlaying_ turns true when the
// page reports "videoPlaying".
void PFWebVideoView::startPlaybackPrivate() {
    if (videoPlaying_) return;
    state_ = 1;
    videoFinished_ = false;
    // Drops the download observer, which has done its work, before the two application observers
    // take its place.
    removeObservers();
    observe(platform::ui::kApplicationDidBecomeActiveNotification,
            &PFWebVideoView::didBecomeActive);
    observe(platform::ui::kApplicationWillResignActiveNotification,
            &PFWebVideoView::willResignActive);
}

// Only reports the stop to tracking; it neither messages the page nor changes the playback state.
void PFWebVideoView::stopPlayback() {
    PFLogVerbose("stop playback");
    PFTrack::trackVideoPlayerStopWithAdId(templateId_, adId_);
}

void PFWebVideoView::play() {
    PFLogVerbose("WEBVIEW - play %d", static_cast<int>(state_));
    // Only state 2 may resume. Before the page has reported playing, after completion (3) or while
    // closing (4) the call does nothing.
    if (state_ != 2) return;
    PFLogVerbose("finished: %d   playing: %d", videoFinished_ ? 1 : 0, videoPlaying_ ? 1 : 0);
    if (videoFinished_) return;
    videoPlaying_ = true;
    callJSFunctionWithArgs("onForeground", std::nullopt);
}

void PFWebVideoView::delayedPlay() {
    PFLogVerbose("WEBVIEW - delayedplay");
    std::weak_ptr<PFWebVideoView> weak =
        std::static_pointer_cast<PFWebVideoView>(shared_from_this());
    // The checks in play run when the delay is over, not now, so an ad closed within those three
    // seconds stays closed.
    platform::Queue::main()->after(kVideoResumeDelay, [weak] {
        if (auto self = weak.lock()) self->play();
    });
}

void PFWebVideoView::pause() {
    PFLogVerbose("WEBVIEW - pause");
    if (!videoPlaying_) return;
    // The state stays at 2, which is what lets a later play resume the video.
    videoPlaying_ = false;
    callJSFunctionWithArgs("onBackground", std::nullopt);
}

void PFWebVideoView::audioRoutePhoneCall() {
    PFLogVerbose("WEBVIEW - audioRoutePhoneCall");
}

void PFWebVideoView::audioRouteHeadphones() {
    // Sent without looking at videoPlaying_. The page gets "onBackground" and then, if play's
    // checks allow it, "onForeground", so it pauses and resumes over the new audio route.
    callJSFunctionWithArgs("onBackground", std::nullopt);
    play();
}

void PFWebVideoView::didBecomeActive() {
    auto pf = Puffin::sharedPuffin();
    // Coming to the foreground does not resume a video that is playing, closing, or covered by the
    // loading view or the app sheet.
    if (videoPlaying_ || closing_ || PFDefaultViewController::shared()->loadingView() ||
        (pf && pf->appSheetVisible()))
        return;
    play();
}

void PFWebVideoView::willResignActive() {
    if (videoPlaying_) pause();
}

void PFWebVideoView::videoDidPlayToEndTime() {
    videoFinished_ = true;
    stopPlayback();
    ++completedCount_;
    PFLogVerbose("videoDidPlayToEndTime. playCount=%lu completedCount=%lu",
                 static_cast<unsigned long>(playCount_),
                 static_cast<unsigned long>(completedCount_));
    // The count was raised just above, so the first completion sees 1 and reports; a replay that
    // ends sees 2 and does not. The presenter hears of one completion per preparation of the
    // counters.
    if (completedCount_ < 2)
        callOnMain([](PFWebVideoView& view) {
            if (auto completed = view.playbackCompletedCallback()) completed();
        });
}

// ---- the page side

bool PFWebVideoView::shouldStartLoadWithRequest(platform::web::WebView&,
                                                const platform::net::URLRequest& request,
                                                platform::web::NavigationType) {
    return processURL(request.url.absoluteString());
}

// Answers whether the page may carry out the navigation. Ordinary URLs give true; a URL with the
// message prefix gives false even when its function name is missing or unreadable, as it is a
// message and not a place to go.
bool PFWebVideoView::processURL(const std::string& url) {
    PFLogVerbose("processURL - %s", url.c_str());
    const std::string prefix = kPrefix;
    if (lower(url).rfind(prefix, 0) != 0) return true;
    // Only the comparison used lower case; the rest is cut from the original URL because function
    // names and values keep their case. Lowering does not change the length, so the prefix's size
    // fits both strings.
    const Dictionary args = parseNativeURL(url.substr(prefix.size()));
    auto name = args.find("functionName");
    if (name != args.end() && name->second.isString())
        callNativeFunctionWithArgs(*name->second.string(), args);
    else
        PFLogWarn("Missing function name in %s", url.c_str());
    return false;
}

Dictionary PFWebVideoView::parseNativeURL(const std::string& rest) {
    // Split first, then decode each part: a "/" inside a value stays in the value.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = rest.find('/', start);
        parts.push_back(
            rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // The first part is the function and the others are key and value pairs.
    // "currentVideoDuration/duration/12.5" gives functionName "currentVideoDuration" and duration
    // "12.5"; a value sent as "a%2Fb" arrives as "a/b".
    Dictionary args;
    if (parts.empty()) return args;
    auto function = platform::percentUnescape(parts[0]);
    if (!function || function->empty()) {
        PFLogWarn("parseNativeURL failed on function %s", parts[0].c_str());
        return args;
    }
    args["functionName"] = *function;
    // The bound needs a full pair, so a last key without a value is ignored. A pair that cannot be
    // decoded or has an empty key is skipped and the others still count; a repeated key keeps its
    // last value.
    for (size_t i = 1; i + 1 < parts.size(); i += 2) {
        auto key = platform::percentUnescape(parts[i]);
        auto value = platform::percentUnescape(parts[i + 1]);
        if (!key || !value || key->empty()) {
            PFLogWarn("parseNativeURL failed: key=%s value=%s", parts[i].c_str(),
                      parts[i + 1].c_str());
            continue;
        }
        args[*key] = *value;
    }
    return args;
}

void PFWebVideoView::callNativeFunctionWithArgs(const std::string& name, const Dictionary& args) {
    PFLogVerbose("callNativeFunction: %s", name.c_str());
    const Value meta = template_ ? Value(template_->metaData) : Value(Dictionary{});
    if (name == "close") {
        close();
    } else if (name == "click") {
        adClicked();
    } else if (name == "show") {
        // Only the first "show" reports the display. The count is tested now, not in the posted
        // block, which would already see it raised.
        if (playCount_ == 0)
            callOnMain([](PFWebVideoView& view) {
                if (auto display = view.displayCallback()) display(view.moreData());
            });
        ++playCount_;
    } else if (name == "videoCompleted") {
        videoDidPlayToEndTime();
        state_ = 3;
    } else if (name == "videoPlaying") {
        // The only place that enters state 2, so a page has to send this before play can work.
        // Sent again after a completion, it also makes the replay resumable by clearing the
        // finished flag.
        state_ = 2;
        videoFinished_ = false;
        videoPlaying_ = true;
        PFTrack::trackVideoPlayerStartWithAdIdWithPlayCount(templateId_, adId_,
                                                            static_cast<int>(playCount_));
    } else if (name == "videoReplayed") {
        // Replays raise the same counter as "show", and the next "videoPlaying" reports that
        // number to tracking.
        ++playCount_;
        PFTrack::trackVideoPlayerReplayWithAdId(templateId_, adId_);
    } else if (name == "videoPaused") {
        videoPlaying_ = false;
    } else if (name == "currentVideoDuration") {
        // Text that is missing or not a number becomes 0, as std::atof reports no error.
        playTime_ = std::atof(textAt(args, "duration").c_str());
    } else if (name == "totalVideoDuration") {
        playableDuration_ = std::atof(textAt(args, "duration").c_str());
    } else if (name == "error") {
        const std::string message = textAt(args, "message");
        PFLogWarn("Webview ERROR: %s", message.c_str());
        track("error", "javascript", message, std::nullopt);
        // A script error reported by the page ends the ad through the no-retry callback, whereas a
        // warning is only logged and tracked.
        closeWithError(true);
    } else if (name == "warning") {
        const std::string message = textAt(args, "message");
        PFLogWarn("Webview WARNING: %s", message.c_str());
        track("warning", "javascript", message, std::nullopt);
    } else if (name == "debug") {
        const std::string message = textAt(args, "message");
        PFLogVerbose("Webview DEBUG: %s", message.c_str());
        track("event", "javascript", message, std::nullopt);
    } else if (name == "tracking") {
        PFLogVerbose("Webview TRACKING: %s", textAt(args, "event").c_str());
        sendTrackingEvent(args);
    } else {
        PFLogWarn("WebView WARNING: Cannot process function %s. Function not found", name.c_str());
        track("warning", "javascript", textAt(args, "Unknown function call"), name);
    }
}

void PFWebVideoView::track(const char* kind,
                           const std::string& category,
                           const std::string& event,
                           const std::optional<std::string>& data) {
    const Value meta = template_ ? Value(template_->metaData) : Value(Dictionary{});
    // The kind is compared by its text, and anything other than "error" or "warning" is tracked as
    // a plain event.
    if (std::string(kind) == "error")
        PFTrack::trackWebviewErrorWithEventWithDataWithMetaForAdUnit(category, event, data, meta,
                                                                     templateId_);
    else if (std::string(kind) == "warning")
        PFTrack::trackWebviewWarningWithEventWithDataWithMetaForAdUnit(category, event, data, meta,
                                                                       templateId_);
    else
        PFTrack::trackWebviewEventWithEventWithDataWithMetaForAdUnit(category, event, data, meta,
                                                                     templateId_);
}

// Calls the page's event handler with a name and one string. Arguments are serialized to JSON and
// then quoted again as a script string, so the page receives JSON text, not an object. Without
// arguments that string is empty: handleNativeEvent("onBackground", "").
std::optional<std::string> PFWebVideoView::callJSFunctionWithArgs(
    const std::string& name,
    const std::optional<Value>& args) {
    std::string json;
    if (args) {
        platform::Error error;
        auto text = platform::json::serialize(*args, false, &error);
        if (!text) {
            PFLogError("Error creating JSON from the response  : %s",
                       error.localizedDescription().c_str());
            return std::nullopt;
        }
        json = *text;
    }
    const std::string script = "javascript:Puffin.EventHandler.handleNativeEvent(" +
                               scriptString(name) + ", " + scriptString(json) + ");";
    PFLogVerbose("callJSFunction: %s", script.c_str());
    // Only this path returns the script's answer. The other one evaluates without a completion
    // handler and gives an empty string, as does a view whose page is already released; a failed
    // serialization gives no value.
    if (webview_) return webview_->stringByEvaluatingJavaScriptFromString(script);
    if (webkit_) webkit_->evaluateJavaScript(script, nullptr);
    return std::string();
}

void PFWebVideoView::sendTrackingEvent(const Dictionary& args) {
    if (!trackingEvents_) return;
    const std::string event = textAt(args, "event");
    if (event.empty()) return;
    auto list = trackingEvents_->find(event);
    if (list == trackingEvents_->end() || !list->second.isArray()) return;
    for (const Value& entry : *list->second.array()) {
        if (!entry.isString()) continue;
        // Works on a copy, so the stored URL keeps its placeholders for the next event of the same
        // name.
        std::string url = *entry.string();
        for (const auto& [key, value] : args) {
            if (key == "event" || key == "functionName" || key.empty() || !value.isString())
                continue;
            // Page values go into the URL escaped: they can neither break it nor add to it.
            const std::string escaped = platform::percentEscape(*value.string());
            // Each argument's key is itself the placeholder: with SEC set to 12, "t=SEC" becomes
            // "t=12". The search resumes behind the inserted text, so a value that contains its
            // own key is not replaced again without end.
            for (size_t at = url.find(key); at != std::string::npos;
                 at = url.find(key, at + escaped.size()))
                url.replace(at, key.size(), escaped);
        }
        auto parsed = platform::net::URL::parse(url);
        if (!parsed) {
            PFLogWarn("Webview: TrackingEvent failed %s with %s", url.c_str(), "a bad URL");
            // One bad URL is skipped and the remaining ones for the event are still sent.
            continue;
        }
        platform::net::URLRequest request(*parsed);
        // Each event has to reach the server to be counted, so a locally cached answer must not
        // stand in for the request.
        request.cachePolicy = platform::net::CachePolicy::ReloadIgnoringLocalCacheData;
        PFHTTPRequestManager::shared()->addRequestSuccessFailureSendNow(
            request,
            [url](auto, const auto&) {
                PFLogVerbose("Webview: TrackingEvent success %s", url.c_str());
            },
            [url](auto, const platform::Error& error) {
                PFLogWarn("Webview: TrackingEvent failed %s with %s", url.c_str(),
                          error.localizedDescription().c_str());
            },
            true);
    }
}

void PFWebVideoView::adClicked() {
    callOnMain([](PFWebVideoView& view) {
        // No URL means the ad's own link is opened, and no detail is passed because the page does
        // not give the tap's position.
        if (auto click = view.clickCallback()) click(std::nullopt, view.moreData(), std::nullopt);
    });
}

void PFWebVideoView::closeWithError(bool error) {
    // Closing happens once. Several failures can follow each other, such as a page error after a
    // timeout, and only the first gets past this check; a view whose interaction is switched off
    // ignores the request too.
    if (!isUserInteractionEnabled() || closing_) return;
    setUserInteractionEnabled(false);
    closing_ = true;
    state_ = 4;
    stopPlayback();
    if (PFDefaultViewController::shared()->loadingView())
        PFDefaultViewController::shared()->dismissLoadingView();
    // From here neither a finished download nor a return to the foreground can start anything on
    // the closing view.
    removeObservers();
    if (loadingTimer_) loadingTimer_->invalidate();
    callOnMain([error](PFWebVideoView& view) {
        // The callback is looked up when the block runs, so one installed or replaced in the
        // meantime is the one called. An error uses the no-retry callback, a normal close the
        // plain one.
        auto callback = error ? view.closeNoRetryCallback() : view.closeCallback();
        if (callback) callback();
    });
    PFVideoPrefetcher::shared()->removeAdTemplate(template_);
}

void PFWebVideoView::webViewDidFinishLoad(platform::web::WebView&) {
    platform::UserDefaults::standard().set("WebKitCacheModelPreferenceKey", Value(0));
}

void PFWebVideoView::didFailLoadWithError(platform::web::WebView&, const platform::Error& error) {
    const std::string description = error.localizedDescription();
    PFLogWarn("Webview Error: did fail load with errors %s", description.c_str());
    track("error", "didFailLoad", description, std::nullopt);
    close();
}

// ---- the view

void PFWebVideoView::destroy() {
    setZPosition(0);
    removeFromSuperview();
    removeAllAnimations();
    // The page goes; the process's URL cache and everyone else's cached answers stay.
    if (auto page = webView()) {
        page->loadHTMLString("", std::nullopt);
        page->removeFromSuperview();
        // With the delegate detached, late load events from the discarded page no longer reach
        // this view.
        page->setDelegate({});
        page->stopLoading();
    }
    webview_.reset();
    webkit_.reset();
}

void PFWebVideoView::layoutSubviews() {
    // The page fills the view; the view's own frame is its presenter's to set.
    if (auto page = webView()) page->setFrame(bounds());
}

// Removes every observer the view has added, whatever its notification. Clearing the list keeps
// the destructor from removing the same tokens again.
void PFWebVideoView::removeObservers() {
    for (auto token : observations_)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    observations_.clear();
}

void PFWebVideoView::observe(const std::string& name, void (PFWebVideoView::*handler)()) {
    std::weak_ptr<PFWebVideoView> weak =
        std::static_pointer_cast<PFWebVideoView>(shared_from_this());
    // Posts come from any thread; the view hears them on the main thread.
    observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr,
        [weak, handler](const platform::Notification&) {
            // The notification centre holds the view only weakly, and the view is looked up when
            // the queued block runs, so a post that outlives the view is dropped.
            if (auto self = weak.lock()) ((*self).*handler)();
        },
        [](std::function<void()> work) { platform::Queue::main()->async(std::move(work)); }));
}
