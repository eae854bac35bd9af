/*
 * Checks native ads of three kinds, content, app install and custom template, against a local test
 * server. Ads are built from JSON objects or from an adapter's object, then loaded while the test
 * spins until the completion handler has written its answer to a shared outcome. What the tests
 * compare is the kind chosen, which pictures are listed and in what order, which failures fail the
 * ad, and where clicks and impressions are reported. Answers set on the server and its record of
 * requests last from step to step within a test, so the order of serving, clearing and loading
 * matters.
 */
#include "ads/formats/native/HRNNativeAd.h"

#include <future>

#include "ads/formats/native/HRNNativeAdTestSupport_test.h"
#include "ads/formats/native/HRNNativeAppInstallAd.h"
#include "ads/formats/native/HRNNativeContentAd.h"
#include "ads/formats/native/HRNNativeCustomTemplateAd.h"
#include "ads/mediation/HRNMediatedNativeAd.h"
#include "ads/rendering/views/HRNOverlayView.h"

namespace {

using hrntest::spin;
using peers::AdServerResponse;
using platform::Dictionary;

// What one asset load reported.
struct LoadOutcome {
    // A count rather than a flag, so a handler that answers twice shows up as 2.
    int calls = 0;
    // Empty both before an answer and after a success, so it means success only once calls is
    // above 0.
    std::optional<platform::Error> error;
};

// The outcome is shared between test and handler, and the load helpers take the base ad type, so
// one pair of them serves each kind.
class NativeAdKindsTest : public hrntest::NativeAdServerTest {
  protected:
    // Returns without waiting for the answer. The handler holds its own reference to the outcome,
    // so an answer that comes after the caller has let go still writes to live memory.
    std::shared_ptr<LoadOutcome> startLoading(const std::shared_ptr<HRNNativeAd>& ad) {
        auto outcome = std::make_shared<LoadOutcome>();
        ad->loadAssetsWithCompletionHandler([outcome](const std::optional<platform::Error>& error) {
            ++outcome->calls;
            outcome->error = error;
        });
        return outcome;
    }
    // Loads the ad's assets to the end; the outcome once every load has answered.
    std::shared_ptr<LoadOutcome> loadAll(const std::shared_ptr<HRNNativeAd>& ad) {
        auto outcome = startLoading(ad);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. If no answer comes, the failure is recorded and the caller gets an outcome with
        // calls at 0.
        EXPECT_TRUE(spin([&] { return outcome->calls > 0; }));
        // Whatever is still on its way may not answer the handler again.
        spin([] { return false; }, 0.3);
        // The condition of the second spin is never true, so it runs its full 0.3 and gives a
        // repeated answer time to raise calls to 2.
        return outcome;
    }
    // Keeps order and duplicates, so comparing the result checks the sequence of the pictures too.
    // It reads addresses only and says nothing about whether a picture has loaded.
    static std::vector<std::string> urlsOf(const HRNNativeAdImage::Images& images) {
        std::vector<std::string> urls;
        for (const auto& image : images)
            urls.push_back(image->imageURL()->absoluteString());
        return urls;
    }
    // The options map is keyed by the option's class name, so the entry must be stored under its
    // own className() to be found as the image option.
    static HRNAdLoaderOptionsMap imageOptions(bool disableLoading, bool several) {
        auto option = std::make_shared<HRNNativeAdImageAdLoaderOptions>();
        option->disableImageLoading = disableLoading;
        option->shouldRequestMultipleImages = several;
        return HRNAdLoaderOptionsByClass{{option->className(), option}};
    }
};

TEST_F(NativeAdKindsTest, ConfigurationsChooseTheirKind) {
    auto configuration = [](platform::Value first) {
        return Dictionary{{"ads", platform::Array{std::move(first)}}};
    };
    // Kinds are compared by the address of their class object; nullptr stands for a configuration
    // that has no kind.
    struct Case {
        // A general value rather than a dictionary, so that a bare string can be tried as the
        // first entry as well.
        platform::Value first;
        const HRNNativeAdClass* kind;
    } cases[] = {
        {Dictionary{{"type", "native"}, {"template_id", 1}}, &HRNNativeContentAd::adClass()},
        {Dictionary{{"type", "native"}, {"template_id", 2}}, &HRNNativeAppInstallAd::adClass()},
        {Dictionary{{"type", "native"}, {"template_id", "2"}}, &HRNNativeAppInstallAd::adClass()},
        {Dictionary{{"type", "native"}, {"template_id", "3"}},
         &HRNNativeCustomTemplateAd::adClass()},
        {Dictionary{{"type", "native"}, {"template_id", 4}}, nullptr},
        {Dictionary{{"type", "banner"}, {"template_id", 1}}, nullptr},
        {Dictionary{{"template_id", 1}}, nullptr},
        {Dictionary{{"type", "native"}}, nullptr},
        {platform::Value("native"), nullptr},
    };
    // The id may be a number or text: 2 and "2" both give the app install kind. An id of 4, a type
    // of "banner", a missing type or id, and an entry that is no dictionary each give nullptr.
    for (const Case& c : cases)
        EXPECT_EQ(HRNNativeAd::classFromAdConfigurationDictionary(configuration(c.first)), c.kind)
            << platform::json::serialize(c.first).value_or("?");
    // An entry of the wrong type and a configuration without "ads" end the same way, with no
    // object.
    EXPECT_FALSE(HRNNativeAd::firstAdObjectInAdConfigurationDictionary(configuration("native")));
    EXPECT_FALSE(HRNNativeAd::firstAdObjectInAdConfigurationDictionary(Dictionary{}));
    platform::Error error;
    // The error is filled in along with the null result, and its message repeats both the format
    // and the id that were passed.
    EXPECT_EQ(HRNNativeAd::HRNNativeAdClassForAdFormat("native", 9, &error), nullptr);
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.localizedDescription(), "Invalid ad format: \"native\", 9.");

    // Without their required texts the ads are not made.
    auto install = adObject("app-install.json");
    // Each object here differs from one that does make an ad by a single key, so the null result
    // can only come from that key.
    install.erase("app_icon");
    EXPECT_EQ(HRNNativeAppInstallAd::initWithDictionaryOptions(install, std::nullopt), nullptr);
    auto content = adObject("content.json");
    content.erase("body");
    EXPECT_EQ(HRNNativeContentAd::initWithDictionaryOptions(content, std::nullopt), nullptr);
    auto custom = adObject("custom-template.json");
    // The key stays but holds a dictionary: an id of the wrong type stops the ad from being made.
    custom["custom_template_id"] = Dictionary{};
    EXPECT_EQ(HRNNativeCustomTemplateAd::initWithDictionaryOptions(custom, std::nullopt), nullptr);

    // The SDK's own ad keeps its configuration and tracking data.
    auto ad = HRNNativeAppInstallAd::initWithDictionaryOptions(adObject("app-install.json"),
                                                               std::nullopt);
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->headline(), std::optional<std::string>("房产大亨"));
    EXPECT_EQ(ad->callToAction(), std::optional<std::string>("安装"));
    EXPECT_EQ(ad->store(), std::optional<std::string>("App Store"));
    EXPECT_EQ(ad->price(), std::optional<std::string>("免费"));
    EXPECT_EQ(ad->starRating(), 4.5);
    EXPECT_EQ(ad->icon()->scale(), 2.0);
    EXPECT_EQ(ad->adNetworkClassName(), "HRNMAdapterHeronAds");
    // The same id that selects the app install kind in the table above, here as text; the content
    // ad below answers "1" in the same way.
    EXPECT_EQ(ad->clickActionTemplateID(), "2");
    // Body, store, price and the list pictures are not in the set. Membership decides whether a
    // failed download fails the whole ad.
    EXPECT_EQ(*ad->requiredAssets(),
              (std::set<std::string>{"attribution", "callToAction", "headline", "icon"}));
    EXPECT_EQ(ad->impressionTrackingURLs().size(), 1u);
    EXPECT_EQ(ad->thirdPartyClickTrackingURLs().size(), 1u);
    EXPECT_TRUE(ad->heronClickTrackingURLString());
    EXPECT_EQ(ad->clickActions().size(), 1u);
    // Only the first entry of the list without the option.
    EXPECT_EQ(ad->nativeAdImages().size(), 1u);
    // An ad built from the SDK's own configuration brings an overlay view, which starts hidden and
    // with an empty frame. An adapter's ad has none.
    ASSERT_NE(ad->overlayView(), nullptr);
    EXPECT_TRUE(ad->overlayView()->isHidden());
    EXPECT_EQ(ad->overlayView()->frame(), platform::ui::Rect());
    EXPECT_EQ(HRNNativeContentAd::initWithDictionaryOptions(adObject("content.json"), std::nullopt)
                  ->clickActionTemplateID(),
              "1");
}

TEST_F(NativeAdKindsTest, AnAppInstallAdLoadsItsPicturesAndListsThemInTheServersOrder) {
    // The first picture of the list comes last: the server holds it until the test lets it go.
    struct Hold {
        std::promise<void> promise;
        // Setting a promise twice throws. The test calls letGo() and the destructor calls it
        // again, so the flag turns the second call into a no-op.
        bool let = false;
        void letGo() {
            if (!let) promise.set_value();
            let = true;
        }
        ~Hold() { letGo(); }  // never leaves the server waiting, however the test ends
    } release;
    // The server's handler keeps a copy of the shared future, so it can wait on it independently
    // of this scope, and more than one request could wait at once.
    std::shared_future<void> released = release.promise.get_future().share();
    // Read up front and copied into the handler, which then uses nothing of the fixture while it
    // runs.
    const std::string slowPicture = picture("image-1.png");
    server.serveWith("/hads/creatives/native/image-1.png",
                     [released, slowPicture](const peers::AdServerRequest&) {
                         // Holds back this one request only. The test relies on the server
                         // answering the other pictures meanwhile.
                         released.wait();
                         return AdServerResponse{200, {}, slowPicture, "image/png"};
                     });
    auto ad = HRNNativeAppInstallAd::initWithDictionaryOptions(adObject("app-install.json"),
                                                               imageOptions(false, true));
    ASSERT_TRUE(ad);
    // The option for several pictures is on, so all three entries are kept; without it the same
    // object gives one.
    ASSERT_EQ(ad->nativeAdImages().size(), 3u);
    auto outcome = startLoading(ad);
    // The others are ready first, and listed without it.
    ASSERT_TRUE(spin([&] { return ad->images().size() == 2; }));
    EXPECT_EQ(urlsOf(ad->images()),
              (std::vector<std::string>{url("image-2.png"), url("image-3.png")}));
    // The list pictures are not required assets, yet the handler still waits for the last of them
    // before it answers.
    EXPECT_EQ(outcome->calls, 0);
    release.letGo();
    ASSERT_TRUE(spin([&] { return outcome->calls > 0; }));
    EXPECT_EQ(outcome->error, std::nullopt);
    // image-1.png arrived last but stands first: a late picture takes its place from the server's
    // list, not from the order of arrival.
    EXPECT_EQ(
        urlsOf(ad->images()),
        (std::vector<std::string>{url("image-1.png"), url("image-2.png"), url("image-3.png")}));
    ASSERT_NE(ad->icon()->image(), nullptr);
    EXPECT_EQ(ad->icon()->image()->size(), (platform::ui::Size{32, 32}));
    ASSERT_TRUE(ad->attribution());
    ASSERT_TRUE(ad->attribution()->icons());
    EXPECT_EQ(ad->attribution()->icons()->size(), 1u);
    EXPECT_EQ(ad->attribution()->text(), std::optional<std::string>("Ad"));
    EXPECT_EQ(ad->attribution()->textColor(), (platform::render::Color{1, 1, 1, 1}));
    EXPECT_EQ(ad->requestedAssets().size(), 5u);  // icon, three pictures, attribution

    // A second load starts no download and answers at once.
    server.clearRequests();
    // The record of requests was emptied just before, so the count below covers this load alone.
    auto again = loadAll(ad);
    EXPECT_EQ(again->calls, 1);
    EXPECT_EQ(again->error, std::nullopt);
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(NativeAdKindsTest, OnlyARequiredAssetThatFailsFailsTheAd) {
    struct Case {
        const char* file;
        const char* failing;  // the picture answered 404
        bool fails;
    } cases[] = {
        {"app-install.json", "icon.png", true},
        {"app-install.json", "badge.png", true},     // the attribution's icon
        {"app-install.json", "image-3.png", false},  // an optional picture of the list
        {"app-install.json", "image-1.png", false},  // any picture of the list
        {"content.json", "logo.png", false},
        {"content.json", "image-2.png", false},
    };
    for (const Case& c : cases) {
        // All cases fail on the same lines, so the trace is what tells which file and picture a
        // failure belongs to.
        SCOPED_TRACE(std::string(c.file) + " without " + c.failing);
        // Must be in place before the load starts, and be undone at the end of the round. If
        // icon.png stayed at 404, the later image-3.png case would report an error too, since the
        // icon is required.
        server.serve(std::string(hrntest::kNativeFolder) + c.failing,
                     AdServerResponse::failure(404));
        auto object = adObject(c.file);
        // The two branches yield pointers to different classes, so one is converted to the base
        // type to give the conditional a common type.
        std::shared_ptr<HRNNativeAd> ad =
            std::string(c.file) == "content.json"
                ? std::shared_ptr<HRNNativeAd>(HRNNativeContentAd::initWithDictionaryOptions(
                      object, imageOptions(false, true)))
                : HRNNativeAppInstallAd::initWithDictionaryOptions(object,
                                                                   imageOptions(false, true));
        ASSERT_TRUE(ad);
        auto outcome = loadAll(ad);
        // Exactly one answer, also when a required asset fails while other downloads may still be
        // running; loadAll has waited long enough to notice a second.
        EXPECT_EQ(outcome->calls, 1);
        EXPECT_EQ(outcome->error.has_value(), c.fails);
        if (outcome->error) {
            EXPECT_EQ(outcome->error->code, 11);
            EXPECT_EQ(outcome->error->localizedDescription(), "Failed to load a required asset.");
        }
        // images() is reached through the asset ad class, so each kind in the table has to derive
        // from it.
        auto assets = std::dynamic_pointer_cast<HRNNativeAssetAd>(ad);
        // A picture that failed is dropped from the list rather than listed without its content.
        for (const auto& image : assets->images())
            EXPECT_EQ(image->imageURL()->absoluteString().find(c.failing), std::string::npos);
        // Back to the files for the next case.
        server.serveInTurn(std::string(hrntest::kNativeFolder) + c.failing, {});
    }
}

TEST_F(NativeAdKindsTest, PicturesLeftUnloadedWhenImageLoadingIsOff) {
    auto ad = HRNNativeContentAd::initWithDictionaryOptions(adObject("content.json"),
                                                            imageOptions(true, true));
    ASSERT_TRUE(ad);
    auto outcome = loadAll(ad);
    // With loading off there is nothing to fetch, and the handler still answers, with success.
    EXPECT_EQ(outcome->error, std::nullopt);
    // The pictures are listed in the server's order although none has loaded. With loading on, a
    // picture joins the list only once it is ready.
    EXPECT_EQ(urlsOf(ad->images()),
              (std::vector<std::string>{url("image-2.png"), url("image-1.png")}));
    for (const auto& image : ad->images())
        EXPECT_EQ(image->image(), nullptr);
    EXPECT_EQ(ad->logo()->image(), nullptr);
    // The attribution is no picture of the ad: with text only, it has nothing to load.
    EXPECT_EQ(server.requests().size(), 0u);

    auto custom = HRNNativeCustomTemplateAd::initWithDictionaryOptions(
        adObject("custom-template.json"), imageOptions(true, false));
    // loadAll makes a new outcome, so nothing of the first ad's answer carries over into this
    // check.
    outcome = loadAll(custom);
    EXPECT_EQ(outcome->error, std::nullopt);
    // The asset is there under its key but holds no picture, so its address can still be read. A
    // picture that failed to load gives nullptr for the key instead.
    ASSERT_NE(custom->imageForKey("MainImage"), nullptr);
    EXPECT_EQ(custom->imageForKey("MainImage")->image(), nullptr);
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(NativeAdKindsTest, ACustomTemplateAdNamesItsAssets) {
    auto object = adObject("custom-template.json");
    // This is a copy of the array, so the entries added below take effect only when it is assigned
    // back to the object.
    auto assets = *object["custom_assets"].array();
    assets.push_back(Dictionary{{"name", "price"}, {"type", "string"}, {"string_value", 12}});
    // Three entries that are left out without failing the ad: one with an empty name, one of an
    // unknown type, and an image whose value is no dictionary. None of them shows up among the
    // keys below.
    assets.push_back(Dictionary{{"name", ""}, {"type", "string"}, {"string_value", "x"}});
    assets.push_back(Dictionary{{"name", "video"}, {"type", "video"}});
    assets.push_back(Dictionary{{"name", "broken"}, {"type", "image"}, {"image_value", "x"}});
    object["custom_assets"] = assets;
    auto ad = HRNNativeCustomTemplateAd::initWithDictionaryOptions(object, std::nullopt);
    ASSERT_TRUE(ad);
    // Two separate ids: "10" is the template's own and is matched against the request's list
    // below, while "3" is the one that selects this kind of ad.
    EXPECT_EQ(ad->templateID(), "10");
    EXPECT_EQ(ad->clickActionTemplateID(), "3");
    EXPECT_EQ(*ad->requiredAssets(), (std::set<std::string>{"MainImage"}));
    EXPECT_EQ(ad->optionalImages().count("thumb"), 1u);
    EXPECT_EQ(ad->stringForKey("Headline"), std::optional<std::string>("火星上的一套房"));
    // The number 12 is not turned into text, so there is no string for the key, although the key
    // itself is still listed.
    EXPECT_EQ(ad->stringForKey("price"), std::nullopt);
    // Texts first; the pictures join once loaded. The order ignores case.
    EXPECT_EQ(ad->availableAssetKeys(), (std::vector<std::string>{"caption", "Headline", "price"}));
    // The ad fits a request only if its template id is in the list: "10" is in 7 and 10 but not in
    // 7 alone. A request without parameters does not fit either.
    EXPECT_TRUE(ad->hasValidConfigurationForRequestParameters(
        Dictionary{{"custom_template_ids", platform::Array{"7", "10"}}}));
    EXPECT_FALSE(ad->hasValidConfigurationForRequestParameters(
        Dictionary{{"custom_template_ids", platform::Array{"7"}}}));
    EXPECT_FALSE(ad->hasValidConfigurationForRequestParameters(std::nullopt));

    auto outcome = loadAll(ad);
    EXPECT_EQ(outcome->error, std::nullopt);
    // Sorting by character code would put Headline and MainImage first, since capitals come before
    // small letters. Here caption leads and the pictures are sorted in among the texts.
    EXPECT_EQ(ad->availableAssetKeys(),
              (std::vector<std::string>{"caption", "Headline", "MainImage", "price", "thumb"}));
    ASSERT_NE(ad->imageForKey("MainImage"), nullptr);
    EXPECT_NE(ad->imageForKey("MainImage")->image(), nullptr);
    EXPECT_NE(ad->description().find(
                  ", availableAssetKeys:[caption, Headline, MainImage, price, thumb]>"),
              std::string::npos);

    // A required picture that fails fails the ad; an optional one does not.
    server.serve(std::string(hrntest::kNativeFolder) + "icon.png", AdServerResponse::failure(404));
    // A new ad is needed, because the one above already has its pictures and would not download
    // them again.
    auto withoutThumb = HRNNativeCustomTemplateAd::initWithDictionaryOptions(
        adObject("custom-template.json"), std::nullopt);
    EXPECT_EQ(loadAll(withoutThumb)->error, std::nullopt);
    EXPECT_EQ(withoutThumb->imageForKey("thumb"), nullptr);
    // icon.png is still answered with 404, so both pictures fail now. The error must come from
    // MainImage, as the loss of the thumb alone gave none.
    server.serve(std::string(hrntest::kNativeFolder) + "image-3.png",
                 AdServerResponse::failure(404));
    auto withoutMain = HRNNativeCustomTemplateAd::initWithDictionaryOptions(
        adObject("custom-template.json"), std::nullopt);
    auto failed = loadAll(withoutMain);
    ASSERT_TRUE(failed->error);
    EXPECT_EQ(failed->error->code, 11);
}

// Our own ads seen as an adapter's: each kind answers its mediated interface with its own
// assets and no delegate, the custom template only the base one, and the ad is found again from
// that object (and only from ours).
TEST_F(NativeAdKindsTest, OurAdsAnswerTheMediatedInterfacesOfTheirKind) {
    auto ad = HRNNativeAppInstallAd::initWithDictionaryOptions(adObject("app-install.json"),
                                                               std::nullopt);
    ASSERT_TRUE(ad);
    ad->setExtraAssets(platform::Dictionary{{"k", "v"}});
    // Pointers to this object keep the ad alive, which the lifetime check further down depends on.
    auto mediated = ad->asMediatedNativeAd();
    EXPECT_EQ(HRNNativeAd::nativeAdFromMediatedNativeAd(mediated), ad);
    EXPECT_FALSE(mediated->mediatedNativeAdDelegate());
    EXPECT_EQ(mediated->extraAssets(), (platform::Dictionary{{"k", "v"}}));
    // The object must not offer the content interface as well, since casts like these are how a
    // caller tells the kinds apart.
    EXPECT_FALSE(std::dynamic_pointer_cast<HRNMediatedNativeContentAd>(mediated));
    auto install = std::dynamic_pointer_cast<HRNMediatedNativeAppInstallAd>(mediated);
    ASSERT_TRUE(install);
    EXPECT_EQ(install->headline(), ad->headline());
    EXPECT_EQ(install->body(), ad->body());
    EXPECT_EQ(install->callToAction(), ad->callToAction());
    EXPECT_EQ(install->store(), ad->store());
    EXPECT_EQ(install->price(), ad->price());
    EXPECT_EQ(install->starRating(), std::optional<double>(4.5));
    EXPECT_EQ(install->icon(), ad->icon());
    EXPECT_EQ(install->images(), ad->images());
    // The object shares the ad's lifetime.
    std::weak_ptr<HRNNativeAd> weak = ad;
    // From here on only mediated and install hold the ad.
    ad.reset();
    EXPECT_FALSE(weak.expired());
    // install is a cast of mediated and shares its ownership, so both have to be released before
    // the ad can go.
    install.reset();
    mediated.reset();
    // Would fail if the ad held a strong reference back to its mediated object, since the two
    // would then keep each other alive.
    EXPECT_TRUE(weak.expired());

    auto custom = HRNNativeCustomTemplateAd::initWithDictionaryOptions(
        adObject("custom-template.json"), std::nullopt);
    ASSERT_TRUE(custom);
    auto base = custom->asMediatedNativeAd();
    EXPECT_FALSE(std::dynamic_pointer_cast<HRNMediatedNativeAppInstallAd>(base));
    EXPECT_FALSE(std::dynamic_pointer_cast<HRNMediatedNativeContentAd>(base));
    EXPECT_EQ(HRNNativeAd::nativeAdFromMediatedNativeAd(base), custom);

    // An adapter's ad is not one of ours even though it has the app install interface, so no ad is
    // found; a null pointer gives the same result.
    EXPECT_FALSE(HRNNativeAd::nativeAdFromMediatedNativeAd(
        std::make_shared<hrntest::AdapterAppInstallAd>()));
    EXPECT_FALSE(HRNNativeAd::nativeAdFromMediatedNativeAd(nullptr));
}

TEST_F(NativeAdKindsTest, AnAdaptersAdReportsToItsNetwork) {
    auto adapterAd = std::make_shared<hrntest::AdapterAppInstallAd>();
    adapterAd->iconImage =
        HRNNativeAdImage::initWithURLScale(*platform::net::URL::parse(url("icon.png")), 2);
    adapterAd->pictures = {
        HRNNativeAdImage::initWithURLScale(*platform::net::URL::parse(url("image-2.png")), 1),
        HRNNativeAdImage::initWithURLScale(*platform::net::URL::parse(url("image-1.png")), 1)};
    // The wrapper carries the adapter's ad together with the network's class name and the ping
    // handlers, and the native ad is built from it.
    auto wrapper = std::make_shared<HRNMClass::HRNMediatedNativeAd>();
    wrapper->setAd(adapterAd);
    wrapper->setAdNetworkClassName("TestNativeAdapter");
    std::vector<std::string> pings;
    // Both handlers write to one list, so the checks below also cover the order in which they ran.
    wrapper->addClickHandler([&] { pings.push_back("click ping"); });
    wrapper->addImpressionHandler([&] { pings.push_back("impression ping"); });

    // The kind follows from the adapter's ad inside the wrapper, and the content class refuses to
    // build an ad from it.
    EXPECT_EQ(HRNNativeAd::classFromMediatedNativeAd(wrapper), &HRNNativeAppInstallAd::adClass());
    EXPECT_EQ(HRNNativeContentAd::initWithMediatedNativeAdOptions(wrapper, std::nullopt), nullptr);
    // The class object returns the base type; the static cast is valid because it was the app
    // install class that made the ad.
    auto ad = std::static_pointer_cast<HRNNativeAppInstallAd>(
        HRNNativeAppInstallAd::adClass().initWithMediatedNativeAdOptions(wrapper, std::nullopt));
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->adNetworkClassName(), "TestNativeAdapter");
    EXPECT_EQ(ad->extraAssets(), std::optional<Dictionary>(Dictionary{{"network", "test"}}));
    EXPECT_EQ(ad->overlayView(), nullptr);
    EXPECT_EQ(ad->attribution(), nullptr);
    // An adapter's pictures are listed before a load, and in the order the adapter gave them.
    EXPECT_EQ(urlsOf(ad->images()),
              (std::vector<std::string>{url("image-2.png"), url("image-1.png")}));
    EXPECT_EQ(loadAll(ad)->error, std::nullopt);
    EXPECT_NE(ad->icon()->image(), nullptr);

    ad->recordImpression();
    // The repeat has no effect: the log below holds one "impression" and the pings one "impression
    // ping".
    ad->recordImpression();
    ad->performClickOnViewAssetNameEnvironment(nullptr, std::string("2001"), std::nullopt);
    auto viewA = std::make_shared<platform::ui::View>();
    auto viewB = std::make_shared<platform::ui::View>();
    // viewA gives "render". Moving to viewB gives "untrack" and then "render", the repeat for
    // viewB gives nothing, and the unload gives the last "untrack".
    ad->nativeAdViewPolicyDidBeginTrackingView(nullptr, viewA);
    ad->nativeAdViewPolicyDidBeginTrackingView(nullptr, viewB);
    ad->nativeAdViewPolicyDidBeginTrackingView(nullptr, viewB);
    ad->nativeAdViewPolicyDidUnloadNativeAdFromView(nullptr, ad, viewB);
    EXPECT_EQ(adapterAd->log, (std::vector<std::string>{"impression", "click 2001", "render",
                                                        "untrack", "render", "untrack"}));
    EXPECT_EQ(pings, (std::vector<std::string>{"impression ping", "click ping"}));

    // A network that counts its own clicks and impressions reports them by notification.
    wrapper->setAdapterHandlesUserClicks(true);
    // The flags are set after the ad was made and still take effect, so they are read when a click
    // happens and not copied at the start.
    wrapper->setAdapterHandlesUserImpressions(true);
    adapterAd->log.clear();
    pings.clear();
    ad->performClickOnViewAssetNameEnvironment(nullptr, std::string("2002"), std::nullopt);
    // The click was not passed on to the adapter. It sent no ping either, as the single "click
    // ping" at the end belongs to the notification.
    EXPECT_TRUE(adapterAd->log.empty());
    auto& center = platform::NotificationCenter::defaultCenter();
    // The network posts them with its ad as the mediated ad it is.
    const void* sender = static_cast<const HRNMediatedNativeAd*>(adapterAd.get());
    center.post(HRNNativeAd::kMediatedNativeAdDidRecordClickNotification, sender);
    // Pings although recordImpression has already counted one above: the once-only rule there does
    // not hold back the network's own report.
    center.post(HRNNativeAd::kMediatedNativeAdDidRecordImpressionNotification, sender);
    // A notification from another sender is ignored, so the list keeps a single "click ping".
    center.post(HRNNativeAd::kMediatedNativeAdDidRecordClickNotification, &pings);
    EXPECT_EQ(pings, (std::vector<std::string>{"click ping", "impression ping"}));
}

}  // namespace
