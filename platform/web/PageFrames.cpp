#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/web/Engine.h"
#include "platform/web/FrameClock.h"
#include "platform/web/Page.h"
#include "platform/web/ScriptValues.h"
#include "platform/web/style/StyleComputer.h"

// The page's frames (the HTML event loop's "update the rendering", in its order): the
// document timeline moves to the frame's time and what it moves is restyled, the transition
// and animation events go out, the animation frame callbacks run; the drawing after the turn
// shows the result.

namespace platform::web {

void WebView::Page::requestFrame() {
    if (view && view->frameClock_) view->frameClock_->request();
}

void WebView::Page::animationFrame(double time) {
    auto self = shared_from_this();
    bool again = false;
    scrollFrame(time);
    pictures.setTime(time);
    if (ctx && style) {
        style::StyleComputer& computer = style->computer();
        style::DocumentAnimations& animations = computer.animations();
        animations.forget([this](uint32_t id) {
            const dom::Node* node = document.node(id);
            return !node || !node->isConnected();
        });
        // What changed since the last frame is seen first, so that the transitions and
        // animations it starts start at this frame's time, as a browser starts them in the
        // frame that restyles the change.
        computer.updateStyle();
        // The timeline counts whole microseconds, as a browser's frame times do: a frame that
        // falls on an animation's end ends it, whatever the rounding of the clock's seconds.
        animations.setTime(std::round((time - began) * 1e6) / 1e6);
        const std::vector<uint32_t> moving = animations.movingElements();
        for (uint32_t id : moving) {
            if (dom::Node* node = document.node(id)) computer.markAnimated(*node);
        }
        // What the restyle changed reaches the layout as damage (PageLayout::update()).
        computer.updateStyle();
        // Script animations whose state changed settle their promises first (the microtasks
        // run as the call returns), then every event goes out.
        const std::vector<uint32_t> changes = animations.takeScriptChanges();
        if (!changes.empty()) callDom("scriptAnimations", {idList(ctx, changes)});
        const std::vector<style::AnimationEvent> events = animations.takeEvents();
        if (!events.empty() || !changes.empty()) {
            KeptValues values(ctx);
            for (const auto& e : events) {
                values.add(engine().JSValueMakeNumber(ctx, e.element));
                values.add(makeString(ctx, std::string(e.typeName())));
                values.add(makeString(ctx, e.name));
                values.add(engine().JSValueMakeNumber(ctx, e.elapsedTime));
            }
            callDom("animationEvents", {values.array()});
        }
    }
    if (ctx && frameCallbacksPending) {
        frameCallbacksPending = false;
        // The frame's time, as performance.now() read it then.
        const double ms = std::floor((time - began) * 1e6) / 1000;
        callDom("animationFrame", {engine().JSValueMakeNumber(ctx, ms)});
    }
    std::optional<double> delayedStart;
    if (ctx && style) {
        // What the events and callbacks changed restyles at the drawing; what still moves,
        // or what they started, takes the next frame.
        style::StyleComputer& computer = style->computer();
        computer.updateStyle();
        again = computer.animations().wantsFrame() || frameCallbacksPending;
        delayedStart = computer.animations().nextStart();
    } else {
        again = frameCallbacksPending;
    }
    // The page's frames (not drawn) keep their own callbacks and animations going.
    std::vector<std::shared_ptr<Page>> children;
    for (auto& [id, frame] : frames)
        children.push_back(frame);
    for (auto& frame : children) {
        if (frame->ctx) frame->animationFrame(time);
    }
    // A drawn animation shows its next frame at the drawing after this one.
    if (pictures.animating()) again = true;
    if (again || scrollWantsFrame()) {
        requestFrame();
        wakeForDelayedMotion(std::nullopt);
    } else {
        wakeForDelayedMotion(delayedStart);
    }
}

void WebView::Page::wakeForDelayedMotion(std::optional<double> start) {
    if (delayedMotionTimer) delayedMotionTimer->invalidate();
    delayedMotionTimer.reset();
    if (!start) return;
    // The timeline's time is the platform clock's since the page began.
    const double wait = std::max(began + *start - Clock::now(), 0.0);
    std::weak_ptr<Page> weak = shared_from_this();
    delayedMotionTimer = Timer::scheduled(wait, false, [weak](Timer&) {
        auto page = weak.lock();
        if (!page) return;
        page->delayedMotionTimer.reset();
        page->requestFrame();
    });
}

}  // namespace platform::web
