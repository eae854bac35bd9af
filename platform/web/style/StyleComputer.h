#pragma once
// The cascade (CSS Cascading and Inheritance Level 4): which declarations apply to each element
// of a document, in what order, and the computed values that come of them. One StyleComputer
// per document holds the user-agent sheet, the document's author sheets (handed over by the
// integration in document order), the viewport the media queries and vw/vh read, and each
// element's computed style (kept on the element, in ElementStyle).
//
// Restyling is lazy and minimal: mutated() (the Document's observer) marks what a change can
// affect, judged by what the rules mention (a class no selector names restyles nothing), and
// updateStyle() (once per run-loop turn, and before any computedStyle() answer) restyles only
// that, going below an element only when its inherited values changed or a descendant is
// marked. A change of the sheets (a list, a sheet's rules, a disabled flag) or of the viewport
// restyles everything. A change below an element that a :has() rule reads restyles the
// elements that carry such a :has() (found by the id, class or type of its compound) at the
// next update. Main thread only, as the document.
//
// Quirks mode (the document's) files and matches ids and classes ASCII case-insensitively.
// url() values compute absolute, against the URL of the sheet their declaration came from (an
// imported sheet's own), or the document's URL for <style> sheets, style attributes and
// presentational hints, through the document's host once the integration gives one (setHost).
//
// Bounded: var() substitution yields at most kMaxSubstitutedValues component values per
// element for its custom properties, and as many for its other properties (past that, what is
// left is invalid at computed-value time); custom properties reference each other at most
// kMaxReferenceChain deep; the tree is walked without recursion.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/style/Animations.h"
#include "platform/web/style/DeclarationBlock.h"
#include "platform/web/style/FontFace.h"
#include "platform/web/style/MediaQuery.h"
#include "platform/web/style/PropertyID.h"
#include "platform/web/style/Selector.h"
#include "platform/web/style/SelectorMatcher.h"
#include "platform/web/style/StyleDamage.h"

namespace platform::web {
class DocumentHost;
}

namespace platform::web::style {

inline constexpr size_t kMaxSubstitutedValues = 16384;
inline constexpr size_t kMaxReferenceChain = 256;

class AncestorFilter;
class ComputedStyle;
class CSSRule;
class StyleSheet;
class StyleRule;
class KeyframesRule;
namespace cascade_detail {
struct DescendantKeys;
}

// Custom properties' computed values on an element, by name. Inherited: an element that
// declares none shares its parent's map.
using CustomProperties = std::unordered_map<std::string, std::shared_ptr<const ComponentValues>>;

// What the style engine keeps on an element (its computed style, whether it needs restyling).
struct ElementStyle {
    bool needsStyle = true;          // this element must be restyled
    bool subtreeNeedsStyle = false;  // and every element below it
    bool childNeedsStyle = false;    // some element below it needs restyling
    bool inlineStyleParsed = false;
    bool hintsValid = false;
    // Some declaration says "inherit" for a property that is not inherited: a restyle of the
    // parent restyles this element even when the parent's inherited values stay.
    bool inheritsExplicitly = false;
    // The content of the element or of its ::before or ::after reads attr(): any change of
    // the element's attributes restyles it.
    bool readsAttributes = false;
    uint8_t propagation = 0;  // during updateStyle(): what this element's restyle asks below it

    std::shared_ptr<const ComputedStyle> computed;
    // ::before and ::after, when a rule gives them a content (whether or not it makes a box).
    std::shared_ptr<const ComputedStyle> before;
    std::shared_ptr<const ComputedStyle> after;
    std::shared_ptr<const CustomProperties> customProperties;
    std::unique_ptr<DeclarationBlock> inlineStyle;  // the style attribute, parsed
    std::unique_ptr<DeclarationBlock> hints;        // presentational attributes, as declarations
};

class StyleComputer {
  public:
    explicit StyleComputer(dom::Document& document);
    ~StyleComputer();
    StyleComputer(const StyleComputer&) = delete;
    StyleComputer& operator=(const StyleComputer&) = delete;

    // The document's author sheets in document order (<style> and <link> sheets, each with its
    // imports attached as they arrive). Restyles everything at the next update.
    void setAuthorStyleSheets(std::vector<std::shared_ptr<StyleSheet>> sheets);
    // The viewport in CSS px and its device pixel ratio, for media queries and vw/vh.
    void setViewport(const MediaEnvironment& viewport);
    const MediaEnvironment& viewport() const { return viewport_; }
    // The document's host (DocumentHost.h), through which url() values become absolute (a
    // reference that does not resolve stays as written): against their sheet's URL, or the
    // document's for <style> sheets without one, style attributes and hints. Without a host
    // they stay as written. Restyles everything at the next update.
    void setHost(DocumentHost* host);

    // A change of the document tree (install as the Document's observer, or call from it).
    void mutated(const dom::Mutation& mutation);
    // Restyles whatever is marked. `stop`, when given, is asked every kStopInterval elements
    // the pass walks: true ends the pass there and answers false, some elements restyled and
    // the rest not, and the next update restyles every element (what the ended pass restyled
    // stays in the damage). Answers true when the pass finished.
    static constexpr unsigned kStopInterval = 256;
    bool updateStyle(const std::function<bool()>& stop = {});

    // The element's computed style (after updateStyle()), or that of its ::before or ::after
    // (null when no rule gives it a content other than none/normal). Null for nodes that are
    // not connected elements.
    const ComputedStyle* computedStyle(dom::Node& element,
                                       PseudoElement pseudo = PseudoElement::None);
    // What getComputedStyle answers: the element's style, or its ::before or ::after style
    // whether or not it generates a box (one no rule names inherits from the element and has
    // content "none"). Null for nodes that are not connected elements, and when `stop` ended
    // the restyle before it (as updateStyle()).
    std::shared_ptr<const ComputedStyle> styleForScript(dom::Node& element,
                                                        PseudoElement pseudo = PseudoElement::None,
                                                        const std::function<bool()>& stop = {});
    // The element's custom properties (null: none, not a connected element, or the restyle
    // ended by `stop`).
    const CustomProperties* customProperties(dom::Node& element,
                                             const std::function<bool()>& stop = {});
    // The element's inline style (el.style), parsed from its style attribute. After changing
    // it, the integration writes its cssText back to the attribute, whose mutation restyles.
    DeclarationBlock* inlineStyle(dom::Node& element);
    // The @keyframes rule of that name that applies (the last one in cascade order), or null.
    const KeyframesRule* keyframes(std::string_view name);
    // The @font-face rules that apply, in cascade order (at most kMaxFontFaces), their url()
    // sources absolute; and a number that changes whenever that list may have.
    const std::vector<FontFaceDescriptors>& fontFaces();
    uint64_t fontFacesVersion() {
        if (sheetsChanged()) rebuildRuleSets();
        return fontFacesVersion_;
    }
    static constexpr size_t kMaxFontFaces = 256;
    // The document's transitions and animations: each restyled element's style passes through
    // them. markAnimated() restyles an element they move at the next update.
    DocumentAnimations& animations() { return animations_; }
    void markAnimated(dom::Node& element) { markNeedsStyle(element, false); }

    // The most a restyle since the last call changed (StyleDamage.h): of every restyled
    // element's style and its ::before and ::after. An element styled the first time, or whose
    // pseudo-element starts or stops making a box, damages the box tree, as does a new
    // computer's first pass.
    StyleDamage takeDamage() {
        const StyleDamage damage = damage_;
        damage_ = StyleDamage::None;
        return damage;
    }

    // For tests: elements restyled since the last reset.
    size_t restyledElementCount() const { return restyledCount_; }
    void resetRestyledElementCount() { restyledCount_ = 0; }
    // For tests and benchmarks: the work selector matching took in the last updateStyle()
    // that restyled anything.
    const SelectorMatchStats& lastPassMatchStats() const { return lastPassMatchStats_; }

  private:
    struct RuleData;
    struct RuleSet;
    struct MatchedBlock;
    struct Features;
    struct Cascade;
    struct MatchedPropertiesCache;
    struct UserAgentRules;

    // The user-agent sheet's rules and what they mention, filed once per process for each case
    // mode (quirks files ids and classes lower-case): the same for every document.
    static const UserAgentRules& userAgentRules(bool foldCase);
    // Files `rule`'s selectors in `set` and `features`, at `position` in the order of rules.
    static void fileStyleRule(RuleSet& set,
                              Features& features,
                              const StyleRule& rule,
                              const std::string* baseURL,
                              uint32_t position);

    ElementStyle& ensureStyle(dom::Node& node);
    void markNeedsStyle(dom::Node& element, bool subtree);
    void markSiblings(dom::Node& element, bool followingOnly);
    // `below`: when `flags` restyle the subtree, which of its elements (none given, or any
    // null: all of them).
    void invalidateFor(dom::Node& element,
                       uint8_t flags,
                       const std::vector<const cascade_detail::DescendantKeys*>& below = {});
    void markBelow(dom::Node& element,
                   const std::vector<const cascade_detail::DescendantKeys*>& below);
    void invalidateClasses(dom::Node& element, const std::string* oldValue);
    void childListChanged(dom::Node& parent, bool elementsChanged);
    // The text under `parent` changed: the dir="auto" and <bdi> elements around it decide
    // their direction again.
    void textChangedUnder(dom::Node* parent);
    // Marks the elements a :has() rule's compound could match (after a change it may read).
    void invalidateHasSubjects();

    // Rule sets: rebuilt when a sheet's version changed, or the viewport changed the answer
    // of a media query they were built with.
    bool sheetsChanged() const;
    void rebuildRuleSets();
    void addSheet(RuleSet& set, const StyleSheet& sheet, int importDepth);
    // `queries` against the viewport, its answer kept for the next viewport change.
    bool mediaMatches(const MediaQueryList& queries);
    // `baseURL`: the sheet's URL, what url() in its rules resolves against.
    void addRules(RuleSet& set,
                  const std::vector<std::shared_ptr<CSSRule>>& rules,
                  const std::string* baseURL,
                  int importDepth);

    // Restyles one element; answers whether its children must restyle too (its inherited
    // values or its display changed).
    bool restyleElement(dom::Node& element,
                        ElementStyle& style,
                        const std::shared_ptr<const ComputedStyle>& parent,
                        const std::shared_ptr<const CustomProperties>& parentCustom);
    void collectMatches(const RuleSet& set, const dom::Node& element, uint8_t origin);
    std::shared_ptr<const ComputedStyle> pseudoElementStyle(
        const std::vector<MatchedBlock>& matched,
        const dom::Node& element,
        const ElementStyle& elementStyle);
    // `element`: the element styled, or the one a pseudo-element belongs to (attr() reads it).
    std::shared_ptr<ComputedStyle> cascadeAndCompute(
        const std::vector<MatchedBlock>& matched,
        const dom::Node& element,
        const ComputedStyle* parent,
        const std::shared_ptr<const CustomProperties>& parentCustom,
        bool isRoot,
        std::shared_ptr<const CustomProperties>& custom,
        bool& inheritsExplicitly);
    std::shared_ptr<const CustomProperties> computeCustomProperties(
        const std::shared_ptr<const CustomProperties>& parentCustom);
    const StyleValue* substitutePending(PropertyID id,
                                        const StyleValue& value,
                                        const CustomProperties* custom);
    const DeclarationBlock* hintsFor(dom::Node& element, ElementStyle& style);
    // How the document's style attributes and var()-substituted values parse.
    CSSParserMode parserMode() const {
        return document_.quirksMode() ? CSSParserMode::Quirks : CSSParserMode::Standards;
    }
    const DeclarationBlock* inlineStyleFor(dom::Node& element, ElementStyle& style);

    dom::Document& document_;
    MediaEnvironment viewport_{};
    std::vector<std::shared_ptr<StyleSheet>> authorSheets_;
    // The sheets the rule sets were built from, with their versions then: held until the next
    // build, so that no declaration block the matched-properties cache names by address is
    // freed, its address taken by another, before the cache is checked.
    struct BuiltSheet {
        std::shared_ptr<StyleSheet> sheet;
        uint64_t version;
    };
    std::vector<BuiltSheet> builtSheets_;
    const RuleSet* userAgentRules_;  // the process's, for the document's case mode
    std::unique_ptr<RuleSet> authorRules_;
    std::unique_ptr<Features> features_;
    std::unique_ptr<Cascade> cascade_;  // scratch space reused from element to element
    std::unique_ptr<MatchedPropertiesCache> matchedPropertiesCache_;
    std::unordered_map<std::string, const KeyframesRule*> keyframes_;
    std::vector<FontFaceDescriptors> fontFaces_;
    uint64_t fontFacesVersion_ = 0;
    DocumentAnimations animations_{[this](std::string_view name) { return keyframes(name); }};
    DocumentHost* host_ = nullptr;
    // During updateStyle(): one matcher for the pass, remembering :nth-* positions (the tree
    // does not change while styling). Null otherwise.
    SelectorMatcher* passMatcher_ = nullptr;
    // During updateStyle(): the names on the ancestors of the element the walk is at.
    struct WalkedAncestors {
        const AncestorFilter* filter = nullptr;
        const dom::Node* element = nullptr;
    } ancestorFilter_;
    uint32_t position_ = 0;  // order of appearance while rule sets are built
    // The media queries the rule sets were built with and their answers then.
    std::vector<std::pair<MediaQueryList, bool>> mediaAnswers_;
    bool ruleSetsValid_ = false;
    bool ruleSetsQuirks_ = false;  // the rule sets' id and class keys are lower-case
    bool restyleAll_ = true;
    bool hasSubjectsNeedStyle_ = false;  // invalidateHasSubjects() at the next update
    double rootFontSize_ = 16;
    size_t restyledCount_ = 0;
    // A new computer's first pass gives every element its first style from it (whatever an
    // earlier computer left on the nodes): the box tree is built anew, and no style is compared.
    StyleDamage damage_ = StyleDamage::Tree;
    SelectorMatchStats lastPassMatchStats_;
};

}  // namespace platform::web::style
