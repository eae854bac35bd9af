// Animations made by script (element.animate) on the view's frame clock, the virtual clock
// standing at chosen moments: values midway, pausing, finishing, cancelling, reversing, rates,
// fill, what getAnimations() lists, and the bounds on what a page may ask.

#include "platform/web/WebView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/dispatch/Clock.h"
#include "platform/ui/Window.h"
#include "platform/web/WebViewTestSupport_test.h"

namespace platform::web {
namespace {

using test_support::WebViewInAWindowTest;

class WebAnimationsTest : public WebViewInAWindowTest {
  protected:
    // A page with one absolutely placed box `a`, its log and `a` named.
    void load(const std::string& script = "") {
        view->loadHTMLString(
            "<style>#a { position: absolute; left: 0px; width: 10px; height: 10px }</style>"
            "<body><div id=\"a\"></div><script>var log = [];"
            "var a = document.getElementById('a');" +
                script + "</script></body>",
            std::nullopt);
        ASSERT_TRUE(waitForFinish());
        at(0.1);
    }
    std::string left() { return eval("getComputedStyle(a).left"); }
};

TEST_F(WebAnimationsTest, AValueMidwayLandsInTheComputedStyleAndTheLayout) {
    load();
    eval("var anim = a.animate([{ left: '0px' }, { left: '100px' }], 1000)");
    // Waiting for the next frame, it stands at its start.
    EXPECT_EQ(eval("anim.playState + ' ' + anim.pending + ' ' + anim.currentTime"),
              "running true 0");
    EXPECT_EQ(left(), "0px");
    at(0.02);
    EXPECT_EQ(eval("anim.pending"), "false");
    at(0.25);
    EXPECT_EQ(left(), "25px");
    EXPECT_EQ(eval("a.getBoundingClientRect().left"), "25");
    // Above a CSS animation of the same property, in the order they were made.
    eval("a.animate({ left: ['50px', '60px'] }, { duration: 1000, easing: 'steps(1, end)' })");
    at(0.02);
    EXPECT_EQ(left(), "50px");
    EXPECT_TRUE(view->isAnimating());
    at(1.2);
    EXPECT_EQ(left(), "0px");
    EXPECT_EQ(eval("anim.playState"), "finished");
    // Nothing moves any more: the clock stops.
    EXPECT_FALSE(view->isAnimating());
}

TEST_F(WebAnimationsTest, PauseHoldsAndPlayResumesWhereItStood) {
    load();
    eval("var anim = a.animate({ left: ['0px', '100px'] }, 1000)");
    at(0.02);
    at(0.3);
    eval("anim.pause()");
    EXPECT_EQ(eval("anim.playState + ' ' + anim.pending"), "paused true");
    at(0.02);
    const std::string held = left();
    EXPECT_EQ(eval("anim.playState + ' ' + anim.pending"), "paused false");
    at(2);
    EXPECT_EQ(left(), held);
    EXPECT_FALSE(view->isAnimating());
    eval("anim.play()");
    at(0.02);
    at(0.2);
    EXPECT_NEAR(std::atof(left().c_str()), std::atof(held.c_str()) + 20, 1);
    // Seeking stands it at the moment asked for, paused or not.
    eval("anim.pause(); anim.currentTime = 750");
    EXPECT_EQ(left(), "75px");
    EXPECT_EQ(eval("anim.currentTime + ' ' + anim.playState"), "750 paused");
}

TEST_F(WebAnimationsTest, FinishFiresOnfinishAndResolvesFinishedOnce) {
    load(
        "var anim = a.animate([{ left: '0px' }, { left: '100px' }], { duration: 1000, fill: "
        "'forwards' });"
        "anim.onfinish = function (e) { log.push('onfinish ' + e.currentTime + ' ' + "
        "(e instanceof AnimationPlaybackEvent)); };"
        "anim.addEventListener('finish', function () { log.push('listener'); });"
        "anim.finished.then(function (x) { log.push('finished ' + (x === anim)); });");
    eval("anim.finish()");
    EXPECT_EQ(left(), "100px");
    EXPECT_EQ(eval("anim.playState + ' ' + anim.currentTime"), "finished 1000");
    // The promise settles after the script; the event waits for the frame.
    EXPECT_EQ(eval("log.join('; ')"), "finished true");
    at(0.02);
    EXPECT_EQ(eval("log.join('; ')"), "finished true; onfinish 1000 true; listener");
    // Finishing again, or the time passing, sends nothing more.
    eval("anim.finish()");
    at(1);
    EXPECT_EQ(eval("log.length"), "3");
    // Played again: a new finished promise, settled at the new end.
    eval("anim.play(); anim.finished.then(function () { log.push('again'); })");
    at(0.02);
    EXPECT_EQ(left(), "0px");
    at(1.1);
    EXPECT_EQ(eval("log.slice(3).join('; ')"), "again; onfinish 1000 true; listener");
    // An infinite animation cannot be finished.
    EXPECT_EQ(eval("try { a.animate({ opacity: [0, 1] }, { duration: 10, iterations: Infinity })"
                   ".finish(); 'no' } catch (e) { e.name }"),
              "InvalidStateError");
}

TEST_F(WebAnimationsTest, CancelDropsTheEffectRejectsFinishedAndFiresCancel) {
    load();
    eval(
        "var anim = a.animate({ left: ['50px', '100px'] }, 1000);"
        "anim.oncancel = function (e) { log.push('cancel ' + e.currentTime); };"
        "anim.finished.catch(function (e) { log.push('rejected ' + e.name); });");
    at(0.02);
    at(0.5);
    EXPECT_EQ(left(), "75px");
    eval("anim.cancel()");
    EXPECT_EQ(left(), "0px");
    EXPECT_EQ(eval("anim.playState + ' ' + anim.currentTime + ' ' + anim.startTime"),
              "idle null null");
    at(0.02);
    EXPECT_EQ(eval("log.join('; ')"), "rejected AbortError; cancel null");
    EXPECT_FALSE(view->isAnimating());
}

TEST_F(WebAnimationsTest, ReverseAndPlaybackRateRunTheTimeTheOtherWayOrFaster) {
    load(
        "var anim = a.animate({ left: ['0px', '100px'] }, 1000);"
        "anim.onfinish = function (e) { log.push('finish ' + e.currentTime); };");
    at(0.02);
    at(0.4);
    eval("anim.reverse()");
    // The rate turns at the next frame, from where the time stands then.
    EXPECT_EQ(eval("anim.playbackRate + ' ' + anim.pending"), "1 true");
    at(0.02);
    EXPECT_EQ(eval("anim.playbackRate + ' ' + anim.pending"), "-1 false");
    const double turned = std::atof(eval("anim.currentTime").c_str());
    at(0.2);
    EXPECT_NEAR(std::atof(left().c_str()), (turned - 200) / 10, 1.5);
    at(0.5);
    EXPECT_EQ(eval("anim.playState + ' ' + log.join('; ')"), "finished finish 0");
    EXPECT_EQ(left(), "0px");

    eval("var fast = a.animate({ left: ['0px', '100px'] }, 1000); fast.playbackRate = 2");
    at(0.02);
    at(0.25);
    EXPECT_NEAR(std::atof(left().c_str()), 50, 2);
    at(0.3);
    EXPECT_EQ(eval("fast.playState"), "finished");
}

TEST_F(WebAnimationsTest, FillSaysWhatStaysBeforeAndAfter) {
    load();
    // Delayed: backwards fill shows the first keyframe while it waits; none shows nothing.
    eval(
        "var f = a.animate({ left: ['40px', '80px'] }, { duration: 500, delay: 500, fill: "
        "'both' })");
    eval("var n = a.animate({ width: ['40px', '80px'] }, { duration: 500, delay: 500 })");
    at(0.02);
    at(0.2);
    EXPECT_EQ(left(), "40px");
    EXPECT_EQ(eval("getComputedStyle(a).width"), "10px");
    // The clock sleeps through the delay; the wake at its end asks for the next frame.
    at(0.5);
    at(0.5);
    EXPECT_EQ(left(), "80px");
    EXPECT_EQ(eval("getComputedStyle(a).width"), "10px");
    EXPECT_EQ(eval("f.effect.getComputedTiming().progress + ' ' + "
                   "n.effect.getComputedTiming().progress"),
              "1 null");
}

TEST_F(WebAnimationsTest, GetAnimationsListsWhatRunsAndForgetsWhatEnded) {
    load(
        "var css = document.createElement('style');"
        "css.textContent = '@keyframes spin { to { transform: rotate(1turn) } }"
        " #a.spin { animation: spin 1s infinite }';"
        "document.head.appendChild(css);");
    eval(
        "a.className = 'spin'; var one = a.animate({ opacity: [0, 1] }, { duration: 500, id: "
        "'one' }); var two = a.animate({ left: ['0px', '9px'] }, { duration: 2000, fill: "
        "'forwards' })");
    at(0.02);
    auto listed = [&] {
        return eval(
            "a.getAnimations().map(function (x) { return x.constructor.name + ':' + "
            "(x.animationName || x.id || x.playState); }).join(' ')");
    };
    EXPECT_EQ(listed(), "CSSAnimation:spin Animation:one Animation:running");
    EXPECT_EQ(eval("document.getAnimations().length + ' ' + (a.getAnimations()[1] === one)"),
              "3 true");
    at(1);
    // The unfilled one ended and is forgotten; the filling one stays.
    EXPECT_EQ(listed(), "CSSAnimation:spin Animation:running");
    at(1.5);
    EXPECT_EQ(listed(), "CSSAnimation:spin Animation:finished");
    eval("two.cancel(); a.className = ''");
    EXPECT_EQ(eval("document.getAnimations().length"), "0");
}

TEST_F(WebAnimationsTest, KeyframesAndTimingAreCheckedAsABrowserChecksThem) {
    load();
    // What throws, and which error.
    const char* const cases[][2] = {
        {"a.animate({ left: ['0px', '9px'] }, -1)", "TypeError"},
        {"a.animate({ left: ['0px', '9px'] }, NaN)", "TypeError"},
        {"a.animate({ left: ['0px', '9px'] }, { duration: 'long' })", "TypeError"},
        {"a.animate({ left: ['0px', '9px'] }, { iterations: -1 })", "TypeError"},
        {"a.animate({ left: ['0px', '9px'] }, { iterations: NaN })", "TypeError"},
        {"a.animate({ left: ['0px', '9px'] }, { delay: Infinity })", "TypeError"},
        {"a.animate({ left: ['0px', '9px'] }, { endDelay: NaN })", "TypeError"},
        {"a.animate({ left: ['0px', '9px'] }, { iterationStart: -0.5 })", "TypeError"},
        {"a.animate({ left: ['0px', '9px'] }, { direction: 'sideways' })", "TypeError"},
        {"a.animate({ left: ['0px', '9px'] }, { fill: 'up' })", "TypeError"},
        {"a.animate({ left: ['0px', '9px'] }, { easing: 'bounce' })", "TypeError"},
        {"a.animate([{ left: '0px', offset: 0.7 }, { left: '9px', offset: 0.2 }], 10)",
         "TypeError"},
        {"a.animate([{ left: '0px', offset: 2 }], 10)", "TypeError"},
        {"a.animate([{ left: '0px', easing: 'nope' }, { left: '9px' }], 10)", "TypeError"},
        {"a.animate({ left: ['0px', '9px'] }, 10).currentTime = NaN", "TypeError"},
        {"a.animate({ left: ['0px', '9px'] }, 10).playbackRate = Infinity", "TypeError"},
        // What a browser takes: huge and infinite durations and counts.
        {"a.animate({ left: ['0px', '9px'] }, 1e308).playState", "running"},
        {"a.animate({ left: ['0px', '9px'] }, { duration: Infinity }).playState", "running"},
        {"a.animate({ left: ['0px', '9px'] }, { duration: 1, iterations: Infinity, delay: -1e308 })"
         ".playState",
         "running"},
        // No duration: it ends where it starts, however many iterations.
        {"a.animate({ left: ['0px', '9px'] }, { duration: 0, iterations: 1e308 }).playState",
         "finished"},
    };
    for (const auto& c : cases) {
        const std::string script =
            std::string("try { String(") + c[0] + ") && 'no' } catch (e) { e.name }";
        const std::string wanted = c[1][0] == 'r' || c[1][0] == 'f' ? "no" : c[1];
        if (wanted == "no") {
            EXPECT_EQ(eval(c[0]), c[1]) << c[0];
        } else {
            EXPECT_EQ(eval(script), wanted) << c[0];
        }
    }
    // A frame with all of them runs, and every value stays a number.
    at(0.02);
    at(1);
    EXPECT_FALSE(left().empty());
    // Offsets missing between given ones are spaced out evenly.
    eval(
        "document.getAnimations().forEach(function (x) { x.cancel(); });"
        "var k = a.animate([{ left: '0px' }, { left: '50px' }, { left: '60px', offset: 0.75 },"
        " { left: '100px' }], 1000); k.pause(); k.currentTime = 375");
    EXPECT_EQ(left(), "50px");
}

TEST_F(WebAnimationsTest, ManyAnimationsStayBoundedAndFinishedOnesAreLetGoOf) {
    load();
    // A page that starts an animation every frame and forgets it: the finished ones go.
    for (int i = 0; i < 120; ++i) {
        eval("a.animate({ left: ['0px', '9px'] }, 30)");
        at(1.0 / 60);
    }
    at(0.5);
    // Each finished filling one that a later one covers is replaced, then let go of.
    for (int i = 0; i < 120; ++i) {
        eval("a.animate({ left: ['0px', '9px'] }, { duration: 30, fill: 'forwards' })");
        at(1.0 / 60);
    }
    at(0.5);
    EXPECT_EQ(eval("a.getAnimations().length"), "1");
    EXPECT_EQ(left(), "9px");
    // 10,000 keyframes run.
    eval(
        "var many = []; for (var i = 0; i < 10000; i++) many.push({ left: (i % 100) + 'px' });"
        "var big = a.animate(many, 10000); big.pause(); big.currentTime = 5000");
    EXPECT_FALSE(left().empty());
    EXPECT_EQ(eval("big.effect.getComputedTiming().progress"), "0.5");
}

}  // namespace
}  // namespace platform::web
