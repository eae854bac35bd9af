/*
 * Checks the preprocessor against the test server's support page and against pages written for a
 * single case. A run returns an outcome object at once, the completion fills it later, and tests
 * spin until its call count rises. Further tests build a native ad on the slot that a run hands
 * over, then look at what the page recorded in HSDK_native and what tracking requests the server
 * got. Time-outs are measured and moved on platform::Clock, not on the wall clock.
 */
#include "ads/formats/native/HRNAdPreprocessor.h"

#include "ads/formats/HRNRequestError.h"
#include "ads/formats/native/HRNNativeAdTestSupport_test.h"
#include "ads/formats/native/HRNNativeAppInstallAd.h"
#include "ads/formats/native/HRNNativeContentAd.h"
#include "ads/formats/native/HRNNativeCustomTemplateAd.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/views/HRNAdView.h"
#include "ads/rendering/views/HRNOverlayView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace {

using hrntest::spin;
using peers::AdServerResponse;
using platform::Dictionary;

// Names both the page on the server and, without its leading slash, the file under the server's
// site folder, so one constant serves counting, replacing and reading it.
constexpr const char* kSupportPath = "/hads/static/mad/sdk/native/native_ads.html";

// One preprocessing as its caller hears it.
struct PreprocessorOutcome {
    // A count and not a flag: 0 means not answered yet, and 2 would reveal a second completion. It
    // is also the only sign of life when both configuration and error are empty.
    int calls = 0;
    std::optional<Dictionary> configuration;
    std::shared_ptr<HRNSlot> slot;
    std::optional<platform::Error> error;
};

// Gives the tests a way to start a run, to swap the support page, to look into the page's state
// and to get a finished ad.
class AdPreprocessorTest : public hrntest::NativeAdServerTest {
  protected:
    std::shared_ptr<PreprocessorOutcome> preprocess(
        const std::shared_ptr<HRNAdPreprocessor>& preprocessor,
        const std::optional<std::string>& json) {
        // Shared between the test and the completion, so a completion that comes late still writes
        // to a live object. The caller has to keep the preprocessor itself alive while a page is
        // loading.
        auto outcome = std::make_shared<PreprocessorOutcome>();
        preprocessor->preprocessNativeAdJSONCompletionHandler(
            json, [outcome](const std::optional<Dictionary>& configuration,
                            const std::shared_ptr<HRNSlot>& slot,
                            const std::optional<platform::Error>& error) {
                ++outcome->calls;
                outcome->configuration = configuration;
                outcome->slot = slot;
                outcome->error = error;
            });
        return outcome;
    }
    // A support page of the test's own at `path`, used instead of the server's.
    void useSupportPage(const std::string& path, const std::string& html) {
        server.serve(path, AdServerResponse{200, {}, html, "text/html"});
        // The support address is read when preprocessing starts, so the page must be swapped
        // before that.
        platform::UserDefaults::standard().set(HRNSettingKey("native_ad_support_url"),
                                               server.URLString(path));
    }
    // The page's state, as JSON text.
    static std::string pageState(const std::shared_ptr<HRNSlot>& slot,
                                 const std::string& expression) {
        // Stringified values keep their JSON form: a text comes back with its quotes, as
        // "\"caption\"". An undefined value has no JSON form, so tests ask for its typeof instead.
        return slot->adView()->stringByEvaluatingJavaScriptFromString("JSON.stringify(" +
                                                                      expression + ")");
    }
    // The configured ad of an answer, made and loaded with the page's slot.
    template <typename Ad>
    std::shared_ptr<Ad> preparedAd(const std::string& file,
                                   std::shared_ptr<PreprocessorOutcome>* kept = nullptr) {
        // Lives only until this function returns. The page survives it, because the outcome and
        // then the ad hold the slot.
        auto preprocessor = HRNAdPreprocessor::create(std::string("native-unit"));
        auto outcome = preprocess(preprocessor, answerText(file));
        EXPECT_TRUE(spin([&] { return outcome->calls > 0; }));
        if (!outcome->configuration) return nullptr;
        auto object =
            HRNNativeAd::firstAdObjectInAdConfigurationDictionary(*outcome->configuration);
        // A static cast checks nothing at run time, so the caller must name the ad class that
        // matches the answer file.
        auto ad = std::static_pointer_cast<Ad>(
            Ad::adClass().initWithDictionaryOptions(*object, std::nullopt));
        if (!ad) return nullptr;
        // Connects the ad to the page; the impression, click and overlay tests all work through
        // this slot.
        ad->setSlot(outcome->slot);
        if (kept) *kept = outcome;
        return ad;
    }
};

// Follows one answer of each kind from the server's text to an ad object that can be built from
// the result.
TEST_F(AdPreprocessorTest, TheSupportPageTurnsEachAnswerIntoItsConfiguration) {
    struct Case {
        const char* file;
        const HRNNativeAdClass* kind;
    } cases[] = {{"app-install.json", &HRNNativeAppInstallAd::adClass()},
                 {"content.json", &HRNNativeContentAd::adClass()},
                 {"custom-template.json", &HRNNativeCustomTemplateAd::adClass()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto preprocessor = HRNAdPreprocessor::create(std::string("native-unit"));
        auto outcome = preprocess(preprocessor, answerText(c.file));
        ASSERT_TRUE(spin([&] { return outcome->calls > 0; }));
        // Comes before the configuration check so that a failed run prints its error. The message
        // is evaluated only when the check fails, which means only when there is an error.
        ASSERT_EQ(outcome->error, std::nullopt) << outcome->error->localizedDescription();
        ASSERT_TRUE(outcome->configuration);
        EXPECT_EQ(outcome->slot, preprocessor->slot());
        // Compared by address: the class found in the configuration must be the very object the
        // case names.
        EXPECT_EQ(HRNNativeAd::classFromAdConfigurationDictionary(*outcome->configuration), c.kind);
        auto object =
            HRNNativeAd::firstAdObjectInAdConfigurationDictionary(*outcome->configuration);
        ASSERT_TRUE(object);
        EXPECT_EQ((*object)["type"], platform::Value("native"));
        EXPECT_EQ((*object)["sdk_version"], platform::Value(HRNRequest::sdkVersion()));
        // The page's output has to satisfy the ad class too, since this is what the loader goes on
        // to build from.
        EXPECT_TRUE(c.kind->initWithDictionaryOptions(*object, std::nullopt));
        // The page got the answer and the SDK's environment.
        EXPECT_EQ(pageState(outcome->slot, "HSDK_native.preprocessed[0].environment"),
                  R"({"sdk_version":")" + HRNRequest::sdkVersion() + R"("})");
        // The slot now reports to no one: it belongs to the native ad to come.
        EXPECT_EQ(outcome->slot->adLoadDelegate(), nullptr);
    }
    // One page load for each of the three runs: a loaded page belongs to the ad it was made for
    // and is not used again for the next answer.
    EXPECT_EQ(server.requestCount(kSupportPath), 3u);
    EXPECT_EQ(HRNAdPreprocessor::environmentJSONString(),
              R"({"sdk_version":")" + HRNRequest::sdkVersion() + R"("})");
}

// Sends a headline made to break out of the script call, then checks both that the text arrives
// whole and that its code did not run.
TEST_F(AdPreprocessorTest, ServerTextReachesThePageOnlyAsAValue) {
    // Line and paragraph separators are legal in JSON strings and end a line in older script
    // engines; text that closes the call and runs its own code never becomes code.
    const std::string headline = "line\u2028para\u2029end\"); window.hijacked = true; (\"";
    Dictionary ad{{"kind", "content"}, {"headline", headline}, {"body", "b"}};
    const std::string answer =
        platform::json::serialize(Dictionary{{"ads", platform::Array{ad}}}).value();
    auto preprocessor = HRNAdPreprocessor::create(std::string("native-unit"));
    auto outcome = preprocess(preprocessor, answer);
    ASSERT_TRUE(spin([&] { return outcome->calls > 0; }));
    ASSERT_TRUE(outcome->configuration)
        << (outcome->error ? outcome->error->localizedDescription() : "");
    auto object = HRNNativeAd::firstAdObjectInAdConfigurationDictionary(*outcome->configuration);
    // The escapes added for the script vanish when it parses the value, so the headline comes back
    // character for character.
    EXPECT_EQ((*object)["headline"], platform::Value(headline));
    // The comparison gives a boolean, which has a JSON form where an undefined variable would not.
    EXPECT_EQ(pageState(outcome->slot, "window.hijacked === undefined"), "true");
}

// Goes through the endings one by one, from those that need no page to the one where the page
// cannot be loaded. The request count in the middle separates the two groups.
TEST_F(AdPreprocessorTest, WhatEndsAPreprocessingWithoutAConfiguration) {
    // Not JSON: the decoding error, at once, and no page is loaded.
    auto preprocessor = HRNAdPreprocessor::create(std::string("native-unit"));
    auto notJSON = preprocess(preprocessor, std::string("{ads: oops"));
    // Even an error known at once is posted to the main queue, so the completion has not run when
    // the call returns.
    EXPECT_EQ(notJSON->calls, 0);
    ASSERT_TRUE(spin([&] { return notJSON->calls > 0; }));
    EXPECT_TRUE(notJSON->error);
    EXPECT_EQ(notJSON->slot, nullptr);
    // No text: no configuration and no error.
    auto absent = preprocess(HRNAdPreprocessor::create(std::nullopt), std::nullopt);
    ASSERT_TRUE(spin([&] { return absent->calls > 0; }));
    EXPECT_FALSE(absent->configuration);
    EXPECT_FALSE(absent->error);
    // Still zero after two runs: neither bad JSON nor a missing text gets as far as a page load.
    EXPECT_EQ(server.requestCount(kSupportPath), 0u);

    // The page's result is no JSON dictionary: code 13. An answer without ads makes the page
    // send its message without a result.
    for (const char* answer : {R"({"ads": []})", R"({"nothing": 1})"}) {
        // Held in a variable on purpose: these runs wait for the page, and the steps that deliver
        // its result hold the preprocessor only weakly.
        auto kept = HRNAdPreprocessor::create(std::string("u"));
        auto empty = preprocess(kept, std::string(answer));
        ASSERT_TRUE(spin([&] { return empty->calls > 0; }));
        ASSERT_TRUE(empty->error);
        EXPECT_EQ(empty->error->domain, kHRNErrorDomain);
        EXPECT_EQ(empty->error->code, kHRNErrorReceivedInvalidResponse);
        EXPECT_EQ(empty->slot, nullptr);
    }

    // The page cannot be loaded: the slot's error.
    server.serve(kSupportPath, AdServerResponse::failure(500));
    auto failing = HRNAdPreprocessor::create(std::string("u"));
    auto unloaded = preprocess(failing, answerText("content.json"));
    ASSERT_TRUE(spin([&] { return unloaded->calls > 0; }));
    ASSERT_TRUE(unloaded->error);
    EXPECT_EQ(unloaded->error->domain, kHRNErrorDomain);
    EXPECT_FALSE(unloaded->configuration);
}

// Checks when the timer starts and what it reports, then that releasing the preprocessor silences
// it.
TEST_F(AdPreprocessorTest, APageThatNeverAnswersTimesOutFiveSecondsAfterItLoaded) {
    // The page loads properly but has no script, so neither message is sent. The finished load
    // starts the timer, and nothing else can end the run.
    useSupportPage("/silent.html", "<html><body>silent</body></html>");
    auto preprocessor = HRNAdPreprocessor::create(std::string("u"));
    auto outcome = preprocess(preprocessor, answerText("content.json"));
    // The clock is read once the slot has reached this state and not when the request went out,
    // because the time-out counts from the end of the load.
    ASSERT_TRUE(spin([&] { return preprocessor->slot()->state() == 6; }));
    const double loadedAt = platform::Clock::now();
    ASSERT_TRUE(spin([&] { return outcome->calls > 0; }));
    EXPECT_NEAR(platform::Clock::now() - loadedAt, HRNAdPreprocessor::kTimeout, 0.01);
    ASSERT_TRUE(outcome->error);
    // The time-out carries the internal error domain, unlike the bad results and load failures
    // checked above, which use kHRNErrorDomain.
    EXPECT_EQ(outcome->error->domain, "com.heron.ads.internal");
    EXPECT_EQ(outcome->error->code, 2);
    EXPECT_EQ(outcome->error->localizedDescription(),
              "Timed out waiting for jsLoaded or nativeAdPreProcess HMSGs.");
    EXPECT_EQ(outcome->slot, nullptr);

    // Released before its time-out, a preprocessor is not heard from.
    auto released = HRNAdPreprocessor::create(std::string("u"));
    auto unheard = preprocess(released, answerText("content.json"));
    // Waits until the page is loaded, so that the timer is already pending when the preprocessor
    // goes away.
    ASSERT_TRUE(spin([&] { return released->slot()->state() == 6; }));
    const double releasedAt = platform::Clock::now();
    released.reset();
    // Moves the clock 6 seconds on, one past the time-out, so the timer is due.
    platform::Clock::advance(HRNAdPreprocessor::kTimeout + 1);
    // The condition is false throughout, so this spins for its full limit and gives queued work a
    // chance to run before the count is checked.
    spin([] { return false; }, 0.3);
    // Proves that the time-out has passed; otherwise zero calls might only mean that the timer was
    // not due yet.
    EXPECT_GT(platform::Clock::now() - releasedAt, HRNAdPreprocessor::kTimeout);
    EXPECT_EQ(unheard->calls, 0);
}

// Puts the page's result 4 seconds after the request for it, inside the 5 second limit, and then
// lets the timer run out on a finished run.
TEST_F(AdPreprocessorTest, ALateResultCompletesOnceAndTheTimeOutThenDoesNothing) {
    // The server's page, answering four seconds after it was asked.
    std::string page =
        hrntest::readFile(hrntest::adServerFolder() / "site" / std::string(kSupportPath).substr(1));
    // Has to match the page's source to the letter. If it did not, find would return npos and the
    // replace below would throw.
    const std::string call = "preProcessJsonHmsg: function (answer, environment) {";
    // Puts an extra step at the head of the page's function: the first call only notes that it was
    // asked and repeats itself 4000 ms later, and the second call runs the original body.
    page.replace(page.find(call), call.size(),
                 call +
                     " var self = this; if (!window.waited) { window.waited = true;"
                     " setTimeout(function () { self.preProcessJsonHmsg(answer, environment); },"
                     " 4000); return; }");
    useSupportPage("/slow.html", page);
    auto preprocessor = HRNAdPreprocessor::create(std::string("u"));
    auto outcome = preprocess(preprocessor, answerText("app-install.json"));
    // Both conditions are needed: the load must be finished and the script must have been asked,
    // because the 4 seconds run from the asking.
    ASSERT_TRUE(spin([&] {
        return preprocessor->slot()->state() == 6 &&
               pageState(preprocessor->slot(), "window.waited === true") == "true";
    }));
    const double askedAt = platform::Clock::now();
    ASSERT_TRUE(spin([&] { return outcome->calls > 0; }));
    EXPECT_NEAR(platform::Clock::now() - askedAt, 4.0, 0.01);
    EXPECT_TRUE(outcome->configuration);
    EXPECT_EQ(outcome->error, std::nullopt);
    // Well past the time-out: nothing more.
    platform::Clock::advance(2);
    spin([] { return false; }, 0.3);
    // The timer was not cancelled, but it finds the completion already taken, so the count stays
    // at 1.
    EXPECT_EQ(outcome->calls, 1);
}

// Looks at both ends of each event: what the page recorded and what reached the server's tracking
// path.
TEST_F(AdPreprocessorTest, ImpressionsAndClicksGoThroughTheSupportPage) {
    auto ad = preparedAd<HRNNativeAppInstallAd>("app-install.json");
    ASSERT_TRUE(ad);
    auto slot = ad->slot();
    // Setting the slot made the ad the receiver of its events, and the overlay works on the same
    // ad view.
    EXPECT_EQ(slot->adEventDelegate().get(), ad.get());
    EXPECT_EQ(ad->overlayView()->adView(), slot->adView());

    ad->recordImpression();
    // The second call is deliberate: an ad counts one impression however often it is recorded.
    ad->recordImpression();
    EXPECT_TRUE(ad->hasRecordedImpression());
    auto impressions = [&] {
        size_t count = 0;
        for (const auto& request : server.requests("/hads/track"))
            if (request.query && request.query->find("native-impression") != std::string::npos)
                ++count;
        return count;
    };
    // The request is sent by the page and arrives some time later, so the count is polled and not
    // read once.
    ASSERT_TRUE(spin([&] { return impressions() == 1; }));
    EXPECT_EQ(pageState(slot, "HSDK_native.impressions.length"), "1");

    // A click without an asset name sends nothing; one with a name carries the tap's
    // environment, the ad and the click.
    ad->performClickOnViewAssetNameEnvironment(nullptr, std::nullopt, std::nullopt);
    ad->performClickOnViewAssetNameEnvironment(
        nullptr, std::string("2001"),
        Dictionary{{"click_point", Dictionary{{"x", 10}, {"y", 20}}}});
    // Two clicks were performed and one was recorded: the one without an asset name did not reach
    // the page.
    EXPECT_EQ(pageState(slot, "HSDK_native.clicks.length"), "1");
    // The click carries the asset name from the call, while the SDK version and the template come
    // from the ad.
    EXPECT_EQ(
        pageState(slot, "HSDK_native.clicks[0].click"),
        R"({"asset":"2001","sdk_version":")" + HRNRequest::sdkVersion() + R"(","template":"2"})");
    EXPECT_EQ(pageState(slot, "HSDK_native.clicks[0].click_point"), R"({"x":10,"y":20})");
    EXPECT_EQ(pageState(slot, "HSDK_native.clicks[0].ad.headline"), "\"房产大亨\"");
    ASSERT_TRUE(spin([&] {
        for (const auto& request : server.requests("/hads/track"))
            if (request.query &&
                request.query->find("native-third-party-click") != std::string::npos)
                return true;
        return false;
    }));
    // Leaves time for a late second impression to arrive, so the final count of 1 means more than
    // the first one did.
    spin([] { return false; }, 0.2);
    EXPECT_EQ(impressions(), 1u);
}

// The page controls its overlay by navigating to hmsg addresses, one to load it and one to show
// it; the test sends both and checks the state after each.
TEST_F(AdPreprocessorTest, TheSupportPageOpensTheAdsOverlayOnItsOwnOrigin) {
    auto ad = preparedAd<HRNNativeContentAd>("content.json");
    ASSERT_TRUE(ad);
    auto overlay = ad->overlayView();
    ASSERT_TRUE(overlay);
    // The page asks for its overlay with a local folder as base, then shows it.
    ad->slot()->adView()->stringByEvaluatingJavaScriptFromString(
        "window.location.href = 'hmsg://hsdk/loadHtml?overlayHtml=' +"
        " encodeURIComponent('<p>more</p>') + '&baseUrl=' + encodeURIComponent('file:///') +"
        " '&id=more'");
    // The overlay gets its identifier from the load message, so its presence tells that the
    // message has been handled.
    ASSERT_TRUE(spin([&] { return overlay->overlayIdentifier().has_value(); }));
    EXPECT_EQ(overlay->overlayView()->URL()->absoluteString(), server.baseURL() + "/");
    // Loading alone does not show the overlay; that takes the second message.
    EXPECT_TRUE(overlay->isHidden());
    ad->slot()->adView()->stringByEvaluatingJavaScriptFromString(
        "window.location.href = 'hmsg://hsdk/showOverlay'");
    ASSERT_TRUE(spin([&] { return !overlay->isHidden(); }));
}

// Checks that one click at a time waits for the page, and that its handler is called back just
// once.
TEST_F(AdPreprocessorTest, ACustomClickHandlerRunsOnceWhenThePageAnswers) {
    auto ad = preparedAd<HRNNativeCustomTemplateAd>("custom-template.json");
    ASSERT_TRUE(ad);
    platform::LogCapture log;
    // An unknown key is logged and dropped without leaving a click pending, which is why the
    // "Headline" click below still goes through.
    ad->performClickOnAssetWithKeyCustomClickHandler("nothing", [] {});
    EXPECT_TRUE(hrntest::logged(log, "Asset is unavailable. Cannot perform click on \"nothing\"."));
    int first = 0;
    int second = 0;
    ad->performClickOnAssetWithKeyCustomClickHandler("Headline", [&] { ++first; });
    // The first click has not been answered yet, so this one is dropped together with its handler;
    // second stays 0 for good.
    ad->performClickOnAssetWithKeyCustomClickHandler("caption", [&] { ++second; });
    EXPECT_TRUE(hrntest::logged(
        log, "Still processing prior click event. This click event will be ignored."));
    ASSERT_TRUE(spin([&] { return first > 0; }));
    // Keeps spinning after the first answer, so that a repeated call or a late run of the second
    // handler would show in the counts.
    spin([] { return false; }, 0.2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // The ignored click did not reach the page either: of the clicks so far, only "Headline" is
    // recorded.
    EXPECT_EQ(pageState(ad->slot(), "HSDK_native.clicks.length"), "1");
    EXPECT_EQ(pageState(ad->slot(), "HSDK_native.clicks[0].has_custom_click_handler"), "true");
    // Without a handler the page handles the click itself.
    ad->performClickOnAssetWithKeyCustomClickHandler("caption", nullptr);
    // The page has answered the first click, so a new one is accepted and recorded at index 1.
    EXPECT_EQ(pageState(ad->slot(), "HSDK_native.clicks[1].click.asset"), "\"caption\"");
    // Without a handler the field is left out altogether, not set to false, so only typeof can
    // show it.
    EXPECT_EQ(pageState(ad->slot(), "typeof HSDK_native.clicks[1].has_custom_click_handler"),
              "\"undefined\"");
    spin([] { return false; }, 0.2);
    // The later click must not call the first click's handler again.
    EXPECT_EQ(first, 1);
}

}  // namespace
