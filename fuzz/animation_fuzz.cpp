// Transitions and animations from pages: any bytes as a <style> element's text over a small
// document, then a script of class changes and frames: the document timeline moved to each
// frame's time, what moves restyled, its events taken and every moving element's values written
// out, as a page's frames run them.
//
// Input: the sheet, then "\n---\n" and the script, one step a byte pair: the first byte's low
// bits pick the step (a frame some time on, a class given to one of the elements, a class
// taken away), the second says how far or which.

#include <cstddef>
#include <cstdint>
#include <string>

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
    const std::string_view script = parts.size() > 1 ? parts[1] : std::string_view();
    for (size_t i = 0; i + 1 < script.size() && i < 512; i += 2) {
        const auto op = uint8_t(script[i]), arg = uint8_t(script[i + 1]);
        Node* target = page.elements[arg % 4];
        switch (op % 3) {
            case 0:
                now += kSteps[arg % 6];
                frame();
                break;
            case 1:
                page.document.setAttribute(target, "class", kClasses[(arg >> 2) % 4]);
                break;
            default:
                // A restyle between frames, as a script reading getComputedStyle makes one.
                computer.updateStyle();
                break;
        }
    }
    return 0;
}
