#include "platform/web/style/SelectorMatcher.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace platform::web::style {
namespace selector_matching {

using dom::Node;

const std::string* findAttribute(const Node& element, std::string_view name) {
    for (const auto& [key, value] : element.attributes())
        if (equalsIgnoringASCIICase(key, name)) return &value;
    return nullptr;
}

bool isHTMLWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool equalText(std::string_view a, std::string_view b, bool caseInsensitive) {
    return caseInsensitive ? equalsIgnoringASCIICase(a, b) : a == b;
}

char lowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` contains `pattern`. Both come from the page: a long pattern is searched for in
// time linear in their lengths (Knuth-Morris-Pratt), not in their product.
bool containsText(std::string_view text, std::string_view pattern, bool caseInsensitive) {
    auto same = [caseInsensitive](char a, char b) {
        return caseInsensitive ? lowerASCII(a) == lowerASCII(b) : a == b;
    };
    if (pattern.size() > text.size()) return false;
    if (pattern.size() <= 32) {
        for (size_t start = 0; start + pattern.size() <= text.size(); ++start) {
            size_t i = 0;
            while (i < pattern.size() && same(text[start + i], pattern[i]))
                ++i;
            if (i == pattern.size()) return true;
        }
        return false;
    }
    std::vector<size_t> border(pattern.size(), 0);
    for (size_t i = 1, k = 0; i < pattern.size(); ++i) {
        while (k > 0 && !same(pattern[i], pattern[k]))
            k = border[k - 1];
        if (same(pattern[i], pattern[k])) ++k;
        border[i] = k;
    }
    for (size_t i = 0, k = 0; i < text.size(); ++i) {
        while (k > 0 && !same(text[i], pattern[k]))
            k = border[k - 1];
        if (same(text[i], pattern[k])) ++k;
        if (k == pattern.size()) return true;
    }
    return false;
}

// Selectors Level 4, section 6.2 and 6.3.
bool matchesAttributeValue(const SimpleSelector& selector, std::string_view value) {
    std::string_view wanted = selector.value;
    bool caseInsensitive = selector.valueIgnoresCase;
    switch (selector.attributeMatch) {
        case AttributeMatch::Exists:
            return true;
        case AttributeMatch::Equals:
            return equalText(value, wanted, caseInsensitive);
        case AttributeMatch::Includes: {
            if (wanted.empty()) return false;
            for (char c : wanted)
                if (isHTMLWhitespace(c)) return false;
            size_t i = 0;
            while (i < value.size()) {
                while (i < value.size() && isHTMLWhitespace(value[i]))
                    ++i;
                size_t start = i;
                while (i < value.size() && !isHTMLWhitespace(value[i]))
                    ++i;
                if (i > start && equalText(value.substr(start, i - start), wanted, caseInsensitive))
                    return true;
            }
            return false;
        }
        case AttributeMatch::DashMatch:
            if (value.size() > wanted.size() && value[wanted.size()] == '-')
                value = value.substr(0, wanted.size());
            return equalText(value, wanted, caseInsensitive);
        case AttributeMatch::Prefix:
            return !wanted.empty() && value.size() >= wanted.size() &&
                   equalText(value.substr(0, wanted.size()), wanted, caseInsensitive);
        case AttributeMatch::Suffix:
            return !wanted.empty() && value.size() >= wanted.size() &&
                   equalText(value.substr(value.size() - wanted.size()), wanted, caseInsensitive);
        case AttributeMatch::Substring:
            return !wanted.empty() && containsText(value, wanted, caseInsensitive);
    }
    return false;
}

bool isRoot(const Node& element) {
    return element.parent() && element.parent()->type() == Node::Type::Document;
}

bool isEmpty(const Node& element) {
    for (const Node* child = element.firstChild(); child; child = child->nextSibling()) {
        if (child->isElement()) return false;
        if (child->isText() && !child->data().empty()) return false;
    }
    return true;
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (value == name) return true;
    return false;
}

// HTML, the input element's type attribute: its state as a lower-case keyword, "text" when
// absent or unknown.
std::string_view inputType(const Node& input) {
    static constexpr std::string_view kTypes[] = {
        "button", "checkbox", "color", "date",   "datetime-local", "email",
        "file",   "hidden",   "image", "month",  "number",         "password",
        "radio",  "range",    "reset", "search", "submit",         "tel",
        "text",   "time",     "url",   "week"};
    const std::string* type = findAttribute(input, "type");
    if (!type) return "text";
    for (std::string_view known : kTypes)
        if (equalsIgnoringASCIICase(known, *type)) return known;
    return "text";
}

bool isInput(const Node& element) {
    return element.localName() == "input";
}

// The input types "readonly" applies to (HTML, the input element's attribute table): the text
// fields and the date and time fields.
bool inputTypeIsEditable(std::string_view type) {
    return isOneOf(type, {"text", "search", "url", "tel", "email", "password", "number", "date",
                          "month", "week", "time", "datetime-local"});
}

bool inputTypeShowsPlaceholder(std::string_view type) {
    return isOneOf(type, {"text", "search", "url", "tel", "email", "password", "number"});
}

bool inputTypeTakesRequired(std::string_view type) {
    return inputTypeIsEditable(type) || isOneOf(type, {"checkbox", "radio", "file"});
}

// HTML, "submit button": a button of type submit (the default, and what an unknown type
// means), or an input of type submit or image.
bool isSubmitButton(const Node& element) {
    if (isInput(element)) return isOneOf(inputType(element), {"submit", "image"});
    if (element.localName() != "button") return false;
    const std::string* type = findAttribute(element, "type");
    return !type ||
           (!equalsIgnoringASCIICase(*type, "reset") && !equalsIgnoringASCIICase(*type, "button"));
}

bool isFormControl(const Node& element) {
    const std::string& name = element.localName();
    return name == "button" || name == "input" || name == "select" || name == "textarea" ||
           name == "option" || name == "optgroup" || name == "fieldset";
}

// HTML, "valid custom element name", which no element of this engine's documents ever gets a
// definition for.
bool isCustomElementName(std::string_view name) {
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
    if (name.find('-') == std::string_view::npos) return false;
    return !isOneOf(name, {"annotation-xml", "color-profile", "font-face", "font-face-src",
                           "font-face-uri", "font-face-format", "font-face-name", "missing-glyph"});
}

// Selectors Level 4, section 7.2: a language range matches a language tag equal to it or
// beginning with it and a "-", ASCII case-insensitively.
bool matchesLanguageRange(std::string_view tag, std::string_view range) {
    if (tag.size() < range.size() || !equalsIgnoringASCIICase(tag.substr(0, range.size()), range))
        return false;
    return tag.size() == range.size() || tag[range.size()] == '-';
}

enum class Result : uint8_t {
    Matches,
    FailsLocally,      // this element fails; another in its place might not
    FailsAllSiblings,  // no earlier sibling can match either: stop walking siblings
    FailsCompletely,   // no ancestor can match either: stop walking ancestors
};

// Right-to-left matching with a step budget (shared by the arguments of :is, :not and :has),
// for one subject element or, from querySelectorAll, for one element after another.
class Matcher {
  public:
    explicit Matcher(const dom::Node* scope) : scope_(scope) {}

    // Whether `element` matches `selector` styling `pseudoElement`, with a fresh budget.
    bool matchesSubject(const ComplexSelector& selector,
                        const Node& element,
                        PseudoElement pseudoElement) {
        if (!element.isElement() || selector.compounds().empty() ||
            selector.pseudoElement() != pseudoElement ||
            selector.pseudoElement() == PseudoElement::Other)
            return false;
        steps_ = 0;
        exhausted_ = false;
        quirks_ = element.document().quirksMode();
        return matchesSelector(selector, element);
    }

  private:
    bool matchesSelector(const ComplexSelector& selector, const Node& element) {
        Result result = match(selector, selector.compounds().size() - 1, element, nullptr);
        return result == Result::Matches && !exhausted_;
    }

    bool matchesAny(const SelectorList& list, const Node& element) {
        for (const ComplexSelector& selector : list.selectors)
            if (matchesSelector(selector, element)) return true;
        return false;
    }

    bool step() {
        if (steps_ >= kMaxSelectorMatchSteps) exhausted_ = true;
        ++steps_;
        return !exhausted_;
    }

    // Selectors Level 4, section 16 (combinators), from the compound at `index` leftwards.
    // `anchor`: the element whose :has is being matched when `selector` is one of its relative
    // selectors, which the leftmost compound must stand in the relation its leading combinator
    // says to; null otherwise.
    Result match(const ComplexSelector& selector,
                 size_t index,
                 const Node& element,
                 const Node* anchor) {
        if (!step()) return Result::FailsCompletely;
        // A relative selector's elements lie below the anchor or its later siblings: walks that
        // reach the anchor have nothing left to find.
        if (&element == anchor) return Result::FailsCompletely;
        const CompoundSelector& compound = selector.compounds()[index];
        if (!matchesCompound(compound, element)) return Result::FailsLocally;
        if (exhausted_) return Result::FailsCompletely;
        if (index == 0)
            return anchor ? reachesAnchor(compound.combinator, element, *anchor) : Result::Matches;
        switch (compound.combinator) {
            case Combinator::Descendant:
                for (const Node* ancestor = element.parentElement(); ancestor;
                     ancestor = ancestor->parentElement()) {
                    Result result = match(selector, index - 1, *ancestor, anchor);
                    if (result == Result::Matches || result == Result::FailsCompletely)
                        return result;
                }
                return Result::FailsCompletely;
            case Combinator::Child: {
                const Node* parent = element.parentElement();
                if (!parent) return Result::FailsCompletely;
                Result result = match(selector, index - 1, *parent, anchor);
                if (result == Result::Matches || result == Result::FailsCompletely) return result;
                return Result::FailsAllSiblings;
            }
            case Combinator::NextSibling: {
                const Node* sibling = element.previousElementSibling();
                if (!sibling) return Result::FailsAllSiblings;
                return match(selector, index - 1, *sibling, anchor);
            }
            case Combinator::SubsequentSibling:
                for (const Node* sibling = element.previousElementSibling(); sibling;
                     sibling = sibling->previousElementSibling()) {
                    Result result = match(selector, index - 1, *sibling, anchor);
                    if (result != Result::FailsLocally) return result;
                }
                return Result::FailsAllSiblings;
        }
        return Result::FailsCompletely;
    }

    // Whether the element the leftmost compound of a relative selector matched stands in the
    // relation `leading` to the :has element.
    Result reachesAnchor(Combinator leading, const Node& element, const Node& anchor) {
        switch (leading) {
            case Combinator::Descendant:
                for (const Node* ancestor = element.parentElement(); ancestor;
                     ancestor = ancestor->parentElement()) {
                    if (!step()) return Result::FailsCompletely;
                    if (ancestor == &anchor) return Result::Matches;
                }
                // Not below the anchor: neither is any ancestor or sibling of the element.
                return Result::FailsCompletely;
            case Combinator::Child:
                return element.parentElement() == &anchor ? Result::Matches : Result::FailsLocally;
            case Combinator::NextSibling:
                return element.previousElementSibling() == &anchor ? Result::Matches
                                                                   : Result::FailsLocally;
            case Combinator::SubsequentSibling:
                for (const Node* sibling = element.previousElementSibling(); sibling;
                     sibling = sibling->previousElementSibling()) {
                    if (!step()) return Result::FailsCompletely;
                    if (sibling == &anchor) return Result::Matches;
                }
                return Result::FailsLocally;
        }
        return Result::FailsCompletely;
    }

    // Selectors Level 4, section 4.5: whether some element matches the relative selector
    // anchored at `anchor`. Only the elements its combinators can reach are tried: below the
    // anchor (or below its later siblings for a leading "+" or "~"), no deeper than its ">"
    // combinators reach when it has no descendant combinator, and among the siblings no
    // further than its "+" combinators reach when it has no "~".
    bool matchesRelative(const ComplexSelector& relative, const Node& anchor) {
        const auto& compounds = relative.compounds();
        bool descendant = false, subsequent = false;
        size_t childHops = 0, nextHops = 0;
        for (const CompoundSelector& compound : compounds) {
            switch (compound.combinator) {
                case Combinator::Descendant:
                    descendant = true;
                    break;
                case Combinator::Child:
                    ++childHops;
                    break;
                case Combinator::NextSibling:
                    ++nextHops;
                    break;
                case Combinator::SubsequentSibling:
                    subsequent = true;
                    break;
            }
        }
        size_t maxDepth = descendant ? SIZE_MAX : childHops;
        auto matchesAt = [&](const Node& candidate) {
            return match(relative, compounds.size() - 1, candidate, &anchor) == Result::Matches &&
                   !exhausted_;
        };
        Combinator leading = compounds.front().combinator;
        if (leading == Combinator::Descendant || leading == Combinator::Child)
            return anyBelow(anchor, maxDepth, matchesAt);
        size_t maxSiblings = subsequent ? SIZE_MAX : nextHops;
        size_t count = 0;
        for (const Node* sibling = anchor.nextElementSibling(); sibling && count < maxSiblings;
             sibling = sibling->nextElementSibling(), ++count) {
            if (!step()) return false;
            if (matchesAt(*sibling) || anyBelow(*sibling, maxDepth, matchesAt)) return true;
            if (exhausted_) return false;
        }
        return false;
    }

    // Whether `test` holds for an element below `root`, at most `maxDepth` levels down, tried
    // in tree order without recursion.
    template <typename Test>
    bool anyBelow(const Node& root, size_t maxDepth, Test&& test) {
        if (maxDepth == 0) return false;
        const Node* node = root.firstElementChild();
        size_t depth = 1;
        while (node) {
            if (!step()) return false;
            if (test(*node)) return true;
            if (exhausted_) return false;
            if (depth < maxDepth) {
                if (const Node* child = node->firstElementChild()) {
                    node = child;
                    ++depth;
                    continue;
                }
            }
            while (node != &root && !node->nextElementSibling()) {
                node = node->parentElement();
                --depth;
            }
            if (node == &root) return false;
            node = node->nextElementSibling();
        }
        return false;
    }

    bool matchesCompound(const CompoundSelector& compound, const Node& element) {
        for (const SimpleSelector& simple : compound.simpleSelectors)
            if (!matchesSimple(simple, element)) return false;
        return true;
    }

    bool matchesSimple(const SimpleSelector& simple, const Node& element) {
        switch (simple.kind) {
            case SimpleSelector::Kind::Universal:
                return true;
            case SimpleSelector::Kind::Type:
                return equalsIgnoringASCIICase(element.localName(), simple.name);
            // Quirks mode compares ids and classes ASCII case-insensitively (HTML, 2.1.7).
            case SimpleSelector::Kind::Id:
                return quirks_ ? equalsIgnoringASCIICase(element.idAttribute(), simple.name)
                               : element.idAttribute() == simple.name;
            case SimpleSelector::Kind::Class:
                if (!quirks_) return element.hasClass(simple.name);
                for (const std::string& name : element.classes())
                    if (equalsIgnoringASCIICase(name, simple.name)) return true;
                return false;
            case SimpleSelector::Kind::Attribute: {
                const std::string* value = findAttribute(element, simple.name);
                return value && matchesAttributeValue(simple, *value);
            }
            // The pseudo-element was checked before matching began.
            case SimpleSelector::Kind::PseudoElement:
                return true;
            case SimpleSelector::Kind::PseudoClass:
                return matchesPseudoClass(simple, element);
        }
        return false;
    }

    static bool hasAttribute(const Node& element, std::string_view name) {
        return findAttribute(element, name) != nullptr;
    }

    // Selectors Level 4, sections 4 (logical), 7 (linguistic), 8 (links), 13 and 14
    // (tree-structural) and 15 (input), with HTML's definitions of the form states.
    bool matchesPseudoClass(const SimpleSelector& simple, const Node& element) {
        switch (simple.pseudoClass) {
            case PseudoClass::Root:
                return isRoot(element);
            case PseudoClass::Empty:
                return isEmpty(element);
            case PseudoClass::Scope:
                if (!scope_ || scope_->type() == Node::Type::Document) return isRoot(element);
                return scope_ == &element;
            case PseudoClass::FirstChild:
                return !element.previousElementSibling();
            case PseudoClass::LastChild:
                return !element.nextElementSibling();
            case PseudoClass::OnlyChild:
                return !element.previousElementSibling() && !element.nextElementSibling();
            case PseudoClass::FirstOfType:
                return countOfType(element, false, 1) == 0;
            case PseudoClass::LastOfType:
                return countOfType(element, true, 1) == 0;
            case PseudoClass::OnlyOfType:
                return countOfType(element, false, 1) == 0 && countOfType(element, true, 1) == 0;
            case PseudoClass::NthChild:
            case PseudoClass::NthLastChild:
                if (simple.argument && !matchesAny(*simple.argument, element)) return false;
                return simple.nth.matches(nthCount(simple, element) + 1);
            case PseudoClass::NthOfType:
            case PseudoClass::NthLastOfType:
                return simple.nth.matches(nthCount(simple, element) + 1);
            case PseudoClass::Not:
                return !matchesAny(*simple.argument, element);
            case PseudoClass::Is:
            case PseudoClass::Where:
                return matchesAny(*simple.argument, element);
            case PseudoClass::Has:
                for (const ComplexSelector& relative : simple.argument->selectors)
                    if (matchesRelative(relative, element)) return true;
                return false;
            case PseudoClass::Link:
            case PseudoClass::AnyLink:
                return (element.localName() == "a" || element.localName() == "area") &&
                       hasAttribute(element, "href");
            case PseudoClass::Checked:
                if (isInput(element))
                    return isOneOf(inputType(element), {"checkbox", "radio"}) &&
                           hasAttribute(element, "checked");
                return element.localName() == "option" && hasAttribute(element, "selected");
            case PseudoClass::Default:
                if (isInput(element) && isOneOf(inputType(element), {"checkbox", "radio"}))
                    return hasAttribute(element, "checked");
                if (element.localName() == "option") return hasAttribute(element, "selected");
                return isSubmitButton(element) && isDefaultButton(element);
            case PseudoClass::Disabled:
                return isDisabled(element);
            case PseudoClass::Enabled:
                return isFormControl(element) && !isDisabled(element);
            case PseudoClass::Required:
                return isRequired(element);
            case PseudoClass::Optional:
                return isOneOf(element.localName(), {"input", "select", "textarea", "button"}) &&
                       !isRequired(element);
            case PseudoClass::Valid:
                return validates(element);
            case PseudoClass::PlaceholderShown:
                return isPlaceholderShown(element);
            case PseudoClass::ReadWrite:
                return isReadWrite(element);
            case PseudoClass::ReadOnly:
                return !isReadWrite(element);
            case PseudoClass::Defined:
                return !isCustomElementName(element.localName());
            case PseudoClass::Lang:
                for (const Node* node = &element; node; node = node->parentElement()) {
                    if (!step()) return false;
                    if (const std::string* lang = findAttribute(*node, "lang"))
                        return matchesLanguageRange(*lang, simple.value);
                }
                return false;
            case PseudoClass::Dir:
                return equalsIgnoringASCIICase(simple.value, "ltr");
            case PseudoClass::Visited:
            case PseudoClass::Hover:
            case PseudoClass::Active:
            case PseudoClass::Focus:
            case PseudoClass::FocusWithin:
            case PseudoClass::FocusVisible:
            case PseudoClass::Target:
            case PseudoClass::Invalid:
            case PseudoClass::Indeterminate:
            case PseudoClass::InRange:
            case PseudoClass::OutOfRange:
            case PseudoClass::Autofill:
            case PseudoClass::WebkitAutofill:
            case PseudoClass::Fullscreen:
            case PseudoClass::Modal:
            case PseudoClass::PictureInPicture:
                return false;
        }
        return false;
    }

    // HTML, "disabled" for form controls: the attribute, an option's disabled optgroup, or a
    // disabled fieldset around the control (but not around it through the fieldset's first
    // legend, which stays enabled).
    bool isDisabled(const Node& element) {
        const std::string& name = element.localName();
        if (name == "option") {
            if (hasAttribute(element, "disabled")) return true;
            const Node* parent = element.parentElement();
            return parent && parent->localName() == "optgroup" && hasAttribute(*parent, "disabled");
        }
        if (name == "optgroup") return hasAttribute(element, "disabled");
        if (!isOneOf(name, {"button", "input", "select", "textarea", "fieldset"})) return false;
        if (hasAttribute(element, "disabled")) return true;
        const Node* child = &element;
        for (const Node* ancestor = element.parentElement(); ancestor;
             child = ancestor, ancestor = ancestor->parentElement()) {
            if (!step()) return false;
            if (ancestor->localName() != "fieldset" || !hasAttribute(*ancestor, "disabled"))
                continue;
            const Node* legend = ancestor->firstElementChild();
            while (legend && legend->localName() != "legend")
                legend = legend->nextElementSibling();
            if (child != legend) return true;
        }
        return false;
    }

    bool isRequired(const Node& element) {
        if (isInput(element))
            return inputTypeTakesRequired(inputType(element)) && hasAttribute(element, "required");
        return isOneOf(element.localName(), {"select", "textarea"}) &&
               hasAttribute(element, "required");
    }

    // HTML, "candidate for constraint validation" (as a browser bars readonly inputs of any
    // type), plus forms and fieldsets. With no constraint checked, every candidate is valid.
    bool validates(const Node& element) {
        const std::string& name = element.localName();
        if (name == "form" || name == "fieldset") return true;
        if (isInput(element)) {
            return !isOneOf(inputType(element), {"hidden", "reset", "button", "image"}) &&
                   !hasAttribute(element, "readonly") && !isDisabled(element);
        }
        if (name == "textarea") return !hasAttribute(element, "readonly") && !isDisabled(element);
        if (name == "select") return !isDisabled(element);
        if (name == "button") return isSubmitButton(element) && !isDisabled(element);
        return false;
    }

    bool isPlaceholderShown(const Node& element) {
        if (!hasAttribute(element, "placeholder")) return false;
        if (isInput(element)) {
            const std::string* value = findAttribute(element, "value");
            return inputTypeShowsPlaceholder(inputType(element)) && (!value || value->empty());
        }
        if (element.localName() != "textarea") return false;
        // A textarea's value is its text.
        for (const Node* child = element.firstChild(); child; child = child->nextSibling())
            if (child->isText() && !child->data().empty()) return false;
        return true;
    }

    // HTML, :read-write: text and date inputs and textareas that are neither readonly nor
    // disabled, and other elements that are editable (the nearest "contenteditable" that says
    // "true", "" or "plaintext-only" rather than "false"; other values defer to the parent).
    bool isReadWrite(const Node& element) {
        if (isInput(element))
            return inputTypeIsEditable(inputType(element)) && !hasAttribute(element, "readonly") &&
                   !isDisabled(element);
        if (element.localName() == "textarea")
            return !hasAttribute(element, "readonly") && !isDisabled(element);
        for (const Node* node = &element; node; node = node->parentElement()) {
            if (!step()) return false;
            const std::string* editable = findAttribute(*node, "contenteditable");
            if (!editable) continue;
            if (editable->empty() || equalsIgnoringASCIICase(*editable, "true") ||
                equalsIgnoringASCIICase(*editable, "plaintext-only"))
                return true;
            if (equalsIgnoringASCIICase(*editable, "false")) return false;
        }
        return false;
    }

    // HTML, "default button": the first submit button in tree order whose form owner is the
    // button's form (its nearest form ancestor; the "form" attribute is not read).
    bool isDefaultButton(const Node& button) {
        const Node* form = button.parentElement();
        while (form && form->localName() != "form") {
            if (!step()) return false;
            form = form->parentElement();
        }
        if (!form) return false;
        // Tree order through the form, past the controls of forms nested in it.
        const Node* node = form->firstElementChild();
        while (node && node != &button) {
            if (!step()) return false;
            if (isSubmitButton(*node)) return false;
            if (node->localName() != "form" && node->firstElementChild()) {
                node = node->firstElementChild();
                continue;
            }
            while (node != form && !node->nextElementSibling())
                node = node->parentElement();
            node = node == form ? nullptr : node->nextElementSibling();
        }
        return node == &button;
    }

    // How many siblings of the element's type come before it (or after it), up to `limit`.
    int64_t countOfType(const Node& element, bool fromEnd, int64_t limit) {
        int64_t count = 0;
        for (const Node* sibling = fromEnd ? element.nextElementSibling()
                                           : element.previousElementSibling();
             sibling && count < limit; sibling = fromEnd ? sibling->nextElementSibling()
                                                         : sibling->previousElementSibling()) {
            if (!step()) return 0;
            if (sibling->localName() == element.localName()) ++count;
        }
        return count;
    }

    // Whether a sibling counts toward the element's position under an :nth-* pseudo-class: of
    // the same type, or matching the "of S" list.
    bool countsForNth(const SimpleSelector& simple, const Node& sibling, const Node& element) {
        if (simple.pseudoClass == PseudoClass::NthOfType ||
            simple.pseudoClass == PseudoClass::NthLastOfType)
            return sibling.localName() == element.localName();
        return !simple.argument || matchesAny(*simple.argument, sibling);
    }

    // How many siblings before the element (after it, for :nth-last-*) count toward its
    // position, the element itself counting. The answer for the last element asked about under
    // each of a few :nth-* selectors is remembered: asking about a sibling near it walks only
    // to it (or to the start, when that is nearer), so walking a list of siblings in order
    // counts each of them once.
    int64_t nthCount(const SimpleSelector& simple, const Node& element) {
        bool fromEnd = simple.pseudoClass == PseudoClass::NthLastChild ||
                       simple.pseudoClass == PseudoClass::NthLastOfType;
        auto before = [fromEnd](const Node* node) {
            return fromEnd ? node->nextElementSibling() : node->previousElementSibling();
        };
        auto after = [fromEnd](const Node* node) {
            return fromEnd ? node->previousElementSibling() : node->nextElementSibling();
        };
        bool ofType = simple.pseudoClass == PseudoClass::NthOfType ||
                      simple.pseudoClass == PseudoClass::NthLastOfType;
        // One memo per selector (and type, for :nth-of-type, so that alternating types each
        // keep theirs).
        auto sameKey = [&](const NthMemo& remembered) {
            return remembered.selector == &simple &&
                   (!ofType || remembered.element->localName() == element.localName());
        };
        // Copied, not referred to: counting may match "of S" arguments, which remember too.
        NthMemo memo;
        for (const NthMemo& remembered : nthMemos_)
            if (sameKey(remembered) && remembered.element->parent() == element.parent())
                memo = remembered;
        if (memo.element == &element) return memo.count;

        int64_t count = 0;
        int64_t behind = 0;  // counted between the element and `back`
        int64_t ahead = 0;   // counted between the element and `forward`
        const Node* back = before(&element);
        const Node* forward = memo.element ? after(&element) : nullptr;
        for (;;) {
            if (!step()) return 0;
            if (memo.element && back == memo.element) {
                count = memo.count + 1 + behind;
                break;
            }
            if (!back) {
                count = behind;
                break;
            }
            if (memo.element && forward == memo.element) {
                count = memo.count - 1 - ahead;
                break;
            }
            if (countsForNth(simple, *back, element)) ++behind;
            back = before(back);
            if (forward) {
                if (countsForNth(simple, *forward, element)) ++ahead;
                forward = after(forward);
            }
        }
        if (exhausted_) return 0;
        NthMemo* slot = nullptr;
        for (NthMemo& remembered : nthMemos_)
            if (sameKey(remembered)) slot = &remembered;
        if (!slot) {
            slot = &nthMemos_[nextNthMemo_];
            nextNthMemo_ = (nextNthMemo_ + 1) % nthMemos_.size();
        }
        *slot = {&simple, &element, count};
        return count;
    }

    struct NthMemo {
        const SimpleSelector* selector = nullptr;
        const Node* element = nullptr;
        int64_t count = 0;
    };

    const Node* scope_;
    size_t steps_ = 0;
    bool exhausted_ = false;
    bool quirks_ = false;  // the subject's document is in quirks mode
    std::array<NthMemo, 4> nthMemos_{};
    size_t nextNthMemo_ = 0;
};

}  // namespace selector_matching

SelectorMatcher::SelectorMatcher(const dom::Node* scope)
    : matcher_(std::make_unique<selector_matching::Matcher>(scope)) {}

SelectorMatcher::~SelectorMatcher() = default;

bool SelectorMatcher::matches(const ComplexSelector& selector,
                              const dom::Node& element,
                              PseudoElement pseudoElement) {
    return matcher_->matchesSubject(selector, element, pseudoElement);
}

bool matches(const ComplexSelector& selector,
             const dom::Node& element,
             const MatchContext& context) {
    selector_matching::Matcher matcher(context.scope);
    return matcher.matchesSubject(selector, element, context.pseudoElement);
}

bool matches(const SelectorList& list, const dom::Node& element, const MatchContext& context) {
    selector_matching::Matcher matcher(context.scope);
    for (const ComplexSelector& selector : list.selectors)
        if (matcher.matchesSubject(selector, element, context.pseudoElement)) return true;
    return false;
}

std::vector<const dom::Node*> querySelectorAll(const SelectorList& list,
                                               const dom::Node& scope,
                                               size_t limit) {
    std::vector<const dom::Node*> found;
    // One matcher for the whole walk: what it remembers of :nth-* positions holds while the
    // tree stands still.
    SelectorMatcher matcher(&scope);
    auto matchesList = [&](const dom::Node& element) {
        for (const ComplexSelector& selector : list.selectors)
            if (matcher.matches(selector, element)) return true;
        return false;
    };
    // Tree order, without recursion: the tree may be deep.
    const dom::Node* node = scope.firstChild();
    while (node && found.size() < limit) {
        if (node->isElement() && matchesList(*node)) found.push_back(node);
        if (node->firstChild()) {
            node = node->firstChild();
            continue;
        }
        while (node && node != &scope && !node->nextSibling())
            node = node->parent();
        node = node && node != &scope ? node->nextSibling() : nullptr;
    }
    return found;
}

const dom::Node* closest(const SelectorList& list, const dom::Node& element) {
    MatchContext context{&element, PseudoElement::None};
    for (const dom::Node* node = &element; node; node = node->parentElement())
        if (matches(list, *node, context)) return node;
    return nullptr;
}

}  // namespace platform::web::style
