#pragma once
// Selectors (Selectors Level 4) as the style engine and page script use them: selector lists
// parsed from a style rule's prelude or from text (querySelector, matches, closest), each
// complex selector's specificity, the keys the cascade files rules under and invalidates them
// by, and the text a browser writes back as selectorText. Matching is in SelectorMatcher.h.
// Plain values, immutable once parsed; any thread.
//
// Supported: type, universal, class, id and attribute selectors (with the i and s flags), the
// four combinators, the structural, logical (:is, :where, :not, :has), linguistic (:lang,
// :dir), location (:link, :target...), input (:checked, :required...), user-action and display
// state (:fullscreen, :modal) pseudo-classes, and ::before and ::after. Other standard
// pseudo-elements parse but never match; an unknown pseudo-class or pseudo-element, or a namespace
// prefix, makes the selector invalid.
//
// Bounded: a list holds at most kMaxSelectorsInList complex selectors, a complex selector at
// most kMaxCompoundsInComplex compounds, a compound at most kMaxSimpleSelectorsInCompound
// simple selectors, and :is, :where, :not, :has and :nth-child(An+B of S) nest at most
// kMaxSelectorNesting deep (:has never inside :has). Past any bound the whole list is invalid,
// forgiving lists included.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/style/Token.h"

namespace platform::web::style {

inline constexpr size_t kMaxSelectorsInList = 1024;
inline constexpr size_t kMaxCompoundsInComplex = 256;
inline constexpr size_t kMaxSimpleSelectorsInCompound = 256;
inline constexpr int kMaxSelectorNesting = 16;

// Selectors Level 4, section 17: ids (a), classes, attributes and pseudo-classes (b), types and
// pseudo-elements (c); compared a first, then b, then c.
struct Specificity {
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;

    auto operator<=>(const Specificity&) const = default;
    Specificity& operator+=(const Specificity& other);
    // One number ordered as the triple is (each count saturating at 1023), for sort keys.
    uint32_t packed() const;
};

enum class Combinator : uint8_t {
    Descendant,         // "a b"
    Child,              // "a > b"
    NextSibling,        // "a + b"
    SubsequentSibling,  // "a ~ b"
};

enum class PseudoElement : uint8_t {
    None,
    Before,
    After,
    Other,  // a known pseudo-element the engine does not generate (::placeholder...): never matches
};

enum class PseudoClass : uint8_t {
    Root,
    Empty,
    Scope,
    FirstChild,
    LastChild,
    OnlyChild,
    FirstOfType,
    LastOfType,
    OnlyOfType,
    NthChild,
    NthLastChild,
    NthOfType,
    NthLastOfType,
    Not,
    Is,
    Where,
    Link,
    AnyLink,
    Visited,
    Checked,
    Disabled,
    Enabled,
    Hover,
    Active,
    Focus,
    FocusWithin,
    FocusVisible,
    Target,
    Required,
    Optional,
    Valid,
    Invalid,
    PlaceholderShown,
    ReadOnly,
    ReadWrite,
    Default,
    Indeterminate,
    InRange,
    OutOfRange,
    Autofill,
    WebkitAutofill,
    Defined,
    Lang,  // value: the language range
    Dir,   // value: the direction as written
    Has,   // argument: the relative selectors
    Fullscreen,
    Modal,
    PictureInPicture,
};

// What a pseudo-class reads of the tree besides the element itself: its siblings (the
// child-indexed pseudo-classes of CSS Selectors 4 section 14.3 and 14.4, :first-child to
// :nth-last-of-type), its children (:empty; :placeholder-shown, since a textarea's value is its
// text), or neither. Restyling after a change to the tree follows it.
enum class PseudoClassReads : uint8_t { Element, Siblings, Children };
PseudoClassReads pseudoClassReads(PseudoClass pseudoClass);

enum class AttributeMatch : uint8_t {
    Exists,     // [a]
    Equals,     // [a=v]
    Includes,   // [a~=v]
    DashMatch,  // [a|=v]
    Prefix,     // [a^=v]
    Suffix,     // [a$=v]
    Substring,  // [a*=v]
};

enum class AttributeCase : uint8_t { Default, Insensitive /* i */, Sensitive /* s */ };

// The positions a*n+b for n = 0, 1, 2... (CSS Syntax Level 3, section 6), counted from 1.
struct AnPlusB {
    int a = 0;
    int b = 0;
    bool matches(int64_t position) const;
};

struct SelectorList;

struct SimpleSelector {
    enum class Kind : uint8_t { Universal, Type, Id, Class, Attribute, PseudoClass, PseudoElement };
    Kind kind = Kind::Universal;
    // Type: the local name, lower-case. Id and Class: as written. Attribute: the name,
    // lower-case. PseudoElement: the name, lower-case, without colons. PseudoClass: empty, or
    // the alias it was written as (-webkit-any for :is), lower-case.
    std::string name;
    // Attribute selectors: the operator, the value as written and the flag. :lang and :dir:
    // their argument.
    AttributeMatch attributeMatch = AttributeMatch::Exists;
    AttributeCase attributeCase = AttributeCase::Default;
    std::string value;
    // Attribute selectors: whether values compare ASCII case-insensitively: the i flag, or no
    // flag on an attribute whose values HTML compares so ("type", "lang"...).
    bool valueIgnoresCase = false;
    style::PseudoClass pseudoClass = style::PseudoClass::Root;
    style::PseudoElement pseudoElement = style::PseudoElement::None;
    AnPlusB nth;  // the :nth-* pseudo-classes
    // :not, :is, :where and :has: their list; :nth-child and :nth-last-child: the S of "of S",
    // or null.
    std::shared_ptr<const SelectorList> argument;
};

// Simple selectors with no combinator between them ("a.b[c]:hover").
struct CompoundSelector {
    // To the compound on the left. The first compound's: Descendant, except in the relative
    // selectors of :has, where it is the leading combinator (":has(> img)": Child).
    Combinator combinator = Combinator::Descendant;
    std::vector<SimpleSelector> simpleSelectors;
};

// Names a selector mentions anywhere (in its arguments too), for the cascade's invalidation:
// an attribute, id or class change that no rule mentions restyles nothing. Attribute names are
// lower-case and include those that pseudo-classes read (:checked reads "checked", "selected"
// and "type"; :disabled and :enabled "disabled"; :link and :any-link "href"; :lang "lang" and
// :read-write "contenteditable", on ancestors too). May repeat.
struct SelectorNames {
    std::vector<std::string> ids;
    std::vector<std::string> classes;
    std::vector<std::string> attributes;
};

class SelectorParser;

// Compounds joined by combinators, kept in written order (the rightmost is the subject). Made
// by the parser only, with at least one compound.
class ComplexSelector {
  public:
    const std::vector<CompoundSelector>& compounds() const { return compounds_; }
    const CompoundSelector& rightmost() const { return compounds_.back(); }
    Specificity specificity() const { return specificity_; }
    // The pseudo-element the selector styles (at the end of its rightmost compound), or None.
    PseudoElement pseudoElement() const { return pseudoElement_; }

    // The rightmost compound's first id, first class, type (lower-case) and first attribute
    // name, empty when it has none: the keys the cascade files the selector under. Valid while
    // the selector lives.
    std::string_view rightmostId() const;
    std::string_view rightmostClass() const;
    std::string_view rightmostTag() const;
    std::string_view rightmostAttribute() const;

    // Whether matching reads an element's siblings (a "+" or "~" combinator or a child-indexed
    // pseudo-class such as :nth-child or :last-of-type, anywhere), so that inserting or removing
    // a child must recheck its siblings; whether it reads an element's children (:empty,
    // :placeholder-shown of a textarea); and whether it reads what lies below the element or
    // its later siblings (:has), so that a change anywhere in a subtree must recheck the
    // ancestors of the subtree and their earlier siblings.
    bool dependsOnSiblings() const { return dependsOnSiblings_; }
    bool dependsOnChildren() const { return dependsOnChildren_; }
    bool dependsOnDescendants() const { return dependsOnDescendants_; }
    void collectNames(SelectorNames& out) const;

  private:
    friend class SelectorParser;
    std::vector<CompoundSelector> compounds_;
    Specificity specificity_;
    PseudoElement pseudoElement_ = PseudoElement::None;
    bool dependsOnSiblings_ = false;
    bool dependsOnChildren_ = false;
    bool dependsOnDescendants_ = false;
};

struct SelectorList {
    std::vector<ComplexSelector> selectors;
};

// A selector list (Selectors Level 4, section 18, "parse a selector"): invalid as a whole
// (nullopt) when any of its selectors is, or when it is empty. The first reads a style rule's
// prelude; the second text, as querySelector, matches and closest take it.
std::optional<SelectorList> parseSelectorList(const ComponentValues& values);
std::optional<SelectorList> parseSelectorList(std::string_view text);

// Written as a browser writes selectorText (CSSOM, "serialize a selector"): "div > p.a,
// #x::before"; An+B in its canonical form, attribute values as strings, legacy ":before" as
// "::before", a universal selector only when it stands alone in its compound.
std::string serialize(const SelectorList& list);
std::string serialize(const ComplexSelector& selector);

}  // namespace platform::web::style
