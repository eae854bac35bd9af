// The cascade as CSS Cascading and Inheritance Level 4 describes it: rules filed by their
// subject's id, class or tag (section 6.1's "collect declarations" made cheap), sorted by
// origin and importance (section 6.2), then specificity and order of appearance; custom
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

// Origins in cascade order for normal declarations (section 6.2).
enum Origin : uint8_t { kUserAgent = 0, kHints = 1, kAuthor = 2, kInline = 3 };

// What a change of a name (a class, id or attribute) on an element can restyle.
enum InvalidationFlags : uint8_t {
    kInvalidateSelf = 1,
    kInvalidateSubtree = 2,
    kInvalidateFollowingSiblings = 4,  // and their subtrees
    kInvalidateAllSiblings = 8,        // and their subtrees
    kInvalidateDocument = 16,          // named inside :has(): what it affects is above
};

// What an element's restyle asks of its children during an update.
enum Propagation : uint8_t {
    kPropagateNone = 0,
    kPropagateChanged = 1,   // children that inherit explicitly restyle
    kPropagateInherited = 2  // every child restyles
};

bool isHTMLSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trimHTMLSpace(std::string_view text) {
    while (!text.empty() && isHTMLSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isHTMLSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Classes in a class attribute's text.
std::vector<std::string_view> splitClassList(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isHTMLSpace(text[i]))
            ++i;
        size_t start = i;
        while (i < text.size() && !isHTMLSpace(text[i]))
            ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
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

// ComputeContext takes a plain function: it reaches the computer's resolver through this,
// set for the length of one cascadeAndCompute (main thread, as the cascade).
thread_local const StyleComputer::URLResolver* tActiveURLResolver = nullptr;

std::string resolveWithActiveResolver(std::string_view url, std::string_view base) {
    return tActiveURLResolver ? (*tActiveURLResolver)(url, base) : std::string(url);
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
};

struct StyleComputer::RuleSet {
    std::unordered_map<std::string_view, std::vector<RuleData>> ids;
    std::unordered_map<std::string_view, std::vector<RuleData>> classes;
    std::unordered_map<std::string_view, std::vector<RuleData>> tags;
    std::vector<RuleData> universal;
    // Quirks mode: ids and classes filed lower-case (the keys point into foldedNames).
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
        else
            universal.push_back(data);
    }
};

// What the rules mention, for invalidation: each name's cascade_detail::InvalidationFlags.
struct StyleComputer::Features {
    std::unordered_map<std::string, uint8_t> classes;
    std::unordered_map<std::string, uint8_t> ids;
    std::unordered_map<std::string, uint8_t> attributes;
    // Quirks mode: ids and classes are kept lower-case and compared so.
    bool foldCase = false;

    std::string name(std::string_view text) const {
        return foldCase ? asciiLower(text) : std::string(text);
    }

    // A compound whose match depends on an element's siblings (:first-child, :nth-of-type,
    // the right side of "+" and "~") or children (:empty), told by its first id, class or
    // type (or none): a change of a child list restyles only the elements that have it.
    struct StructuralKey {
        SimpleSelector::Kind kind = SimpleSelector::Kind::Universal;
        std::string name;
        bool subtree = false;  // the compound is not the subject: what is below it too

        bool operator==(const StructuralKey&) const = default;
        bool matches(const dom::Node& element, bool foldCase) const {
            switch (kind) {
                case SimpleSelector::Kind::Id:
                    return foldCase ? equalsIgnoringASCIICase(element.idAttribute(), name)
                                    : element.idAttribute() == name;
                case SimpleSelector::Kind::Class:
                    if (!foldCase) return element.hasClass(name);
                    for (const std::string& className : element.classes())
                        if (equalsIgnoringASCIICase(className, name)) return true;
                    return false;
                case SimpleSelector::Kind::Type:
                    return element.localName() == name;
                default:
                    return true;
            }
        }
    };
    std::vector<StructuralKey> siblingKeys;
    std::vector<StructuralKey> childrenKeys;
    // Some selector reads below its subject (:has): a change of any child list restyles the
    // elements of hasSubjects.
    bool dependsOnDescendants = false;
    // The compounds holding a :has(), by key, with what a change of their :has() restyles
    // (relative to the element the compound matches). Past kMaxHasSubjects: everything.
    struct HasSubject {
        StructuralKey key;
        uint8_t flags = 0;
    };
    static constexpr size_t kMaxHasSubjects = 256;
    std::vector<HasSubject> hasSubjects;
    bool hasSubjectsOverflow = false;

    StructuralKey keyOf(const CompoundSelector& compound, bool subtree) const {
        StructuralKey key;
        key.subtree = subtree;
        for (SimpleSelector::Kind kind :
             {SimpleSelector::Kind::Id, SimpleSelector::Kind::Class, SimpleSelector::Kind::Type}) {
            auto it = std::find_if(compound.simpleSelectors.begin(), compound.simpleSelectors.end(),
                                   [kind](const SimpleSelector& s) { return s.kind == kind; });
            if (it != compound.simpleSelectors.end()) {
                key.kind = kind;
                key.name = kind == SimpleSelector::Kind::Type ? it->name : name(it->name);
                break;
            }
        }
        return key;
    }

    void addKey(std::vector<StructuralKey>& keys, const CompoundSelector& compound, bool subtree) {
        StructuralKey key = keyOf(compound, subtree);
        if (std::find(keys.begin(), keys.end(), key) == keys.end() && keys.size() < 256)
            keys.push_back(std::move(key));
    }

    void addHasSubject(const CompoundSelector& compound, uint8_t flags) {
        HasSubject subject{keyOf(compound, false),
                           static_cast<uint8_t>(flags & ~cascade_detail::kInvalidateDocument)};
        for (HasSubject& known : hasSubjects) {
            if (known.key == subject.key) {
                known.flags |= subject.flags;
                return;
            }
        }
        if (hasSubjects.size() < kMaxHasSubjects)
            hasSubjects.push_back(std::move(subject));
        else
            hasSubjectsOverflow = true;
    }

    // `outer`: the compound whose :is(), :not(), :where() or :nth-child(of S) holds this
    // selector (what its structural parts affect), or null at the top.
    void addSelector(const ComplexSelector& selector,
                     uint8_t outerFlags,
                     const CompoundSelector* outer = nullptr,
                     bool outerIsSubject = true) {
        const auto& compounds = selector.compounds();
        for (size_t i = 0; i < compounds.size(); ++i) {
            bool isLast = i + 1 == compounds.size();
            uint8_t flags;
            if (isLast) {
                flags = outerFlags;
            } else {
                Combinator next = compounds[i + 1].combinator;
                bool sibling =
                    next == Combinator::NextSibling || next == Combinator::SubsequentSibling;
                flags = (sibling ? cascade_detail::kInvalidateFollowingSiblings
                                 : cascade_detail::kInvalidateSubtree) |
                        (outerFlags & ~cascade_detail::kInvalidateSelf);
                if (outerFlags != cascade_detail::kInvalidateSelf)
                    flags |= cascade_detail::kInvalidateSubtree;
            }
            const CompoundSelector& affected = outer ? *outer : compounds[i];
            bool affectedIsSubject = outer ? outerIsSubject : isLast;
            Combinator combinator = compounds[i].combinator;
            if (i > 0 && (combinator == Combinator::NextSibling ||
                          combinator == Combinator::SubsequentSibling))
                addKey(siblingKeys, affected, !affectedIsSubject);
            addCompound(compounds[i], flags, affected, affectedIsSubject);
        }
        if (selector.dependsOnDescendants()) dependsOnDescendants = true;
        // Names pseudo-classes read (:checked reads "checked"...) that no simple selector of
        // ours named: taken as restyling the element and what is below it.
        SelectorNames names;
        selector.collectNames(names);
        for (const auto& attribute : names.attributes) {
            uint8_t& flags = attributes[attribute];
            if (flags == 0)
                flags = cascade_detail::kInvalidateSelf | cascade_detail::kInvalidateSubtree;
            if (selector.dependsOnDescendants()) flags |= cascade_detail::kInvalidateDocument;
        }
    }

    void addCompound(const CompoundSelector& compound,
                     uint8_t flags,
                     const CompoundSelector& affected,
                     bool affectedIsSubject) {
        for (const SimpleSelector& simple : compound.simpleSelectors) {
            switch (simple.kind) {
                case SimpleSelector::Kind::Class:
                    classes[name(simple.name)] |= flags;
                    break;
                case SimpleSelector::Kind::Id:
                    ids[name(simple.name)] |= flags;
                    break;
                case SimpleSelector::Kind::Attribute:
                    attributes[simple.name] |= flags;
                    break;
                case SimpleSelector::Kind::PseudoClass:
                    switch (pseudoClassReads(simple.pseudoClass)) {
                        case PseudoClassReads::Siblings:
                            addKey(siblingKeys, affected, !affectedIsSubject);
                            break;
                        case PseudoClassReads::Children:
                            addKey(childrenKeys, affected, !affectedIsSubject);
                            break;
                        case PseudoClassReads::Element:
                            break;
                    }
                    if (simple.argument) {
                        // :nth-child(An+B of S) counts siblings matching S.
                        bool ofSiblings = simple.pseudoClass == PseudoClass::NthChild ||
                                          simple.pseudoClass == PseudoClass::NthLastChild;
                        uint8_t inner =
                            flags | (ofSiblings ? cascade_detail::kInvalidateAllSiblings : 0);
                        if (simple.pseudoClass == PseudoClass::Has) {
                            inner |= cascade_detail::kInvalidateDocument;
                            addHasSubject(compound, flags);
                        }
                        for (const auto& argument : simple.argument->selectors)
                            addSelector(argument, inner, &affected, affectedIsSubject);
                    }
                    break;
                default:
                    break;
            }
        }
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

StyleComputer::StyleComputer(dom::Document& document)
    : document_(document),
      userAgentRules_(std::make_unique<RuleSet>()),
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

void StyleComputer::setURLResolver(URLResolver resolver, std::string documentURL) {
    urlResolver_ = std::move(resolver);
    documentURL_ = std::move(documentURL);
    matchedPropertiesCache_->clear();
    restyleAll_ = true;
}

void StyleComputer::setViewport(const MediaEnvironment& viewport) {
    if (viewport.width == viewport_.width && viewport.height == viewport_.height &&
        viewport.devicePixelRatio == viewport_.devicePixelRatio)
        return;
    viewport_ = viewport;
    ruleSetsValid_ = false;
}

// Rule sets.

bool StyleComputer::sheetsChanged() const {
    if (!ruleSetsValid_ || authorVersions_.size() != authorSheets_.size() ||
        ruleSetsQuirks_ != document_.quirksMode())
        return true;
    for (size_t i = 0; i < authorSheets_.size(); ++i)
        if (authorSheets_[i]->version() != authorVersions_[i]) return true;
    return false;
}

void StyleComputer::rebuildRuleSets() {
    ruleSetsQuirks_ = document_.quirksMode();
    *userAgentRules_ = RuleSet();
    *authorRules_ = RuleSet();
    *features_ = Features();
    userAgentRules_->foldCase = authorRules_->foldCase = features_->foldCase = ruleSetsQuirks_;
    hasSubjectsNeedStyle_ = false;
    matchedPropertiesCache_->clear();
    keyframes_.clear();
    position_ = 0;
    addSheet(*userAgentRules_, *userAgentStyleSheet(), 0);
    authorVersions_.clear();
    for (const auto& sheet : authorSheets_) {
        addSheet(*authorRules_, *sheet, 0);
        authorVersions_.push_back(sheet->version());
    }
    ruleSetsValid_ = true;
    restyleAll_ = true;
}

void StyleComputer::addSheet(RuleSet& set, const StyleSheet& sheet, int importDepth) {
    if (sheet.disabled()) return;
    if (sheet.media() && !evaluate(*sheet.media(), viewport_)) return;
    addRules(set, sheet.cssRules(), &sheet.baseURL(), importDepth);
}

void StyleComputer::addRules(RuleSet& set,
                             const CSSRuleList& rules,
                             const std::string* baseURL,
                             int importDepth) {
    for (const auto& rule : rules) {
        switch (rule->type()) {
            case CSSRule::Type::Style: {
                const auto& styleRule = static_cast<const StyleRule&>(*rule);
                uint32_t position = position_++;
                for (const ComplexSelector& selector : styleRule.selectors().selectors) {
                    if (selector.pseudoElement() == PseudoElement::Other) continue;
                    set.add({&styleRule, &selector, baseURL, selector.specificity().packed(),
                             position, selector.pseudoElement()});
                    features_->addSelector(selector, cascade_detail::kInvalidateSelf);
                }
                break;
            }
            case CSSRule::Type::Media: {
                const auto& media = static_cast<const MediaRule&>(*rule);
                if (evaluate(media.media(), viewport_))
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
                    evaluate(import.media(), viewport_))
                    addSheet(set, *import.styleSheet(), importDepth + 1);
                break;
            }
            case CSSRule::Type::Keyframes: {
                const auto& keyframes = static_cast<const KeyframesRule&>(*rule);
                keyframes_[keyframes.name()] = &keyframes;
                break;
            }
            default:
                break;
        }
    }
}

const KeyframesRule* StyleComputer::keyframes(std::string_view name) {
    if (sheetsChanged()) rebuildRuleSets();
    auto it = keyframes_.find(std::string(name));
    return it == keyframes_.end() ? nullptr : it->second;
}

// Invalidation.

ElementStyle& StyleComputer::ensureStyle(dom::Node& node) {
    if (!node.style) node.style = std::make_unique<ElementStyle>();
    return *node.style;
}

void StyleComputer::markNeedsStyle(dom::Node& element, bool subtree) {
    ElementStyle& style = ensureStyle(element);
    style.needsStyle = true;
    if (subtree) style.subtreeNeedsStyle = true;
    for (dom::Node* ancestor = element.parent(); ancestor; ancestor = ancestor->parent()) {
        ElementStyle& above = ensureStyle(*ancestor);
        if (above.childNeedsStyle) break;
        above.childNeedsStyle = true;
    }
}

void StyleComputer::markSiblings(dom::Node& element, bool followingOnly) {
    dom::Node* parent = element.parent();
    dom::Node* first = followingOnly ? element.nextElementSibling()
                                     : (parent ? parent->firstElementChild() : nullptr);
    for (dom::Node* sibling = first; sibling; sibling = sibling->nextElementSibling())
        markNeedsStyle(*sibling, true);
}

void StyleComputer::invalidateFor(dom::Node& element, uint8_t flags) {
    if (flags == 0) return;
    // Named inside :has(): the elements holding such a :has(), found at the next update.
    if (flags & cascade_detail::kInvalidateDocument) hasSubjectsNeedStyle_ = true;
    if (flags & (cascade_detail::kInvalidateSelf | cascade_detail::kInvalidateSubtree))
        markNeedsStyle(element, (flags & cascade_detail::kInvalidateSubtree) != 0);
    if (flags & cascade_detail::kInvalidateAllSiblings)
        markSiblings(element, false);
    else if (flags & cascade_detail::kInvalidateFollowingSiblings)
        markSiblings(element, true);
}

void StyleComputer::invalidateClasses(dom::Node& element, const std::string* oldValue) {
    // Only the classes that came or went matter.
    std::vector<std::string_view> before =
        oldValue ? cascade_detail::splitClassList(*oldValue) : std::vector<std::string_view>();
    const auto& after = element.classes();
    uint8_t flags = 0;
    auto lookup = [&](std::string_view name) {
        auto it = features_->classes.find(features_->name(name));
        if (it != features_->classes.end()) flags |= it->second;
    };
    for (std::string_view name : before)
        if (std::find(after.begin(), after.end(), name) == after.end()) lookup(name);
    for (const std::string& name : after)
        if (std::find(before.begin(), before.end(), name) == before.end()) lookup(name);
    invalidateFor(element, flags);
}

void StyleComputer::childListChanged(dom::Node& parent, bool elementsChanged) {
    // Whatever :has() reads above the parent, even when the parent itself restyles anyway.
    if (features_->dependsOnDescendants && !hasSubjectsNeedStyle_ && parent.isConnected())
        hasSubjectsNeedStyle_ = true;
    // A parent never styled, or restyling all below it, has nothing more to mark (this keeps
    // a page's initial build linear).
    if (!parent.style || !parent.style->computed || parent.style->subtreeNeedsStyle) return;
    bool foldCase = features_->foldCase;
    // :empty on the parent.
    for (const auto& key : features_->childrenKeys)
        if (key.matches(parent, foldCase)) markNeedsStyle(parent, key.subtree);
    if (!elementsChanged || features_->siblingKeys.empty()) return;
    // Children whose position among their siblings a rule reads.
    for (dom::Node* child = parent.firstElementChild(); child;
         child = child->nextElementSibling()) {
        bool any = false;
        bool subtree = false;
        for (const auto& key : features_->siblingKeys) {
            if (!key.matches(*child, foldCase)) continue;
            any = true;
            subtree = subtree || key.subtree;
        }
        if (any) markNeedsStyle(*child, subtree);
    }
}

void StyleComputer::invalidateHasSubjects() {
    hasSubjectsNeedStyle_ = false;
    if (features_->hasSubjectsOverflow) {
        restyleAll_ = true;
        return;
    }
    bool foldCase = features_->foldCase;
    // Every element in tree order, without recursion.
    dom::Node& root = document_.root();
    dom::Node* node = root.firstElementChild();
    while (node) {
        uint8_t flags = 0;
        for (const auto& subject : features_->hasSubjects)
            if (subject.key.matches(*node, foldCase)) flags |= subject.flags;
        invalidateFor(*node, flags);
        if (dom::Node* child = node->firstElementChild()) {
            node = child;
            continue;
        }
        while (node && !node->nextElementSibling()) {
            node = node->parent();
            if (node == &root) node = nullptr;
        }
        if (node) node = node->nextElementSibling();
    }
}

void StyleComputer::mutated(const dom::Mutation& mutation) {
    if (!mutation.node) return;
    dom::Node& node = *mutation.node;
    if (sheetsChanged()) rebuildRuleSets();
    if (restyleAll_) {
        // Everything restyles anyway: only keep the element's own derived data current.
        if (mutation.kind == dom::Mutation::Kind::Attribute && node.isElement() && node.style) {
            if (mutation.name == "style") node.style->inlineStyleParsed = false;
            if (cascade_detail::isHintAttribute(mutation.name)) node.style->hintsValid = false;
        }
        return;
    }
    switch (mutation.kind) {
        case dom::Mutation::Kind::ChildInserted:
        case dom::Mutation::Kind::ChildRemoved: {
            if (node.isElement() && mutation.kind == dom::Mutation::Kind::ChildInserted)
                markNeedsStyle(node, true);
            dom::Node* parent = mutation.parent;
            if (!parent || !parent->isElement()) {
                if (node.isElement()) restyleAll_ = true;  // a new document element
                return;
            }
            childListChanged(*parent, node.isElement());
            return;
        }
        case dom::Mutation::Kind::Data:
            if (mutation.parent && mutation.parent->isElement())
                childListChanged(*mutation.parent, false);
            return;
        case dom::Mutation::Kind::Attribute:
            break;
    }
    if (!node.isElement()) return;
    const std::string& name = mutation.name;
    ElementStyle& style = ensureStyle(node);
    if (style.readsAttributes) markNeedsStyle(node, false);
    if (name == "style") {
        if (style.inlineStyleParsed) {
            const std::string* text = node.attribute("style");
            if (!style.inlineStyle)
                style.inlineStyle = std::make_unique<DeclarationBlock>(parserMode());
            style.inlineStyle->setCssText(text ? *text : std::string());
        }
        markNeedsStyle(node, false);
    } else if (name == "class") {
        invalidateClasses(node, mutation.oldValue);
    } else if (name == "id") {
        uint8_t flags = 0;
        for (const std::string* id : {mutation.oldValue, &node.idAttribute()}) {
            if (!id || id->empty()) continue;
            auto it = features_->ids.find(features_->name(*id));
            if (it != features_->ids.end()) flags |= it->second;
        }
        invalidateFor(node, flags);
    }
    if (cascade_detail::isHintAttribute(name)) {
        style.hintsValid = false;
        // A table's border and cellpadding reach its cells.
        markNeedsStyle(node,
                       node.localName() == "table" && (name == "border" || name == "cellpadding"));
    }
    auto it = features_->attributes.find(name);
    if (it != features_->attributes.end()) invalidateFor(node, it->second);
}

// Restyling.

void StyleComputer::updateStyle() {
    if (sheetsChanged()) rebuildRuleSets();
    if (hasSubjectsNeedStyle_) {
        if (restyleAll_)
            hasSubjectsNeedStyle_ = false;
        else
            invalidateHasSubjects();
    }
    dom::Node& root = document_.root();
    ElementStyle& rootState = ensureStyle(root);
    if (!restyleAll_ && !rootState.childNeedsStyle) return;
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
    rootState.propagation =
        restyleAll_ ? cascade_detail::kPropagateInherited : cascade_detail::kPropagateNone;
    bool restyleAll = restyleAll_;
    restyleAll_ = false;
    rootState.childNeedsStyle = false;

    // Pre-order, without recursion: an element is styled before its children, which read its
    // style and its propagation.
    dom::Node* node = root.firstElementChild();
    while (node) {
        ElementStyle& style = ensureStyle(*node);
        dom::Node* parent = node->parent();
        ElementStyle& parentState = *parent->style;
        uint8_t fromParent = parentState.propagation;
        bool restyle =
            restyleAll || style.needsStyle || !style.computed ||
            fromParent == cascade_detail::kPropagateInherited ||
            (fromParent == cascade_detail::kPropagateChanged && style.inheritsExplicitly);
        style.propagation = cascade_detail::kPropagateNone;
        if (restyle) {
            static const std::shared_ptr<const ComputedStyle> kNoStyle;
            const auto& parentStyle = parent->isElement() ? parentState.computed : kNoStyle;
            static const std::shared_ptr<const CustomProperties> kNoCustomProperties;
            const auto& parentCustom =
                parent->isElement() ? parentState.customProperties : kNoCustomProperties;
            bool inheritedChanged = restyleElement(*node, style, parentStyle, parentCustom);
            style.propagation = (inheritedChanged || style.subtreeNeedsStyle || restyleAll)
                                    ? cascade_detail::kPropagateInherited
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
            if (!node || !node->isElement()) node = nullptr;
        }
    }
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

std::shared_ptr<const ComputedStyle> StyleComputer::styleForScript(dom::Node& element,
                                                                   PseudoElement pseudo) {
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

const CustomProperties* StyleComputer::customProperties(dom::Node& element) {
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
        if (any || isCell) {
            if (!style.hints) style.hints = std::make_unique<DeclarationBlock>();
            cascade_detail::buildPresentationalHints(element, *style.hints);
        }
    }
    return style.hints && !style.hints->empty() ? style.hints.get() : nullptr;
}

void StyleComputer::collectMatches(const RuleSet& set, const dom::Node& element, uint8_t origin) {
    Cascade& cascade = *cascade_;
    auto tryRules = [&](const std::vector<RuleData>& rules) {
        for (const RuleData& data : rules) {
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
    auto find = [&set, &cascade](const auto& map,
                                 std::string_view key) -> const std::vector<RuleData>* {
        if (set.foldCase) {
            cascade.foldedKey.assign(key);
            for (char& c : cascade.foldedKey)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            key = cascade.foldedKey;
        }
        auto it = map.find(key);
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
    if (auto* rules = find(set.tags, element.localName())) tryRules(*rules);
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

    // ::before and ::after, from the rules naming them, inheriting from the element.
    for (PseudoElement pseudo : {PseudoElement::Before, PseudoElement::After}) {
        auto& slot = pseudo == PseudoElement::Before ? style.before : style.after;
        const auto& matched = pseudo == PseudoElement::Before ? cascade.before : cascade.after;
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
    }

    if (!old) return true;
    if (!(old->inherited == style.computed->inherited) || old->display != style.computed->display ||
        old->childrenLayoutParentDisplay != style.computed->childrenLayoutParentDisplay)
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
    struct ActiveResolverScope {
        const URLResolver* previous = cascade_detail::tActiveURLResolver;
        ~ActiveResolverScope() { cascade_detail::tActiveURLResolver = previous; }
    } activeResolverScope;
    if (urlResolver_) {
        cascade_detail::tActiveURLResolver = &urlResolver_;
        context.resolveURL = &cascade_detail::resolveWithActiveResolver;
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
            if (urlResolver_) {
                const std::string* base = cascade.winnerBases[i];
                context.baseURL = base ? std::string_view(*base) : std::string_view(documentURL_);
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
