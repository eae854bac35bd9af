// Touches on the web view: taps on links and forms offered as navigations, and a tap as the
// touch, pointer and mouse events a browser sends.

#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::WebViewTest;

// Both targets use the scheme the recorder refuses by default, so each navigation is offered and
// then turned down, and the same page stays loaded for the next step.
TEST_F(WebViewTest, TapsOnLinksAndFormsAreOfferedWithTheirTypes) {
    view->loadHTMLString(
        "<body style=\"margin:0\">"
        "<a href=\"hmsg://tap/link\"><div style=\"height:50px\">link</div></a>"
        "<form action=\"hmsg://form/send\"><input name=\"q\" value=\"a b\">"
        "<button id=\"go\">go</button></form></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    // Drops the lines the page's own load left behind, since the comparison at the end is exact.
    recorder->lines.clear();
    // With no body margin the link's 50px block starts at the top, so (20, 20) falls inside it.
    auto touch = std::make_shared<ui::Touch>(nullptr, view, ui::Point{20, 20}, 0, 1);
    touch->update(ui::TouchPhase::Ended, {20, 20}, 0);
    view->touchesEnded({touch});
    eval("document.getElementById('go').click()");
    // The form is looked up by selector, so the submit doesn't depend on what the assignment
    // leaves in document.forms.
    eval("document.forms = null; document.querySelector('form').submit()");
    settle();
    // The number at the end is the navigation type: 0 for the link, 1 for the form, whether a
    // button or script sent it. The unnamed button adds nothing to the query, and the space in "a
    // b" arrives as %20.
    EXPECT_EQ(recorder->lines, (std::vector<std::string>{"should hmsg://tap/link 0",
                                                         "should hmsg://form/send?q=a%20b 1",
                                                         "should hmsg://form/send?q=a%20b 1"}));
}

TEST_F(WebViewTest, ATapIsTouchPointerAndMouseEventsInABrowsersOrder) {
    // Touch events log touches.length/clientX and the others clientX,clientY. Each listener logs
    // before it may cancel, so a cancelled event still shows.
    view->loadHTMLString(
        "<body style=\"margin:0\"><div id=\"t\" style=\"height:100px\">tap</div><script>"
        "var log = [];"
        "['pointerdown', 'touchstart', 'touchmove', 'pointerup', 'touchend', 'mousedown',"
        " 'mouseup', 'click'].forEach(function (type) {"
        "  document.addEventListener(type, function (e) {"
        "    log.push(type + ' ' + (e instanceof TouchEvent ? e.touches.length + '/' +"
        "      e.changedTouches[0].clientX : e.clientX + ',' + e.clientY));"
        "    if (window.cancelOn === type) e.preventDefault(); }); });"
        "</script></body>",
        std::nullopt);
    ASSERT_TRUE(waitForFinish());
    // Returns one tap's log and empties it, so every call starts afresh on the same page.
    auto tap = [&](bool move) {
        auto touch = std::make_shared<ui::Touch>(nullptr, view, ui::Point{20, 10}, 0, 1);
        view->touchesBegan({touch});
        if (move) {
            touch->update(ui::TouchPhase::Moved, {25, 12}, 0);
            view->touchesMoved({touch});
        }
        touch->update(ui::TouchPhase::Ended, {20, 10}, 0);
        view->touchesEnded({touch});
        const std::string log = eval("log.join('; ')");
        eval("log = []");
        return log;
    };
    // touchend reads 0/20 because the lifted finger has left touches but is still in
    // changedTouches.
    EXPECT_EQ(tap(false),
              "pointerdown 20,10; touchstart 1/20; pointerup 20,10; touchend 0/20; "
              "mousedown 20,10; mouseup 20,10; click 20,10");
    // A drift of 5 points across and 2 down still counts as a tap and ends in a click.
    EXPECT_EQ(tap(true),
              "pointerdown 20,10; touchstart 1/20; touchmove 1/25; pointerup 20,10; "
              "touchend 0/20; mousedown 20,10; mouseup 20,10; click 20,10");
    // A cancelled touch start or end takes the mouse events and the click with it.
    for (const char* type : {"touchstart", "touchend"}) {
        // The listeners read cancelOn at each event, so the second pass replaces the first's
        // choice.
        eval(std::string("window.cancelOn = '") + type + "'");
        EXPECT_EQ(tap(false), "pointerdown 20,10; touchstart 1/20; pointerup 20,10; touchend 0/20")
            << type;
    }
    // The constructors take their init dictionaries.
    EXPECT_EQ(eval("var m = new MouseEvent('click', {clientX: 3, bubbles: true, ctrlKey: true});"
                   "[m.clientX, m.bubbles, m.ctrlKey, m instanceof UIEvent, m instanceof Event,"
                   " new PointerEvent('pointerdown', {pointerType: 'touch'}).pointerType,"
                   " new TouchEvent('touchstart', {touches: [new Touch({identifier: 4})]})"
                   ".touches[0].identifier, new CustomEvent('x', {detail: 7}).detail].join()"),
              "3,true,true,true,true,touch,4,7");
}

}  // namespace
}  // namespace platform::web
