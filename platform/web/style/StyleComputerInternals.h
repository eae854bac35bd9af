#pragma once
// The style computer's own parts, shared by its files (internal to style/): StyleComputer.cpp
// is the cascade; StyleInvalidation.cpp what a change of the document restyles;
// CustomProperties.cpp custom properties and var(); PresentationalHints.cpp the attributes
// that become declarations.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/style/DeclarationBlock.h"
#include "platform/web/style/StyleComputer.h"

namespace platform::web::style {

namespace cascade_detail {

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
    kPropagateChanged = 1,    // children that inherit explicitly restyle
    kPropagateInherited = 2,  // every child restyles
    kPropagateSubtree = 3     // every element below restyles
};

// The text without the HTML Standard's ASCII whitespace at either end.
std::string_view trimHTMLSpace(std::string_view text);

// The attributes presentational hints read; a change of one rebuilds the element's hints.
bool isHintAttribute(std::string_view name);

// Presentational hints (HTML Standard, 15.3 and 15.4): the attributes pages still use, as
// declarations.
void buildPresentationalHints(const dom::Node& element, DeclarationBlock& hints);

// The element's directionality as HTML defines it (what :dir() matches): its own valid dir
// attribute (auto, and a <bdi> without one, by the first strong character of its text), else
// its parent's; ltr at the root.
bool directionalityIsRtl(const dom::Node& element);

// A compound told by its first id, class or type (or none, matching every element), for
// invalidation: what an element must have for the compound to match it.
struct ElementKey {
    SimpleSelector::Kind kind = SimpleSelector::Kind::Universal;
    std::string name;
    bool subtree = false;  // the compound is not the subject: what is below it too

    bool operator==(const ElementKey&) const = default;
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
                return equalsIgnoringASCIICase(element.localName(), name);
            default:
                return true;
        }
    }
};

// What a change of a name written left of a descendant or child combinator restyles below
// the element: the elements the rules' subjects can match (by their keys), or with `all`
// every one (a subject with no id, class or type, one inside :is() or :not(), or too many).
struct DescendantKeys {
    static constexpr size_t kMaxKeys = 32;
    std::vector<ElementKey> keys;
    bool all = false;

    void add(const ElementKey* key) {
        if (all) return;
        if (!key || key->kind == SimpleSelector::Kind::Universal || keys.size() >= kMaxKeys) {
            all = true;
            keys.clear();
            return;
        }
        if (std::find(keys.begin(), keys.end(), *key) == keys.end()) keys.push_back(*key);
    }
};

}  // namespace cascade_detail

// What the rules mention, for invalidation: each name's cascade_detail::InvalidationFlags.
struct StyleComputer::Features {
    std::unordered_map<std::string, uint8_t> classes;
    std::unordered_map<std::string, uint8_t> ids;
    std::unordered_map<std::string, uint8_t> attributes;
    // For the names that restyle a subtree: which elements of it (see DescendantKeys).
    std::unordered_map<std::string, cascade_detail::DescendantKeys> classesBelow;
    std::unordered_map<std::string, cascade_detail::DescendantKeys> idsBelow;
    std::unordered_map<std::string, cascade_detail::DescendantKeys> attributesBelow;
    // Quirks mode: ids and classes are kept lower-case and compared so.
    bool foldCase = false;

    std::string name(std::string_view text) const {
        return foldCase ? asciiLower(text) : std::string(text);
    }

    using StructuralKey = cascade_detail::ElementKey;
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
        // What a name left of a descendant or child combinator restyles below it: the
        // elements the subject can match. Inside :is() and the like, what is below in full.
        const StructuralKey subject = keyOf(compounds.back(), false);
        for (size_t i = 0; i < compounds.size(); ++i) {
            bool isLast = i + 1 == compounds.size();
            const StructuralKey* below = nullptr;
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
                else if (!sibling && !outer)
                    below = &subject;
            }
            const CompoundSelector& affected = outer ? *outer : compounds[i];
            bool affectedIsSubject = outer ? outerIsSubject : isLast;
            Combinator combinator = compounds[i].combinator;
            if (i > 0 && (combinator == Combinator::NextSibling ||
                          combinator == Combinator::SubsequentSibling))
                addKey(siblingKeys, affected, !affectedIsSubject);
            addCompound(compounds[i], flags, affected, affectedIsSubject, below);
        }
        if (selector.dependsOnDescendants()) dependsOnDescendants = true;
        // Names pseudo-classes read (:checked reads "checked"...) that no simple selector of
        // ours named: taken as restyling the element and what is below it.
        SelectorNames names;
        selector.collectNames(names);
        for (const auto& attribute : names.attributes) {
            uint8_t& flags = attributes[attribute];
            if (flags == 0) {
                flags = cascade_detail::kInvalidateSelf | cascade_detail::kInvalidateSubtree;
                attributesBelow[attribute].add(nullptr);
            }
            if (selector.dependsOnDescendants()) flags |= cascade_detail::kInvalidateDocument;
        }
    }

    // `below`: what a change of the compound's names restyles below its element when `flags`
    // say the subtree (null: all of it).
    void addCompound(const CompoundSelector& compound,
                     uint8_t flags,
                     const CompoundSelector& affected,
                     bool affectedIsSubject,
                     const StructuralKey* below = nullptr) {
        const bool subtree = flags & cascade_detail::kInvalidateSubtree;
        for (const SimpleSelector& simple : compound.simpleSelectors) {
            switch (simple.kind) {
                case SimpleSelector::Kind::Class:
                    classes[name(simple.name)] |= flags;
                    if (subtree) classesBelow[name(simple.name)].add(below);
                    break;
                case SimpleSelector::Kind::Id:
                    ids[name(simple.name)] |= flags;
                    if (subtree) idsBelow[name(simple.name)].add(below);
                    break;
                case SimpleSelector::Kind::Attribute:
                    attributes[simple.name] |= flags;
                    if (subtree) attributesBelow[simple.name].add(below);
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

// The scratch state of one element's cascade, reused from element to element.
struct StyleComputer::MatchedBlock {
    const DeclarationBlock* block;
    uint64_t order;  // specificity, then position
    uint8_t origin;
    const std::string* baseURL = nullptr;  // its sheet's URL (null or empty: the document's)
};

struct StyleComputer::Cascade {
    std::vector<MatchedBlock> matched;
    std::vector<MatchedBlock> before;
    std::vector<MatchedBlock> after;
    // The winning value of each longhand, and which longhands have one (so that an element
    // with a dozen declarations does not walk the whole table).
    std::array<const StyleValue*, kLonghandCount> winners{};
    // The base URL of each winner's sheet (null: the document's).
    std::array<const std::string*, kLonghandCount> winnerBases{};
    std::array<uint64_t, (kLonghandCount + 63) / 64> declared{};
    // The user-agent origin's normal winners, what "revert" in a later origin goes back to.
    std::array<const StyleValue*, kLonghandCount> userAgentWinners{};
    std::array<uint64_t, (kLonghandCount + 63) / 64> userAgentDeclared{};
    std::vector<std::pair<const std::string*, const std::shared_ptr<const ComponentValues>*>>
        customWinners;
    // Values parsed after var() substitution, by the Pending value they came from.
    std::vector<std::pair<const StyleValue*, std::vector<std::pair<PropertyID, StyleValuePtr>>>>
        pendingCache;
    size_t substitutionBudget = kMaxSubstitutedValues;
    bool readsAttributes = false;  // the last style computed has content reading attr()
    std::string foldedKey;  // an attribute name, or in quirks mode an id or class, lower-cased
    std::unordered_set<std::string_view> seenClasses;    // a long class list's, deduplicated
    std::unordered_set<const void*> seenAttributeRules;  // the attribute lists tried
};

}  // namespace platform::web::style
