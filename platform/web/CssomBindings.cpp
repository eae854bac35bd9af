// The bridge's CSSOM family: style declarations, selector queries, the document's style sheets
// and their rules (PageStyle.h), and media queries at the view's size.

#include "platform/web/Bridge.h"
#include "platform/web/RenderedText.h"
#include "platform/web/style/FontFace.h"
#include "platform/web/style/MediaQuery.h"
#include "platform/web/style/Parser.h"
#include "platform/web/style/StyleSheet.h"

namespace platform::web {

namespace {

using style::CSSRule;

// The declaration block a CSSStyleDeclaration of the script's stands for: `kind` 0 an
// element's inline style, 1 its computed style, 2 a rule's declarations; none for another kind.
std::optional<PageStyle::ScriptDeclarations> declarationsOf(double kind,
                                                            NodeHandle target,
                                                            const std::string& pseudo = {}) {
    // Only exactly 0, 1 and 2 pass, so the cast to int below can't fail or round. A kind of 1.5
    // would otherwise truncate to 1 and read the computed style, and NaN, which is unequal to all
    // three, is turned away here too.
    if (kind != 0 && kind != 1 && kind != 2) return std::nullopt;
    // The cast relies on the enumerators of Kind standing for 0, 1 and 2 in the order the script
    // uses, so renumbering them changes what a script's object refers to. The target id is stored
    // without being looked up: whether it still names anything is for the PageStyle call that
    // receives the block.
    return PageStyle::ScriptDeclarations{PageStyle::ScriptDeclarations::Kind(int(kind)), target.id,
                                         pseudo};
}

// Static functions without state of their own, grouped so that the table below can name them as
// template arguments. Most work alike: turn an id or handle into the object it names, answer
// undefined, null, zero or an empty value if there is none, and leave the real work to PageStyle
// or the object. page.style may be null, so each use of it follows a test of it or of something
// that could only have come from it.
struct CssomBindings {
    // What a style declaration object of the page asks and changes (PageStyle.h), each
    // naming its block by (kind, target); undefined when the block is gone.
    static std::optional<std::string> declarationValue(Page& page,
                                                       double kind,
                                                       NodeHandle target,
                                                       const std::string& pseudo,
                                                       const std::string& name) {
        // Of the declaration functions, this is the one that passes a pseudo-element on. The
        // others leave it at its empty default.
        const auto block = declarationsOf(kind, target, pseudo);
        // An unknown kind and a page without style give the same undefined, and both tests come
        // before the two dereferences below.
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
        // As in the other declaration functions, the block is described anew on each call, so no
        // reference to it is kept between calls.
        const auto block = declarationsOf(kind, target);
        if (!page.style || !block) return std::nullopt;
        // An index past any block's length (the engine hands over a uint32).
        const size_t i = index >= 0 && index <= double(UINT32_MAX) ? size_t(index) : SIZE_MAX;
        // The range test comes before the conversion because converting a negative or oversized
        // double to an integer is undefined behaviour. An index of 2 stays 2, while -1, 4294967296
        // and NaN, for which both comparisons fail, become SIZE_MAX and so lie past the end of any
        // block.
        return page.style->declarationItem(*block, i);
    }
    static double declarationLength(Page& page, double kind, NodeHandle target) {
        const auto block = declarationsOf(kind, target);
        // A missing block counts as empty here instead of undefined, so a script's loop over the
        // length simply runs no times.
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
        // A change aimed at a missing block is dropped without a word to the script, since the
        // function returns nothing. The name, value and priority go on as given, with no checking
        // at this level.
        if (page.style && block) page.style->setDeclaration(*block, name, value, priority);
    }
    static std::optional<std::string> removeDeclaration(Page& page,
                                                        double kind,
                                                        NodeHandle target,
                                                        const std::string& name) {
        const auto block = declarationsOf(kind, target);
        // With no block nothing is removed, and the script gets undefined in place of the text
        // PageStyle would have returned.
        if (!page.style || !block) return std::nullopt;
        return page.style->removeDeclaration(*block, name);
    }
    static void setDeclarationText(Page& page,
                                   double kind,
                                   NodeHandle target,
                                   const std::string& text) {
        const auto block = declarationsOf(kind, target);
        // Follows the same rule as setDeclaration: without style or a valid kind, the call does
        // nothing.
        if (page.style && block) page.style->setDeclarationText(*block, text);
    }
    // isPropertyName(name): a CSS property's name, or a custom property's.
    static bool isPropertyName(const std::string& name) { return PageStyle::isPropertyName(name); }
    // inlineStyleText(element): its style attribute; undefined without one.
    static std::optional<std::string> inlineStyleText(Page& page, NodeHandle element) {
        // Reads the attribute from the DOM node itself and not through PageStyle, so it needs no
        // page.style and gives the text as the attribute holds it.
        dom::Node* node = page.node(element.id);
        if (!node || !node->isElement()) return std::nullopt;
        const std::string* text = node->attribute("style");
        // The text is copied out, so the result doesn't depend on the node's attribute staying in
        // place. A present but empty attribute gives an empty string, which the script can tell
        // from the undefined of a missing one.
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }

    // innerText(node): the element's rendered text (RenderedText.h).
    static std::optional<std::string> innerText(Page& page, double id) {
        dom::Node* node = page.node(id);
        // The style test is needed as well as the node test, because the rendered text is worked
        // out with the computer that belongs to page.style.
        if (!page.style || !node) return std::nullopt;
        return renderedText(*node, page.style->computer());
    }

    // The selector queries: undefined when the selector does not parse.
    static JSValueRef querySelectorAll(Page& page,
                                       const BridgeCall& call,
                                       double rootId,
                                       const std::string& selector) {
        // The id is resolved on each call, so one that no longer names a node ends in undefined,
        // the same answer as a selector that does not parse.
        dom::Node* root = page.node(rootId);
        if (!page.style || !root) return call.undefined();
        // SIZE_MAX as the limit asks for every match. querySelector below makes the same call with
        // a limit of 1.
        auto ids = page.style->querySelectorAll(*root, selector, SIZE_MAX);
        // The turn ran out during the walk: no answer from part of the tree.
        if (refuseExpiredCall(call.ctx, call.exception) || !ids) return call.undefined();
        // ids is set by this point, but it may be empty: a selector that parses and matches
        // nothing gives an empty list, not undefined.
        return idList(call.ctx, *ids);
    }
    // The first match's id, or null.
    static JSValueRef querySelector(Page& page,
                                    const BridgeCall& call,
                                    double rootId,
                                    const std::string& selector) {
        dom::Node* root = page.node(rootId);
        if (!page.style || !root) return call.undefined();
        // The limit of 1 means one match is all that is asked for, so the list holds either
        // nothing or the answer.
        auto ids = page.style->querySelectorAll(*root, selector, 1);
        // The expiry check stands first in the condition so that it runs whether or not there is a
        // result. An empty list from an interrupted walk would otherwise be reported as null, a
        // definite "no match".
        if (refuseExpiredCall(call.ctx, call.exception) || !ids) return call.undefined();
        // The script must tell three answers apart: undefined for no usable query, null for a
        // valid selector without a match, and a number for the match's id.
        return ids->empty() ? engine().JSValueMakeNull(call.ctx)
                            : engine().JSValueMakeNumber(call.ctx, ids->front());
    }
    static std::optional<bool> matchesSelector(Page& page,
                                               double elementId,
                                               const std::string& selector) {
        dom::Node* element = page.node(elementId);
        // The optional keeps a plain false, an element that does not match, apart from undefined,
        // where there was nothing to test.
        if (!page.style || !element) return std::nullopt;
        return page.style->matchesSelector(*element, selector);
    }
    // The closest match's id, or null.
    static JSValueRef closestMatch(Page& page,
                                   const BridgeCall& call,
                                   double elementId,
                                   const std::string& selector) {
        dom::Node* element = page.node(elementId);
        if (!page.style || !element) return call.undefined();
        // The result has two layers. An empty one means the selector gave no answer and becomes
        // undefined, while a contained 0 means that no element matched and becomes null. An id of
        // 7 is returned as the number 7.
        auto id = page.style->closestMatch(*element, selector);
        if (!id) return call.undefined();
        return *id ? engine().JSValueMakeNumber(call.ctx, *id) : engine().JSValueMakeNull(call.ctx);
    }

    static JSValueRef styleSheets(Page& page, const BridgeCall& call) {
        // A page without style has an empty list of sheets, not undefined, so the caller can
        // always treat the answer as a list.
        return idList(call.ctx, page.style ? page.style->styleSheets() : std::vector<uint32_t>());
    }

    static JSValueRef childRules(Page& page, const BridgeCall& call, NodeHandle handle) {
        if (!page.style) return idList(call.ctx, {});
        // Null or empty has to be told apart here: a missing result is the refused sheet handled
        // below, while an empty list is simply a sheet or rule without children. The caller
        // therefore receives either a list or a string and has to look at which.
        auto rules = page.style->childRules(handle.id);
        // Another origin's sheet: the prelude throws the SecurityError.
        if (!rules) return makeString(call.ctx, "!SecurityError");
        return idList(call.ctx, *rules);
    }

    // CSS.supports: a condition, or a bare declaration.
    static bool cssSupports(const std::string& text) {
        // The test below is for a missing answer, not for a false one. "(display: grid)" is a
        // condition and is answered at once, even if the answer is false. "display: grid" is not
        // one, so it is tried again as "(display: grid)".
        auto answer = style::evaluateSupportsCondition(style::parseComponentValues(text));
        if (!answer)
            answer =
                style::evaluateSupportsCondition(style::parseComponentValues("(" + text + ")"));
        // Text that is a condition in neither form counts as unsupported.
        return answer.value_or(false);
    }

    // What a handle names, if the page has style at all.
    static auto sheetOf(Page& page, NodeHandle handle) {
        // The return type is deduced from this body, so the function has to stay above the
        // functions that call it.
        return page.style ? page.style->sheet(handle.id) : nullptr;
    }
    static std::shared_ptr<CSSRule> ruleAt(Page& page, NodeHandle handle) {
        // Returning a shared pointer keeps the rule alive while the caller works with it, even if
        // the rule leaves its sheet meanwhile.
        return page.style ? page.style->rule(handle.id) : nullptr;
    }

    // What a handle names: 0 a sheet, else its rule's type; undefined for none.
    static std::optional<double> cssObjectType(Page& page, NodeHandle handle) {
        // The handle is tried as a sheet first and as a rule only after that. The answer stays
        // clear as long as no rule type has the value 0.
        if (sheetOf(page, handle)) return 0;
        if (auto rule = ruleAt(page, handle)) return double(rule->type());
        return std::nullopt;
    }

    // A sheet's facts. Undefined for a handle that names no sheet.
    static std::optional<bool> sheetDisabled(Page& page, NodeHandle handle) {
        auto sheet = sheetOf(page, handle);
        // The missing sheet is tested apart from the flag, so that undefined is not mistaken for
        // an enabled sheet.
        if (!sheet) return std::nullopt;
        return sheet->disabled();
    }
    static void setSheetDisabled(Page& page, NodeHandle handle, bool disabled) {
        // A handle that names no sheet makes this do nothing.
        if (auto sheet = sheetOf(page, handle)) sheet->setDisabled(disabled);
    }
    static std::optional<std::string> sheetHref(Page& page, NodeHandle handle) {
        auto sheet = sheetOf(page, handle);
        if (!sheet) return std::nullopt;
        // page.style needs no test of its own here: sheetOf returns a sheet only when it is set.
        return page.style->sheetHref(*sheet);
    }
    // The id of the sheet's <style> or <link> element (0: none).
    static double sheetOwner(Page& page, NodeHandle handle) {
        auto sheet = sheetOf(page, handle);
        return sheet ? sheet->ownerNodeId() : 0;
    }
    // A sheet's, an @media rule's or an @import rule's media list, as text.
    static std::optional<std::string> mediaText(Page& page, NodeHandle handle) {
        // A sheet without a media list answers with an empty string, which differs from the
        // undefined given for a handle that has no media text at all.
        if (auto sheet = sheetOf(page, handle))
            return sheet->media() ? style::serialize(*sheet->media()) : "";
        // Looked up without a type filter because two rule types are accepted. They are handled
        // apart since an import rule holds a media list that has to be serialised, while a media
        // rule supplies its text ready made.
        auto rule = ruleAt(page, handle);
        if (rule && rule->type() == CSSRule::Type::Import)
            return style::serialize(static_cast<style::ImportRule&>(*rule).media());
        // A null rule falls through the import test above and is caught here, so the cast below
        // runs only on a media rule.
        if (!rule || rule->type() != CSSRule::Type::Media) return std::nullopt;
        return static_cast<style::MediaRule&>(*rule).conditionText();
    }

    // Rule changes of a sheet or a grouping rule: the index, or "!" and the error's name.
    static std::string insertRule(Page& page,
                                  NodeHandle handle,
                                  const std::string& text,
                                  double index) {
        // The index goes on as the double the script gave, with no range check or rounding here.
        // Without style the answer is an empty string, which is neither an index nor an error name
        // starting with "!".
        return page.style ? page.style->insertRule(handle.id, text, index) : std::string();
    }
    static std::string deleteRule(Page& page, NodeHandle handle, double index) {
        // Shares insertRule's convention, including the empty string for a page without style.
        return page.style ? page.style->deleteRule(handle.id, index) : std::string();
    }

    // A rule's facts. Undefined for a handle that names no rule of the kind.
    static std::shared_ptr<CSSRule> ruleOf(Page& page, NodeHandle handle, CSSRule::Type type) {
        auto rule = ruleAt(page, handle);
        // This test is what makes the static_casts in the functions below valid, as they have no
        // check of their own. The type passed in must therefore match the class cast to. A handle
        // of another kind gives null, just like one that names nothing.
        return rule && rule->type() == type ? rule : nullptr;
    }
    static std::optional<std::string> ruleText(Page& page, NodeHandle handle) {
        // Any rule type will do, since cssText is called on the base class and no cast is needed.
        auto rule = ruleAt(page, handle);
        if (!rule) return std::nullopt;
        return rule->cssText();
    }
    // The handle of the sheet the rule is in (0: none).
    static double ruleSheet(Page& page, NodeHandle handle) {
        auto rule = ruleAt(page, handle);
        // A rule that was found implies that page.style is set, so it is used here without a test.
        return rule ? page.style->parentSheetHandle(*rule) : 0;
    }
    static std::optional<std::string> selectorText(Page& page, NodeHandle handle) {
        // Limited to style rules, so asking a media rule for its selector gives undefined.
        auto rule = ruleOf(page, handle, CSSRule::Type::Style);
        if (!rule) return std::nullopt;
        return static_cast<style::StyleRule&>(*rule).selectorText();
    }
    static void setSelectorText(Page& page, NodeHandle handle, const std::string& text) {
        // The assignment is ignored for a handle that is not a style rule. The text is passed on
        // unparsed, and nothing is reported back to the script.
        if (auto rule = ruleOf(page, handle, CSSRule::Type::Style))
            static_cast<style::StyleRule&>(*rule).setSelectorText(text);
    }
    static std::optional<std::string> conditionText(Page& page, NodeHandle handle) {
        // Media and supports rules are tried in turn because each has its own class and so needs
        // its own cast. At most one of the two can match, as a rule has a single type.
        if (auto rule = ruleOf(page, handle, CSSRule::Type::Media))
            return static_cast<style::MediaRule&>(*rule).conditionText();
        if (auto rule = ruleOf(page, handle, CSSRule::Type::Supports))
            return static_cast<style::SupportsRule&>(*rule).conditionText();
        return std::nullopt;
    }
    static std::optional<std::string> importHref(Page& page, NodeHandle handle) {
        // For an import rule this gives the href held by the rule. sheetHref above answers for a
        // sheet's handle instead.
        auto rule = ruleOf(page, handle, CSSRule::Type::Import);
        if (!rule) return std::nullopt;
        return static_cast<style::ImportRule&>(*rule).href();
    }
    // The handle of an import's sheet (0: none yet).
    static double importSheet(Page& page, NodeHandle handle) {
        auto rule = ruleOf(page, handle, CSSRule::Type::Import);
        // Null is carried through: no such rule gives no sheet, and an import rule without a sheet
        // gives none either. Both end in 0 on the next line, where page.style is reached only with
        // a sheet in hand.
        auto sheet = rule ? static_cast<style::ImportRule&>(*rule).styleSheet() : nullptr;
        return sheet ? page.style->handleFor(sheet) : 0;
    }
    static std::optional<std::string> keyframesName(Page& page, NodeHandle handle) {
        // Keyframes is the whole named rule, while Keyframe, used by keyText below, is one step
        // inside it. The two types are easy to confuse, and each must go with its own cast.
        auto rule = ruleOf(page, handle, CSSRule::Type::Keyframes);
        if (!rule) return std::nullopt;
        return static_cast<style::KeyframesRule&>(*rule).name();
    }
    static std::optional<std::string> keyText(Page& page, NodeHandle handle) {
        // The handle must be that of a single step. The handle of the enclosing keyframes rule
        // gives undefined.
        auto rule = ruleOf(page, handle, CSSRule::Type::Keyframe);
        if (!rule) return std::nullopt;
        return static_cast<style::KeyframeRule&>(*rule).keyText();
    }

    // matchMedia(text): [matches, the list as serialised] at the view's size.
    static JSValueRef matchMedia(Page& page, const BridgeCall& call, const std::string& text) {
        const auto queries = style::parseMediaQueryList(text);
        // The size is read on each call, so the answer holds for the view as it is now. Nothing
        // here tells the script when a later resize changes it.
        const PageViewport viewport = page.viewport();
        const style::MediaEnvironment environment{viewport.width, viewport.height,
                                                  PageViewport::kDevicePixelRatio};
        // The order is a contract with the script: the result first, the text second. The text is
        // written from the parsed queries and not copied from the input, so it can differ from
        // what the script passed in.
        JSValueRef items[] = {
            engine().JSValueMakeBoolean(call.ctx, style::evaluate(queries, environment)),
            makeString(call.ctx, style::serialize(queries))};
        // The count must be kept equal to the number of items above.
        return engine().JSObjectMakeArray(call.ctx, 2, items, nullptr);
    }

    // document.fonts: whether a face is loading; whether a family's faces are all loaded or
    // failed (lower case); starting a family's faces.
    static bool fontsLoading(Page& page) { return page.fontsLoading(); }
    static bool fontFamilyReady(Page& page, const std::string& family) {
        // The name is compared as given, with no change of case here, so the caller has to lower
        // it first.
        return page.fontFamilyReady(family);
    }
    static bool fontLoadFamily(Page& page, const std::string& family) {
        // Passes the family on in the same form as fontFamilyReady, so that both speak of the same
        // faces.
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
        // Starts with every descriptor at its default, which is what lets the ones that fail to
        // parse below be skipped.
        style::FontFaceDescriptors face;
        // The family is taken as a plain string and does not go through the descriptor parser.
        face.family = family;
        // Holds pointers to the parameters, not copies, which is sound because the table is used
        // up within this call.
        const std::pair<const char*, const std::string*> descriptors[] = {
            {"font-style", &fontStyle},
            {"font-weight", &weight},
            {"font-stretch", &stretch},
            {"unicode-range", &unicodeRange},
            {"font-display", &display}};
        // The result of each call is deliberately left unread: a descriptor that does not parse
        // must not stop the others or the face itself.
        for (const auto& [name, text] : descriptors)
            style::setFontFaceDescriptor(face, name, style::parseComponentValues(*text));
        // A source text takes precedence: when there is one, the function returns without looking
        // at the bytes.
        if (source) {
            // Unlike the other descriptors, a source that fails to parse empties the list. The
            // face is still handed over under its id, so the script's FontFace is not left without
            // an outcome.
            if (!style::setFontFaceDescriptor(face, "src", style::parseComponentValues(*source)))
                face.sources.clear();
            page.addScriptFontFace(id, face);
            return;
        }
        // A missing argument, undefined or a plain number leaves the array null. Only an object is
        // converted, so the conversion has nothing to throw.
        JSObjectRef array = bytes && engine().JSValueIsObject(call.ctx, bytes)
                                ? engine().JSValueToObject(call.ctx, bytes, nullptr)
                                : nullptr;
        // An object that is not a typed array gives a null pointer here, which the last line
        // treats as no bytes.
        const void* data =
            array ? engine().JSObjectGetTypedArrayBytesPtr(call.ctx, array, nullptr) : nullptr;
        const size_t size =
            array ? engine().JSObjectGetTypedArrayByteLength(call.ctx, array, nullptr) : 0;
        // The pointer decides, not the size: without one the face is added with empty data. The id
        // is passed on in that case as well, so bad bytes still reach the page as a face of this
        // id.
        page.addScriptFontBytes(id, face, data ? Data(data, size) : Data());
    }
};

// Maps the name the script calls to its function above, and each row uses the function's own name.
// A function added to the struct can't be called from the script until it has a row here. Work
// that matches selectors, reads or changes declarations, or edits rules is marked Long, while
// plain look-ups by handle are not.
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
    {"querySelectorAll", bridged<&CssomBindings::querySelectorAll, BridgeWork::Long>},
    {"querySelector", bridged<&CssomBindings::querySelector, BridgeWork::Long>},
    {"matchesSelector", bridged<&CssomBindings::matchesSelector, BridgeWork::Long>},
    {"closestMatch", bridged<&CssomBindings::closestMatch, BridgeWork::Long>},
    {"styleSheets", bridged<&CssomBindings::styleSheets>},
    {"childRules", bridged<&CssomBindings::childRules>},
    {"cssSupports", bridged<&CssomBindings::cssSupports, BridgeWork::Long>},
    {"cssObjectType", bridged<&CssomBindings::cssObjectType>},
    {"sheetDisabled", bridged<&CssomBindings::sheetDisabled>},
    {"setSheetDisabled", bridged<&CssomBindings::setSheetDisabled>},
    {"sheetHref", bridged<&CssomBindings::sheetHref>},
    {"sheetOwner", bridged<&CssomBindings::sheetOwner>},
    {"mediaText", bridged<&CssomBindings::mediaText>},
    {"insertRule", bridged<&CssomBindings::insertRule, BridgeWork::Long>},
    {"deleteRule", bridged<&CssomBindings::deleteRule, BridgeWork::Long>},
    {"ruleText", bridged<&CssomBindings::ruleText, BridgeWork::Long>},
    {"ruleSheet", bridged<&CssomBindings::ruleSheet>},
    {"selectorText", bridged<&CssomBindings::selectorText>},
    {"setSelectorText", bridged<&CssomBindings::setSelectorText, BridgeWork::Long>},
    {"conditionText", bridged<&CssomBindings::conditionText>},
    {"importHref", bridged<&CssomBindings::importHref>},
    {"importSheet", bridged<&CssomBindings::importSheet>},
    {"keyframesName", bridged<&CssomBindings::keyframesName>},
    {"keyText", bridged<&CssomBindings::keyText>},
    {"matchMedia", bridged<&CssomBindings::matchMedia>},
    {"fontsLoading", bridged<&CssomBindings::fontsLoading>},
    {"fontFamilyReady", bridged<&CssomBindings::fontFamilyReady>},
    {"fontLoadFamily", bridged<&CssomBindings::fontLoadFamily>},
    {"fontFaceAdd", bridged<&CssomBindings::fontFaceAdd>},
};

}  // namespace

// The table sits in the unnamed namespace, so this is how other code reaches it. The span refers
// to an array of static lifetime and can be kept as long as the program runs.
std::span<const BridgeFunction> cssomBindings() {
    return kCssomBindings;
}

}  // namespace platform::web
