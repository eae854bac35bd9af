// The cascade as CSS Cascading and Inheritance Level 4 describes it: rules filed by their
// subject's id, class, tag or attribute (section 6.1's "collect declarations" made cheap), sorted
// by origin and importance (section 6.2), then specificity and order of appearance; custom
// properties and var() as CSS Custom Properties Level 1 (sections 2.3 and 3) says; the
// longhands computed in the property table's order (fonts, then color, then the rest), each
// inheriting from the parent element (section 7). Presentational attributes become author
// declarations of zero specificity before all author rules (the HTML Standard's rendering
// section, 15.3).

#include "platform/web/style/StyleComputer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_set>

#include "platform/web/dom/DocumentHost.h"
#include "platform/web/style/AncestorFilter.h"
#include "platform/web/style/Color.h"
#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/SelectorMatcher.h"
#include "platform/web/style/StyleComputerInternals.h"
#include "platform/web/style/StyleSheet.h"
#include "platform/web/style/UserAgentStyleSheet.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web::style {

namespace cascade_detail {

using dom::Node;

std::string_view trimHTMLSpace(std::string_view text) {
    while (!text.empty() && dom::isHTMLWhitespace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && dom::isHTMLWhitespace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The fix-ups a browser's theme makes to the form controls it draws: checkboxes and radio
// buttons have no padding, whatever the rules say.
void adjustFormControlStyle(const Node& element, ComputedStyle& style) {
    if (element.localName() != "input") return;
    const std::string* type = element.attribute("type");
    if (!type ||
        !(equalsIgnoringASCIICase(*type, "checkbox") || equalsIgnoringASCIICase(*type, "radio")))
        return;
    style.padding.fill(Length::px(0));
}

// Whether a content value reads attr() (its items, or those of its "/ alt" part).
bool contentReadsAttributes(const StyleValue& value, int depth = 0) {
    if (value.type == StyleValue::Type::Function) return value.text == "attr";
    if (value.type != StyleValue::Type::List || depth > 2) return false;
    for (const auto& item : value.items)
        if (item && contentReadsAttributes(*item, depth + 1)) return true;
    return false;
}

// ComputeContext takes a plain function: it reaches the computer's host through this, set
// for the length of one cascadeAndCompute (main thread, as the cascade).
thread_local DocumentHost* tActiveHost = nullptr;

std::string resolveWithActiveHost(std::string_view url, std::string_view base) {
    if (!tActiveHost) return std::string(url);
    return tActiveHost->resolveURL(url, base).value_or(std::string(url));
}

}  // namespace cascade_detail

// A complex selector of a style rule, filed in a rule set.
struct StyleComputer::RuleData {
    const StyleRule* rule;
    const ComplexSelector* selector;
    const std::string* baseURL;  // the sheet's URL (null or empty: the document's)
    uint32_t specificity;
    uint32_t position;
    PseudoElement pseudoElement;
    AncestorHashes ancestorHashes;  // what the subject's ancestors must carry
};

struct StyleComputer::RuleSet {
    std::unordered_map<std::string_view, std::vector<RuleData>> ids;
    std::unordered_map<std::string_view, std::vector<RuleData>> classes;
    std::unordered_map<std::string_view, std::vector<RuleData>> tags;
    // By attribute name, lower-case (HTML attribute names match in any case): a rule such as
    // [dir="rtl"] is tried only on the elements that carry the attribute.
    std::unordered_map<std::string_view, std::vector<RuleData>> attributes;
    std::vector<RuleData> universal;
    // Quirks mode: ids and classes filed lower-case. Lower-cased keys (those, and attribute
    // names) point into foldedNames.
    bool foldCase = false;
    std::unordered_set<std::string> foldedNames;

    std::string_view key(std::string_view name) {
        return foldCase ? std::string_view(*foldedNames.insert(asciiLower(name)).first) : name;
    }

    void add(const RuleData& data) {
        const ComplexSelector& selector = *data.selector;
        if (auto id = selector.rightmostId(); !id.empty())
            ids[key(id)].push_back(data);
        else if (auto className = selector.rightmostClass(); !className.empty())
            classes[key(className)].push_back(data);
        else if (auto tag = selector.rightmostTag(); !tag.empty())
            tags[tag].push_back(data);
        else if (auto name = selector.rightmostAttribute(); !name.empty())
            attributes[*foldedNames.insert(asciiLower(name)).first].push_back(data);
        else
            universal.push_back(data);
    }
};

// Elements with the same matched rules, the same parent's inherited values (and display, and
// the display its children are laid out in) and the same custom properties get the same
// computed style, one shared object: the items of a list of cards are computed once. Only rule
// blocks take part (a style attribute's or hints' block changes in place), and no style whose
// content reads attr(); cleared whenever the rule sets are rebuilt.
struct StyleComputer::MatchedPropertiesCache {
    struct Entry {
        std::vector<const DeclarationBlock*> blocks;
        std::shared_ptr<const CustomProperties> custom;  // held: compared by address
        std::shared_ptr<const ComputedStyle> parent;
        std::shared_ptr<const ComputedStyle> style;
    };
    static constexpr size_t kMaxEntries = 512;
    std::unordered_map<size_t, std::vector<Entry>> entries;
    // Keys seen once: an entry is made the second time, so that unique elements cost no entry.
    std::unordered_map<size_t, bool> seen;
    size_t count = 0;

    void clear() {
        entries.clear();
        seen.clear();
        count = 0;
    }

    static bool sameBlocks(const Entry& entry, const std::vector<MatchedBlock>& matched) {
        if (entry.blocks.size() != matched.size()) return false;
        for (size_t i = 0; i < matched.size(); ++i)
            if (entry.blocks[i] != matched[i].block) return false;
        return true;
    }

    const Entry* find(size_t hash,
                      const std::vector<MatchedBlock>& matched,
                      const CustomProperties* custom,
                      const ComputedStyle& parent) const {
        auto it = entries.find(hash);
        if (it == entries.end()) return nullptr;
        for (const Entry& entry : it->second) {
            if (entry.custom.get() == custom && sameBlocks(entry, matched) &&
                (entry.parent.get() == &parent ||
                 (entry.parent->display == parent.display &&
                  entry.parent->childrenLayoutParentDisplay == parent.childrenLayoutParentDisplay &&
                  entry.parent->inherited == parent.inherited)))
                return &entry;
        }
        return nullptr;
    }

    void add(size_t hash,
             const std::vector<MatchedBlock>& matched,
             const std::shared_ptr<const CustomProperties>& custom,
             const std::shared_ptr<const ComputedStyle>& parent,
             const std::shared_ptr<const ComputedStyle>& style) {
        if (seen.size() >= 8 * kMaxEntries) seen.clear();
        if (seen.emplace(hash, true).second) return;  // the first time: only remembered
        if (count >= kMaxEntries) clear();
        Entry entry;
        entry.blocks.reserve(matched.size());
        for (const auto& block : matched)
            entry.blocks.push_back(block.block);
        entry.custom = custom;
        entry.parent = parent;
        entry.style = style;
        entries[hash].push_back(std::move(entry));
        ++count;
    }
};

struct StyleComputer::UserAgentRules {
    RuleSet rules;
    Features features;
    uint32_t ruleCount = 0;
};

const StyleComputer::UserAgentRules& StyleComputer::userAgentRules(bool foldCase) {
    // The sheet has style rules alone (no media, imports, keyframes or faces to answer for).
    static const auto build = [](bool fold) {
        auto built = std::make_unique<UserAgentRules>();
        built->rules.foldCase = built->features.foldCase = fold;
        const StyleSheet& sheet = *userAgentStyleSheet();
        for (const auto& rule : sheet.cssRules()) {
            if (rule->type() == CSSRule::Type::Style)
                fileStyleRule(built->rules, built->features, static_cast<const StyleRule&>(*rule),
                              &sheet.baseURL(), built->ruleCount++);
        }
        return built;
    };
    static const std::unique_ptr<const UserAgentRules> standard = build(false);
    static const std::unique_ptr<const UserAgentRules> quirks = build(true);
    return foldCase ? *quirks : *standard;
}

void StyleComputer::fileStyleRule(RuleSet& set,
                                  Features& features,
                                  const StyleRule& rule,
                                  const std::string* baseURL,
                                  uint32_t position) {
    for (const ComplexSelector& selector : rule.selectors().selectors) {
        if (selector.pseudoElement() == PseudoElement::Other) continue;
        set.add({&rule, &selector, baseURL, selector.specificity().packed(), position,
                 selector.pseudoElement(), AncestorFilter::ancestorHashesOf(selector)});
        features.addSelector(selector, cascade_detail::kInvalidateSelf);
    }
}

StyleComputer::StyleComputer(dom::Document& document)
    : document_(document),
      userAgentRules_(&userAgentRules(false).rules),
      authorRules_(std::make_unique<RuleSet>()),
      features_(std::make_unique<Features>()),
      cascade_(std::make_unique<Cascade>()),
      matchedPropertiesCache_(std::make_unique<MatchedPropertiesCache>()) {}

StyleComputer::~StyleComputer() = default;

void StyleComputer::setAuthorStyleSheets(std::vector<std::shared_ptr<StyleSheet>> sheets) {
    authorSheets_ = std::move(sheets);
    std::erase(authorSheets_, nullptr);
    ruleSetsValid_ = false;
}

void StyleComputer::setHost(DocumentHost* host) {
    host_ = host;
    matchedPropertiesCache_->clear();
    restyleAll_ = true;
}

void StyleComputer::setViewport(const MediaEnvironment& viewport) {
    if (viewport.width == viewport_.width && viewport.height == viewport_.height &&
        viewport.devicePixelRatio == viewport_.devicePixelRatio)
        return;
    // A resize that leaves every media query's answer as it was keeps the rule sets: only
    // the values in viewport units and the initial containing block change, so everything
    // is restyled without the cached matches.
    const bool answersHold =
        ruleSetsValid_ &&
        std::all_of(mediaAnswers_.begin(), mediaAnswers_.end(), [&](const auto& answer) {
            return evaluate(answer.first, viewport) == answer.second;
        });
    viewport_ = viewport;
    if (!answersHold) {
        ruleSetsValid_ = false;
        matchedPropertiesCache_->clear();
        return;
    }
    matchedPropertiesCache_->clear();
    restyleAll_ = true;
}

// Rule sets.

bool StyleComputer::sheetsChanged() const {
    if (!ruleSetsValid_ || builtSheets_.size() != authorSheets_.size() ||
        ruleSetsQuirks_ != document_.quirksMode())
        return true;
    for (size_t i = 0; i < authorSheets_.size(); ++i)
        if (authorSheets_[i]->version() != builtSheets_[i].version) return true;
    return false;
}

void StyleComputer::rebuildRuleSets() {
    // The cached styles name their declaration blocks by address: they stand while every sheet
    // built from before is still listed, unchanged (a sheet added, or the same sheets set
    // again, as a page's new style element does), and restyling then finds each element's
    // style the one it had, without comparing it field by field. The listed sheets go in a set:
    // a page adding thousands of style elements one by one would search them all for each.
    bool keepCache = ruleSetsQuirks_ == document_.quirksMode();
    if (keepCache && !builtSheets_.empty()) {
        std::unordered_set<const StyleSheet*> listed;
        for (const auto& sheet : authorSheets_)
            listed.insert(sheet.get());
        for (const BuiltSheet& built : builtSheets_) {
            keepCache = keepCache && built.sheet->version() == built.version &&
                        listed.count(built.sheet.get()) != 0;
        }
    }
    ruleSetsQuirks_ = document_.quirksMode();
    const UserAgentRules& userAgent = userAgentRules(ruleSetsQuirks_);
    userAgentRules_ = &userAgent.rules;
    *authorRules_ = RuleSet();
    authorRules_->foldCase = ruleSetsQuirks_;
    *features_ = userAgent.features;
    hasSubjectsNeedStyle_ = false;
    if (!keepCache) matchedPropertiesCache_->clear();
    keyframes_.clear();
    fontFaces_.clear();
    ++fontFacesVersion_;
    position_ = userAgent.ruleCount;
    mediaAnswers_.clear();
    builtSheets_.clear();
    for (const auto& sheet : authorSheets_) {
        addSheet(*authorRules_, *sheet, 0);
        builtSheets_.push_back({sheet, sheet->version()});
    }
    ruleSetsValid_ = true;
    restyleAll_ = true;
}

void StyleComputer::addSheet(RuleSet& set, const StyleSheet& sheet, int importDepth) {
    if (sheet.disabled()) return;
    if (sheet.media() && !mediaMatches(*sheet.media())) return;
    addRules(set, sheet.cssRules(), &sheet.baseURL(), importDepth);
}

bool StyleComputer::mediaMatches(const MediaQueryList& queries) {
    const bool matches = evaluate(queries, viewport_);
    if (!queries.empty()) mediaAnswers_.emplace_back(queries, matches);
    return matches;
}

void StyleComputer::addRules(RuleSet& set,
                             const CSSRuleList& rules,
                             const std::string* baseURL,
                             int importDepth) {
    for (const auto& rule : rules) {
        switch (rule->type()) {
            case CSSRule::Type::Style:
                fileStyleRule(set, *features_, static_cast<const StyleRule&>(*rule), baseURL,
                              position_++);
                break;
            case CSSRule::Type::Media: {
                const auto& media = static_cast<const MediaRule&>(*rule);
                if (mediaMatches(media.media()))
                    addRules(set, media.cssRules(), baseURL, importDepth);
                break;
            }
            case CSSRule::Type::Supports: {
                const auto& supports = static_cast<const SupportsRule&>(*rule);
                if (supports.matches()) addRules(set, supports.cssRules(), baseURL, importDepth);
                break;
            }
            case CSSRule::Type::Import: {
                const auto& import = static_cast<const ImportRule&>(*rule);
                if (import.styleSheet() && importDepth < kMaxImportDepth &&
                    mediaMatches(import.media()))
                    addSheet(set, *import.styleSheet(), importDepth + 1);
                break;
            }
            case CSSRule::Type::Keyframes: {
                const auto& keyframes = static_cast<const KeyframesRule&>(*rule);
                keyframes_[keyframes.name()] = &keyframes;
                break;
            }
            case CSSRule::Type::FontFace: {
                const auto& face = static_cast<const FontFaceRule&>(*rule).face();
                if (!face || fontFaces_.size() >= kMaxFontFaces) break;
                FontFaceDescriptors resolved = *face;
                const std::string_view base = baseURL ? std::string_view(*baseURL) : "";
                for (FontFaceSource& source : resolved.sources) {
                    if (!source.local && host_)
                        source.url = host_->resolveURL(source.url, base).value_or(source.url);
                }
                fontFaces_.push_back(std::move(resolved));
                break;
            }
            default:
                break;
        }
    }
}

const std::vector<FontFaceDescriptors>& StyleComputer::fontFaces() {
    if (sheetsChanged()) rebuildRuleSets();
    return fontFaces_;
}

const KeyframesRule* StyleComputer::keyframes(std::string_view name) {
    if (sheetsChanged()) rebuildRuleSets();
    auto it = keyframes_.find(std::string(name));
    return it == keyframes_.end() ? nullptr : it->second;
}

// Each element's style state, made when first needed (invalidation is in StyleInvalidation.cpp).

ElementStyle& StyleComputer::ensureStyle(dom::Node& node) {
    if (!node.style) node.style = std::make_unique<ElementStyle>();
    return *node.style;
}

// Restyling.

bool StyleComputer::updateStyle(const std::function<bool()>& stop) {
    if (sheetsChanged()) rebuildRuleSets();
    if (hasSubjectsNeedStyle_) {
        if (restyleAll_)
            hasSubjectsNeedStyle_ = false;
        else
            invalidateHasSubjects();
    }
    dom::Node& root = document_.root();
    ElementStyle& rootState = ensureStyle(root);
    if (!restyleAll_ && !rootState.childNeedsStyle) return true;
    // One matcher for the pass: the tree stands still while it is styled.
    SelectorMatcher matcher;
    struct PassMatcherScope {
        SelectorMatcher*& slot;
        SelectorMatchStats& stats;
        ~PassMatcherScope() {
            stats = slot->stats();
            slot = nullptr;
        }
    } passMatcherScope{passMatcher_, lastPassMatchStats_};
    passMatcher_ = &matcher;
    AncestorFilter ancestors;
    struct FilterScope {
        WalkedAncestors& slot;
        ~FilterScope() { slot = {}; }
    } filterScope{ancestorFilter_};
    ancestorFilter_.filter = &ancestors;
    rootState.propagation =
        restyleAll_ ? cascade_detail::kPropagateInherited : cascade_detail::kPropagateNone;
    bool restyleAll = restyleAll_;
    restyleAll_ = false;
    rootState.childNeedsStyle = false;

    // Pre-order, without recursion: an element is styled before its children, which read its
    // style and its propagation.
    dom::Node* node = root.firstElementChild();
    unsigned walked = 0;
    while (node) {
        if (stop && ++walked % kStopInterval == 0 && stop()) {
            // What was marked below here is half walked: the next pass takes every element.
            restyleAll_ = true;
            return false;
        }
        ElementStyle& style = ensureStyle(*node);
        dom::Node* parent = node->parent();
        ElementStyle& parentState = *parent->style;
        uint8_t fromParent = parentState.propagation;
        bool restyle =
            restyleAll || style.needsStyle || !style.computed ||
            fromParent >= cascade_detail::kPropagateInherited ||
            (fromParent == cascade_detail::kPropagateChanged && style.inheritsExplicitly);
        style.propagation = cascade_detail::kPropagateNone;
        if (restyle) {
            ancestorFilter_.element = node;
            static const std::shared_ptr<const ComputedStyle> kNoStyle;
            const auto& parentStyle = parent->isElement() ? parentState.computed : kNoStyle;
            static const std::shared_ptr<const CustomProperties> kNoCustomProperties;
            const auto& parentCustom =
                parent->isElement() ? parentState.customProperties : kNoCustomProperties;
            bool inheritedChanged = restyleElement(*node, style, parentStyle, parentCustom);
            // A subtree marked for restyle is restyled to its leaves, whatever each element's
            // inherited values do.
            if (style.subtreeNeedsStyle || restyleAll ||
                fromParent == cascade_detail::kPropagateSubtree)
                style.propagation = cascade_detail::kPropagateSubtree;
            else
                style.propagation = inheritedChanged ? cascade_detail::kPropagateInherited
                                                     : cascade_detail::kPropagateChanged;
            style.needsStyle = false;
            style.subtreeNeedsStyle = false;
            // The root's font size is every rem's: a change restyles the whole document.
            if (!parent->isElement()) {
                double fontSize = style.computed->inherited.fontSize;
                if (fontSize != rootFontSize_) {
                    rootFontSize_ = fontSize;
                    matchedPropertiesCache_->clear();
                    restyleAll = true;
                }
            }
        }
        bool descend = style.propagation != cascade_detail::kPropagateNone || style.childNeedsStyle;
        style.childNeedsStyle = false;
        if (descend) {
            if (dom::Node* child = node->firstElementChild()) {
                ancestors.push(*node);
                node = child;
                continue;
            }
        }
        // The next element in tree order that is not below this one.
        while (node) {
            if (dom::Node* next = node->nextElementSibling()) {
                node = next;
                break;
            }
            node = node->parent();
            if (!node || !node->isElement())
                node = nullptr;
            else
                ancestors.pop(*node);
        }
    }
    return true;
}

namespace cascade_detail {
bool generatesBox(const ComputedStyle* style) {
    return style && style->content && !style->content->isKeyword(Keyword::None) &&
           !style->content->isKeyword(Keyword::Normal);
}
}  // namespace cascade_detail

const ComputedStyle* StyleComputer::computedStyle(dom::Node& element, PseudoElement pseudo) {
    if (!element.isElement() || !element.isConnected()) return nullptr;
    updateStyle();
    if (!element.style) return nullptr;
    switch (pseudo) {
        case PseudoElement::None:
            return element.style->computed.get();
        case PseudoElement::Before:
        case PseudoElement::After: {
            const auto& style =
                pseudo == PseudoElement::Before ? element.style->before : element.style->after;
            return cascade_detail::generatesBox(style.get()) ? style.get() : nullptr;
        }
        default:
            return nullptr;
    }
}

std::shared_ptr<const ComputedStyle> StyleComputer::styleForScript(
    dom::Node& element,
    PseudoElement pseudo,
    const std::function<bool()>& stop) {
    if (!element.isElement() || !element.isConnected() || !updateStyle(stop)) return nullptr;
    if (!computedStyle(element)) return nullptr;
    ElementStyle& style = *element.style;
    if (pseudo == PseudoElement::None) return style.computed;
    if (pseudo == PseudoElement::Before && style.before) return style.before;
    if (pseudo == PseudoElement::After && style.after) return style.after;
    if (pseudo != PseudoElement::Before && pseudo != PseudoElement::After) return nullptr;
    // Not kept (no rule gives it content): its rules again, or none, over the element's style.
    Cascade& cascade = *cascade_;
    cascade.matched.clear();
    cascade.before.clear();
    cascade.after.clear();
    collectMatches(*userAgentRules_, element, cascade_detail::kUserAgent);
    collectMatches(*authorRules_, element, cascade_detail::kAuthor);
    auto& matched = pseudo == PseudoElement::Before ? cascade.before : cascade.after;
    std::sort(matched.begin(), matched.end(), [](const MatchedBlock& a, const MatchedBlock& b) {
        return a.origin != b.origin ? a.origin < b.origin : a.order < b.order;
    });
    std::vector<MatchedBlock> rules = std::move(matched);
    return pseudoElementStyle(rules, element, style);
}

const CustomProperties* StyleComputer::customProperties(dom::Node& element,
                                                        const std::function<bool()>& stop) {
    if (!element.isElement() || !element.isConnected() || !updateStyle(stop)) return nullptr;
    if (!computedStyle(element)) return nullptr;
    return element.style->customProperties.get();
}

DeclarationBlock* StyleComputer::inlineStyle(dom::Node& element) {
    if (!element.isElement()) return nullptr;
    ElementStyle& style = ensureStyle(element);
    inlineStyleFor(element, style);
    if (!style.inlineStyle) style.inlineStyle = std::make_unique<DeclarationBlock>(parserMode());
    return style.inlineStyle.get();
}

const DeclarationBlock* StyleComputer::inlineStyleFor(dom::Node& element, ElementStyle& style) {
    if (!style.inlineStyleParsed) {
        style.inlineStyleParsed = true;
        // Into the same block: script may hold it as el.style.
        const std::string* text = element.attribute("style");
        if (text && !style.inlineStyle)
            style.inlineStyle = std::make_unique<DeclarationBlock>(parserMode());
        if (style.inlineStyle) style.inlineStyle->setCssText(text ? *text : std::string());
    }
    return style.inlineStyle && !style.inlineStyle->empty() ? style.inlineStyle.get() : nullptr;
}

const DeclarationBlock* StyleComputer::hintsFor(dom::Node& element, ElementStyle& style) {
    // Cells read their table's border attribute: rebuilt at every restyle.
    bool isCell = element.localName() == "td" || element.localName() == "th";
    // A frame's body takes margins from its iframe, not from attributes of its own.
    const dom::Document& document = element.document();
    const bool frameBody =
        (document.frameMarginWidth || document.frameMarginHeight) && element.localName() == "body";
    if (!style.hintsValid || isCell) {
        style.hintsValid = true;
        if (style.hints) style.hints->setCssText({});
        bool any = false;
        for (const auto& [name, value] : element.attributes()) {
            if (cascade_detail::isHintAttribute(name)) {
                any = true;
                break;
            }
        }
        // A bdi takes its direction from its text as dir="auto" does.
        if (any || isCell || frameBody || element.localName() == "bdi") {
            if (!style.hints) style.hints = std::make_unique<DeclarationBlock>();
            cascade_detail::buildPresentationalHints(element, *style.hints);
        }
    }
    return style.hints && !style.hints->empty() ? style.hints.get() : nullptr;
}

void StyleComputer::collectMatches(const RuleSet& set, const dom::Node& element, uint8_t origin) {
    Cascade& cascade = *cascade_;
    // The pass's filter knows the ancestors of the element it walks, and of no other.
    const AncestorFilter* ancestors =
        &element == ancestorFilter_.element ? ancestorFilter_.filter : nullptr;
    auto tryRules = [&](const std::vector<RuleData>& rules) {
        for (const RuleData& data : rules) {
            if (ancestors && !ancestors->mayMatch(data.ancestorHashes)) continue;
            if (passMatcher_) {
                if (!passMatcher_->matches(*data.selector, element, data.pseudoElement)) continue;
            } else {
                MatchContext context;
                context.pseudoElement = data.pseudoElement;
                if (!matches(*data.selector, element, context)) continue;
            }
            MatchedBlock matched{&data.rule->style(),
                                 static_cast<uint64_t>(data.specificity) << 32 | data.position,
                                 origin, data.baseURL};
            if (data.pseudoElement == PseudoElement::None)
                cascade.matched.push_back(matched);
            else if (data.pseudoElement == PseudoElement::Before)
                cascade.before.push_back(matched);
            else
                cascade.after.push_back(matched);
        }
    };
    // The key lower-cased, into the cascade's scratch string only when it has capitals.
    auto folded = [&cascade](std::string_view key) -> std::string_view {
        if (std::none_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            return key;
        cascade.foldedKey.assign(key);
        for (char& c : cascade.foldedKey)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return cascade.foldedKey;
    };
    // Ids and classes fold only in quirks mode; types and attribute names always do (an SVG
    // element's own name may have capitals: clipPath).
    auto find = [&set, &folded](const auto& map, std::string_view key,
                                bool fold = false) -> const std::vector<RuleData>* {
        auto it = map.find(fold || set.foldCase ? folded(key) : key);
        return it == map.end() ? nullptr : &it->second;
    };
    if (!element.idAttribute().empty())
        if (auto* rules = find(set.ids, element.idAttribute())) tryRules(*rules);
    const auto& classes = element.classes();
    // A class written twice is one class (a long list is deduplicated through a set, not by
    // comparing each class with all before it).
    constexpr size_t kShortClassList = 16;
    if (classes.size() > kShortClassList) cascade.seenClasses.clear();
    for (size_t i = 0; i < classes.size(); ++i) {
        if (classes.size() > kShortClassList) {
            if (!cascade.seenClasses.insert(classes[i]).second) continue;
        } else if (std::find(classes.begin(), classes.begin() + static_cast<std::ptrdiff_t>(i),
                             classes[i]) != classes.begin() + static_cast<std::ptrdiff_t>(i)) {
            continue;
        }
        if (auto* rules = find(set.classes, classes[i])) tryRules(*rules);
    }
    if (auto* rules = find(set.tags, element.localName(), true)) tryRules(*rules);
    if (!set.attributes.empty()) {
        if (!cascade.seenAttributeRules.empty()) cascade.seenAttributeRules.clear();
        for (const auto& attribute : element.attributes()) {
            const auto* rules = find(set.attributes, attribute.first, true);
            // Names that differ only in case find one list: it is tried once.
            if (rules && cascade.seenAttributeRules.insert(rules).second) tryRules(*rules);
        }
    }
    tryRules(set.universal);
}

// The cascade proper.

bool StyleComputer::restyleElement(dom::Node& element,
                                   ElementStyle& style,
                                   const std::shared_ptr<const ComputedStyle>& parent,
                                   const std::shared_ptr<const CustomProperties>& parentCustom) {
    Cascade& cascade = *cascade_;
    cascade.matched.clear();
    cascade.before.clear();
    cascade.after.clear();
    collectMatches(*userAgentRules_, element, cascade_detail::kUserAgent);
    if (const DeclarationBlock* hints = hintsFor(element, style))
        cascade.matched.push_back({hints, 0, cascade_detail::kHints});
    collectMatches(*authorRules_, element, cascade_detail::kAuthor);
    if (const DeclarationBlock* inlineStyle = inlineStyleFor(element, style))
        cascade.matched.push_back({inlineStyle, 0, cascade_detail::kInline});
    auto byCascadeOrder = [](const MatchedBlock& a, const MatchedBlock& b) {
        return a.origin != b.origin ? a.origin < b.origin : a.order < b.order;
    };
    std::sort(cascade.matched.begin(), cascade.matched.end(), byCascadeOrder);
    std::sort(cascade.before.begin(), cascade.before.end(), byCascadeOrder);
    std::sort(cascade.after.begin(), cascade.after.end(), byCascadeOrder);

    std::shared_ptr<const ComputedStyle> old = std::move(style.computed);
    std::shared_ptr<const CustomProperties> oldCustom = std::move(style.customProperties);
    bool isRoot = !element.parentElement();
    bool cacheable = parent && !isRoot;
    size_t hash = std::hash<const void*>()(parentCustom.get());
    for (const MatchedBlock& block : cascade.matched) {
        if (block.origin == cascade_detail::kHints || block.origin == cascade_detail::kInline)
            cacheable = false;
        hash = hash * 31 + std::hash<const void*>()(block.block);
    }
    const MatchedPropertiesCache::Entry* cached =
        cacheable
            ? matchedPropertiesCache_->find(hash, cascade.matched, parentCustom.get(), *parent)
            : nullptr;
    if (cached) {
        style.computed = cached->style;
        style.customProperties = parentCustom;
        style.inheritsExplicitly = false;
        style.readsAttributes = false;
    } else {
        std::shared_ptr<ComputedStyle> computed =
            cascadeAndCompute(cascade.matched, element, parent.get(), parentCustom, isRoot,
                              style.customProperties, style.inheritsExplicitly);
        // Before it is shared: only checkboxes and radio buttons match their user-agent rules.
        cascade_detail::adjustFormControlStyle(element, *computed);
        style.computed = std::move(computed);
        style.readsAttributes = cascade.readsAttributes;
        // Declaring custom properties, inheriting explicitly or reading attributes ties a
        // style to this element.
        if (cacheable && style.customProperties == parentCustom && !style.inheritsExplicitly &&
            !style.readsAttributes)
            matchedPropertiesCache_->add(hash, cascade.matched, parentCustom, parent,
                                         style.computed);
    }
    ++restyledCount_;
    {
        ComputeContext context;
        context.parent = parent.get();
        context.rootFontSize = isRoot ? 16 : rootFontSize_;
        context.viewportWidth = viewport_.width, context.viewportHeight = viewport_.height;
        context.element = &element;
        context.quirksMode = document_.quirksMode();
        style.computed = animations_.update(element, old.get(), std::move(style.computed), context);
    }

    // Once the box tree is to be built again, no other damage is worth working out. A style
    // found the same as before needs no second look at its inherited values below.
    bool unchanged = false;
    if (damage_ != StyleDamage::Tree) {
        const StyleDamage own = old ? styleDamage(*old, *style.computed) : StyleDamage::Tree;
        unchanged = own == StyleDamage::None;
        damage_ = maxDamage(damage_, own);
    }

    // ::before and ::after, from the rules naming them, inheriting from the element.
    for (PseudoElement pseudo : {PseudoElement::Before, PseudoElement::After}) {
        auto& slot = pseudo == PseudoElement::Before ? style.before : style.after;
        const auto& matched = pseudo == PseudoElement::Before ? cascade.before : cascade.after;
        const std::shared_ptr<const ComputedStyle> oldPseudo = std::move(slot);
        slot.reset();
        // Without a content declaration the pseudo-element makes no box: its style is made
        // only if script asks (styleForScript), as "*::before" rules name every element's.
        bool declaresContent = false;
        for (const MatchedBlock& block : matched) {
            for (const auto& entry : block.block->entries())
                declaresContent =
                    declaresContent || (!entry.isCustom() && entry.id == PropertyID::Content);
        }
        if (declaresContent) {
            slot = pseudoElementStyle(matched, element, style);
            style.readsAttributes = style.readsAttributes || cascade.readsAttributes;
        }
        if (damage_ == StyleDamage::Tree) continue;
        if (oldPseudo && slot)
            damage_ = maxDamage(damage_, styleDamage(*oldPseudo, *slot));
        else if (cascade_detail::generatesBox(oldPseudo.get()) ||
                 cascade_detail::generatesBox(slot.get()))
            damage_ = StyleDamage::Tree;
    }

    if (!old) return true;
    if (!unchanged &&
        (!(old->inherited == style.computed->inherited) ||
         old->display != style.computed->display ||
         old->childrenLayoutParentDisplay != style.computed->childrenLayoutParentDisplay))
        return true;
    if (oldCustom == style.customProperties) return false;
    if (!oldCustom || !style.customProperties ||
        oldCustom->size() != style.customProperties->size())
        return true;
    for (const auto& [name, value] : *style.customProperties) {
        auto it = oldCustom->find(name);
        if (it == oldCustom->end()) return true;
        if (it->second != value && serialize(*it->second) != serialize(*value)) return true;
    }
    return false;
}

// A ::before or ::after style: its rules over the element's style. "normal" content computes to
// "none" on these pseudo-elements (CSS Generated Content, section 2).
std::shared_ptr<const ComputedStyle> StyleComputer::pseudoElementStyle(
    const std::vector<MatchedBlock>& matched,
    const dom::Node& element,
    const ElementStyle& elementStyle) {
    std::shared_ptr<const CustomProperties> custom;
    bool unused = false;
    std::shared_ptr<ComputedStyle> style =
        cascadeAndCompute(matched, element, elementStyle.computed.get(),
                          elementStyle.customProperties, false, custom, unused);
    if (!style->content || style->content->isKeyword(Keyword::Normal)) {
        static const StyleValuePtr kNone = StyleValue::makeKeyword(Keyword::None);
        style->content = kNone;
    }
    return style;
}

std::shared_ptr<ComputedStyle> StyleComputer::cascadeAndCompute(
    const std::vector<MatchedBlock>& matched,
    const dom::Node& element,
    const ComputedStyle* parent,
    const std::shared_ptr<const CustomProperties>& parentCustom,
    bool isRoot,
    std::shared_ptr<const CustomProperties>& custom,
    bool& inheritsExplicitly) {
    Cascade& cascade = *cascade_;
    cascade.declared.fill(0);
    cascade.userAgentDeclared.fill(0);
    cascade.customWinners.clear();
    cascade.pendingCache.clear();
    cascade.substitutionBudget = kMaxSubstitutedValues;
    cascade.readsAttributes = false;
    // Section 6.2: later in this order wins. Normal declarations by origin (user agent,
    // presentational hints, author rules, the style attribute), then important ones (author
    // rules, the style attribute, the user agent).
    static const StyleValuePtr kUnset = StyleValue::makeCSSWide(StyleValue::Type::Unset);
    auto apply = [&cascade](const MatchedBlock& block, bool important) {
        const std::string* base =
            block.baseURL && !block.baseURL->empty() ? block.baseURL : nullptr;
        bool userAgent = block.origin == cascade_detail::kUserAgent;
        for (const auto& entry : block.block->entries()) {
            if (entry.important != important) continue;
            if (entry.isCustom()) {
                cascade.customWinners.emplace_back(&entry.customName, &entry.customValue);
                continue;
            }
            size_t i = index(entry.id);
            uint64_t bit = uint64_t{1} << (i % 64);
            const StyleValue* value = entry.value.get();
            if (entry.revert) {
                // Section 7.3.3: back to the user-agent origin's value (there is no user
                // origin); in the user-agent origin itself, or with no value there, unset.
                bool fromUserAgent = !userAgent && (cascade.userAgentDeclared[i / 64] & bit);
                value = fromUserAgent ? cascade.userAgentWinners[i] : kUnset.get();
            }
            cascade.winners[i] = value;
            cascade.winnerBases[i] = base;
            cascade.declared[i / 64] |= bit;
            if (userAgent && !important) {
                cascade.userAgentWinners[i] = value;
                cascade.userAgentDeclared[i / 64] |= bit;
            }
        }
    };
    for (const MatchedBlock& block : matched)
        apply(block, false);
    for (const MatchedBlock& block : matched)
        if (block.origin != cascade_detail::kUserAgent) apply(block, true);
    for (const MatchedBlock& block : matched)
        if (block.origin == cascade_detail::kUserAgent) apply(block, true);

    custom = computeCustomProperties(parentCustom);

    auto style = std::make_shared<ComputedStyle>(ComputedStyle::initial());
    if (parent) inheritFrom(*style, *parent);
    ComputeContext context;
    context.parent = parent;
    context.rootFontSize = isRoot ? 16 : rootFontSize_;
    context.viewportWidth = viewport_.width;
    context.viewportHeight = viewport_.height;
    context.element = &element;
    context.quirksMode = document_.quirksMode();
    // url() resolves against the sheet of the declaration that won (set per property below).
    struct ActiveHostScope {
        DocumentHost* previous = cascade_detail::tActiveHost;
        ~ActiveHostScope() { cascade_detail::tActiveHost = previous; }
    } activeHostScope;
    if (host_) {
        cascade_detail::tActiveHost = host_;
        context.resolveURL = &cascade_detail::resolveWithActiveHost;
    }
    // The root's font-size may be declared, or follow from a monospace font-family alone.
    bool rootDeclaresFontSize = isRoot && (cascade.declared[index(PropertyID::FontSize) / 64] >>
                                           (index(PropertyID::FontSize) % 64)) &
                                              1;
    inheritsExplicitly = false;
    for (size_t word = 0; word < cascade.declared.size(); ++word) {
        for (uint64_t bits = cascade.declared[word]; bits; bits &= bits - 1) {
            size_t i = word * 64 + static_cast<size_t>(std::countr_zero(bits));
            const StyleValue* value = cascade.winners[i];
            auto id = static_cast<PropertyID>(i);
            if (value->type == StyleValue::Type::Pending) {
                // Invalid at computed-value time when substitution fails: applyValue takes the
                // Pending value itself as unset.
                if (const StyleValue* substituted = substitutePending(id, *value, custom.get()))
                    value = substituted;
            }
            if (value->type == StyleValue::Type::Inherit && !isInherited(id))
                inheritsExplicitly = true;
            if (id == PropertyID::Content && cascade_detail::contentReadsAttributes(*value))
                cascade.readsAttributes = true;
            if (host_) {
                const std::string* base = cascade.winnerBases[i];
                context.baseURL = base ? std::string_view(*base) : std::string_view();
            }
            applyValue(*style, id, *value, context);
            // The root's rem units, past its font-size (or its font-family when no font-size
            // is declared: monospace resizes the initial one), are its own font size.
            if (isRoot && (id == PropertyID::FontSize ||
                           (id == PropertyID::FontFamily && !rootDeclaresFontSize)))
                context.rootFontSize = style->inherited.fontSize;
        }
    }
    adjustComputedStyle(*style, parent, isRoot);
    return style;
}

}  // namespace platform::web::style
