// The bridge's canvas family: each canvas element's 2-D context (canvas/), made at its first
// getContext('2d') and named by an id of the page's; the prelude's canvas.js calls these.
// Pictures drawn come from the page's own (img elements by URL, its canvases, its videos'
// frames), and one from another origin taints the canvas: its pixels are no longer read.

#include <cmath>
#include <cstring>
#include <map>

#include "platform/web/Bridge.h"
#include "platform/web/PageRequests.h"
#include "platform/web/canvas/CanvasRenderingContext2D.h"

namespace platform::web {

using canvas::CanvasPath;
using canvas::CanvasRenderingContext2D;

// One page's canvases.
struct PageCanvases {
    // Contexts a page may hold at once (the backing stores are bounded by their pixels too).
    static constexpr size_t kMaxContexts = 4096;
    // Shared by the page's contexts: `context` hands the same object to each one it makes.
    std::shared_ptr<canvas::CanvasMemory> memory = std::make_shared<canvas::CanvasMemory>();
    // Owns the contexts. A pointer obtained through `contextOf` is borrowed and dies when
    // `release` erases the entry, so it must not be kept across calls. The key is a double because
    // that is how the id arrives from the script.
    std::map<double, std::unique_ptr<CanvasRenderingContext2D>> contexts;
    // From a node's id to its context's id. A context made without a node has no entry here, and
    // `release` has to remove entries together with their context.
    std::map<uint32_t, double> ofNode;
    // Starts at 1, since `context` answers 0 for a refusal, and only grows, so a released id is
    // not handed to a later context.
    double nextId = 1;
};

// Goes from the element to its context id and from there to the context. A page without canvases,
// an element that never asked for a context and a released context all give none.
std::optional<render::Image> WebView::Page::canvasFrame(const dom::Node& element) {
    if (!canvases) return std::nullopt;
    auto id = canvases->ofNode.find(element.id());
    if (id == canvases->ofNode.end()) return std::nullopt;
    auto context = canvases->contexts.find(id->second);
    if (context == canvases->contexts.end()) return std::nullopt;
    context->second->takeChanged();
    return context->second->picture();
}

namespace {

// Null when the page has made no canvas yet or the context was released. The callers test for it,
// so a late call from the script for a released canvas does no drawing.
CanvasRenderingContext2D* contextOf(Page& page, double id) {
    if (!page.canvases) return nullptr;
    auto it = page.canvases->contexts.find(id);
    return it == page.canvases->contexts.end() ? nullptr : it->second.get();
}

// A script's width or height as whole pixels: 300.7 gives 300, while NaN, an infinity, a negative
// number or 0.5 gives 0. The cap at 1e9 comes before the cast because a double outside int's range
// cannot be converted.
int dimension(double v) {
    return std::isfinite(v) && v > 0 ? int(std::min(v, 1e9)) : 0;
}

// A Float64Array's numbers (the prelude's Path2D commands); empty for anything else.
std::pair<const double*, size_t> numbersOf(const BridgeCall& call, JSValueRef value) {
    // Nothing is copied: the pointer goes into the engine's own storage and is good only for
    // immediate use. `path` replays the numbers at once and keeps the resulting `CanvasPath`
    // instead.
    JSObjectRef object = value ? objectValue(call.ctx, value) : nullptr;
    if (!object) return {nullptr, 0};
    void* bytes = engine().JSObjectGetTypedArrayBytesPtr(call.ctx, object, nullptr);
    const size_t length = engine().JSObjectGetTypedArrayByteLength(call.ctx, object, nullptr);
    if (!bytes) return {nullptr, 0};
    // Bytes left over after the last whole double are not counted: 20 bytes give 2 numbers.
    return {static_cast<const double*>(bytes), length / sizeof(double)};
}

// A Path2D's commands replayed into a path: [op, arguments...] with the ops of canvas.js
// (0 moveTo, 1 lineTo, 2 quadraticCurveTo, 3 bezierCurveTo, 4 arcTo, 5 arc, 6 ellipse, 7 rect,
// 8 roundRect, 9 closePath, 10 the transform of the commands that follow).
CanvasPath replay(const double* c, size_t n) {
    CanvasPath path;
    // How many numbers follow each op, indexed by the op. It has to agree with the cases below,
    // which index `a` without further checks; roundRect's 12 are four for the rectangle and eight
    // for the corners.
    static constexpr size_t kArgs[] = {2, 2, 4, 6, 5, 6, 8, 4, 12, 0, 6};
    // No step here, because commands differ in length; the end of the body moves on by the op and
    // its arguments.
    for (size_t i = 0; i < n;) {
        const double op = c[i];
        // Put as a negation so that NaN, which fails both comparisons, stops the replay too. It
        // also keeps the table index within its eleven entries.
        if (!(op >= 0 && op <= 10)) break;
        const size_t k = kArgs[size_t(op)];
        // A command cut short ends the replay, and what came before it stays. With [0, 10, 20, 1,
        // 30] the moveTo is taken, then i is 3 and 3 + 1 + 2 exceeds 5, so the lineTo is dropped.
        if (i + 1 + k > n) break;
        const double* a = c + i + 1;
        switch (int(op)) {
            case 0:
                path.moveTo(a[0], a[1]);
                break;
            case 1:
                path.lineTo(a[0], a[1]);
                break;
            case 2:
                path.quadraticCurveTo(a[0], a[1], a[2], a[3]);
                break;
            case 3:
                path.bezierCurveTo(a[0], a[1], a[2], a[3], a[4], a[5]);
                break;
            case 4:
                path.arcTo(a[0], a[1], a[2], a[3], a[4]);
                break;
            case 5:
                path.arc(a[0], a[1], a[2], a[3], a[4], a[5] != 0);
                break;
            case 6:
                path.ellipse(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7] != 0);
                break;
            case 7:
                path.rect(a[0], a[1], a[2], a[3]);
                break;
            case 8:
                path.roundRect(a[0], a[1], a[2], a[3], a + 4);
                break;
            case 9:
                path.closePath();
                break;
            case 10: {
                const canvas::Matrix m{a[0], a[1], a[2], a[3], a[4], a[5]};
                // A matrix with a number that is not finite is passed over, and the commands after
                // it go on under the previous transform.
                if (m.isFinite()) path.transform = m;
                break;
            }
        }
        i += 1 + k;
    }
    // The transform belongs to the replay alone: left in place, the one set by the last op 10
    // would go out with the finished path.
    path.transform = {};
    return path;
}

// A picture to draw: kind 1 an img element's source URL, 2 a canvas's context id, 3 a video
// element's node id (with its source URL for its origin).
std::optional<canvas::ImageSource> sourceOf(Page& page,
                                            double kind,
                                            double ref,
                                            const std::string& url) {
    // A URL that cannot be parsed counts as another origin, so doubt falls on the side of
    // tainting. It is resolved first because the script may pass a relative one. As a lambda it
    // costs nothing for a canvas source, which has no URL to compare.
    auto otherOrigin = [&] {
        const auto parsed = net::URL::parse(page.resolvedURL(url));
        return !parsed || !isSameOrigin(*parsed, page.documentURL);
    };
    // `page.image` gives null for a picture it does not have, and the caller then has nothing to
    // draw.
    if (kind == 1) {
        const render::Image* image = page.image(url);
        if (!image) return std::nullopt;
        return canvas::ImageSource{*image, otherOrigin()};
    }
    // `ref` is a context id here, not a node id. What `snapshot` answers is passed on as it is,
    // none included.
    if (kind == 2) {
        CanvasRenderingContext2D* other = contextOf(page, ref);
        return other ? other->snapshot() : std::nullopt;
    }
    // The same range that `Reader<NodeHandle>` accepts, checked by hand because `ref` came in as a
    // plain number: it is a node id for this kind only.
    if (kind == 3 && ref > 0 && ref <= double(UINT32_MAX)) {
        dom::Node* node = page.node(ref);
        if (!node) return std::nullopt;
        auto frame = page.videoFrame(*node);
        if (!frame) return std::nullopt;
        return canvas::ImageSource{*frame, otherOrigin()};
    }
    return std::nullopt;
}

struct CanvasBindings {
    // canvasContext(node, width, height): the element's context id; 0 when the page holds
    // as many as it may.
    static double context(Page& page, NodeHandle node, double width, double height) {
        // Made on the first request, so a page that uses no canvas has none; that is why the other
        // functions test `page.canvases` first.
        if (!page.canvases) page.canvases = std::make_shared<PageCanvases>();
        PageCanvases& c = *page.canvases;
        // Asking again for the same element gives the same id, and the width and height passed
        // then are ignored. A handle of 0 matches nothing, so each such request makes a context of
        // its own.
        if (auto it = c.ofNode.find(node.id); node && it != c.ofNode.end()) return it->second;
        // Comes after the lookup, so a page at its limit still gets the contexts its elements
        // already have. `release` makes room again.
        if (c.contexts.size() >= PageCanvases::kMaxContexts) return 0;
        const double id = c.nextId++;
        c.contexts[id] = std::make_unique<CanvasRenderingContext2D>(c.memory, dimension(width),
                                                                    dimension(height));
        // Links the element to its context, which is how `canvasFrame` finds the picture. A
        // context without a node can be reached by its id only.
        if (node) c.ofNode[node.id] = id;
        return id;
    }
    // canvasColor(text): whether the text is a CSS colour (addColorStop).
    static bool color(const std::string& text) {
        return CanvasRenderingContext2D::parseColor(text).has_value();
    }
    // Ends a context and frees its place under the limit.
    static void release(Page& page, double id) {
        if (!page.canvases) return;
        page.canvases->contexts.erase(id);
        // Searched by value, since the map is keyed by node. An entry left behind would have
        // `context` answer the dead id; without it, the element's next request makes a new
        // context.
        std::erase_if(page.canvases->ofNode, [id](const auto& e) { return e.second == id; });
    }
    // Sizes go through `dimension` as they do in `context`, so both treat odd numbers alike.
    static void size(Page& page, double id, double width, double height) {
        if (auto* c = contextOf(page, id)) c->setSize(dimension(width), dimension(height));
    }

    // canvasOp(id, op, numbers...): the calls whose arguments are numbers. False when one was
    // out of range (a negative radius: the prelude throws IndexSizeError).
    static bool op(Page& page, const BridgeCall& call) {
        CanvasRenderingContext2D* c = contextOf(page, call.number(0));
        // A missing context answers true, because false would make the prelude throw
        // IndexSizeError.
        if (!c) return true;
        // Twelve is what roundRect needs, the longest of these calls. The others leave the rest
        // unused, and numbers the script did not pass are 0.
        double a[12];
        for (size_t i = 0; i < 12; ++i)
            a[i] = call.number(i + 2);
        // The context's current path: the path ops below change it directly, while the others go
        // through the context.
        CanvasPath& p = c->path();
        // These numbers are not the ones `replay` uses: moveTo is 10 here and 0 there. Each list
        // has to stay in step with its own sender in the prelude.
        switch (int(call.number(1))) {
            case 0:
                c->save();
                break;
            case 1:
                c->restore();
                break;
            case 2:
                c->reset();
                break;
            case 3:
                c->translate(a[0], a[1]);
                break;
            case 4:
                c->rotate(a[0]);
                break;
            case 5:
                c->scale(a[0], a[1]);
                break;
            case 6:
                c->transform(a[0], a[1], a[2], a[3], a[4], a[5]);
                break;
            case 7:
                c->setTransform(a[0], a[1], a[2], a[3], a[4], a[5]);
                break;
            case 8:
                c->resetTransform();
                break;
            case 9:
                c->beginPath();
                break;
            case 10:
                p.moveTo(a[0], a[1]);
                break;
            case 11:
                p.lineTo(a[0], a[1]);
                break;
            case 12:
                p.quadraticCurveTo(a[0], a[1], a[2], a[3]);
                break;
            case 13:
                p.bezierCurveTo(a[0], a[1], a[2], a[3], a[4], a[5]);
                break;
            case 14:
                // arcTo, arc, ellipse and roundRect pass on the path's own verdict; they are the
                // only cases that can answer false.
                return p.arcTo(a[0], a[1], a[2], a[3], a[4]);
            case 15:
                return p.arc(a[0], a[1], a[2], a[3], a[4], a[5] != 0);
            case 16:
                return p.ellipse(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7] != 0);
            case 17:
                p.rect(a[0], a[1], a[2], a[3]);
                break;
            case 18:
                p.closePath();
                break;
            case 19:
                c->fillRect(a[0], a[1], a[2], a[3]);
                break;
            case 20:
                c->strokeRect(a[0], a[1], a[2], a[3]);
                break;
            case 21:
                c->clearRect(a[0], a[1], a[2], a[3]);
                break;
            case 22:
                return p.roundRect(a[0], a[1], a[2], a[3], a + 4);
            // An op outside the list does nothing and still answers true.
            default:
                break;
        }
        return true;
    }

    // canvasSet(id, name, value): a property; false when the value is not one it takes.
    static bool set(Page& page, double id, const std::string& name, const BridgeCall& call) {
        CanvasRenderingContext2D* c = contextOf(page, id);
        if (!c) return false;
        // The value is argument 2, after the id and the name, since `page` and `call` take no
        // place. It is read both as a number and as a text up front, and each property below uses
        // the form it needs.
        const double n = call.number(2);
        const std::string text = call.text(2);
        // Colours only: gradients and patterns replace the style through `gradient` and `pattern`.
        if (name == "fillStyle") return c->setFillColor(text);
        if (name == "strokeStyle") return c->setStrokeColor(text);
        // Where the line ends in `, true` the setter's outcome is not reported: the answer is true
        // even if the number was out of range. The text properties return what their setter says.
        if (name == "globalAlpha") return c->setGlobalAlpha(n), true;
        if (name == "globalCompositeOperation") return c->setGlobalCompositeOperation(text);
        // Uses the raw value, because truth in script follows neither of the two readings above:
        // the text '0' is true although its number is 0.
        if (name == "imageSmoothingEnabled")
            return c->setImageSmoothingEnabled(call.at(2) &&
                                               engine().JSValueToBoolean(call.ctx, call.at(2))),
                   true;
        if (name == "imageSmoothingQuality") return c->setImageSmoothingQuality(text);
        if (name == "lineWidth") return c->setLineWidth(n), true;
        if (name == "lineCap") return c->setLineCap(text);
        if (name == "lineJoin") return c->setLineJoin(text);
        if (name == "miterLimit") return c->setMiterLimit(n), true;
        if (name == "lineDashOffset") return c->setLineDashOffset(n), true;
        if (name == "shadowColor") return c->setShadowColor(text);
        if (name == "shadowBlur") return c->setShadowBlur(n), true;
        if (name == "shadowOffsetX") return c->setShadowOffsetX(n), true;
        if (name == "shadowOffsetY") return c->setShadowOffsetY(n), true;
        if (name == "font") return c->setFont(text);
        if (name == "textAlign") return c->setTextAlign(text);
        if (name == "textBaseline") return c->setTextBaseline(text);
        if (name == "direction") return c->setDirection(text);
        if (name == "letterSpacing") return c->setLetterSpacing(text);
        // Also the answer for names that can be read but not set here: "lineDash" has its own call
        // and "transform" goes through `op`.
        return false;
    }

    // Reads a property back from the context, as a number, a text, a bool or a list of numbers. An
    // unknown name or a missing context gives undefined.
    static JSValueRef get(Page& page, double id, const std::string& name, const BridgeCall& call) {
        CanvasRenderingContext2D* c = contextOf(page, id);
        if (!c) return call.undefined();
        auto number = [&](double v) { return engine().JSValueMakeNumber(call.ctx, v); };
        auto text = [&](const std::string& v) { return makeString(call.ctx, v); };
        if (name == "fillStyle") return text(c->fillColor());
        if (name == "strokeStyle") return text(c->strokeColor());
        if (name == "globalAlpha") return number(c->globalAlpha());
        if (name == "globalCompositeOperation") return text(c->globalCompositeOperation());
        if (name == "imageSmoothingEnabled")
            return engine().JSValueMakeBoolean(call.ctx, c->imageSmoothingEnabled());
        if (name == "imageSmoothingQuality") return text(c->imageSmoothingQuality());
        if (name == "lineWidth") return number(c->lineWidth());
        if (name == "lineCap") return text(c->lineCap());
        if (name == "lineJoin") return text(c->lineJoin());
        if (name == "miterLimit") return number(c->miterLimit());
        if (name == "lineDashOffset") return number(c->lineDashOffset());
        // This and "transform" have no counterpart in `set`; they answer a list of numbers, not a
        // single value.
        if (name == "lineDash") return numberList(call.ctx, c->lineDash());
        if (name == "shadowColor") return text(c->shadowColor());
        if (name == "shadowBlur") return number(c->shadowBlur());
        if (name == "shadowOffsetX") return number(c->shadowOffsetX());
        if (name == "shadowOffsetY") return number(c->shadowOffsetY());
        if (name == "font") return text(c->font());
        if (name == "textAlign") return text(c->textAlign());
        if (name == "textBaseline") return text(c->textBaseline());
        if (name == "direction") return text(c->direction());
        if (name == "letterSpacing") return text(c->letterSpacing());
        if (name == "transform") {
            const canvas::Matrix m = c->getTransform();
            // Six numbers by position, a to f, which the reader has to take in this order.
            return numberList(call.ctx, {m.a, m.b, m.c, m.d, m.e, m.f});
        }
        return call.undefined();
    }

    // Copies the script's list into numbers for the context. Without a context, or when the value
    // is not an object, the current dashes stay as they are.
    static void lineDash(Page& page, double id, JSValueRef list, const BridgeCall& call) {
        CanvasRenderingContext2D* c = contextOf(page, id);
        JSObjectRef array = list ? objectValue(call.ctx, list) : nullptr;
        if (!c || !array) return;
        // Read no further than the context keeps (twice, for an odd list repeated).
        const unsigned n = lengthOf(call.ctx, array, 1u << 20);
        std::vector<double> dashes;
        for (unsigned i = 0; i < n; ++i) {
            JSValueRef v = elementAt(call.ctx, array, i);
            // An element that cannot be read becomes NaN rather than 0: it keeps its place in the
            // list, and 0 is a dash length a script may really mean.
            dashes.push_back(v ? toNumber(call.ctx, v) : NAN);
        }
        c->setLineDash(dashes);
    }

    // canvasPath(id, op, evenOdd, commands, x, y): 0 fill, 1 stroke, 2 clip, 3 isPointInPath,
    // 4 isPointInStroke, of a Path2D's commands or (null) the current path.
    static bool path(Page& page,
                     double id,
                     double op,
                     bool evenOdd,
                     JSValueRef commands,
                     double x,
                     double y,
                     const BridgeCall& call) {
        // Fills, strokes, clips or tests a path. For the first three a true answer only says the
        // op was carried out; for the last two the answer is the test's result.
        CanvasRenderingContext2D* c = contextOf(page, id);
        if (!c) return false;
        const auto rule = evenOdd ? canvas::FillRule::EvenOdd : canvas::FillRule::NonZero;
        std::optional<CanvasPath> other;
        // Only null, undefined or a missing argument selects the current path. Any other value
        // without typed array bytes replays as zero commands and gives an empty path, not the
        // current one.
        if (call.has(3)) {
            auto [numbers, n] = numbersOf(call, commands);
            other = replay(numbers, n);
        }
        // Points into `other`, which therefore has to outlive the calls below; null stands for the
        // context's current path.
        const CanvasPath* p = other ? &*other : nullptr;
        switch (int(op)) {
            case 0:
                c->fill(rule, p);
                return true;
            // Stroking, here and in the point test, takes no fill rule, so `evenOdd` has no effect
            // on it.
            case 1:
                c->stroke(p);
                return true;
            case 2:
                c->clip(rule, p);
                return true;
            case 3:
                return c->isPointInPath(x, y, rule, p);
            case 4:
                return c->isPointInStroke(x, y, p);
            default:
                return false;
        }
    }

    // canvasGradient(id, stroke, kind, p0..p5, stops): stops [offset, colour text, ...], each
    // colour checked by addColorStop.
    static void gradient(Page& page,
                         double id,
                         bool stroke,
                         double kind,
                         double p0,
                         double p1,
                         double p2,
                         double p3,
                         double p4,
                         double p5,
                         JSValueRef stops,
                         const BridgeCall& call) {
        // Builds the whole gradient first and hands it over at the end, so an early return leaves
        // the earlier style in place.
        CanvasRenderingContext2D* c = contextOf(page, id);
        JSObjectRef array = stops ? objectValue(call.ctx, stops) : nullptr;
        if (!c || !array) return;
        canvas::Gradient g;
        // Any kind other than 1 or 2 is linear.
        g.kind = kind == 1   ? canvas::Gradient::Kind::Radial
                 : kind == 2 ? canvas::Gradient::Kind::Conic
                             : canvas::Gradient::Kind::Linear;
        g.p = {p0, p1, p2, p3, p4, p5};
        // One coordinate that is not finite drops the whole gradient, unlike a bad stop, which
        // drops only itself.
        for (double v : g.p)
            if (!std::isfinite(v)) return;
        // Reads at most 65536 elements, which is 32768 stops, however long the script's array
        // claims to be.
        const unsigned n = lengthOf(call.ctx, array, 1u << 16);
        // Takes the elements in pairs; an offset without its colour at the end is left out, so
        // five elements give two stops.
        for (unsigned i = 0; i + 1 < n; i += 2) {
            JSValueRef offset = elementAt(call.ctx, array, i);
            const double o = offset ? toNumber(call.ctx, offset) : NAN;
            const auto color = CanvasRenderingContext2D::parseColor(
                toString(call.ctx, elementAt(call.ctx, array, i + 1)));
            // A stop is skipped when its offset is not finite or its colour does not parse. Other
            // offsets are brought into 0 to 1, so 1.5 becomes 1. Stops go in the list's order;
            // nothing sorts them here.
            if (std::isfinite(o) && color) g.stops.push_back({std::clamp(o, 0.0, 1.0), *color});
        }
        if (stroke)
            c->setStrokeGradient(g);
        else
            c->setFillGradient(g);
    }

    // canvasPattern(id, stroke, kind, ref, url, repetition, a..f): false when the source has
    // no pixels yet (the pattern is then transparent).
    static bool pattern(Page& page, const BridgeCall& call) {
        CanvasRenderingContext2D* c = contextOf(page, call.number(0));
        if (!c) return false;
        // Kind, ref and URL are arguments 2, 3 and 4, after the id and the stroke flag; the
        // repetition follows at 5 and the matrix at 6 to 11.
        const auto source = sourceOf(page, call.number(2), call.number(3), call.text(4));
        // Returns before touching the context, whose style is then unchanged.
        if (!source) return false;
        const canvas::Matrix m{call.number(6), call.number(7),  call.number(8),
                               call.number(9), call.number(10), call.number(11)};
        const std::string repetition = call.text(5);
        // This body takes the bare call, so no `Reader<bool>` does this: `at` is null for a
        // missing argument and has to be tested before the engine sees it.
        const bool stroke = call.at(1) && engine().JSValueToBoolean(call.ctx, call.at(1));
        if (stroke)
            c->setStrokePattern(*source, repetition, m);
        else
            c->setFillPattern(*source, repetition, m);
        return true;
    }

    // canvasDrawImage(id, kind, ref, url, form, numbers...): form 3 (dx, dy), 5 (dx, dy, dw,
    // dh) or 9 (sx, sy, sw, sh, dx, dy, dw, dh), as drawImage's argument count.
    static void drawImage(Page& page, const BridgeCall& call) {
        CanvasRenderingContext2D* c = contextOf(page, call.number(0));
        if (!c) return;
        // Only pictures and videos are named by URL: a canvas's is not read (nor copied).
        const double kind = call.number(1);
        // For a canvas an empty text takes the place of the URL, which `sourceOf` does not look at
        // for kind 2.
        const auto source =
            sourceOf(page, kind, call.number(2), kind == 2 ? std::string() : call.text(3));
        // A picture not loaded, a video without a frame or a missing canvas draws nothing, and the
        // script gets no error.
        if (!source) return;
        // The source's own size in pixels: the source rectangle of the two shorter forms, and the
        // drawn size of the shortest.
        const double w = source->image.pixelWidth(), h = source->image.pixelHeight();
        double a[8];
        // The numbers start at argument 5, after the id, kind, ref, URL and form.
        for (size_t i = 0; i < 8; ++i)
            a[i] = call.number(i + 5);
        const int form = int(call.number(4));
        // For a 200 by 100 picture, form 3 with (10, 20) draws all of it at (10, 20) in its own
        // size. Form 5 draws all of it scaled to a[2] by a[3]. Any other form is read as nine
        // arguments, with the source rectangle first.
        if (form == 3)
            c->drawImage(*source, 0, 0, w, h, a[0], a[1], w, h);
        else if (form == 5)
            c->drawImage(*source, 0, 0, w, h, a[0], a[1], a[2], a[3]);
        else
            c->drawImage(*source, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    }

    // canvasSourceSize(kind, ref, url): [width, height] of a picture source, [0, 0] without
    // pixels.
    static JSValueRef sourceSize(Page& page, const BridgeCall& call) {
        // Goes through the same `sourceOf` as the drawing calls, so the size reported is that of
        // the picture they would use.
        const auto source = sourceOf(page, call.number(0), call.number(1), call.text(2));
        return numberList(call.ctx, {source ? double(source->image.pixelWidth()) : 0,
                                     source ? double(source->image.pixelHeight()) : 0});
    }

    // Draws one text, stroked or filled, with its position and the optional limit on its width.
    static void text(Page& page,
                     double id,
                     bool stroke,
                     const std::string& text,
                     double x,
                     double y,
                     JSValueRef maxWidth,
                     const BridgeCall& call) {
        CanvasRenderingContext2D* c = contextOf(page, id);
        if (!c) return;
        std::optional<double> most;
        // `maxWidth` is argument 5. Missing, null and undefined mean no limit, which has to stay
        // distinct from a limit of 0, so it is not declared as a plain double.
        if (call.has(5)) most = toNumber(call.ctx, maxWidth);
        if (stroke)
            c->strokeText(text, x, y, most);
        else
            c->fillText(text, x, y, most);
    }

    static JSValueRef measure(Page& page,
                              double id,
                              const std::string& text,
                              const BridgeCall& call) {
        CanvasRenderingContext2D* c = contextOf(page, id);
        if (!c) return call.undefined();
        const canvas::TextMetrics m = c->measureText(text);
        // Twelve numbers told apart by position alone: a change of order here has to be made in
        // the prelude's reader too.
        return numberList(call.ctx, {m.width, m.actualBoundingBoxLeft, m.actualBoundingBoxRight,
                                     m.actualBoundingBoxAscent, m.actualBoundingBoxDescent,
                                     m.fontBoundingBoxAscent, m.fontBoundingBoxDescent,
                                     m.emHeightAscent, m.emHeightDescent, m.hangingBaseline,
                                     m.alphabeticBaseline, m.ideographicBaseline});
    }

    // canvasImageData(id, sx, sy, sw, sh): the pixels as an ArrayBuffer; null for a tainted
    // canvas (the prelude throws SecurityError). The prelude bounds sw x sh.
    static JSValueRef imageData(Page& page,
                                double id,
                                double sx,
                                double sy,
                                double sw,
                                double sh,
                                const BridgeCall& call) {
        CanvasRenderingContext2D* c = contextOf(page, id);
        // A missing context gives the same null as a tainted one, so the check for it has to come
        // first.
        if (!c || c->tainted()) return engine().JSValueMakeNull(call.ctx);
        // Cuts toward zero, so -2.7 becomes -2, and limits the result to what an int can hold
        // before the cast.
        auto whole = [](double v) { return int(std::clamp(std::trunc(v), -1e9, 1e9)); };
        // A negative width or height is allowed: the buffer needs its magnitude, while the signed
        // value goes to `getImageData` below.
        const int w = std::abs(whole(sw)), h = std::abs(whole(sh));
        const size_t size = size_t(w) * size_t(h) * 4;
        // Multiplied in 64 bits: two sides of 1e9 make 1e18, far beyond an int. This bound holds
        // whatever sizes the script sends, and it comes before any memory is asked for.
        if (w == 0 || h == 0 || int64_t(w) * h > CanvasRenderingContext2D::kMaxPixels)
            return engine().JSValueMakeNull(call.ctx);
        // The bytes are not cleared, so `getImageData` has to write all of them before the script
        // can see the buffer.
        void* bytes = std::malloc(size);
        if (!bytes) return engine().JSValueMakeNull(call.ctx);
        c->getImageData(whole(sx), whole(sy), whole(sw), whole(sh), static_cast<uint8_t*>(bytes));
        // The engine takes the bytes over without copying and calls the lambda when the buffer is
        // done with. It has to be `free`, the match of the `malloc` above, and nothing here may
        // touch the bytes afterwards.
        JSObjectRef buffer = engine().JSObjectMakeArrayBufferWithBytesNoCopy(
            call.ctx, bytes, size, [](void* freed, void*) { std::free(freed); }, nullptr, nullptr);
        return buffer ? JSValueRef(buffer) : engine().JSValueMakeNull(call.ctx);
    }

    // canvasPutImageData(id, data, width, height, dx, dy, dirtyX, dirtyY, dirtyW, dirtyH):
    // data a Uint8ClampedArray of width x height pixels starting its buffer.
    static void putImageData(Page& page, const BridgeCall& call) {
        CanvasRenderingContext2D* c = contextOf(page, call.number(0));
        JSObjectRef data = call.at(1) ? objectValue(call.ctx, call.at(1)) : nullptr;
        if (!c || !data) return;
        const double w = call.number(2), h = call.number(3);
        void* bytes = engine().JSObjectGetTypedArrayBytesPtr(call.ctx, data, nullptr);
        const size_t length = engine().JSObjectGetTypedArrayByteLength(call.ctx, data, nullptr);
        // The negated comparisons also turn away NaN. The size is compared as doubles, so the
        // product cannot overflow an int: 2 by 2 pixels need 16 bytes, and an array of 15 is
        // refused.
        if (!bytes || !(w > 0) || !(h > 0) || w * h * 4 > double(length)) return;
        auto whole = [](double v) { return int(std::clamp(std::trunc(v), -1e9, 1e9)); };
        // Arguments 4 to 9 are the position and then the changed rectangle. A missing one reads as
        // 0, not as the full width or height, so the caller has to send all of them.
        c->putImageData(static_cast<const uint8_t*>(bytes), int(w), int(h), whole(call.number(4)),
                        whole(call.number(5)), whole(call.number(6)), whole(call.number(7)),
                        whole(call.number(8)), whole(call.number(9)));
    }

    // canvasDataURL(id, type, quality): null for a tainted canvas.
    static JSValueRef dataURL(Page& page,
                              double id,
                              const std::string& type,
                              JSValueRef quality,
                              const BridgeCall& call) {
        CanvasRenderingContext2D* c = contextOf(page, id);
        // The data URL with no content, kept apart from null, which stands for a tainted canvas.
        if (!c) return makeString(call.ctx, "data:,");
        if (c->tainted()) return engine().JSValueMakeNull(call.ctx);
        std::optional<double> q;
        // Only a real number counts as a quality: the text '0.5' is not converted and leaves it
        // unset, as does a missing argument.
        if (quality && engine().JSValueIsNumber(call.ctx, quality)) q = toNumber(call.ctx, quality);
        return makeString(call.ctx, c->toDataURL(type, q));
    }
};

// Drawing paths, pictures and text, and reading or writing pixels, cost up to the backing
// store's size: refused once the script's turn is over.
constexpr BridgeFunction kCanvasBindings[] = {
    {"canvasContext", bridged<&CanvasBindings::context>},
    {"canvasRelease", bridged<&CanvasBindings::release>},
    {"canvasColor", bridged<&CanvasBindings::color>},
    {"canvasSize", bridged<&CanvasBindings::size>},
    {"canvasOp", bridged<&CanvasBindings::op>},
    {"canvasSet", bridged<&CanvasBindings::set>},
    {"canvasGet", bridged<&CanvasBindings::get>},
    {"canvasLineDash", bridged<&CanvasBindings::lineDash>},
    {"canvasPath", bridged<&CanvasBindings::path, BridgeWork::Long>},
    {"canvasGradient", bridged<&CanvasBindings::gradient>},
    {"canvasPattern", bridged<&CanvasBindings::pattern, BridgeWork::Long>},
    {"canvasDrawImage", bridged<&CanvasBindings::drawImage, BridgeWork::Long>},
    {"canvasSourceSize", bridged<&CanvasBindings::sourceSize>},
    {"canvasText", bridged<&CanvasBindings::text, BridgeWork::Long>},
    {"canvasMeasure", bridged<&CanvasBindings::measure, BridgeWork::Long>},
    {"canvasImageData", bridged<&CanvasBindings::imageData, BridgeWork::Long>},
    {"canvasPutImageData", bridged<&CanvasBindings::putImageData, BridgeWork::Long>},
    {"canvasDataURL", bridged<&CanvasBindings::dataURL, BridgeWork::Long>},
};

}  // namespace

// The span points at the constant table, which lives as long as the program, so callers may keep
// it.
std::span<const BridgeFunction> canvasBindings() {
    return kCanvasBindings;
}

}  // namespace platform::web
