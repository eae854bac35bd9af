/*
 * Drives the native ad loader against a test ad server and checks what the application's delegate
 * hears. The fixture puts a catalogue of answers on the server and builds loaders that report to
 * one recording delegate, and a test then waits with spin until that delegate holds an ad or a
 * failure. Because the recorder is shared by the loaders of a test, a loop clears what an earlier
 * round could have left in it. Some tests skip the ad request and hand the loader a configuration,
 * a delegate or an adapter's ad directly.
 */
#include "ads/formats/native/HRNAdLoader.h"

#include "ads/formats/HRNCorrelator.h"
#include "ads/formats/HRNRequestError.h"
#include "ads/formats/native/HRNAdPreprocessor.h"
#include "ads/formats/native/HRNNativeAdTestSupport_test.h"
#include "ads/formats/native/HRNNativeAppInstallAd.h"
#include "ads/formats/native/HRNNativeContentAd.h"
#include "ads/formats/native/HRNNativeCustomTemplateAd.h"
#include "ads/mediation/HRNMediatedNativeAd.h"
#include "ads/pipeline/HRNRequest.h"
#include "ads/rendering/views/HRNAdView.h"
#include "platform/foundation/Log.h"

namespace {

using hrntest::spin;
using peers::AdServerResponse;
using platform::Dictionary;

// A publisher's delegate that takes every kind and records what it hears.
struct Publisher : HRNNativeContentAdLoaderDelegate,
                   HRNNativeAppInstallAdLoaderDelegate,
                   HRNNativeCustomTemplateAdLoaderDelegate {
    void adLoaderDidReceiveNativeContentAd(HRNAdLoader&,
                                           const std::shared_ptr<HRNNativeContentAd>& ad) override {
        ads.push_back(ad);
    }
    void adLoaderDidReceiveNativeAppInstallAd(
        HRNAdLoader&,
        const std::shared_ptr<HRNNativeAppInstallAd>& ad) override {
        ads.push_back(ad);
    }
    void adLoaderDidReceiveNativeCustomTemplateAd(
        HRNAdLoader&,
        const std::shared_ptr<HRNNativeCustomTemplateAd>& ad) override {
        ads.push_back(ad);
    }
    // Asked for when the request parameters are built and not when the loader is made, so a test
    // may change templateIDs after creating its loader.
    std::optional<platform::Array> nativeCustomTemplateIDsForAdLoader(HRNAdLoader&) override {
        return templateIDs;
    }
    void adLoaderDidFailToReceiveAdWithError(HRNAdLoader&, const platform::Error& error) override {
        failures.push_back(error);
    }
    // Either outcome ends a wait. A test that expects an ad thus stops at a failure and can print
    // it, instead of spinning until its limit runs out.
    bool heard() const { return !ads.empty() || !failures.empty(); }

    // The number 10 is what the query check for native_custom_templates=10 expects, so the two
    // must change together.
    std::optional<platform::Array> templateIDs = platform::Array{10};
    // Holds ads of all three kinds through their base class, in order of arrival; tests tell them
    // apart by adClass address or by a dynamic cast.
    std::vector<std::shared_ptr<HRNNativeAd>> ads;
    std::vector<platform::Error> failures;
};

// One that takes content ads only.
struct ContentPublisher : HRNNativeContentAdLoaderDelegate {};

// Each test gets a new fixture object from the test framework, and with it an empty publisher.
// Within one test, publisher and server records build up across the loaders it makes.
class AdLoaderTest : public hrntest::NativeAdServerTest {
  protected:
    void SetUp() override {
        https.server.serveCatalogue(hrntest::defaultCatalogue());
        NativeAdServerTest::SetUp();
    }
    // Makes a loader that already reports to the recorder. Publisher implements all three delegate
    // interfaces, so setDelegate accepts it for whatever mix of the types "1", "2" and "3" a test
    // asks for.
    std::shared_ptr<HRNAdLoader> loader(
        const std::string& unit,
        const std::vector<std::string>& types,
        std::vector<std::shared_ptr<platform::runtime::Object>> options = {}) {
        auto made = HRNAdLoader::create(unit, nullptr, types, std::move(options));
        made->setDelegate(publisher);
        return made;
    }
    // The ad request the server got for the unit, as its query text.
    std::string adRequestQuery(const std::string& unit) {
        // Matches by substring and takes the first hit, so a unit name must not be the beginning
        // of another one used in the same test. The three units here differ before either ends.
        for (const auto& request : server.requests("/hads/ad"))
            if (request.query && request.query->find("slotname=" + unit) != std::string::npos)
                return *request.query;
        // An empty text makes the callers' find checks fail, which reports a request that was not
        // sent as well as one with wrong parameters.
        return "";
    }

    std::shared_ptr<Publisher> publisher = std::make_shared<Publisher>();
};

// Runs the whole path once per kind: request, server answer, support page, pictures, delegate. The
// loader asks for all three types each time, so the answer alone decides which kind comes out.
TEST_F(AdLoaderTest, EachKindLoadsEndToEndFromTheAdServer) {
    struct Case {
        const char* unit;
        // A kind is identified by the address of its class object, which is why the check further
        // down compares pointers.
        const HRNNativeAdClass* kind;
    } cases[] = {{"qen-native-app-install", &HRNNativeAppInstallAd::adClass()},
                 {"qen-native-content", &HRNNativeContentAd::adClass()},
                 {"qen-native-custom-template", &HRNNativeCustomTemplateAd::adClass()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // Only the ads need clearing: a failure in an earlier round would have ended the test at
        // its assertion.
        publisher->ads.clear();
        auto image = std::make_shared<HRNNativeAdImageAdLoaderOptions>();
        // With this off an ad uses just the first entry of its image list, and the app install ad
        // could not show the 3 images expected below.
        image->shouldRequestMultipleImages = true;
        auto adLoader = loader(c.unit, {"1", "2", "3"}, {image});
        adLoader->loadRequest(HRNRequest::request());
        ASSERT_TRUE(spin([&] { return publisher->heard(); }));
        // The message after the check is evaluated only when the check fails, so failures[0] is
        // read only when there is an entry to read.
        ASSERT_TRUE(publisher->failures.empty()) << publisher->failures[0].localizedDescription();
        ASSERT_EQ(publisher->ads.size(), 1u);
        auto ad = publisher->ads[0];
        EXPECT_EQ(&ad->nativeAdClass(), c.kind);
        EXPECT_EQ(ad->adUnitID(), std::optional<std::string>(c.unit));
        // Once the delegate has been told, the loader holds neither the preprocessor nor the ad;
        // from here on the ad lives by the publisher's reference.
        EXPECT_TRUE(adLoader->adPreprocessors().empty());
        EXPECT_TRUE(adLoader->nativeAds().empty());
        // The ad keeps the support page, where its clicks and impressions go.
        ASSERT_TRUE(ad->slot());
        EXPECT_EQ(ad->slot()->adView()->stringByEvaluatingJavaScriptFromString(
                      "typeof heron.hsdk.nativeAds.handleClickHmsg"),
                  "function");
        const std::string query = adRequestQuery(c.unit);
        // The types are joined by commas and then percent-encoded, so "1", "2", "3" arrive as
        // 1%2C2%2C3.
        EXPECT_NE(query.find("native_templates=1%2C2%2C3"), std::string::npos) << query;
        EXPECT_NE(query.find("native_version=3"), std::string::npos) << query;
        EXPECT_NE(query.find("native_custom_templates=10"), std::string::npos) << query;
        // At most one of the two casts succeeds in a round; a content ad passes through neither
        // branch.
        if (auto install = std::dynamic_pointer_cast<HRNNativeAppInstallAd>(ad)) {
            EXPECT_EQ(install->images().size(), 3u);
            // The picture itself must be there, not just its address: the loader downloads images
            // before it delivers the ad, unless the image option turns that off.
            EXPECT_NE(install->icon()->image(), nullptr);
        }
        if (auto custom = std::dynamic_pointer_cast<HRNNativeCustomTemplateAd>(ad)) {
            EXPECT_NE(custom->imageForKey("MainImage"), nullptr);
        }
    }
}

// Checks the loader's input rules one after another in a single test. The log capture comes first,
// because messages from all the later steps are looked up in it.
TEST_F(AdLoaderTest, ConfigurationsAndDelegatesItRefuses) {
    platform::LogCapture log;
    // No ad type, or one it does not know: the failure comes after loadRequest returned.
    for (const std::vector<std::string>& types :
         {std::vector<std::string>{}, std::vector<std::string>{"2", "9"}}) {
        publisher->failures.clear();
        auto adLoader = loader("qen-native-content", types);
        // One unknown type voids the whole configuration: {"2", "9"} gives null although "2" on
        // its own is accepted.
        EXPECT_EQ(adLoader->adLoaderConfiguration(), nullptr);
        adLoader->loadRequest(HRNRequest::request());
        EXPECT_TRUE(publisher->failures.empty());
        ASSERT_TRUE(spin([&] { return !publisher->failures.empty(); }));
        EXPECT_EQ(publisher->failures[0].code, kHRNErrorInvalidRequest);
        EXPECT_EQ(publisher->failures[0].localizedDescription(),
                  "Must specify at least one ad type.");
    }
    platform::Error error;
    // The lookup reports a bad type by returning null and filling the error, whose message quotes
    // the type as it was given.
    EXPECT_EQ(HRNAdLoaderClassForAdType("4", &error), nullptr);
    EXPECT_EQ(error.code, kHRNErrorInvalidArgument);
    EXPECT_EQ(error.localizedDescription(), "Invalid ad format requested: \"4\".");

    // Options: the first of a class counts; what is no option is left out.
    auto first = std::make_shared<HRNNativeAdImageAdLoaderOptions>();
    // Only the first option gets an orientation. If the second one won, its orientation would be 0
    // and requestParameters would return nothing, so "landscape" further down proves which was
    // kept.
    first->preferredImageOrientation = 2;
    auto second = std::make_shared<HRNNativeAdImageAdLoaderOptions>();
    auto correlator = std::make_shared<HRNCorrelatorAdLoaderOptions>();
    correlator->correlator = std::make_shared<HRNCorrelator>();
    auto configuration = HRNAdLoaderConfiguration::initWithAdTypesOptions(
        {"1", "1", "2"}, {first, second, std::make_shared<platform::ui::View>(), correlator});
    ASSERT_TRUE(configuration);
    // The repeated "1" collapses without an error: three types given, two classes kept.
    EXPECT_EQ(configuration->adTypeClasses().size(), 2u);
    EXPECT_EQ(configuration->adTypes(), (std::set<std::string>{"1", "2"}));
    ASSERT_TRUE(configuration->options());
    // Of the four objects passed, two remain: the first image option and the correlator option.
    // The second image option and the view are dropped, each with its own log message.
    EXPECT_EQ(configuration->options()->size(), 2u);
    auto kept = HRNAdLoaderOption<HRNNativeAdImageAdLoaderOptions>(configuration->options());
    ASSERT_TRUE(kept);
    EXPECT_NE(kept, first);  // a copy
    EXPECT_EQ(kept->requestParameters(),
              std::optional<Dictionary>(Dictionary{{"native_image_orientation", "landscape"}}));
    // The option object is copied but the correlator inside it is shared, so this compares equal
    // by pointer.
    EXPECT_EQ(HRNAdLoaderOption<HRNCorrelatorAdLoaderOptions>(configuration->options())->correlator,
              correlator->correlator);
    EXPECT_TRUE(
        hrntest::logged(log, "Options already provided for HRNNativeAdImageAdLoaderOptions."));
    EXPECT_TRUE(hrntest::logged(log, "Invalid ad loader option will be ignored (View)."));

    // A delegate must take every kind asked for; one that does not is refused and logged.
    auto adLoader = loader("qen-native-content", {"1", "2"}, {correlator});
    EXPECT_EQ(adLoader->delegate(), publisher);
    // The correlator passed as an option ends up on the loader's own slot, still the same object.
    EXPECT_EQ(adLoader->slot()->correlator(), correlator->correlator);
    EXPECT_EQ(adLoader->frame(),
              std::optional<platform::ui::Rect>(platform::ui::Rect(0, 0, 320, 50)));
    EXPECT_EQ(adLoader->bounds(), adLoader->frame());
    // ContentPublisher covers type "1" but not "2". The refusal leaves the earlier delegate in
    // place instead of clearing it.
    adLoader->setDelegate(std::make_shared<ContentPublisher>());
    EXPECT_EQ(adLoader->delegate(), publisher);
    EXPECT_TRUE(hrntest::logged(log,
                                "Delegate does not conform to the required protocol, "
                                "HRNNativeAppInstallAdLoaderDelegate. Add "
                                "HRNNativeAppInstallAdLoaderDelegate to"));
    // Null is not treated as a delegate lacking a protocol: it is accepted and clears the current
    // one.
    adLoader->setDelegate(nullptr);
    EXPECT_EQ(adLoader->delegate(), nullptr);

    // Custom template IDs: texts as they are (non-numeric ones logged), numbers as their text,
    // anything else logged and left out.
    auto custom = loader("qen-native-custom-template", {"3"});
    // Four entries for the four paths: numeric text, number, non-numeric text and a dictionary.
    // Three come through, with 34 turned into "34", and only the dictionary is dropped.
    publisher->templateIDs = platform::Array{"12", 34, "abc", Dictionary{{"x", 1}}};
    auto parameters = custom->requestParametersForClass(HRNNativeCustomTemplateAd::adClass());
    ASSERT_TRUE(parameters);
    EXPECT_EQ((*parameters)["custom_template_ids"],
              platform::Value(platform::Array{"12", "34", "abc"}));
    EXPECT_TRUE(hrntest::logged(
        log, "Received non-numeric custom template ID. The template ID may be invalid: abc"));
    EXPECT_TRUE(hrntest::logged(log, "Received non-string custom template ID: {\"x\":1}"));
    // The warning is for non-numeric texts only; without this check a warning on every ID would go
    // unnoticed.
    EXPECT_FALSE(log.contains("may be invalid: 12"));
}

// Covers answers that arrive properly but must not reach the delegate as ads. Publisher could take
// any kind, so the refusals come from what the loader asked for.
TEST_F(AdLoaderTest, AnswersItDidNotAskForFail) {
    struct Case {
        const char* unit;
        std::vector<std::string> types;
        std::optional<platform::Array> templateIDs;
        int64_t code;
    } cases[] = {
        // A content ad for a loader of app install ads only.
        {"qen-native-content", {"2"}, std::nullopt, kHRNErrorReceivedInvalidResponse},
        // A template the application did not name.
        {"qen-native-custom-template",
         {"3"},
         platform::Array{"7"},
         kHRNErrorReceivedInvalidResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        // Without this, a failure from the previous case would satisfy heard() before the new
        // loader had answered. The ads need no clearing, since this test expects none.
        publisher->failures.clear();
        publisher->templateIDs = c.templateIDs;
        auto adLoader = loader(c.unit, c.types);
        adLoader->loadRequest(HRNRequest::request());
        ASSERT_TRUE(spin([&] { return publisher->heard(); }));
        EXPECT_TRUE(publisher->ads.empty());
        // Exactly one failure: a refused answer must not be reported twice.
        ASSERT_EQ(publisher->failures.size(), 1u);
        EXPECT_EQ(publisher->failures[0].domain, kHRNErrorDomain);
        EXPECT_EQ(publisher->failures[0].code, c.code);
    }

    // A required picture that cannot be had.
    server.serve("/hads/creatives/native/icon.png", AdServerResponse::failure(404));
    // The icon's replacement answer is set up before the loader is made, and the old failures are
    // cleared so that the wait below sees the new one.
    publisher->failures.clear();
    auto adLoader = loader("qen-native-app-install", {"2"});
    adLoader->loadRequest(HRNRequest::request());
    ASSERT_TRUE(spin([&] { return publisher->heard(); }));
    ASSERT_EQ(publisher->failures.size(), 1u);
    // The answer itself was valid here, so the code is the internal error and not the invalid
    // response of the cases above.
    EXPECT_EQ(publisher->failures[0].code, kHRNErrorInternalError);
    EXPECT_EQ(publisher->failures[0].localizedDescription(), "Error loading native ad assets.");
    EXPECT_TRUE(adLoader->nativeAds().empty());
}

// An adapter's ad enters the loader without an ad request, but must still get its pictures, the
// unit and the delegate call that a server ad gets.
TEST_F(AdLoaderTest, AnAdaptersNativeAdReachesTheDelegate) {
    auto adapterAd = std::make_shared<hrntest::AdapterAppInstallAd>();
    // The adapter supplies only an address and a scale of 2. The loader has to download the
    // picture, which the icon check near the end of this block confirms.
    adapterAd->iconImage =
        HRNNativeAdImage::initWithURLScale(*platform::net::URL::parse(url("icon.png")), 2);
    auto wrapper = std::make_shared<HRNMClass::HRNMediatedNativeAd>();
    wrapper->setAd(adapterAd);
    wrapper->setAdNetworkClassName("TestNativeAdapter");
    auto adLoader = loader("qen-native-app-install", {"1", "2"});
    EXPECT_EQ(adLoader->connectorClassForAd(nullptr), "HRNMAdNetworkConnectorNativeAd");
    // Two layers of optional: the outer one tells whether the handler ran at all, the inner one
    // holds its error. A plain optional could not tell "not called" from "called without an
    // error".
    std::optional<std::optional<platform::Error>> taken;
    adLoader->processMediatedNativeAdWithCompletionHandler(
        wrapper, [&](const std::optional<platform::Error>& error) { taken = error; });
    ASSERT_TRUE(spin([&] { return publisher->heard(); }));
    ASSERT_TRUE(taken);
    EXPECT_EQ(*taken, std::nullopt);
    ASSERT_EQ(publisher->ads.size(), 1u);
    auto ad = std::dynamic_pointer_cast<HRNNativeAppInstallAd>(publisher->ads[0]);
    ASSERT_TRUE(ad);
    // The ad keeps the very wrapper it came in, and takes its network name from there; the ad unit
    // is the loader's.
    EXPECT_EQ(ad->mediatedNativeAd(), wrapper);
    EXPECT_EQ(ad->adNetworkClassName(), "TestNativeAdapter");
    EXPECT_EQ(ad->adUnitID(), std::optional<std::string>("qen-native-app-install"));
    EXPECT_NE(ad->icon()->image(), nullptr);
    EXPECT_TRUE(adLoader->nativeAds().empty());

    // Through the waterfall's entry, what is no native ad is refused.
    std::optional<platform::Error> refused;
    // The call returns true even though the ad is refused; the refusal is told only through the
    // handler.
    EXPECT_TRUE(adLoader->adProcessMediatedAdWithCompletionHandler(
        nullptr, std::make_shared<HRNMediatedAd>(),
        [&](const std::optional<platform::Error>& error) { refused = error; }));
    // Checked without a wait: the handler has already run by the time the call returns.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 11);
    EXPECT_EQ(refused->localizedDescription(),
              "Ad loader currently isn't able to process returned mediated ad class HRNMediatedAd");

    // A delegate that takes no app install ads: the adapter's side hears why.
    auto contentOnly = HRNAdLoader::create("u", nullptr, {"1"}, {});
    // This loader asks for type "1" only, so ContentPublisher is accepted here. The mismatch shows
    // when the wrapper brings an app install ad.
    contentOnly->setDelegate(std::make_shared<ContentPublisher>());
    std::optional<std::optional<platform::Error>> answer;
    contentOnly->processMediatedNativeAdWithCompletionHandler(
        wrapper, [&](const std::optional<platform::Error>& error) { answer = error; });
    // The first half checks that the handler ran, the second that it was given an error; both must
    // hold before the code is read.
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->code, 3);
}

}  // namespace
