#include <algorithm>
#include <cmath>

#include "platform/web/Engine.h"
#include "platform/web/Page.h"
#include "platform/web/ScriptValues.h"
#include "platform/web/painting/Painter.h"

// The page's scrolling: its scroll containers' offsets (kept by the layout), the page's own,
// smooth scrolls and flings on the view's frame clock, snapping, the drag of a finger and
// the wheel, and the scroll events they owe.

namespace platform::web {

using layout::Point;

namespace {

// A fling's glide: how far a finger's speed carries the content, and for how long.
constexpr double kFlingCarry = 0.3;  // seconds of the release speed
constexpr double kFlingDuration = 0.6;
constexpr double kDragSlop = 3;          // px a finger moves before it scrolls
constexpr double kVelocityWindow = 0.1;  // s of the latest moves a fling's speed is read from
constexpr double kProximityShare = 0.3;  // of the snapport: how near proximity snaps
constexpr double kWheelIdle = 0.1;       // s without a wheel event after which it has stopped

double easeInOut(double t) {
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}

double easeOut(double t) {
    return 1 - std::pow(1 - t, 3);
}

// A smooth scroll's length in time: longer for longer distances, within bounds.
double smoothDuration(Point from, Point to) {
    const double d = std::hypot(double(to.x) - from.x, double(to.y) - from.y);
    return std::clamp(std::sqrt(std::isfinite(d) ? d : 0.0) * 0.02, 0.15, 0.7);
}

float finite(float v) {
    return std::isfinite(v) ? std::clamp(v, -style::kMaxLengthPx, style::kMaxLengthPx) : 0.f;
}

bool canMove(Point offset, Point most, Point delta) {
    return (delta.x < 0 && offset.x > 0) || (delta.x > 0 && offset.x < most.x) ||
           (delta.y < 0 && offset.y > 0) || (delta.y > 0 && offset.y < most.y);
}

}  // namespace

Point WebView::Page::scrollOffsetOf(double target) {
    if (target == 0 && isFrame()) return frameScroll;
    if (target == 0) {
        if (!view) return {};
        const ui::Point p = view->scrollView()->contentOffset();
        return {float(p.x), float(p.y)};
    }
    layout::PageLayout* laid = laidOut();
    const dom::Node* element = node(target);
    return laid && element ? laid->scrollOffset(*element) : Point{};
}

Point WebView::Page::maxScrollOffsetOf(double target) {
    layout::PageLayout* laid = laidOut();
    if (!laid) return {};
    if (target == 0) {
        if (!view) return {};
        const layout::Size size = laid->contentSize();
        const ui::Size bounds =
            isFrame() ? ui::Size{frameSize.width, frameSize.height} : view->bounds().size;
        return {std::max(0.f, size.width - float(bounds.width)),
                std::max(0.f, size.height - float(bounds.height))};
    }
    const dom::Node* element = node(target);
    return element ? laid->maxScrollOffset(*element) : Point{};
}

bool WebView::Page::setScrollOffsetOf(double target, Point offset) {
    layout::PageLayout* laid = laidOut();
    if (!laid) return false;
    bool moved = false;
    if (target == 0) {
        if (!view) return false;
        const Point most = maxScrollOffsetOf(0);
        const Point now = scrollOffsetOf(0);
        const Point to{std::clamp(finite(offset.x), 0.f, most.x),
                       std::clamp(finite(offset.y), 0.f, most.y)};
        moved = to.x != now.x || to.y != now.y;
        if (moved) {
            if (isFrame())
                frameScroll = to;
            else
                view->scrollView()->setContentOffset(ui::Point{to.x, to.y});
            laid->setPageScroll(to);
        }
    } else if (const dom::Node* element = node(target)) {
        moved = laid->setScrollOffset(*element, {finite(offset.x), finite(offset.y)});
    }
    if (moved) {
        if (std::find(scrollEventsOwed.begin(), scrollEventsOwed.end(), target) ==
            scrollEventsOwed.end())
            scrollEventsOwed.push_back(target);
        scrollEndsOwed.insert(target);
        requestFrame();
    }
    return moved;
}

bool WebView::Page::scrollsSmoothly(double target) {
    layout::PageLayout* laid = laidOut();
    if (!laid) return false;
    const dom::Node* element = target == 0 ? document.documentElement() : node(target);
    const layout::Box* box = element ? laid->boxFor(*element) : nullptr;
    return box && box->style->scrollBehavior == style::Keyword::Smooth;
}

std::optional<WebView::Page::SnapGeometry> WebView::Page::snapGeometry(double target) {
    layout::PageLayout* laid = laidOut();
    // The page snaps by its root element's style, in the viewport.
    const dom::Node* element = target == 0 ? document.documentElement() : node(target);
    const layout::Box* box = element && laid ? laid->boxFor(*element) : nullptr;
    if (!box || (target != 0 && !layout::isScrollContainer(*box))) return std::nullopt;
    const style::ComputedStyle& s = *box->style;
    SnapGeometry g;
    // scroll-snap-type's keywords, in their order: x y block inline both mandatory proximity.
    const uint32_t bits = s.scrollSnapType.bits;
    g.x = bits & (1u << 0 | 1u << 3 | 1u << 4);
    g.y = bits & (1u << 1 | 1u << 2 | 1u << 4);
    if (!g.x && !g.y) return std::nullopt;
    g.mandatory = !(bits & (1u << 6));
    const Point most = maxScrollOffsetOf(target);
    layout::Rect pad = box->paddingBoxRect();
    if (target == 0) {
        const PageViewport viewport = this->viewport();
        pad = {0, 0, float(viewport.width), float(viewport.height)};
    }
    auto padding = [&](int side, float basis) {
        const style::Length& l = s.scrollPadding[side];
        return l.isAuto() ? 0.f : finite(l.resolve(basis));
    };
    const float padTop = padding(0, pad.height), padRight = padding(1, pad.width);
    const float padBottom = padding(2, pad.height), padLeft = padding(3, pad.width);
    const float portW = std::max(0.f, pad.width - padLeft - padRight);
    const float portH = std::max(0.f, pad.height - padTop - padBottom);
    g.reach = {portW * float(kProximityShare), portH * float(kProximityShare)};
    // The content's origin (scroll offset 0) in page coordinates: the page's own for the page.
    const Point origin = target == 0 ? Point{} : box->absolutePosition();
    const float originX = origin.x + pad.x - box->scrollOffset.x;
    const float originY = origin.y + pad.y - box->scrollOffset.y;
    // The snap areas: the element boxes inside whose nearest scroll container this is.
    std::vector<const layout::Box*> stack;
    for (const auto& c : box->children)
        stack.push_back(c.get());
    size_t visited = 0;
    while (!stack.empty() && visited++ < layout::kMaxBoxes) {
        const layout::Box* b = stack.back();
        stack.pop_back();
        if (b->type != layout::BoxType::Block && b->type != layout::BoxType::Replaced) continue;
        const style::Keyword align = b->style->scrollSnapAlign;
        if (align != style::Keyword::None && b->node) {
            const Point p = b->absolutePosition();
            const float x = p.x - originX, y = p.y - originY;
            const float w = b->borderBoxWidth(), h = b->borderBoxHeight();
            auto place = [&](float start, float size, float padStart, float port, float hi) {
                float at = start - padStart;
                if (align == style::Keyword::Center) at = start + size / 2 - padStart - port / 2;
                if (align == style::Keyword::End) at = start + size - padStart - port;
                // To the layout's 1/64 px: what scrolled contents gather of float error in
                // their shifts is no position of their own.
                return std::clamp(std::round(finite(at) * 64.f) / 64.f, 0.f, hi);
            };
            g.areas.push_back(
                {b->node->id(),
                 {place(x, w, padLeft, portW, most.x), place(y, h, padTop, portH, most.y)}});
        }
        if (layout::isScrollContainer(*b)) continue;
        for (const auto& c : b->children)
            stack.push_back(c.get());
    }
    return g;
}

Point WebView::Page::snappedOffset(double target,
                                   Point to,
                                   std::optional<Point> from,
                                   SnapRest* rest) {
    if (rest) *rest = {};
    const std::optional<SnapGeometry> g = snapGeometry(target);
    if (!g) return to;
    if (rest) rest->snaps = true;
    // Nearest to where the scroll wants to go; for a scroll by an amount, the nearest of those
    // past where it began in its direction, when there are any.
    struct Choice {
        float at;
        uint32_t node;
    };
    std::optional<Choice> bestX, bestY, onwardX, onwardY;
    auto consider = [](std::optional<Choice>& best, float candidate, uint32_t area, float want) {
        if (!best || std::abs(candidate - want) < std::abs(best->at - want))
            best = Choice{candidate, area};
    };
    auto onwards = [&](std::optional<Choice>& best, float candidate, uint32_t area, float want,
                       float begun) {
        if (want == begun || (want > begun ? candidate <= begun + 0.5f : candidate >= begun - 0.5f))
            return;
        consider(best, candidate, area, want);
    };
    for (const SnapGeometry::Area& area : g->areas) {
        if (g->x) consider(bestX, area.at.x, area.node, to.x);
        if (g->y) consider(bestY, area.at.y, area.node, to.y);
        if (from && g->x) onwards(onwardX, area.at.x, area.node, to.x, from->x);
        if (from && g->y) onwards(onwardY, area.at.y, area.node, to.y, from->y);
    }
    if (onwardX) bestX = onwardX;
    if (onwardY) bestY = onwardY;
    Point out = to;
    if (bestX && (g->mandatory || std::abs(bestX->at - to.x) <= g->reach.width)) {
        out.x = bestX->at;
        if (rest) rest->x = bestX->node;
    }
    if (bestY && (g->mandatory || std::abs(bestY->at - to.y) <= g->reach.height)) {
        out.y = bestY->at;
        if (rest) rest->y = bestY->node;
    }
    return out;
}

void WebView::Page::resnapScrollContainers() {
    if (!layout || resnapping) return;
    resnapping = true;
    // The page, when its root snaps, then the containers. (A copy: the scrolls below ask for the
    // layout again.)
    std::vector<double> targets;
    const dom::Node* root = document.documentElement();
    const layout::Box* rootBox = root ? layout->boxFor(*root) : nullptr;
    if (rootBox && rootBox->style->scrollSnapType.bits) targets.push_back(0);
    for (const dom::Node* element : layout->snapContainers())
        targets.push_back(element->id());
    std::map<double, SnapRest> kept;
    for (const double target : targets) {
        const auto was = snapRests.find(target);
        // A scroll in motion, under a finger or by a wheel snaps where it comes to rest.
        if (scrollMotions.count(target) || wheelScrolls.count(target) ||
            (scrollDrag && scrollDrag->target == target)) {
            if (was != snapRests.end()) kept[target] = was->second;
            continue;
        }
        const std::optional<SnapGeometry> g = snapGeometry(target);
        if (!g) continue;
        const Point now = scrollOffsetOf(target);
        SnapRest rest;
        Point to = snappedOffset(target, now, std::nullopt, &rest);
        if (was != snapRests.end() && was->second.snaps) {
            // Snapped before: to the same areas where they still snap; an axis that did not
            // snap (proximity, too far) stays where it is.
            const SnapRest before = was->second;
            to = now;
            rest = {};
            rest.snaps = true;
            for (const SnapGeometry::Area& area : g->areas) {
                if (g->x && before.x && area.node == before.x) {
                    to.x = area.at.x;
                    rest.x = area.node;
                }
                if (g->y && before.y && area.node == before.y) {
                    to.y = area.at.y;
                    rest.y = area.node;
                }
            }
            // An area gone: a mandatory container takes the nearest that is left.
            if (g->mandatory && ((g->x && !rest.x) || (g->y && !rest.y))) {
                SnapRest nearest;
                const Point n = snappedOffset(target, now, std::nullopt, &nearest);
                if (g->x && !rest.x) {
                    to.x = n.x;
                    rest.x = nearest.x;
                }
                if (g->y && !rest.y) {
                    to.y = n.y;
                    rest.y = nearest.y;
                }
            }
        }
        kept[target] = rest;
        if (to.x != now.x || to.y != now.y) setScrollOffsetOf(target, to);
    }
    snapRests = std::move(kept);
    resnapping = false;
}

void WebView::Page::scrollTargetTo(double target, Point to, bool smooth, bool onwards) {
    to = {finite(to.x), finite(to.y)};
    const Point most = maxScrollOffsetOf(target);
    to = {std::clamp(to.x, 0.f, most.x), std::clamp(to.y, 0.f, most.y)};
    const Point from = scrollOffsetOf(target);
    SnapRest rest;
    to = snappedOffset(target, to, onwards ? std::optional<Point>(from) : std::nullopt, &rest);
    snapRests[target] = rest;
    scrollMotions.erase(target);
    wheelScrolls.erase(target);  // the script's scroll takes over
    if (!smooth || (from.x == to.x && from.y == to.y)) {
        setScrollOffsetOf(target, to);
        return;
    }
    ScrollMotion motion;
    motion.from = from;
    motion.to = to;
    motion.duration = smoothDuration(from, to);
    scrollMotions[target] = motion;
    requestFrame();
}

void WebView::Page::scrollIntoView(const dom::Node& element,
                                   int block,
                                   int inlineAlign,
                                   bool smooth) {
    layout::PageLayout* laid = laidOut();
    if (!laid || !laid->boxFor(element)) return;
    layout::Rect r = laid->boundingClientRect(element);
    // Where the element's edge goes in a port of `size` from `portStart`, by alignment.
    auto move = [](int align, float start, float size, float portStart, float portSize) {
        switch (align) {
            case 1:
                return start + size / 2 - (portStart + portSize / 2);
            case 2:
                return start + size - (portStart + portSize);
            case 3:
                if (start < portStart && start + size <= portStart + portSize)
                    return start - portStart;
                if (start + size > portStart + portSize && start > portStart)
                    return size > portSize ? start - portStart
                                           : start + size - (portStart + portSize);
                return 0.f;
            default:
                return start - portStart;
        }
    };
    std::vector<std::pair<double, Point>> scrolls;
    for (const dom::Node* c = laid->scrollContainerOf(element);; c = laid->scrollContainerOf(*c)) {
        const double target = c ? c->id() : 0;
        layout::Rect port;
        if (c) {
            const layout::Box* box = laid->boxFor(*c);
            const Point p = box->absolutePosition();
            const layout::Rect pad = box->paddingBoxRect();
            port = {p.x + pad.x, p.y + pad.y, pad.width, pad.height};
        } else {
            const Point page = scrollOffsetOf(0);
            const ui::Size size = isFrame() ? ui::Size{frameSize.width, frameSize.height}
                                  : view    ? view->bounds().size
                                            : ui::Size();
            port = {page.x, page.y, float(size.width), float(size.height)};
        }
        const Point now = scrollOffsetOf(target);
        const Point most = maxScrollOffsetOf(target);
        Point to{now.x + move(inlineAlign, r.x, r.width, port.x, port.width),
                 now.y + move(block, r.y, r.height, port.y, port.height)};
        to = {std::clamp(finite(to.x), 0.f, most.x), std::clamp(finite(to.y), 0.f, most.y)};
        r.x -= to.x - now.x;
        r.y -= to.y - now.y;
        scrolls.push_back({target, to});
        if (!c) break;
    }
    for (const auto& [target, to] : scrolls)
        scrollTargetTo(target, to, smooth || scrollsSmoothly(target));
}

bool WebView::Page::scrollWantsFrame() const {
    // (A wheel's frames watch for it to stop.)
    if (!scrollMotions.empty() || !scrollEventsOwed.empty() || !wheelScrolls.empty()) return true;
    // A finger holding its target still owes the scrollend only once it lets go.
    for (double target : scrollEndsOwed) {
        if (!scrollDrag || scrollDrag->target != target) return true;
    }
    return false;
}

void WebView::Page::scrollFrame(double time) {
    // A wheel still for a moment has stopped: its target snaps to the position nearest to
    // where the wheel left it, smoothly, from this frame.
    for (auto it = wheelScrolls.begin(); it != wheelScrolls.end();) {
        if (time - it->second.last < kWheelIdle) {
            ++it;
            continue;
        }
        const double target = it->first;
        it = wheelScrolls.erase(it);
        const Point now = scrollOffsetOf(target);
        SnapRest rest;
        const Point to = snappedOffset(target, now, std::nullopt, &rest);
        snapRests[target] = rest;
        if (to.x == now.x && to.y == now.y) continue;
        ScrollMotion motion;
        motion.from = now;
        motion.to = to;
        motion.duration = smoothDuration(now, to);
        scrollMotions[target] = motion;
    }
    // The motions move to the frame's time.
    for (auto it = scrollMotions.begin(); it != scrollMotions.end();) {
        ScrollMotion& m = it->second;
        if (m.start < 0) m.start = time;
        const double t = m.duration > 0 ? std::clamp((time - m.start) / m.duration, 0.0, 1.0) : 1;
        const double k = m.glide ? easeOut(t) : easeInOut(t);
        const Point at{float(m.from.x + (m.to.x - m.from.x) * k),
                       float(m.from.y + (m.to.y - m.from.y) * k)};
        const double target = it->first;
        const bool done = t >= 1;
        if (done) {
            it = scrollMotions.erase(it);
        } else {
            ++it;
        }
        setScrollOffsetOf(target, at);
    }
    if (!ctx) {
        scrollEventsOwed.clear();
        scrollEndsOwed.clear();
        return;
    }
    // scroll for what moved since the last frame; scrollend for what stood still through it.
    std::vector<double> scrolled;
    scrolled.swap(scrollEventsOwed);
    std::vector<double> ended;
    for (double target : scrollEndsOwed) {
        if (std::find(scrolled.begin(), scrolled.end(), target) != scrolled.end()) continue;
        if (scrollMotions.count(target) || wheelScrolls.count(target)) continue;
        if (scrollDrag && scrollDrag->target == target) continue;
        ended.push_back(target);
    }
    for (double target : ended)
        scrollEndsOwed.erase(target);
    if (scrolled.empty() && ended.empty()) return;
    KeptValues values(ctx);
    for (double target : scrolled) {
        values.add(engine().JSValueMakeNumber(ctx, target));
        values.add(makeString(ctx, "scroll"));
    }
    for (double target : ended) {
        values.add(engine().JSValueMakeNumber(ctx, target));
        values.add(makeString(ctx, "scrollend"));
    }
    callDom("scrollEvents", {values.array()});
}

bool WebView::Page::scrollTouch(const std::string& phase, Point at, bool cancelled) {
    const double now = Clock::now();
    if (phase == "start") {
        scrollDrag.reset();
        layout::PageLayout* laid = laidOut();
        if (!laid || !laid->root() || !view) return false;
        ScrollDrag drag;
        drag.start = drag.last = at;
        drag.samples.push_back({now, at});
        drag.cancelled = cancelled;
        const Point page = scrollOffsetOf(0);
        const dom::Node* hit =
            painting::hitTest(*laid->root(), at.x + page.x, at.y + page.y, page.x, page.y);
        for (const dom::Node* c = hit ? laid->scrollContainerOf(*hit) : nullptr; c;
             c = laid->scrollContainerOf(*c))
            drag.chain.push_back(c->id());
        // The hit element may itself scroll.
        if (hit) {
            const dom::Node* e = hit;
            while (e && !e->isElement())
                e = e->parent();
            if (e && laid->boxFor(*e) && layout::isScrollContainer(*laid->boxFor(*e)) &&
                (drag.chain.empty() || drag.chain.front() != e->id()))
                drag.chain.insert(drag.chain.begin(), e->id());
        }
        if (!isFrame() || frameScrollsByHand()) drag.chain.push_back(0);
        // A finger on moving content catches it (a wheel's snap too).
        for (double target : drag.chain) {
            scrollMotions.erase(target);
            wheelScrolls.erase(target);
        }
        scrollDrag = std::move(drag);
        return false;
    }
    if (!scrollDrag) return false;
    ScrollDrag& drag = *scrollDrag;
    if (cancelled) drag.cancelled = true;
    if (phase == "move") {
        if (drag.cancelled) return false;
        if (drag.target < 0) {
            const Point total{drag.start.x - at.x, drag.start.y - at.y};
            if (std::hypot(total.x, total.y) < kDragSlop) return false;
            // The innermost target that can move the way the finger went, on its main axis.
            const bool horizontal = std::abs(total.x) > std::abs(total.y);
            const Point way = horizontal ? Point{total.x, 0} : Point{0, total.y};
            for (double target : drag.chain) {
                if (target == 0 && view && !isFrame() && !view->scrollView()->isScrollEnabled())
                    continue;
                if (canMove(scrollOffsetOf(target), maxScrollOffsetOf(target), way)) {
                    drag.target = target;
                    break;
                }
            }
            if (drag.target < 0) return false;
            drag.last = drag.start;
        }
        const Point delta{drag.last.x - at.x, drag.last.y - at.y};
        drag.last = at;
        drag.samples.push_back({now, at});
        while (drag.samples.size() > 2 && now - drag.samples.front().first > kVelocityWindow)
            drag.samples.pop_front();
        const Point offset = scrollOffsetOf(drag.target);
        snapRests.erase(drag.target);  // off its snap areas until it comes to rest
        setScrollOffsetOf(drag.target, {offset.x + delta.x, offset.y + delta.y});
        return true;
    }
    // end or cancel: a fling from the finger's latest speed, snapped where it comes to rest.
    const ScrollDrag ended = std::move(drag);
    scrollDrag.reset();
    if (ended.target < 0) return false;
    Point velocity;
    if (phase == "end" && ended.samples.size() >= 2) {
        const auto& [t0, p0] = ended.samples.front();
        const double dt = now - t0;
        if (dt > 0 && dt <= 2 * kVelocityWindow) {
            velocity = {float((p0.x - at.x) / dt), float((p0.y - at.y) / dt)};
        }
    }
    const Point offset = scrollOffsetOf(ended.target);
    Point rest{float(offset.x + velocity.x * kFlingCarry),
               float(offset.y + velocity.y * kFlingCarry)};
    const Point most = maxScrollOffsetOf(ended.target);
    rest = {std::clamp(finite(rest.x), 0.f, most.x), std::clamp(finite(rest.y), 0.f, most.y)};
    SnapRest snapped;
    rest = snappedOffset(ended.target, rest, std::nullopt, &snapped);
    snapRests[ended.target] = snapped;
    if (rest.x != offset.x || rest.y != offset.y) {
        ScrollMotion motion;
        motion.from = offset;
        motion.to = rest;
        motion.duration = kFlingDuration;
        motion.glide = true;
        scrollMotions[ended.target] = motion;
        requestFrame();
    } else {
        requestFrame();  // its scrollend
    }
    return true;
}

bool WebView::Page::scrollWheel(Point at, Point delta) {
    layout::PageLayout* laid = laidOut();
    if (!laid || !laid->root() || !view) return false;
    delta = {finite(delta.x), finite(delta.y)};
    const Point page = scrollOffsetOf(0);
    // A frame under the point scrolls first, in its own coordinates.
    if (auto [frame, inFrame] = frameAt({at.x + page.x, at.y + page.y}); frame) {
        auto keep = frame->shared_from_this();
        if (frame->scrollWheel(inFrame, delta)) return true;
        laid = laidOut();
        if (!laid || !laid->root() || !view) return false;
    }
    const dom::Node* hit =
        painting::hitTest(*laid->root(), at.x + page.x, at.y + page.y, page.x, page.y);
    std::vector<double> chain;
    if (hit) {
        const dom::Node* e = hit;
        while (e && !e->isElement())
            e = e->parent();
        if (e && laid->boxFor(*e) && layout::isScrollContainer(*laid->boxFor(*e)))
            chain.push_back(e->id());
        for (const dom::Node* c = laid->scrollContainerOf(*hit); c;
             c = laid->scrollContainerOf(*c)) {
            if (chain.empty() || chain.back() != c->id()) chain.push_back(c->id());
        }
    }
    // A frame's own document scrolls last (the view scrolls the main page's).
    if (isFrame() && frameScrollsByHand()) chain.push_back(0);
    for (double target : chain) {
        const Point offset = scrollOffsetOf(target);
        if (!canMove(offset, maxScrollOffsetOf(target), delta)) continue;
        scrollMotions.erase(target);
        snapRests.erase(target);  // off its snap areas until the wheel stops
        const bool moved = setScrollOffsetOf(target, {offset.x + delta.x, offset.y + delta.y});
        if (moved) wheelMoved(target);
        return moved;
    }
    return false;
}

void WebView::Page::wheelMoved(double target) {
    // Each event puts off its end.
    wheelScrolls[target].last = Clock::now();
    requestFrame();
}

}  // namespace platform::web
