/*
 * Parses selector text into lists of complex selectors, answers questions about them and writes
 * them back as text. Text becomes component values first; SelectorParser then goes down from list
 * to complex selector to compound to simple selector, and comes back to the list level for the
 * arguments of functional pseudo-classes. On the way it gathers each complex selector's
 * specificity and what it reads: siblings, children or descendants. Size and nesting bounds make
 * the whole parse fail, even inside lists that otherwise drop what is wrong. The lookup tables
 * serve the parser and the writer alike, so names and enum values must stay in step.
 */
#include "platform/web/style/Selector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "platform/web/style/Parser.h"

namespace platform::web::style {

Specificity& Specificity::operator+=(const Specificity& other) {
    a += other.a;
    b += other.b;
    c += other.c;
    return *this;
}

uint32_t Specificity::packed() const {
    // Each count gets 10 bits, so packed values compare like the three counts in order: {1, 2, 3}
    // gives 1048576 + 2048 + 3 = 1050627. The clamp keeps 1024 classes from carrying over into the
    // id count.
    auto clamp = [](uint32_t n) { return std::min<uint32_t>(n, 1023); };
    return clamp(a) << 20 | clamp(b) << 10 | clamp(c);
}

bool AnPlusB::matches(int64_t position) const {
    // Tells whether some n >= 0 gives a * n + b = position. For 2n+1, position 5 leaves 4, which
    // is 2 * 2, a match. For -n+3, position 5 leaves 2, and 2 / -1 is negative, so no match. The
    // 64-bit type leaves room for the subtraction.
    int64_t offset = position - b;
    // Handled apart because the remainder and the division below need a nonzero divisor.
    if (a == 0) return offset == 0;
    return offset % a == 0 && offset / a >= 0;
}

namespace selector_tables {

// `functional` tells a name written with parentheses from a plain one, so ":not" alone and
// ":hover()" are both unknown.
struct PseudoClassName {
    std::string_view name;
    PseudoClass pseudoClass;
    bool functional;
};

// When two names share an enum value the first is the canonical one, because pseudoClassName
// returns the first hit: "is" must stay above "-webkit-any".
constexpr PseudoClassName kPseudoClasses[] = {
    {"root", PseudoClass::Root, false},
    {"empty", PseudoClass::Empty, false},
    {"scope", PseudoClass::Scope, false},
    {"first-child", PseudoClass::FirstChild, false},
    {"last-child", PseudoClass::LastChild, false},
    {"only-child", PseudoClass::OnlyChild, false},
    {"first-of-type", PseudoClass::FirstOfType, false},
    {"last-of-type", PseudoClass::LastOfType, false},
    {"only-of-type", PseudoClass::OnlyOfType, false},
    {"nth-child", PseudoClass::NthChild, true},
    {"nth-last-child", PseudoClass::NthLastChild, true},
    {"nth-of-type", PseudoClass::NthOfType, true},
    {"nth-last-of-type", PseudoClass::NthLastOfType, true},
    {"not", PseudoClass::Not, true},
    {"is", PseudoClass::Is, true},
    {"-webkit-any", PseudoClass::Is, true},  // the prefixed form older ads use
    {"where", PseudoClass::Where, true},
    {"link", PseudoClass::Link, false},
    {"any-link", PseudoClass::AnyLink, false},
    {"visited", PseudoClass::Visited, false},
    {"checked", PseudoClass::Checked, false},
    {"disabled", PseudoClass::Disabled, false},
    {"enabled", PseudoClass::Enabled, false},
    {"hover", PseudoClass::Hover, false},
    {"active", PseudoClass::Active, false},
    {"focus", PseudoClass::Focus, false},
    {"focus-within", PseudoClass::FocusWithin, false},
    {"focus-visible", PseudoClass::FocusVisible, false},
    {"target", PseudoClass::Target, false},
    {"required", PseudoClass::Required, false},
    {"optional", PseudoClass::Optional, false},
    {"valid", PseudoClass::Valid, false},
    {"invalid", PseudoClass::Invalid, false},
    {"placeholder-shown", PseudoClass::PlaceholderShown, false},
    {"read-only", PseudoClass::ReadOnly, false},
    {"read-write", PseudoClass::ReadWrite, false},
    {"default", PseudoClass::Default, false},
    {"indeterminate", PseudoClass::Indeterminate, false},
    {"in-range", PseudoClass::InRange, false},
    {"out-of-range", PseudoClass::OutOfRange, false},
    {"autofill", PseudoClass::Autofill, false},
    {"-webkit-autofill", PseudoClass::WebkitAutofill, false},
    {"defined", PseudoClass::Defined, false},
    {"lang", PseudoClass::Lang, true},
    {"dir", PseudoClass::Dir, true},
    {"has", PseudoClass::Has, true},
    {"fullscreen", PseudoClass::Fullscreen, false},
    {"modal", PseudoClass::Modal, false},
    {"picture-in-picture", PseudoClass::PictureInPicture, false},
};

// Both the name and the form must fit. Null makes the parser refuse the selector.
const PseudoClassName* findPseudoClass(std::string_view name, bool functional) {
    for (const auto& entry : kPseudoClasses)
        if (entry.functional == functional && equalsIgnoringASCIICase(entry.name, name))
            return &entry;
    return nullptr;
}

std::string_view pseudoClassName(PseudoClass pseudoClass) {
    for (const auto& entry : kPseudoClasses)
        if (entry.pseudoClass == pseudoClass) return entry.name;
    return {};
}

// Pseudo-elements that parse but that this engine never generates, so never match.
constexpr std::string_view kOtherPseudoElements[] = {
    "first-line",
    "first-letter",
    "placeholder",
    "selection",
    "marker",
    "backdrop",
    "file-selector-button",
    "target-text",
    "spelling-error",
    "grammar-error",
    "-webkit-scrollbar",
    "-webkit-scrollbar-button",
    "-webkit-scrollbar-corner",
    "-webkit-scrollbar-thumb",
    "-webkit-scrollbar-track",
    "-webkit-scrollbar-track-piece",
    "-webkit-resizer",
    "-webkit-input-placeholder",
    "-webkit-file-upload-button",
    "-webkit-search-cancel-button",
    "-webkit-search-decoration",
    "-webkit-search-results-button",
    "-webkit-search-results-decoration",
    "-webkit-inner-spin-button",
    "-webkit-outer-spin-button",
    "-webkit-slider-thumb",
    "-webkit-slider-runnable-track",
    "-webkit-details-marker",
    "-webkit-progress-bar",
    "-webkit-progress-value",
    "-webkit-progress-inner-element",
    "-webkit-meter-bar",
    "-webkit-meter-optimum-value",
    "-webkit-meter-suboptimum-value",
    "-webkit-meter-even-less-good-value",
    "-webkit-calendar-picker-indicator",
    "-webkit-clear-button",
    "-webkit-color-swatch",
    "-webkit-color-swatch-wrapper",
    "-webkit-datetime-edit",
    "-webkit-datetime-edit-fields-wrapper",
    "-webkit-datetime-edit-text",
    "-webkit-datetime-edit-day-field",
    "-webkit-datetime-edit-month-field",
    "-webkit-datetime-edit-year-field",
    "-webkit-datetime-edit-hour-field",
    "-webkit-datetime-edit-minute-field",
    "-webkit-datetime-edit-ampm-field",
    "-webkit-media-controls",
    "-webkit-media-controls-panel",
    "-webkit-media-controls-play-button",
    "-webkit-media-controls-start-playback-button",
    "-webkit-media-controls-enclosure",
    "-webkit-media-controls-overlay-play-button",
    "-webkit-media-controls-fullscreen-button",
    "-webkit-media-controls-timeline",
    "-webkit-media-controls-current-time-display",
    "-webkit-media-controls-time-remaining-display",
    "-webkit-media-controls-mute-button",
    "-webkit-media-controls-volume-slider",
    "-webkit-textfield-decoration-container",
};

// Pseudo-elements also written with one colon, from before CSS 2.1 told them apart.
constexpr std::string_view kLegacyPseudoElements[] = {"before", "after", "first-line",
                                                      "first-letter"};

// Names from the long table all become Other, so the name itself must be kept elsewhere;
// setPseudoElement stores it. An unknown name gives none, which makes the selector invalid.
std::optional<PseudoElement> findPseudoElement(std::string_view name) {
    if (equalsIgnoringASCIICase(name, "before")) return PseudoElement::Before;
    if (equalsIgnoringASCIICase(name, "after")) return PseudoElement::After;
    for (std::string_view other : kOtherPseudoElements)
        if (equalsIgnoringASCIICase(other, name)) return PseudoElement::Other;
    return std::nullopt;
}

// Decides which names parsePseudo accepts after a single colon: ":before" is a pseudo-element,
// while ":selection" is looked up as a pseudo-class and fails.
bool isLegacyPseudoElement(std::string_view name) {
    for (std::string_view legacy : kLegacyPseudoElements)
        if (equalsIgnoringASCIICase(legacy, name)) return true;
    return false;
}

// HTML, "case-sensitivity of selectors": attributes whose values attribute selectors compare
// ASCII case-insensitively on HTML elements unless the s flag says otherwise. Sorted.
constexpr std::string_view kCaseInsensitiveHTMLAttributes[] = {
    "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
    "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
    "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
    "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
    "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
    "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
    "type",       "valign",         "valuetype", "vlink",
};
// The binary search below would miss entries in an unsorted table, so a misplaced addition stops
// the build.
static_assert(std::ranges::is_sorted(kCaseInsensitiveHTMLAttributes));

// Compares exactly, so the name must already be in lower case; parseAttribute sees to that.
bool isCaseInsensitiveHTMLAttribute(std::string_view lowerName) {
    return std::ranges::binary_search(kCaseInsensitiveHTMLAttributes, lowerName);
}

}  // namespace selector_tables

// Says what a pseudo-class looks at besides the element itself. For :is, :not, :where and :has the
// default covers only the name; what their arguments read is added by parsePseudo.
PseudoClassReads pseudoClassReads(PseudoClass pseudoClass) {
    switch (pseudoClass) {
        case PseudoClass::FirstChild:
        case PseudoClass::LastChild:
        case PseudoClass::OnlyChild:
        case PseudoClass::FirstOfType:
        case PseudoClass::LastOfType:
        case PseudoClass::OnlyOfType:
        case PseudoClass::NthChild:
        case PseudoClass::NthLastChild:
        case PseudoClass::NthOfType:
        case PseudoClass::NthLastOfType:
            return PseudoClassReads::Siblings;
        case PseudoClass::Empty:
        case PseudoClass::PlaceholderShown:
            return PseudoClassReads::Children;
        default:
            return PseudoClassReads::Element;
    }
}

// Reads selectors from component values (Selectors Level 4, section 18, the grammar of
// <complex-selector-list>), keeping the bounds in Selector.h.
class SelectorParser {
  public:
    using Values = std::span<const ComponentValue>;

    // A list; forgiving lists (the arguments of :is and :where) drop what does not parse. A
    // relative list (the argument of :has) holds relative selectors, which may begin with a
    // combinator (Selectors Level 4, section 3.4).
    std::optional<SelectorList> parseList(Values values,
                                          bool forgiving,
                                          int depth,
                                          bool relative = false) {
        // Bounds the recursion through nested arguments. overLimit_ is set as well, since a
        // forgiving list would otherwise drop the selector that is too deep and carry on.
        if (depth > kMaxSelectorNesting) {
            overLimit_ = true;
            return std::nullopt;
        }
        SelectorList list;
        size_t start = 0;
        // Runs one step past the end so that the last piece is parsed like the others. Commas
        // inside parentheses belong to nested component values and do not split here.
        for (size_t i = 0; i <= values.size(); ++i) {
            if (i < values.size() && !values[i].isToken(Token::Type::Comma)) continue;
            std::optional<ComplexSelector> selector =
                parseComplex(values.subspan(start, i - start), depth, relative);
            // Checked before the result is looked at: a bound that was passed fails forgiving
            // lists too.
            if (overLimit_) return std::nullopt;
            if (selector) {
                if (list.selectors.size() >= kMaxSelectorsInList) {
                    overLimit_ = true;
                    return std::nullopt;
                }
                list.selectors.push_back(std::move(*selector));
            } else if (!forgiving) {
                // An empty piece counts as a failure, so "a,,b" is refused here, while a forgiving
                // list skips it and may even end up empty, as in ":is()".
                return std::nullopt;
            }
            start = i + 1;
        }
        return list;
    }

  private:
    // A position in a span of component values. It owns nothing, so the values must outlive it,
    // and peek needs a check of atEnd first.
    struct Cursor {
        Values values;
        size_t pos = 0;

        bool atEnd() const { return pos >= values.size(); }
        const ComponentValue& peek() const { return values[pos]; }
        // Null past the end, which lets callers test for a following token without a check of
        // their own.
        const ComponentValue* peekAt(size_t ahead) const {
            return pos + ahead < values.size() ? &values[pos + ahead] : nullptr;
        }
        // The result matters to parseComplex, where whitespace between two compounds is itself the
        // descendant combinator.
        bool skipWhitespace() {
            bool skipped = false;
            while (!atEnd() && peek().isToken(Token::Type::Whitespace)) {
                ++pos;
                skipped = true;
            }
            return skipped;
        }
        bool nextIsDelim(char c) const {
            return !atEnd() && peek().kind == ComponentValue::Kind::Token &&
                   peek().token.isDelim(c);
        }
        // The combinator written next as ">", "+" or "~", or nullopt.
        std::optional<Combinator> nextCombinator() const {
            if (nextIsDelim('>')) return Combinator::Child;
            if (nextIsDelim('+')) return Combinator::NextSibling;
            if (nextIsDelim('~')) return Combinator::SubsequentSibling;
            return std::nullopt;
        }
    };

    // Reads compounds and the combinators between them. Each combinator is stored on the compound
    // to its right: "a > b" becomes a with Descendant and b with Child.
    std::optional<ComplexSelector> parseComplex(Values values, int depth, bool relative) {
        Cursor cursor{values};
        cursor.skipWhitespace();
        if (cursor.atEnd()) return std::nullopt;
        ComplexSelector selector;
        Combinator combinator = Combinator::Descendant;
        if (relative) {
            // A relative selector's leading combinator (Descendant when none is written).
            if (std::optional<Combinator> leading = cursor.nextCombinator()) {
                combinator = *leading;
                ++cursor.pos;
                cursor.skipWhitespace();
                // A combinator with nothing after it, as in ":has(>)", is not a selector.
                if (cursor.atEnd()) return std::nullopt;
            }
        }
        for (;;) {
            // Checked before each compound, so the bound is the largest count allowed.
            if (selector.compounds_.size() >= kMaxCompoundsInComplex) {
                overLimit_ = true;
                return std::nullopt;
            }
            CompoundSelector compound;
            compound.combinator = combinator;
            if (!parseCompound(cursor, compound, selector, depth)) return std::nullopt;
            selector.compounds_.push_back(std::move(compound));
            // Whitespace may be a combinator or only surround one, so it is remembered until the
            // next token is known: in "a > b" the written ">" wins.
            bool whitespace = cursor.skipWhitespace();
            if (cursor.atEnd()) break;
            // A pseudo-element ends the selector.
            if (selector.pseudoElement_ != PseudoElement::None) return std::nullopt;
            if (std::optional<Combinator> next = cursor.nextCombinator()) {
                combinator = *next;
            } else if (whitespace) {
                combinator = Combinator::Descendant;
                // The whitespace is already consumed, so the steps below, which skip a written
                // combinator, do not apply.
                continue;
            } else {
                // Something follows the compound directly that it could not take, such as a stray
                // bracket or number.
                return std::nullopt;
            }
            // Only combinators between compounds count here. The leading one of a relative
            // selector is dealt with in noteHasDependencies.
            selector.dependsOnSiblings_ |= combinator == Combinator::NextSibling ||
                                           combinator == Combinator::SubsequentSibling;
            ++cursor.pos;
            cursor.skipWhitespace();
            if (cursor.atEnd()) return std::nullopt;
        }
        // Summed once the whole selector has been read: "#a .b" gives {1, 1, 0}.
        for (const CompoundSelector& compound : selector.compounds_)
            for (const SimpleSelector& simple : compound.simpleSelectors)
                selector.specificity_ += specificityOf(simple);
        return selector;
    }

    // An empty list, as :is() may have, gives the zero specificity.
    static Specificity maxSpecificity(const SelectorList& list) {
        Specificity best;
        for (const ComplexSelector& selector : list.selectors)
            best = std::max(best, selector.specificity());
        return best;
    }

    // Selectors Level 4, section 17.
    static Specificity specificityOf(const SimpleSelector& simple) {
        switch (simple.kind) {
            case SimpleSelector::Kind::Universal:
                return {};
            case SimpleSelector::Kind::Id:
                return {1, 0, 0};
            case SimpleSelector::Kind::Class:
            case SimpleSelector::Kind::Attribute:
                return {0, 1, 0};
            case SimpleSelector::Kind::Type:
            case SimpleSelector::Kind::PseudoElement:
                return {0, 0, 1};
            case SimpleSelector::Kind::PseudoClass:
                break;
        }
        // Functional pseudo-classes count by their argument, whichever branch matches: ":is(#a,
        // .b)" is {1, 0, 0}. ":nth-child(2 of .x)" adds its own class-level point to that of .x
        // and gives {0, 2, 0}.
        switch (simple.pseudoClass) {
            case PseudoClass::Where:
                return {};
            case PseudoClass::Is:
            case PseudoClass::Not:
            case PseudoClass::Has:
                // The argument can be dereferenced because parsePseudo succeeds for these three
                // only after setting it.
                return maxSpecificity(*simple.argument);
            case PseudoClass::NthChild:
            case PseudoClass::NthLastChild: {
                Specificity specificity{0, 1, 0};
                if (simple.argument) specificity += maxSpecificity(*simple.argument);
                return specificity;
            }
            default:
                return {0, 1, 0};
        }
    }

    // Reads one compound: at most one type or universal selector, which must come first, then any
    // mix of the others. It stops at the first value that it does not know and leaves that for
    // parseComplex to judge.
    bool parseCompound(Cursor& cursor,
                       CompoundSelector& compound,
                       ComplexSelector& selector,
                       int depth) {
        auto& simples = compound.simpleSelectors;
        if (!cursor.atEnd() && cursor.peek().isToken(Token::Type::Ident)) {
            SimpleSelector simple;
            simple.kind = SimpleSelector::Kind::Type;
            simple.name = asciiLower(cursor.peek().token.value);
            simples.push_back(std::move(simple));
            ++cursor.pos;
        } else if (cursor.nextIsDelim('*')) {
            // A default SimpleSelector is the universal one.
            simples.push_back(SimpleSelector{});
            ++cursor.pos;
        }
        // Namespace prefixes ("svg|a", "*|a", "|a") need @namespace, which is not supported.
        if (cursor.nextIsDelim('|')) return false;

        // A pseudo-element ends the loop, so in "a::before:hover" the ":hover" stays unread and
        // parseComplex then refuses the selector.
        while (!cursor.atEnd() && selector.pseudoElement_ == PseudoElement::None) {
            if (simples.size() >= kMaxSimpleSelectorsInCompound) {
                overLimit_ = true;
                return false;
            }
            const ComponentValue& value = cursor.peek();
            SimpleSelector simple;
            if (value.isToken(Token::Type::Hash)) {
                // A hash such as "#1a" is a valid token but not an identifier, so it cannot be an
                // id selector.
                if (!value.token.hashIsId) return false;
                simple.kind = SimpleSelector::Kind::Id;
                // Ids and classes keep their case as written, unlike type and attribute names,
                // which are put in lower case.
                simple.name = value.token.value;
                ++cursor.pos;
            } else if (cursor.nextIsDelim('.')) {
                // The name must be the very next value; in ". a" that is whitespace, and the
                // selector fails.
                const ComponentValue* name = cursor.peekAt(1);
                if (!name || !name->isToken(Token::Type::Ident)) return false;
                simple.kind = SimpleSelector::Kind::Class;
                simple.name = name->token.value;
                cursor.pos += 2;
            } else if (value.isBlock(Token::Type::OpenSquare)) {
                if (!parseAttribute(value.values, simple)) return false;
                // Settled once at parse time. An explicit flag decides; without one the HTML table
                // does: [type=A] ignores case and [type=A s] does not.
                simple.valueIgnoresCase =
                    simple.attributeCase == AttributeCase::Insensitive ||
                    (simple.attributeCase == AttributeCase::Default &&
                     selector_tables::isCaseInsensitiveHTMLAttribute(simple.name));
                ++cursor.pos;
            } else if (value.isToken(Token::Type::Colon)) {
                ++cursor.pos;
                if (!parsePseudo(cursor, simple, selector, depth)) return false;
            } else {
                // Whitespace, a combinator or something foreign: not part of this compound.
                break;
            }
            simples.push_back(std::move(simple));
        }
        // An empty compound is refused, which is what rejects "> a" outside a relative list.
        return !simples.empty();
    }

    // "[" ws* name ws* [ op ws* (ident | string) ws* [i | s]? ws* ]? "]"
    static bool parseAttribute(Values values, SimpleSelector& simple) {
        Cursor cursor{values};
        cursor.skipWhitespace();
        if (cursor.atEnd() || !cursor.peek().isToken(Token::Type::Ident)) return false;
        simple.kind = SimpleSelector::Kind::Attribute;
        simple.name = asciiLower(cursor.peek().token.value);
        ++cursor.pos;
        // A namespace prefix ("[ns|a]") is not supported; "[a|=b]" is the dash-match operator.
        if (cursor.nextIsDelim('|')) {
            const ComponentValue* next = cursor.peekAt(1);
            if (!next || next->kind != ComponentValue::Kind::Token || !next->token.isDelim('='))
                return false;
        }
        cursor.skipWhitespace();
        // Only a name: the attribute just has to exist, which is the default match.
        if (cursor.atEnd()) return true;
        if (cursor.nextIsDelim('=')) {
            simple.attributeMatch = AttributeMatch::Equals;
            ++cursor.pos;
        } else {
            // The other operators are two delimiters in a row, so the "=" must follow directly; "~
            // =" is refused.
            const ComponentValue* equals = cursor.peekAt(1);
            if (!equals || equals->kind != ComponentValue::Kind::Token ||
                !equals->token.isDelim('='))
                return false;
            if (cursor.nextIsDelim('~'))
                simple.attributeMatch = AttributeMatch::Includes;
            else if (cursor.nextIsDelim('|'))
                simple.attributeMatch = AttributeMatch::DashMatch;
            else if (cursor.nextIsDelim('^'))
                simple.attributeMatch = AttributeMatch::Prefix;
            else if (cursor.nextIsDelim('$'))
                simple.attributeMatch = AttributeMatch::Suffix;
            else if (cursor.nextIsDelim('*'))
                simple.attributeMatch = AttributeMatch::Substring;
            else
                return false;
            cursor.pos += 2;
        }
        cursor.skipWhitespace();
        // An operator needs a value.
        if (cursor.atEnd()) return false;
        const ComponentValue& value = cursor.peek();
        // An unquoted value must be an identifier. "[a=5]" holds a number token and fails, while
        // "[a="5"]" is accepted.
        if (!value.isToken(Token::Type::Ident) && !value.isToken(Token::Type::String)) return false;
        simple.value = value.token.value;
        ++cursor.pos;
        cursor.skipWhitespace();
        if (cursor.atEnd()) return true;
        if (cursor.peek().isToken(Token::Type::Ident)) {
            if (cursor.peek().token.isIdent("i"))
                simple.attributeCase = AttributeCase::Insensitive;
            else if (cursor.peek().token.isIdent("s"))
                simple.attributeCase = AttributeCase::Sensitive;
            else
                return false;
            ++cursor.pos;
        }
        cursor.skipWhitespace();
        // Anything left over, such as a second value, makes the attribute selector invalid.
        return cursor.atEnd();
    }

    // After one colon: a pseudo-class, "::" and a pseudo-element, or a legacy pseudo-element.
    bool parsePseudo(Cursor& cursor, SimpleSelector& simple, ComplexSelector& selector, int depth) {
        if (cursor.atEnd()) return false;
        // The second colon of "::". The name must follow at once, and from here on only
        // pseudo-elements are looked up.
        if (cursor.peek().isToken(Token::Type::Colon)) {
            ++cursor.pos;
            if (cursor.atEnd() || !cursor.peek().isToken(Token::Type::Ident)) return false;
            return setPseudoElement(cursor.values[cursor.pos++].token.value, simple, selector);
        }
        const ComponentValue& value = cursor.peek();
        ++cursor.pos;
        if (value.isToken(Token::Type::Ident)) {
            // Tried before the pseudo-classes, because these four names are pseudo-elements even
            // after one colon.
            if (selector_tables::isLegacyPseudoElement(value.token.value))
                return setPseudoElement(value.token.value, simple, selector);
            const auto* entry = selector_tables::findPseudoClass(value.token.value, false);
            if (!entry) return false;
            simple.kind = SimpleSelector::Kind::PseudoClass;
            simple.pseudoClass = entry->pseudoClass;
            noteDependencies(simple.pseudoClass, selector);
            return true;
        }
        if (value.kind != ComponentValue::Kind::Function) return false;
        const auto* entry = selector_tables::findPseudoClass(value.token.value, true);
        if (!entry) return false;
        simple.kind = SimpleSelector::Kind::PseudoClass;
        simple.pseudoClass = entry->pseudoClass;
        // An alias (:-webkit-any for :is) keeps its name: selectorText writes it as written.
        if (entry->name != selector_tables::pseudoClassName(entry->pseudoClass))
            simple.name = entry->name;
        noteDependencies(simple.pseudoClass, selector);
        std::optional<SelectorList> argument;
        switch (simple.pseudoClass) {
            case PseudoClass::Is:
            case PseudoClass::Where:
                // The nesting depth grows by one for each argument list; parseList checks it.
                argument = parseList(value.values, /*forgiving=*/true, depth + 1);
                break;
            case PseudoClass::Not:
                argument = parseList(value.values, /*forgiving=*/false, depth + 1);
                break;
            case PseudoClass::Has:
                // :has never nests, not even through :is or :not (Selectors Level 4, 4.5).
                if (insideHas_) return false;
                insideHas_ = true;
                argument =
                    parseList(value.values, /*forgiving=*/false, depth + 1, /*relative=*/true);
                // Cleared even when the argument failed, because a surrounding forgiving list goes
                // on to its next selector with the same parser.
                insideHas_ = false;
                if (argument) noteHasDependencies(*argument, selector);
                break;
            case PseudoClass::Lang:
            case PseudoClass::Dir: {
                // One identifier: a language range, or a direction.
                Cursor arguments{value.values};
                arguments.skipWhitespace();
                if (arguments.atEnd() || !arguments.peek().isToken(Token::Type::Ident))
                    return false;
                simple.value = arguments.peek().token.value;
                ++arguments.pos;
                arguments.skipWhitespace();
                // These two take no selector list, so they leave here; a second identifier or a
                // comma makes the selector invalid.
                return arguments.atEnd();
            }
            // The four nth pseudo-classes are the only functional ones left at this point.
            default: {
                Cursor arguments{value.values};
                if (!parseAnPlusB(arguments, simple.nth)) return false;
                arguments.skipWhitespace();
                if (arguments.atEnd()) return true;
                // The "of" part belongs to the two child forms; the of-type forms end after the
                // An+B.
                if (simple.pseudoClass != PseudoClass::NthChild &&
                    simple.pseudoClass != PseudoClass::NthLastChild)
                    return false;
                if (arguments.peek().kind != ComponentValue::Kind::Token ||
                    !arguments.peek().token.isIdent("of"))
                    return false;
                ++arguments.pos;
                // The rest of the values after "of" is a strict list, in which one bad selector
                // fails all.
                argument = parseList(arguments.values.subspan(arguments.pos), false, depth + 1);
                break;
            }
        }
        if (!argument) return false;
        // Checks each argument for pseudo-elements and passes on what the inner selectors read, so
        // that ":not(:first-child)" makes the outer selector depend on siblings as well.
        for (const ComplexSelector& inner : argument->selectors) {
            if (inner.pseudoElement() != PseudoElement::None) {
                // Pseudo-elements are not allowed in arguments; a forgiving list drops them.
                if (simple.pseudoClass == PseudoClass::Is ||
                    simple.pseudoClass == PseudoClass::Where)
                    continue;
                return false;
            }
            // What a relative selector reads lies below the element or its siblings, which
            // noteHasDependencies has said.
            if (simple.pseudoClass != PseudoClass::Has) {
                selector.dependsOnSiblings_ |= inner.dependsOnSiblings();
                selector.dependsOnChildren_ |= inner.dependsOnChildren();
                selector.dependsOnDescendants_ |= inner.dependsOnDescendants();
            }
        }
        // Has work to do only for :is and :where, since the others have already returned false for
        // a pseudo-element.
        std::erase_if(argument->selectors, [](const ComplexSelector& inner) {
            return inner.pseudoElement() != PseudoElement::None;
        });
        // Shared and constant, so copies of the simple selector can point to one list without
        // being able to change it under each other.
        simple.argument = std::make_shared<const SelectorList>(std::move(*argument));
        return true;
    }

    // Notes the pseudo-element twice: on the simple selector for writing it out, and on the
    // complex selector, where it ends the parse. The name is kept because several names share the
    // value Other.
    static bool setPseudoElement(std::string_view name,
                                 SimpleSelector& simple,
                                 ComplexSelector& selector) {
        std::optional<PseudoElement> pseudoElement = selector_tables::findPseudoElement(name);
        if (!pseudoElement) return false;
        simple.kind = SimpleSelector::Kind::PseudoElement;
        simple.pseudoElement = *pseudoElement;
        simple.name = asciiLower(name);
        selector.pseudoElement_ = *pseudoElement;
        return true;
    }

    // Only raises flags and never lowers them, so the order of the simple selectors does not
    // matter.
    static void noteDependencies(PseudoClass pseudoClass, ComplexSelector& selector) {
        switch (pseudoClassReads(pseudoClass)) {
            case PseudoClassReads::Siblings:
                selector.dependsOnSiblings_ = true;
                break;
            case PseudoClassReads::Children:
                selector.dependsOnChildren_ = true;
                break;
            case PseudoClassReads::Element:
                break;
        }
    }

    // :has reads below the element, and with a leading "+" or "~" its later siblings too.
    static void noteHasDependencies(const SelectorList& relative, ComplexSelector& selector) {
        selector.dependsOnDescendants_ = true;
        for (const ComplexSelector& inner : relative.selectors) {
            // The first compound carries the leading combinator, and parseComplex never returns a
            // selector without compounds, so front() is valid. ":has(+ b)" looks at siblings;
            // ":has(a + b)" stays below the element.
            Combinator leading = inner.compounds().front().combinator;
            if (leading == Combinator::NextSibling || leading == Combinator::SubsequentSibling)
                selector.dependsOnSiblings_ = true;
        }
    }

    // Converting a double outside the range of int is undefined in C++, so the number is clamped
    // first: 1e12 becomes 2147483647. NaN passes through std::clamp unchanged and is therefore
    // caught before it.
    static int clampToInt(double number) {
        constexpr double kMax = std::numeric_limits<int>::max();
        constexpr double kMin = std::numeric_limits<int>::min();
        if (std::isnan(number)) return 0;
        return static_cast<int>(std::clamp(number, kMin, kMax));
    }

    static bool isInteger(const ComponentValue& value) {
        return value.isToken(Token::Type::Number) && value.token.isInteger;
    }
    // <signed-integer> and <signless-integer>: an integer written with or without a sign.
    static bool isSignedInteger(const ComponentValue& value) {
        return isInteger(value) && value.token.hasSign;
    }
    static bool isSignlessInteger(const ComponentValue& value) {
        return isInteger(value) && !value.token.hasSign;
    }

    // "n", "n-", "n-<digits>" after the coefficient: sets b and tells whether a b may follow.
    enum class NTail { None, Dash, Digits, Invalid };
    // Takes what follows the "n": nothing gives None, "-" gives Dash, "-12" gives Digits with b =
    // -12, and "x" gives Invalid. b is written only for Digits.
    static NTail readNTail(std::string_view rest, int& b) {
        if (rest.empty()) return NTail::None;
        if (rest[0] != '-') return NTail::Invalid;
        if (rest.size() == 1) return NTail::Dash;
        // A double, so a long run of digits grows without integer overflow and is clamped at the
        // end.
        double digits = 0;
        for (char c : rest.substr(1)) {
            if (c < '0' || c > '9') return NTail::Invalid;
            digits = digits * 10 + (c - '0');
        }
        b = clampToInt(-digits);
        return NTail::Digits;
    }

    // <an+b> (CSS Syntax Level 3, section 6.2), read from the tokens the tokenizer makes of it:
    // "2n-1" is one dimension with the unit "n-1", "-n-1" one ident, "2n+1" a dimension and a
    // signed number; "2n 1" (no sign before the 1) and "2n + +1" are not An+B.
    static bool parseAnPlusB(Cursor& cursor, AnPlusB& result) {
        // On success the cursor stands after the An+B and the caller looks at what remains. On
        // failure the result may be half written and is of no use.
        cursor.skipWhitespace();
        if (cursor.atEnd()) return false;
        const ComponentValue& first = cursor.peek();
        ++cursor.pos;
        if (first.kind != ComponentValue::Kind::Token) return false;
        const Token& token = first.token;
        if (token.isIdent("odd")) {
            result = {2, 1};
            return true;
        }
        if (token.isIdent("even")) {
            result = {2, 0};
            return true;
        }
        if (token.is(Token::Type::Number)) {
            if (!token.isInteger) return false;
            // A bare number is 0n+b: "5" matches position 5 alone.
            result = {0, clampToInt(token.number)};
            return true;
        }
        std::string lowered;
        if (token.is(Token::Type::Dimension)) {
            // The coefficient must be an integer, so "1.5n" is refused.
            if (!token.isInteger) return false;
            result.a = clampToInt(token.number);
            lowered = asciiLower(token.unit);
        } else if (token.is(Token::Type::Ident)) {
            lowered = asciiLower(token.value);
            result.a = 1;
            // "-n-1" arrives as one identifier: its first dash becomes the coefficient -1 and
            // "n-1" remains to be read.
            if (!lowered.empty() && lowered[0] == '-') {
                result.a = -1;
                lowered.erase(0, 1);
            }
        } else if (token.isDelim('+')) {
            // "+n...": the "+" and the ident with no whitespace between.
            if (cursor.atEnd() || !cursor.peek().isToken(Token::Type::Ident)) return false;
            lowered = asciiLower(cursor.peek().token.value);
            ++cursor.pos;
            result.a = 1;
            // The identifier after a "+" may not bring a sign of its own, so "+-n" is refused.
            if (!lowered.empty() && lowered[0] == '-') return false;
        } else {
            return false;
        }
        // Any other unit or word, such as "2px", fails here.
        if (lowered.empty() || lowered[0] != 'n') return false;
        result.b = 0;
        // For "3n-2" the unit is "n-2", so the tail "-2" completes the value with b = -2.
        switch (readNTail(std::string_view(lowered).substr(1), result.b)) {
            case NTail::Invalid:
                return false;
            case NTail::Digits:
                return true;
            case NTail::Dash: {
                // "n- 5": a signless integer follows.
                cursor.skipWhitespace();
                // The dash is already the sign, so "n- +5" is refused and "n- 5" gives b = -5.
                if (cursor.atEnd() || !isSignlessInteger(cursor.peek())) return false;
                result.b = clampToInt(-cursor.peek().token.number);
                ++cursor.pos;
                return true;
            }
            case NTail::None:
                break;
        }
        // An optional "+5", "- 5" or "+ 5" after the n; anything else is left for the caller.
        size_t saved = cursor.pos;
        cursor.skipWhitespace();
        if (cursor.atEnd()) return true;
        const ComponentValue& next = cursor.peek();
        if (isInteger(next)) {
            // Without a sign the number does not belong to the expression, which makes "2n 1"
            // invalid.
            if (!isSignedInteger(next)) return false;
            result.b = clampToInt(next.token.number);
            ++cursor.pos;
            return true;
        }
        if (next.kind == ComponentValue::Kind::Token &&
            (next.token.isDelim('+') || next.token.isDelim('-'))) {
            bool negative = next.token.isDelim('-');
            ++cursor.pos;
            cursor.skipWhitespace();
            // A separate sign needs an unsigned number after it, with or without whitespace
            // between: "2n + 5" is read, "2n + +1" is not.
            if (cursor.atEnd() || !isSignlessInteger(cursor.peek())) return false;
            double number = cursor.peek().token.number;
            result.b = clampToInt(negative ? -number : number);
            ++cursor.pos;
            return true;
        }
        cursor.pos = saved;
        return true;
    }

    // Tells a passed bound from a plain syntax error. Once set it stays set for the life of the
    // parser, and each parseList on the way out gives up when it sees it.
    bool overLimit_ = false;
    // Set while the argument of a :has is being read, at whatever depth below it.
    bool insideHas_ = false;
};

std::optional<SelectorList> parseSelectorList(const ComponentValues& values) {
    // A new parser for each call, so both flags start clear. The outermost list is strict: one bad
    // selector refuses the whole text.
    SelectorParser parser;
    return parser.parseList(values, /*forgiving=*/false, 0);
}

std::optional<SelectorList> parseSelectorList(std::string_view text) {
    return parseSelectorList(parseComponentValues(text));
}

// The first id in the last compound, or an empty view. Ids inside arguments such as :is(#a) are
// not looked at. The view refers to the selector's own name, so it must not outlive the selector.
std::string_view ComplexSelector::rightmostId() const {
    if (compounds_.empty()) return {};
    for (const SimpleSelector& simple : rightmost().simpleSelectors)
        if (simple.kind == SimpleSelector::Kind::Id) return simple.name;
    return {};
}

std::string_view ComplexSelector::rightmostClass() const {
    if (compounds_.empty()) return {};
    for (const SimpleSelector& simple : rightmost().simpleSelectors)
        if (simple.kind == SimpleSelector::Kind::Class) return simple.name;
    return {};
}

// Empty as well for a universal selector, since "*" is a kind of its own. The name is in lower
// case, as parseCompound stored it.
std::string_view ComplexSelector::rightmostTag() const {
    if (compounds_.empty()) return {};
    for (const SimpleSelector& simple : rightmost().simpleSelectors)
        if (simple.kind == SimpleSelector::Kind::Type) return simple.name;
    return {};
}

// Gives the name only; the operator and the value still have to be tested.
std::string_view ComplexSelector::rightmostAttribute() const {
    if (compounds_.empty()) return {};
    for (const SimpleSelector& simple : rightmost().simpleSelectors)
        if (simple.kind == SimpleSelector::Kind::Attribute) return simple.name;
    return {};
}

// Appends to the given lists without clearing them or removing duplicates, so several selectors
// can be collected into one. It covers all compounds, not just the rightmost, and the arguments of
// pseudo-classes.
void ComplexSelector::collectNames(SelectorNames& out) const {
    for (const CompoundSelector& compound : compounds_) {
        for (const SimpleSelector& simple : compound.simpleSelectors) {
            switch (simple.kind) {
                case SimpleSelector::Kind::Id:
                    out.ids.push_back(simple.name);
                    break;
                case SimpleSelector::Kind::Class:
                    out.classes.push_back(simple.name);
                    break;
                case SimpleSelector::Kind::Attribute:
                    out.attributes.push_back(simple.name);
                    break;
                case SimpleSelector::Kind::PseudoClass:
                    // State pseudo-classes name no attribute in their text, so the attributes tied
                    // to them are added by hand: ":disabled" and ":enabled" both add "disabled".
                    switch (simple.pseudoClass) {
                        case PseudoClass::Checked:
                            out.attributes.insert(out.attributes.end(),
                                                  {"checked", "selected", "type"});
                            break;
                        case PseudoClass::Disabled:
                        case PseudoClass::Enabled:
                            out.attributes.push_back("disabled");
                            break;
                        case PseudoClass::Link:
                        case PseudoClass::AnyLink:
                            out.attributes.push_back("href");
                            break;
                        case PseudoClass::Required:
                        case PseudoClass::Optional:
                            out.attributes.insert(out.attributes.end(), {"required", "type"});
                            break;
                        case PseudoClass::Valid:
                        case PseudoClass::Invalid:
                            out.attributes.insert(out.attributes.end(),
                                                  {"disabled", "readonly", "type"});
                            break;
                        case PseudoClass::PlaceholderShown:
                            out.attributes.insert(out.attributes.end(),
                                                  {"placeholder", "value", "type"});
                            break;
                        case PseudoClass::ReadOnly:
                        case PseudoClass::ReadWrite:
                            out.attributes.insert(
                                out.attributes.end(),
                                {"disabled", "readonly", "type", "contenteditable"});
                            break;
                        case PseudoClass::Default:
                            out.attributes.insert(out.attributes.end(),
                                                  {"checked", "selected", "type"});
                            break;
                        case PseudoClass::Lang:
                            out.attributes.push_back("lang");
                            break;
                        case PseudoClass::Dir:
                            out.attributes.push_back("dir");
                            break;
                        default:
                            break;
                    }
                    // Goes into the arguments of any pseudo-class that has them, so ":not(.a)"
                    // adds the class a although the selector matches elements without it.
                    if (simple.argument)
                        for (const ComplexSelector& inner : simple.argument->selectors)
                            inner.collectNames(out);
                    break;
                default:
                    break;
            }
        }
    }
}

// CSSOM, "serialize a selector", "serialize an identifier" and "serialize a string".
namespace selector_serialization {

// Writes a backslash, the code in hexadecimal and a space. The space ends the escape; without it a
// following "a" would be read as another hex digit. A line feed becomes "\a " with one digit.
void appendHexEscape(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    out += '\\';
    if (c >= 16) out += kHex[c >> 4];
    out += kHex[c & 15];
    out += ' ';
}

void appendIdentifier(std::string& out, std::string_view name) {
    // A lone dash is not an identifier by itself, so it needs the backslash to be read back as
    // one.
    if (name == "-") {
        out += "\\-";
        return;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        // char may be signed, in which case bytes from 0x80 up would be negative and pass the test
        // for control characters.
        auto u = static_cast<unsigned char>(c);
        bool digit = c >= '0' && c <= '9';
        // NUL cannot be written in CSS, so the UTF-8 form of U+FFFD takes its place.
        if (u == 0) {
            out += "\xEF\xBF\xBD";
        } else if (u < 0x20 || u == 0x7F || (digit && (i == 0 || (i == 1 && name[0] == '-')))) {
            appendHexEscape(out, u);
        } else if (u >= 0x80 || digit || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   c == '-' || c == '_') {
            out += c;
        } else {
            // Other ASCII characters take a plain backslash: "a.b" becomes "a\.b", which is not
            // read as a class after a name.
            out += '\\';
            out += c;
        }
    }
}

// Unlike an identifier, a quoted string needs escapes only for control characters, the quote and
// the backslash.
void appendString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u == 0) {
            out += "\xEF\xBF\xBD";
        } else if (u < 0x20 || u == 0x7F) {
            appendHexEscape(out, u);
        } else {
            // Either character left bare would end the string early or begin an escape.
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
    }
    out += '"';
}

// CSS Syntax Level 3, section 6.1: "2n+1", "-n+3", "n", "5", "0".
void appendAnPlusB(std::string& out, const AnPlusB& nth) {
    // Without a coefficient only the position is written, even when it is 0.
    if (nth.a == 0) {
        out += std::to_string(nth.b);
        return;
    }
    if (nth.a == 1)
        out += 'n';
    else if (nth.a == -1)
        out += "-n";
    else
        out += std::to_string(nth.a) + 'n';
    // A positive b needs its plus sign written, while a negative one brings its own: {2, -1} gives
    // "2n-1". The keywords come back as "2n+1" for odd and "2n" for even.
    if (nth.b > 0) out += '+' + std::to_string(nth.b);
    if (nth.b < 0) out += std::to_string(nth.b);
}

// Declared ahead because appendSimple and appendList call each other through nested arguments. The
// default for `relative` belongs here and may not be repeated at the definition.
void appendList(std::string& out, const SelectorList& list, bool relative = false);

void appendSimple(std::string& out, const SimpleSelector& simple) {
    switch (simple.kind) {
        case SimpleSelector::Kind::Universal:
            out += '*';
            break;
        case SimpleSelector::Kind::Type:
            appendIdentifier(out, simple.name);
            break;
        case SimpleSelector::Kind::Id:
            out += '#';
            appendIdentifier(out, simple.name);
            break;
        case SimpleSelector::Kind::Class:
            out += '.';
            appendIdentifier(out, simple.name);
            break;
        case SimpleSelector::Kind::Attribute: {
            out += '[';
            appendIdentifier(out, simple.name);
            // Indexed by the value of AttributeMatch, so the order must follow that enum; the
            // empty first entry stands for Exists.
            static constexpr std::string_view kOperators[] = {
                "", "=", "~=", "|=", "^=", "$=", "*="};
            if (simple.attributeMatch != AttributeMatch::Exists) {
                out += kOperators[static_cast<size_t>(simple.attributeMatch)];
                // The value is written as a quoted string even if it was an identifier: [a=b]
                // comes back as [a="b"].
                appendString(out, simple.value);
                // Only a flag that was written is put back; case folding that came from the HTML
                // table leaves no trace in the text.
                if (simple.attributeCase == AttributeCase::Insensitive) out += " i";
                if (simple.attributeCase == AttributeCase::Sensitive) out += " s";
            }
            out += ']';
            break;
        }
        case SimpleSelector::Kind::PseudoElement:
            out += "::";
            appendIdentifier(out, simple.name);
            break;
        case SimpleSelector::Kind::PseudoClass:
            out += ':';
            // The parser sets a name only for an alias, so an empty name means the canonical one
            // from the table.
            if (simple.name.empty())
                out += selector_tables::pseudoClassName(simple.pseudoClass);
            else
                out += simple.name;
            switch (simple.pseudoClass) {
                case PseudoClass::Not:
                case PseudoClass::Is:
                case PseudoClass::Where:
                    out += '(';
                    // An empty argument list is written as ":is()", which the parser accepts
                    // again.
                    appendList(out, *simple.argument);
                    out += ')';
                    break;
                case PseudoClass::Has:
                    out += '(';
                    appendList(out, *simple.argument, /*relative=*/true);
                    out += ')';
                    break;
                case PseudoClass::Lang:
                case PseudoClass::Dir:
                    out += '(';
                    appendIdentifier(out, simple.value);
                    out += ')';
                    break;
                case PseudoClass::NthChild:
                case PseudoClass::NthLastChild:
                case PseudoClass::NthOfType:
                case PseudoClass::NthLastOfType:
                    out += '(';
                    appendAnPlusB(out, simple.nth);
                    // Present only when an "of" list was parsed: ":nth-child(2n+1 of .a)".
                    if (simple.argument) {
                        out += " of ";
                        appendList(out, *simple.argument);
                    }
                    out += ')';
                    break;
                default:
                    break;
            }
            break;
    }
}

// A relative selector (relative: true) writes its leading combinator unless it is Descendant.
void appendComplex(std::string& out, const ComplexSelector& selector, bool relative = false) {
    // Writes the combinator before each compound, since that is where parseComplex stored it.
    bool first = true;
    for (const CompoundSelector& compound : selector.compounds()) {
        if (first && relative) {
            // Indexed by the value of Combinator, so the order must follow the enum. In ":has(>
            // a)" the first compound gives "> a", and a descendant start gives nothing.
            static constexpr std::string_view kLeading[] = {"", "> ", "+ ", "~ "};
            out += kLeading[static_cast<size_t>(compound.combinator)];
        } else if (!first) {
            switch (compound.combinator) {
                case Combinator::Descendant:
                    out += ' ';
                    break;
                case Combinator::Child:
                    out += " > ";
                    break;
                case Combinator::NextSibling:
                    out += " + ";
                    break;
                case Combinator::SubsequentSibling:
                    out += " ~ ";
                    break;
            }
        }
        first = false;
        // A "*" next to other simple selectors adds nothing, so "*.a" is written ".a"; alone it is
        // the whole compound and must stay.
        bool alone = compound.simpleSelectors.size() == 1;
        for (const SimpleSelector& simple : compound.simpleSelectors)
            if (simple.kind != SimpleSelector::Kind::Universal || alone) appendSimple(out, simple);
    }
}

void appendList(std::string& out, const SelectorList& list, bool relative) {
    bool first = true;
    for (const ComplexSelector& selector : list.selectors) {
        // The separator is the same whatever the input had, so "a,b" comes back as "a, b".
        if (!first) out += ", ";
        first = false;
        appendComplex(out, selector, relative);
    }
}

}  // namespace selector_serialization

// Writes a normal form, not the source text: whitespace, quotes and the case of type names may
// differ from what was parsed.
std::string serialize(const SelectorList& list) {
    std::string out;
    selector_serialization::appendList(out, list);
    return out;
}

// Writes the selector as a non-relative one, so a leading combinator stored on its first compound
// is not written.
std::string serialize(const ComplexSelector& selector) {
    std::string out;
    selector_serialization::appendComplex(out, selector);
    return out;
}

}  // namespace platform::web::style
