// The ad server's MRAID scripts, checked against what MRAID 2.0 requires of an implementation:
// every method of the `mraid` object, the five events and the states, and the messages the
// SDK takes from the calls.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ads/pipeline/HRNAdServerFixture_test.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/web/WebView.h"

namespace {

using peers::AdServerResponse;

// Runs the main run loop until the condition holds or the cap is used up. The web view's callbacks
// arrive while it runs, so a plain wait would not see them.
bool spinMRAIDScript(const std::function<bool()>& done, double cap = 10) {
    return platform::RunLoop::main().runUntil(done, cap);
}

// Plays the SDK's side of the web view: the script sends its messages as navigations to hmsg URLs,
// which are recorded here and refused, so the page stays where it is.
struct Messages : platform::web::WebViewDelegate {
    bool shouldStartLoadWithRequest(platform::web::WebView&,
                                    const platform::net::URLRequest& r,
                                    platform::web::NavigationType) override {
        if (r.url.scheme() != "hmsg") return true;
        // Drops the leading slash and keeps the query, so a message reads like
        // "open?a=browser&u=...". The path must not be empty, as substr(1) would throw.
        sent.push_back(r.url.path().substr(1) + (r.url.query() ? "?" + *r.url.query() : ""));
        return false;
    }
    void webViewDidFinishLoad(platform::web::WebView&) override { loaded = true; }
    std::vector<std::string> sent;
    bool loaded = false;
};

// The parameter pairs a script's file name with the placement type it must report.
class MRAIDScriptTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> {
  protected:
    void SetUp() override {
        AdServerResponse page;
        page.contentType = "text/html";
        // The script under test loads first, as the second block needs the mraid object. That
        // block logs the five events with their arguments: a sizeChange with 320 and 480 is kept
        // as "sizeChange:320:480", a ready without arguments as "ready".
        page.body = std::string("<script src=\"/hads/static/mad/sdk/native/mraid/v2/") +
                    GetParam().first +
                    "\"></script><script>window.heard = [];"
                    "['ready','error','stateChange','viewableChange','sizeChange'].forEach("
                    "function (e) { mraid.addEventListener(e, function (a, b) {"
                    " heard.push(e + (a === undefined ? '' : ':' + a) +"
                    " (b === undefined ? '' : ':' + b)); }); });</script>";
        https.server.serve("/mraid-page.html", page);
        // Set before the load starts, so that neither the script's first message nor the end of
        // the load is missed.
        view->setDelegate(messages);
        view->loadRequest(platform::net::URLRequest(
            *platform::net::URL::parse(https.server.URLString("/mraid-page.html"))));
        // Once the load has finished the listeners are in place, and the test may send reports.
        ASSERT_TRUE(spinMRAIDScript([&] { return messages->loaded; }));
    }

    // The result comes back as text, which is why the tests wrap booleans in String() and objects
    // in JSON.stringify().
    std::string js(const std::string& script) {
        return view->stringByEvaluatingJavaScriptFromString(script);
    }
    // The payload is pasted in as JavaScript source, so an object literal arrives as an object,
    // and the default is the value undefined, not a string. The name sits between single quotes
    // and must contain none.
    void sdkSends(const std::string& name, const std::string& payload = "undefined") {
        js("HSDK_ReceiveMessage('" + name + "', " + payload + ");");
    }

    // Declared before the view and therefore destroyed after it, so the server outlives the page
    // that loads from it.
    hrntest::HTTPSAdServer https;
    std::shared_ptr<platform::web::WebView> view =
        std::make_shared<platform::web::WebView>(platform::ui::Rect(0, 0, 320, 480));
    std::shared_ptr<Messages> messages = std::make_shared<Messages>();
};

TEST_P(MRAIDScriptTest, TheInterfaceOfMRAIDTwo) {
    // A missing method would give "undefined", and the failure message names it.
    for (const char* method : {"getVersion",
                               "addEventListener",
                               "removeEventListener",
                               "open",
                               "close",
                               "useCustomClose",
                               "expand",
                               "getExpandProperties",
                               "setExpandProperties",
                               "getState",
                               "getPlacementType",
                               "isViewable",
                               "resize",
                               "getResizeProperties",
                               "setResizeProperties",
                               "getOrientationProperties",
                               "setOrientationProperties",
                               "getCurrentPosition",
                               "getDefaultPosition",
                               "getMaxSize",
                               "getScreenSize",
                               "supports",
                               "storePicture",
                               "createCalendarEvent",
                               "playVideo"})
        EXPECT_EQ(js(std::string("typeof mraid.") + method), "function") << method;
    EXPECT_EQ(js("mraid.getVersion()"), "2.0");
    EXPECT_EQ(js("mraid.getPlacementType()"), GetParam().second);
    // No report has been sent yet, so this is the state before ready.
    EXPECT_EQ(js("mraid.getState()"), "loading");
    EXPECT_EQ(js("String(mraid.isViewable())"), "false");
    // An assertion, not an expectation, because front() on an empty vector is undefined.
    ASSERT_FALSE(messages->sent.empty());
    EXPECT_EQ(messages->sent.front(), "mraidLoaded");  // the SDK hears that MRAID is here
}

TEST_P(MRAIDScriptTest, TheSDKsReportsBecomeStateAndEvents) {
    // The maximum height is 20 below the screen's, 548 against 568, so a script that mixed up the
    // two getters would be noticed.
    sdkSends("onScreenInfoChanged", R"({"width": 320, "height": 568, "maxSizeWidth": 320,
                                       "maxSizeHeight": 548, "isOrientationLandscape": 0})");
    sdkSends("onDeviceFeaturesReceived", R"({"sms": true, "tel": false, "calendar": true,
                                           "storePicture": true, "inlineVideo": true})");
    // The screen and feature reports before this one leave no trace in the log: the list checked
    // below starts with the state change.
    sdkSends("onReadyEventReceived", R"({"js": "hsdk-i-v3.1.0"})");
    // The state leaves "loading" with its own event, then the ad is ready.
    EXPECT_EQ(js("heard.join()"), "stateChange:default,ready");
    EXPECT_EQ(js("mraid.getState()"), "default");
    EXPECT_EQ(js("JSON.stringify(mraid.getScreenSize())"), R"({"width":320,"height":568})");
    EXPECT_EQ(js("JSON.stringify(mraid.getMaxSize())"), R"({"width":320,"height":548})");
    // "tel" was reported as false, and "teleport" not at all: both must answer false.
    EXPECT_EQ(
        js("[mraid.supports('sms'), mraid.supports('tel'), mraid.supports('teleport')].join()"),
        "true,false,false");
    sdkSends("onAdVisibilityChanged", R"({"visible": "1"})");
    sdkSends("onSizeChanged", R"({"x": 0, "y": 20, "width": 320, "height": 480})");
    // Repeats the numbers of the size report. A default position raises no event, so the log below
    // has a single sizeChange.
    sdkSends("onDefaultPositionReceived", R"({"x": 0, "y": 20, "width": 320, "height": 480})");
    sdkSends("onError", R"({"message": "no", "action": "resize"})");
    sdkSends("onStateChanged", R"({"state": "hidden"})");
    // The error comes after the call that delivered it has returned; a hidden ad is unseen
    // before its state changes.
    ASSERT_TRUE(
        spinMRAIDScript([&] { return js("heard.join()").find("error") != std::string::npos; }));
    // The error was sent before the hidden state but is logged last. The viewableChange:false has
    // no report of its own: it follows from the state "hidden".
    EXPECT_EQ(js("heard.join()"),
              "stateChange:default,ready,viewableChange:true,sizeChange:320:480,"
              "viewableChange:false,stateChange:hidden,error:no:resize");
    EXPECT_EQ(js("JSON.stringify(mraid.getCurrentPosition())"),
              R"({"x":0,"y":20,"width":320,"height":480})");
    EXPECT_EQ(js("String(mraid.isViewable())"), "false");
    // A late visibility report leaves a hidden ad unseen.
    sdkSends("onAdVisibilityChanged", R"({"visible": "1"})");
    EXPECT_EQ(js("String(mraid.isViewable())"), "false");
}

// An ad the SDK shows turned to the landscape it forced on a portrait screen sees its screen,
// its room and its place turned, and hears the new size; back upright, the same again.
TEST_P(MRAIDScriptTest, AnAdTurnedToItsForcedOrientationSeesItsPlaceTurned) {
    // The report itself stays portrait throughout; the forcedOrientation added to it is what turns
    // the ad's view of things.
    const std::string portrait = R"("width": 320, "height": 568, "maxSizeWidth": 320,
                                    "maxSizeHeight": 568, "isOrientationLandscape": 0)";
    sdkSends("onScreenInfoChanged", "{" + portrait + "}");
    sdkSends("onReadyEventReceived", R"({"js": "hsdk-i-v3.1.0"})");
    sdkSends("onSizeChanged", R"({"x": 0, "y": 0, "width": 320, "height": 568})");
    // Forgets the events of the set-up, so the final check counts those caused by turning.
    js("heard = [];");
    sdkSends("onScreenInfoChanged", "{" + portrait + R"(, "forcedOrientation": "l"})");
    // Width and height trade places, though the report still says 320 by 568.
    EXPECT_EQ(js("JSON.stringify(mraid.getScreenSize())"), R"({"width":568,"height":320})");
    EXPECT_EQ(js("JSON.stringify(mraid.getMaxSize())"), R"({"width":568,"height":320})");
    EXPECT_EQ(js("JSON.stringify(mraid.getCurrentPosition())"),
              R"({"x":0,"y":0,"width":568,"height":320})");
    // A place that is not the whole screen: its top becomes its left, its right its top.
    sdkSends("onSizeChanged", R"({"x": 10, "y": 80, "width": 300, "height": 250})");
    // Left is the old y, 80. Top is the room that was to the right, 320 - 10 - 300 = 10. The 300
    // by 250 size becomes 250 by 300.
    EXPECT_EQ(js("JSON.stringify(mraid.getCurrentPosition())"),
              R"({"x":80,"y":10,"width":250,"height":300})");
    // The same report again changes nothing; upright again, the place is as reported.
    sdkSends("onScreenInfoChanged", "{" + portrait + R"(, "forcedOrientation": "l"})");
    sdkSends("onScreenInfoChanged", "{" + portrait + R"(, "forcedOrientation": "p"})");
    EXPECT_EQ(js("JSON.stringify(mraid.getCurrentPosition())"),
              R"({"x":10,"y":80,"width":300,"height":250})");
    // Three entries for four reports: full screen turned, the smaller place turned, the same place
    // upright. The repeated landscape report adds none.
    EXPECT_EQ(js("heard.join()"), "sizeChange:568:320,sizeChange:250:300,sizeChange:300:250");
}

// While a banner expands or collapses at its own call, the SDK reports it unseen and seen
// again as the screens change: the ad hears only where it ended, once the move is over.
TEST_P(MRAIDScriptTest, ABannerThatExpandsAndCollapsesStaysViewableThroughTheMove) {
    if (std::string(GetParam().second) != "inline") GTEST_SKIP() << "an interstitial";
    sdkSends("onReadyEventReceived", R"({"js": "hsdk-i-v3.1.0"})");
    sdkSends("onAdVisibilityChanged", R"({"visible": "1"})");
    // A script that is ready in a state other than "default" skips the expansion and goes on with
    // the collapse.
    if (js("mraid.getState()") == "default") {
        js("heard = []; mraid.expand();");
        // Arrives after the ad's own expand() call and before the state that ends the move, so it
        // is held back and isViewable() still says true.
        sdkSends("onAdVisibilityChanged", R"({"visible": "0"})");
        sdkSends("expanding");
        EXPECT_EQ(js("String(mraid.isViewable())"), "true");
        sdkSends("onAdVisibilityChanged", R"({"visible": "1"})");
        sdkSends("onStateChanged", R"({"state": "expanded"})");
        // The 0 was undone by the 1 before the move ended, so the ad hears no viewableChange.
        EXPECT_EQ(js("heard.join()"), "stateChange:expanded");
    }
    // The collapse runs the same way: the 0 and 1 below fall between close() and the state
    // "default", and cancel out.
    js("heard = []; mraid.close();");
    sdkSends("onAdVisibilityChanged", R"({"visible": "0"})");
    sdkSends("onAdVisibilityChanged", R"({"visible": "1"})");
    sdkSends("collapsed");
    sdkSends("onStateChanged", R"({"state": "default"})");
    EXPECT_EQ(js("heard.join()"), "stateChange:default");
    EXPECT_EQ(js("String(mraid.isViewable())"), "true");

    // A move that ends unseen is told once it has ended; a refused one holds nothing back.
    js("heard = []; mraid.expand();");
    // This time no 1 follows, so the loss of view is real. It is told when the state arrives, just
    // ahead of the stateChange.
    sdkSends("onAdVisibilityChanged", R"({"visible": "0"})");
    sdkSends("onStateChanged", R"({"state": "expanded"})");
    EXPECT_EQ(js("heard.join()"), "viewableChange:false,stateChange:expanded");
    sdkSends("onAdVisibilityChanged", R"({"visible": "1"})");
    // Clearing the log here also drops the viewableChange:true caused by the report just before.
    js("heard = []; mraid.close();");
    sdkSends("onStateChanged", R"({"state": "default"})");
    js("mraid.expand();");
    // The refusal names "expand" and so ends the move that the call began. The 0 after it is told
    // at once, not held back for a state change that will not come.
    sdkSends("onError", R"({"message": "refused", "action": "expand"})");
    sdkSends("onAdVisibilityChanged", R"({"visible": "0"})");
    // Error events reach the listeners later than the others, so the log is complete once the
    // error is in it.
    ASSERT_TRUE(
        spinMRAIDScript([&] { return js("heard.join()").find("error") != std::string::npos; }));
    // The error was sent before the visibility report, yet it stands last.
    EXPECT_EQ(js("heard.join()"), "stateChange:default,viewableChange:false,error:refused:expand");
}

TEST_P(MRAIDScriptTest, CallsBecomeMessagesToTheSDK) {
    sdkSends("onDeviceFeaturesReceived", R"({"storePicture": true, "calendar": true})");
    sdkSends("onReadyEventReceived", R"({})");
    // Drops what loading sent, such as mraidLoaded, so the indexes below count from the first
    // call.
    messages->sent.clear();
    // Seven calls that owe one message apiece, which must arrive in the order of the calls.
    js("mraid.useCustomClose(true);"
       "mraid.open('https://landing.test/a b');"
       "mraid.setOrientationProperties({allowOrientationChange: false, forceOrientation: "
       "'landscape'});"
       "mraid.storePicture('https://img.test/p.png');"
       "mraid.createCalendarEvent({description: 'Sale', start: '2016-01-01',"
       " recurrence: {frequency: 'daily'}});"
       "mraid.playVideo('https://v.test/v.mp4');"
       "mraid.close();");
    // Waits for exactly seven, and stops the test otherwise, as the lines below index up to 6.
    ASSERT_TRUE(spinMRAIDScript([&] { return messages->sent.size() == 7; }));
    EXPECT_EQ(messages->sent[0], "customClose?custom_close=1");
    // The address is percent-encoded as a whole, with the space as %20, so its own slashes and
    // colon cannot disturb the message's query.
    EXPECT_EQ(messages->sent[1], "open?a=browser&u=https%3A%2F%2Flanding.test%2Fa%20b");
    EXPECT_EQ(
        messages->sent[2],
        "mraid?a=setOrientationProperties&allowOrientationChange=false&forceOrientation=landscape");
    EXPECT_EQ(messages->sent[3], "mraid?a=storePicture&iurl=https%3A%2F%2Fimg.test%2Fp.png");
    // A nested value (the recurrence) travels as JSON.
    EXPECT_EQ(messages->sent[4],
              "mraid?a=createCalendarEvent&description=Sale&start=2016-01-01&recurrence=%7B%22"
              "frequency%22%3A%22daily%22%7D");
    // A video travels as the same "open" message as a link; the value of "a" tells them apart.
    EXPECT_EQ(messages->sent[5], "open?a=video&u=https%3A%2F%2Fv.test%2Fv.mp4");
    EXPECT_EQ(messages->sent[6], "close");

    // Misuse is told to the page as an error, and asks nothing of the SDK.
    messages->sent.clear();
    // Three mistakes, one per call: an unknown event name, a resize without offsets and an unknown
    // orientation.
    js("mraid.addEventListener('teleport', function () {});"
       "mraid.setResizeProperties({width: 10, height: 10});"
       "mraid.setOrientationProperties({forceOrientation: 'sideways'});");
    // The condition is never true, so the loop runs for the whole cap. That gives a wrongly sent
    // message time to show up, and the errors time to be delivered.
    spinMRAIDScript([] { return false; }, 0.2);
    EXPECT_TRUE(messages->sent.empty());
    EXPECT_EQ(js("heard.filter(function (h) { return h.indexOf('error') === 0; }).length"), "3");

    // Resize properties the screen cannot hold are refused, each with its reason.
    sdkSends("onScreenInfoChanged", R"({"width": 320, "height": 568, "maxSizeWidth": 320,
                                       "maxSizeHeight": 548})");
    js("heard = [];");
    // One fault apiece: missing fields, an unknown close position, a width of 400 against a
    // maximum of 320, and a close area too low. In the last, the ad's bottom edge lies at 400 +
    // 250 = 650, below the 548 available, which is refused even though allowOffscreen is not
    // given.
    for (const char* properties :
         {"{width: 320}",
          "{width: 320, height: 250, offsetX: 0, offsetY: 0, customClosePosition: "
          "'middle'}",
          "{width: 400, height: 250, offsetX: 0, offsetY: 0, allowOffscreen: false}",
          "{width: 320, height: 250, offsetX: 0, offsetY: 400, customClosePosition: "
          "'bottom-right'}"})
        js(std::string("mraid.setResizeProperties(") + properties + ");");
    // If the count is not reached, the log is printed to show which refusals did arrive.
    ASSERT_TRUE(spinMRAIDScript([&] { return js("String(heard.length)") == "4"; }))
        << js("heard.join()");
    EXPECT_EQ(js("heard.join('|')"),
              "error:Resize properties need width, height, offsetX and offsetY.:"
              "setResizeProperties|"
              "error:customClosePosition must be one of top-left, top-right, center, bottom-left, "
              "bottom-right, top-center, bottom-center.:setResizeProperties|"
              "error:Resize properties are larger than the maximum size (320 x 548).:"
              "setResizeProperties|"
              "error:The close area would be off screen.:setResizeProperties");
    // A refused call stores nothing, so after four refusals there are still no properties.
    EXPECT_EQ(js("JSON.stringify(mraid.getResizeProperties())"), "null");
    // A width equal to the maximum of 320 is accepted, and the close position left out here is
    // filled in.
    js("mraid.setResizeProperties({width: 320, height: 250, offsetX: 0, offsetY: 0});");
    EXPECT_EQ(js("mraid.getResizeProperties().customClosePosition"), "top-right");
}

// The tests above run once per pair. The second string is compared with getPlacementType(), and it
// also decides whether the expand and collapse test is skipped.
INSTANTIATE_TEST_SUITE_P(Scripts,
                         MRAIDScriptTest,
                         ::testing::Values(std::make_pair("mraid_app_banner.js", "inline"),
                                           std::make_pair("mraid_app_interstitial.js",
                                                          "interstitial")));

}  // namespace
