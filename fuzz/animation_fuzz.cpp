// Transitions and animations from pages: any bytes as a <style> element's text over a small
// document, then a script of class changes and frames: the document timeline moved to each
// frame's time, what moves restyled, its events taken and every moving element's values written
// out, as a page's frames run them.
//
// Input: the sheet, then "\n---\n" and the script, one step a byte pair: the first byte's low
// bits pick the step (a frame some time on, a class given to one of the elements, a restyle,
// or what a page's script does with element.animate: an animation made, played, paused,
// sought, reversed, finished, cancelled, retimed or let go of), the second says how far or
// which.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/web/dom/Node.h"
#include "platform/web/style/Animations.h"
#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/PropertyID.h"
#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleSheet.h"

namespace {

using platform::web::dom::Document;
using platform::web::dom::Node;
namespace style = platform::web::style;

// <html><body><div id=a><p id=b/><span id=c/></div><i id=d/></body></html>
struct MotionPage {
    Document document;
    Node* elements[4] = {};
    uint32_t next = 1;
    Node* element(Node* parent, const char* name, const char* id) {
        Node* n = document.createNode(next++, Node::Type::Element, name);
        document.setAttribute(n, "id", id);
        document.insertBefore(parent, n, nullptr);
        return n;
    }
    MotionPage() {
        Node* html = element(&document.root(), "html", "h");
        Node* body = element(html, "body", "y");
        elements[0] = element(body, "div", "a");
        elements[1] = element(elements[0], "p", "b");
        elements[2] = element(elements[0], "span", "c");
        elements[3] = element(body, "i", "d");
    }
};

// Frame times that reach the ends: none at all, a frame, a second, far ahead.
constexpr double kSteps[] = {0, 1.0 / 60, 0.1, 1, 60, 1e9};
const char* const kClasses[] = {"x", "y", "z", ""};

// What scripts give element.animate and an Animation's operations, the odd values among it.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTimes[] = {0, 0.5, 1, 1e9, -1, 1e308, kInf, kNaN};
constexpr double kCounts[] = {1, 2.5, 0, kInf, 1e308, 3, 0.5, kNaN};
const char* const kEasings[] = {"",
                                "ease-in",
                                "steps(1000000000)",
                                "cubic-bezier(0, 9, 1, -9)",
                                "bounce",
                                "steps(3, jump-none)",
                                "linear",
                                "ease, ease"};
const char* const kOps[] = {"play",        "pause",     "finish",       "cancel", "reverse",
                            "currentTime", "startTime", "playbackRate", "restore"};
const char* const kValues[][2] = {{"left", "10px"},
                                  {"opacity", "0.5"},
                                  {"transform", "rotate(1turn)"},
                                  {"width", "calc(50% + 3em)"},
                                  {"color", "red"},
                                  {"left", "var(--x)"},
                                  {"display", "none"},
                                  {"background-color", "}"}};
const style::Keyword kDirections[] = {style::Keyword::Normal, style::Keyword::Reverse,
                                      style::Keyword::Alternate, style::Keyword::AlternateReverse};
const style::Keyword kFills[] = {style::Keyword::None, style::Keyword::Forwards,
                                 style::Keyword::Backwards, style::Keyword::Both};

style::EffectTiming timingFrom(uint8_t arg) {
    style::EffectTiming t;
    t.duration = kTimes[arg % 8];
    t.iterations = kCounts[(arg >> 3) % 8];
    t.direction = kDirections[(arg >> 6) % 4];
    t.fill = kFills[(arg >> 4) % 4];
    t.delay = kTimes[(arg >> 2) % 8];
    t.iterationStart = (arg & 1) ? 0.5 : 0;
    t.endDelay = (arg & 2) ? -0.5 : 0;
    // The page checks these before they come (a TypeError otherwise).
    if (std::isnan(t.duration) || t.duration < 0) t.duration = 0;
    if (std::isnan(t.iterations)) t.iterations = 1;
    if (!std::isfinite(t.delay)) t.delay = 0;
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::fuzz::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto parts = qen::fuzz::split(input, "\n---\n", 2);
    MotionPage page;
    style::StyleComputer computer(page.document);
    page.document.setObserver([&](const platform::web::dom::Mutation& m) { computer.mutated(m); });
    computer.setAuthorStyleSheets({style::StyleSheet::create(parts[0], "http://127.0.0.1/")});
    computer.setViewport({320, 568, 2});
    style::DocumentAnimations& animations = computer.animations();
    double now = 0;
    auto frame = [&] {
        animations.setTime(now);
        for (uint32_t id : animations.movingElements()) {
            if (Node* n = page.document.node(id)) computer.markAnimated(*n);
        }
        computer.updateStyle();
        animations.takeEvents();
        for (Node* n : page.elements) {
            if (const auto* computed = computer.computedStyle(*n)) {
                style::serializeComputed(*computed, style::PropertyID::Transform);
                style::serializeComputed(*computed, style::PropertyID::Width);
                style::serializeComputed(*computed, style::PropertyID::BackgroundColor);
            }
        }
    };
    frame();
    std::vector<uint32_t> made;
    const std::string_view script = parts.size() > 1 ? parts[1] : std::string_view();
    for (size_t i = 0; i + 1 < script.size() && i < 512; i += 2) {
        const auto op = uint8_t(script[i]), arg = uint8_t(script[i + 1]);
        Node* target = page.elements[arg % 4];
        const uint32_t picked = made.empty() ? 0 : made[arg % made.size()];
        switch (op % 8) {
            case 0:
                now += kSteps[arg % 6];
                frame();
                break;
            case 1:
                page.document.setAttribute(target, "class", kClasses[(arg >> 2) % 4]);
                break;
            case 2:
                // A restyle between frames, as a script reading getComputedStyle makes one.
                computer.updateStyle();
                break;
            case 3: {
                // Keyframes: one to four, each a value or two, offsets given or not.
                std::vector<style::ScriptKeyframe> frames((op >> 3) % 4 + 1);
                for (size_t k = 0; k < frames.size(); ++k) {
                    const auto& value = kValues[(arg + k * 3) % 8];
                    frames[k].properties.emplace_back(value[0], value[1]);
                    if ((op >> 5) & 1) frames[k].offset = double(k) / double(frames.size());
                    if ((op >> 6) & 1) frames[k].easing = kEasings[(arg + k) % 8];
                }
                const auto id = animations.addScriptAnimation(target->id(), frames, timingFrom(arg),
                                                              kEasings[(op >> 5) % 8]);
                if (id && *id && made.size() < 64) made.push_back(*id);
                break;
            }
            case 4:
                animations.scriptAnimationOp(picked, kOps[(op >> 3) % 9], kTimes[arg % 8]);
                computer.markAnimated(*target);
                break;
            case 5:
                animations.updateScriptTiming(picked, timingFrom(arg), kEasings[(op >> 3) % 8]);
                break;
            case 6:
                animations.orphanScriptAnimation(picked);
                break;
            default:
                animations.relevantAnimations(arg & 1 ? 0 : target->id());
                animations.scriptAnimationState(picked);
                animations.takeScriptChanges();
                break;
        }
    }
    return 0;
}
