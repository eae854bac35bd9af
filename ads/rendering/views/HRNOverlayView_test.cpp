#include "ads/rendering/views/HRNOverlayView.h"

#include <gtest/gtest.h>

#include <functional>

#include "ads/pipeline/messages/HRNAdViewDelegate.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/PropertyList.h"

namespace {

bool spinOverlayView(const std::function<bool()>& done, double cap = 10) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// A page that keeps the events the SDK sends it and sends messages of its own.
const char* kPageScript = R"(<script>
window.got = [];
window.HSDK_ReceiveMessage = function (name, payload) { window.got.push({name: name, payload: payload}); };
function send(name, parameters) {
    var query = [];
    for (var key in parameters)
        query.push(encodeURIComponent(key) + '=' + encodeURIComponent(parameters[key]));
    window.location.href = 'hmsg://hsdk/' + name + (query.length ? '?' + query.join('&') : '');
}
</script>)";

constexpr const char* kMainBase = "https://127.0.0.1:51999/hads/creatives/native/";

class OverlayViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Clock::useVirtual();
        main = HRNAdView::create(platform::ui::Rect(0, 0, 320, 250));
        mainDelegate = std::make_shared<HRNAdViewDelegate>();
        main->setDelegate(mainDelegate);
        main->loadHTMLStringBaseURL(
            std::string("<html><head>") + kPageScript + "</head><body>main</body></html>",
            platform::net::URL::parse(kMainBase));
        ASSERT_TRUE(spinOverlayView(
            [&] { return !main->isLoading() && eval(main, "typeof send") == "function"; }));
        overlay = HRNOverlayView::create(platform::ui::Rect(0, 0, 320, 250));
        overlay->setAdView(main);
    }

    static std::string eval(const std::shared_ptr<HRNAdView>& view, const std::string& script) {
        return view->stringByEvaluatingJavaScriptFromString(script);
    }
    // What the main page asks of the SDK.
    void mainSends(const std::string& name, const std::string& parametersJS) {
        eval(main, "send('" + name + "', " + parametersJS + ")");
    }
    // The overlay HTML the main page hands over.
    static std::string overlayHTML() {
        return std::string("<html><head>") + kPageScript + "</head><body>overlay</body></html>";
    }
    std::string mainGot() { return eval(main, "JSON.stringify(window.got)"); }
    std::string overlayGot() {
        return overlay->overlayView() ? eval(overlay->overlayView(), "JSON.stringify(window.got)")
                                      : "";
    }

    std::shared_ptr<HRNAdView> main;
    std::shared_ptr<HRNAdViewDelegate> mainDelegate;
    std::shared_ptr<HRNOverlayView> overlay;
};

TEST_F(OverlayViewTest, TheMainPageOpensShowsAndTalksWithItsOverlay) {
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(overlay->overlayView(), nullptr);
    const std::string html = overlayHTML();
    mainSends("loadHtml",
              "{overlayHtml: " + platform::json::serialize(platform::Value(html)).value() +
                  ", id: 'ov1'}");
    // Loaded, the overlay says so to the main page; then its own messages arrive with its id.
    ASSERT_TRUE(spinOverlayView([&] { return mainGot().find("htmlLoaded") != std::string::npos; }));
    eval(overlay->overlayView(), "send('sendMessageToSdk', {greeting: 'hello'})");
    ASSERT_TRUE(spinOverlayView([&] { return mainGot().find("hello") != std::string::npos; }))
        << mainGot();
    EXPECT_EQ(
        mainGot(),
        R"([{"name":"sendMessageToNativeJs","payload":{"id":"ov1","messageType":"htmlLoaded"}},)"
        R"({"name":"sendMessageToNativeJs","payload":{"greeting":"hello","id":"ov1"}}])");
    ASSERT_NE(overlay->overlayView(), nullptr);
    EXPECT_EQ(overlay->overlayView()->superview().get(), overlay.get());
    EXPECT_EQ(overlay->overlayView()->frame(), overlay->bounds());
    EXPECT_FALSE(overlay->overlayView()->isHidden());
    EXPECT_EQ(overlay->overlayIdentifier(), std::optional<std::string>("ov1"));
    EXPECT_TRUE(overlay->isHidden());

    mainSends("showOverlay", "{}");
    ASSERT_TRUE(spinOverlayView([&] { return !overlay->isHidden(); }));
    mainSends("sendMessageToNativeJs", "{note: 'from main'}");
    ASSERT_TRUE(
        spinOverlayView([&] { return overlayGot().find("from main") != std::string::npos; }));
    EXPECT_EQ(overlayGot(), R"([{"name":"sendMessageToSdk","payload":{"note":"from main"}}])");

    // A message that names its own overlay keeps that name; the overlay page hides itself.
    eval(overlay->overlayView(), "send('sendMessageToSdk', {id: 'other', n: '2'})");
    ASSERT_TRUE(spinOverlayView([&] { return mainGot().find("other") != std::string::npos; }));
    EXPECT_NE(mainGot().find(R"({"id":"other","n":"2"})"), std::string::npos);
    eval(overlay->overlayView(), "send('hideOverlay', {})");
    ASSERT_TRUE(spinOverlayView([&] { return overlay->isHidden(); }));

    // The overlay follows its own size.
    overlay->setFrame(platform::ui::Rect(0, 0, 300, 100));
    EXPECT_EQ(overlay->overlayView()->frame(), platform::ui::Rect(0, 0, 300, 100));
}

TEST_F(OverlayViewTest, TheOverlayPageStandsOnTheMainPagesOriginOnly) {
    const auto origin = platform::net::URL::parse("https://127.0.0.1:51999/");
    struct Case {
        const char* given;
        std::optional<std::string> base;
    } cases[] = {
        {"about:blank", origin->absoluteString()},
        {"file:///etc/", origin->absoluteString()},
        {"file:///data/app/ad/", origin->absoluteString()},
        {"https://elsewhere.example/", origin->absoluteString()},
        {"http://127.0.0.1:51999/", origin->absoluteString()},     // another scheme
        {"https://127.0.0.1:51998/x/", origin->absoluteString()},  // another port
        {"https://127.0.0.1:51999/hads/overlay/", "https://127.0.0.1:51999/hads/overlay/"},
        {"not a url at all", std::nullopt},
    };
    for (const Case& c : cases) {
        auto base = overlay->overlayBaseURLForString(c.given);
        EXPECT_EQ(base ? std::optional<std::string>(base->absoluteString()) : std::nullopt, c.base)
            << c.given;
    }

    // The page's own request: a local folder as base is not taken.
    mainSends("loadHtml", "{overlayHtml: '<p>x</p>', baseUrl: 'file:///etc/', id: 'f'}");
    ASSERT_TRUE(
        spinOverlayView([&] { return overlay->overlayView() && overlay->overlayIdentifier(); }));
    EXPECT_EQ(overlay->overlayView()->URL()->absoluteString(), origin->absoluteString());

    // A main page of no web origin gives its overlay none either.
    auto blank = HRNAdView::create(platform::ui::Rect(0, 0, 10, 10));
    overlay->setAdView(blank);
    EXPECT_EQ(overlay->overlayBaseURLForString("https://127.0.0.1:51999/")->absoluteString(),
              "about:blank");
}

TEST_F(OverlayViewTest, EdgesOfLoadingAndRelaying) {
    // A message before any overlay makes an empty overlay page and sends it on.
    overlay->sendMessageToOverlayWithUserInfo({{"k", "v"}});
    ASSERT_NE(overlay->overlayView(), nullptr);
    auto first = overlay->overlayView();

    // "loadHtml" without HTML loads nothing and keeps the overlay page.
    mainSends("loadHtml", "{id: 'none'}");
    mainSends("showOverlay", "{}");
    ASSERT_TRUE(spinOverlayView([&] { return !overlay->isHidden(); }));
    EXPECT_EQ(overlay->overlayView(), first);
    EXPECT_FALSE(overlay->loadOverlayUserInfo());

    // A failed load leaves no identifier: the overlay's messages then carry none.
    overlay->loadOverlayWithUserInfo({{"overlayHtml", "<p>y</p>"}, {"id", "gone"}});
    overlay->adViewDidFailLoadWithError(overlay->overlayView(), platform::Error("test", 1, {}));
    EXPECT_FALSE(overlay->overlayIdentifier());
    EXPECT_FALSE(overlay->loadOverlayUserInfo());
    platform::NotificationCenter::defaultCenter().post("sendMessageToSdk",
                                                       overlay->overlayView().get(), {{"n", "3"}});
    ASSERT_TRUE(
        spinOverlayView([&] { return mainGot().find("\"n\":\"3\"") != std::string::npos; }));
    EXPECT_NE(mainGot().find(R"({"name":"sendMessageToNativeJs","payload":{"n":"3"}})"),
              std::string::npos);

    // The same main view again changes nothing; another one hides the overlay and drops its
    // page, and the old main page is no longer heard.
    overlay->setAdView(main);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->overlayView(), first);
    auto other = HRNAdView::create(platform::ui::Rect(0, 0, 10, 10));
    overlay->setAdView(other);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(overlay->overlayView(), nullptr);
    EXPECT_TRUE(first->superview() == nullptr);
    platform::NotificationCenter::defaultCenter().post("showOverlay", main.get(), {});
    EXPECT_TRUE(overlay->isHidden());
    platform::NotificationCenter::defaultCenter().post("showOverlay", other.get(), {});
    EXPECT_FALSE(overlay->isHidden());
}

}  // namespace
