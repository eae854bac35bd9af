// The bridge's CSSOM family: style declarations, selector queries, the document's style sheets
// and their rules (PageStyle.h), and media queries at the view's size.

#include "platform/web/Bridge.h"
#include "platform/web/RenderedText.h"
#include "platform/web/style/FontFace.h"
#include "platform/web/style/MediaQuery.h"

namespace platform::web {

namespace {

// The declaration block a CSSStyleDeclaration of the script's stands for: `kind` 0 an
// element's inline style, 1 its computed style, 2 a rule's declarations; none for another kind.
std::optional<PageStyle::ScriptDeclarations> declarationsOf(double kind,
                                                            NodeHandle target,
                                                            const std::string& pseudo = {}) {
    if (kind != 0 && kind != 1 && kind != 2) return std::nullopt;
    return PageStyle::ScriptDeclarations{PageStyle::ScriptDeclarations::Kind(int(kind)), target.id,
                                         pseudo};
}

struct CssomBindings {
    // What a style declaration object of the page asks and changes (PageStyle.h), each
    // naming its block by (kind, target); undefined when the block is gone.
    static std::optional<std::string> declarationValue(Page& page,
                                                       double kind,
                                                       NodeHandle target,
                                                       const std::string& pseudo,
                                                       const std::string& name) {
        const auto block = declarationsOf(kind, target, pseudo);
        if (!page.style || !block) return std::nullopt;
        return page.style->declarationValue(*block, name);
    }
    static std::optional<std::string> declarationPriority(Page& page,
                                                          double kind,
                                                          NodeHandle target,
                                                          const std::string& name) {
        const auto block = declarationsOf(kind, target);
        if (!page.style || !block) return std::nullopt;
        return page.style->declarationPriority(*block, name);
    }
    static std::optional<std::string> declarationItem(Page& page,
                                                      double kind,
                                                      NodeHandle target,
                                                      double index) {
        const auto block = declarationsOf(kind, target);
        if (!page.style || !block) return std::nullopt;
        // An index past any block's length (the engine hands over a uint32).
        const size_t i = index >= 0 && index <= double(UINT32_MAX) ? size_t(index) : SIZE_MAX;
        return page.style->declarationItem(*block, i);
    }
    static double declarationLength(Page& page, double kind, NodeHandle target) {
        const auto block = declarationsOf(kind, target);
        if (!page.style || !block) return 0;
        return double(page.style->declarationLength(*block));
    }
    static std::optional<std::string> declarationText(Page& page, double kind, NodeHandle target) {
        const auto block = declarationsOf(kind, target);
        if (!page.style || !block) return std::nullopt;
        return page.style->declarationText(*block);
    }
    static void setDeclaration(Page& page,
                               double kind,
                               NodeHandle target,
                               const std::string& name,
                               const std::string& value,
                               const std::string& priority) {
        const auto block = declarationsOf(kind, target);
        if (page.style && block) page.style->setDeclaration(*block, name, value, priority);
    }
    static std::optional<std::string> removeDeclaration(Page& page,
                                                        double kind,
                                                        NodeHandle target,
                                                        const std::string& name) {
        const auto block = declarationsOf(kind, target);
        if (!page.style || !block) return std::nullopt;
        return page.style->removeDeclaration(*block, name);
    }
    static void setDeclarationText(Page& page,
                                   double kind,
                                   NodeHandle target,
                                   const std::string& text) {
        const auto block = declarationsOf(kind, target);
        if (page.style && block) page.style->setDeclarationText(*block, text);
    }
    // isPropertyName(name): a CSS property's name, or a custom property's.
    static bool isPropertyName(const std::string& name) { return PageStyle::isPropertyName(name); }
    // inlineStyleText(element): its style attribute; undefined without one.
    static std::optional<std::string> inlineStyleText(Page& page, NodeHandle element) {
        dom::Node* node = page.node(element.id);
        if (!node || !node->isElement()) return std::nullopt;
        const std::string* text = node->attribute("style");
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }

    // innerText(node): the element's rendered text (RenderedText.h).
    static std::optional<std::string> innerText(Page& page, double id) {
        dom::Node* node = page.node(id);
        if (!page.style || !node) return std::nullopt;
        return renderedText(*node, page.style->computer());
    }

    // selectorQuery(root, selector, op): undefined when the selector does not parse.
    static JSValueRef selectorQuery(Page& page,
                                    const BridgeCall& call,
                                    double rootId,
                                    const std::string& selector,
                                    const std::string& op) {
        dom::Node* root = page.node(rootId);
        if (!page.style || !root) return call.undefined();
        auto answer = page.style->selectorQuery(*root, selector, op);
        // The turn ran out during the walk: no answer from part of the tree.
        if (refuseExpiredCall(call.ctx, call.exception)) return call.undefined();
        if (!answer) return call.undefined();
        if (op == "all") return idList(call.ctx, answer->ids);
        if (op == "matches") return engine().JSValueMakeBoolean(call.ctx, answer->matched);
        return answer->ids.empty() ? engine().JSValueMakeNull(call.ctx)
                                   : engine().JSValueMakeNumber(call.ctx, answer->ids.front());
    }

    static JSValueRef styleSheets(Page& page, const BridgeCall& call) {
        return idList(call.ctx, page.style ? page.style->styleSheets() : std::vector<uint32_t>());
    }

    static JSValueRef childRules(Page& page, const BridgeCall& call, NodeHandle handle) {
        if (!page.style) return idList(call.ctx, {});
        auto rules = page.style->childRules(handle.id);
        // Another origin's sheet: the prelude throws the SecurityError.
        if (!rules) return makeString(call.ctx, "!SecurityError");
        return idList(call.ctx, *rules);
    }

    // sheetQuery(handle, op, text, index): a sheet's or rule's fact or operation.
    static std::optional<std::string> sheetQuery(Page& page,
                                                 NodeHandle handle,
                                                 const std::string& op,
                                                 const std::string& text,
                                                 double index) {
        if (!page.style) return std::nullopt;
        return page.style->sheetQuery(handle.id, op, text, index);
    }

    // matchMedia(text): [matches, the list as serialised] at the view's size.
    static JSValueRef matchMedia(Page& page, const BridgeCall& call, const std::string& text) {
        const auto queries = style::parseMediaQueryList(text);
        const PageViewport viewport = page.viewport();
        const style::MediaEnvironment environment{viewport.width, viewport.height,
                                                  PageViewport::kDevicePixelRatio};
        JSValueRef items[] = {
            engine().JSValueMakeBoolean(call.ctx, style::evaluate(queries, environment)),
            makeString(call.ctx, style::serialize(queries))};
        return engine().JSObjectMakeArray(call.ctx, 2, items, nullptr);
    }

    // document.fonts: whether a face is loading; whether a family's faces are all loaded or
    // failed (lower case); starting a family's faces.
    static bool fontsLoading(Page& page) { return page.fontsLoading(); }
    static bool fontFamilyReady(Page& page, const std::string& family) {
        return page.fontFamilyReady(family);
    }
    static bool fontLoadFamily(Page& page, const std::string& family) {
        return page.loadFontFamily(family);
    }

    // fontFaceAdd(id, family, source, style, weight, stretch, unicodeRange, display, bytes): a
    // FontFace of the page's script, from its source text (url(...) and local(...) entries) or
    // its bytes (a Uint8Array). Its descriptors that do not parse keep their defaults;
    // __dom.fontFaceDone(id, ok) follows.
    static void fontFaceAdd(Page& page,
                            const BridgeCall& call,
                            double id,
                            const std::string& family,
                            std::optional<std::string> source,
                            const std::string& fontStyle,
                            const std::string& weight,
                            const std::string& stretch,
                            const std::string& unicodeRange,
                            const std::string& display,
                            JSValueRef bytes) {
        style::FontFaceDescriptors face;
        face.family = family;
        const std::pair<const char*, const std::string*> descriptors[] = {
            {"font-style", &fontStyle},
            {"font-weight", &weight},
            {"font-stretch", &stretch},
            {"unicode-range", &unicodeRange},
            {"font-display", &display}};
        for (const auto& [name, text] : descriptors)
            style::setFontFaceDescriptor(face, name, style::parseComponentValues(*text));
        if (source) {
            if (!style::setFontFaceDescriptor(face, "src", style::parseComponentValues(*source)))
                face.sources.clear();
            page.addScriptFontFace(id, face);
            return;
        }
        JSObjectRef array = bytes && engine().JSValueIsObject(call.ctx, bytes)
                                ? engine().JSValueToObject(call.ctx, bytes, nullptr)
                                : nullptr;
        const void* data =
            array ? engine().JSObjectGetTypedArrayBytesPtr(call.ctx, array, nullptr) : nullptr;
        const size_t size =
            array ? engine().JSObjectGetTypedArrayByteLength(call.ctx, array, nullptr) : 0;
        page.addScriptFontBytes(id, face, data ? Data(data, size) : Data());
    }
};

constexpr BridgeFunction kCssomBindings[] = {
    {"declarationValue", bridged<&CssomBindings::declarationValue, BridgeWork::Long>},
    {"declarationPriority", bridged<&CssomBindings::declarationPriority, BridgeWork::Long>},
    {"declarationItem", bridged<&CssomBindings::declarationItem, BridgeWork::Long>},
    {"declarationLength", bridged<&CssomBindings::declarationLength, BridgeWork::Long>},
    {"declarationText", bridged<&CssomBindings::declarationText, BridgeWork::Long>},
    {"setDeclaration", bridged<&CssomBindings::setDeclaration, BridgeWork::Long>},
    {"removeDeclaration", bridged<&CssomBindings::removeDeclaration, BridgeWork::Long>},
    {"setDeclarationText", bridged<&CssomBindings::setDeclarationText, BridgeWork::Long>},
    {"isPropertyName", bridged<&CssomBindings::isPropertyName, BridgeWork::Long>},
    {"inlineStyleText", bridged<&CssomBindings::inlineStyleText, BridgeWork::Long>},
    {"innerText", bridged<&CssomBindings::innerText, BridgeWork::Long>},
    {"selectorQuery", bridged<&CssomBindings::selectorQuery, BridgeWork::Long>},
    {"styleSheets", bridged<&CssomBindings::styleSheets>},
    {"childRules", bridged<&CssomBindings::childRules>},
    {"sheetQuery", bridged<&CssomBindings::sheetQuery, BridgeWork::Long>},
    {"matchMedia", bridged<&CssomBindings::matchMedia>},
    {"fontsLoading", bridged<&CssomBindings::fontsLoading>},
    {"fontFamilyReady", bridged<&CssomBindings::fontFamilyReady>},
    {"fontLoadFamily", bridged<&CssomBindings::fontLoadFamily>},
    {"fontFaceAdd", bridged<&CssomBindings::fontFaceAdd>},
};

}  // namespace

std::span<const BridgeFunction> cssomBindings() {
    return kCssomBindings;
}

}  // namespace platform::web
