#include "platform/web/style/SelectorMatcher.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/web/style/HasAnswerStore.h"
#include "platform/web/style/StyleComputerInternals.h"

namespace platform::web::style {
namespace selector_matching {

using dom::isHTMLWhitespace;
using dom::Node;

const std::string* findAttribute(const Node& element, std::string_view name) {
    for (const auto& [key, value] : element.attributes())
        if (equalsIgnoringASCIICase(key, name)) return &value;
    return nullptr;
}

bool equalText(std::string_view a, std::string_view b, bool caseInsensitive) {
    return caseInsensitive ? equalsIgnoringASCIICase(a, b) : a == b;
}

char lowerASCII(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` contains `pattern`, comparing at most `limit` characters (past it: false);
// `compared` counts them. Both come from the page: a long pattern is searched for in time
// linear in their lengths (Knuth-Morris-Pratt), not in their product.
bool containsText(std::string_view text,
                  std::string_view pattern,
                  bool caseInsensitive,
                  size_t limit,
                  size_t& compared) {
    auto same = [caseInsensitive, &compared](char a, char b) {
        ++compared;
        return caseInsensitive ? lowerASCII(a) == lowerASCII(b) : a == b;
    };
    if (pattern.size() > text.size()) return false;
    if (pattern.size() <= 32) {
        for (size_t start = 0; start + pattern.size() <= text.size(); ++start) {
            if (compared > limit) return false;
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
        if (compared > limit) return false;
        while (k > 0 && !same(text[i], pattern[k]))
            k = border[k - 1];
        if (same(text[i], pattern[k])) ++k;
        if (k == pattern.size()) return true;
    }
    return false;
}

std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lowerASCII(c);
    return out;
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
    // `storesHasAnswers`: whether :has() answers are worked out for whole subtrees at once and
    // kept (HasAnswerStore.h), which pays when many elements are asked about, not for one
    // question.
    explicit Matcher(const dom::Node* scope, bool storesHasAnswers = false)
        : scope_(scope), storesHasAnswers_(storesHasAnswers) {}

    // Whether `element` matches `selector` styling `pseudoElement`, with a fresh budget.
    bool matchesSubject(const ComplexSelector& selector,
                        const Node& element,
                        PseudoElement pseudoElement) {
        if (!element.isElement() || selector.compounds().empty() ||
            selector.pseudoElement() != pseudoElement ||
            selector.pseudoElement() == PseudoElement::Other)
            return false;
        if (stats_.exhausted) return false;
        steps_ = 0;
        exhausted_ = false;
        quirks_ = element.document().quirksMode();
        return matchesSelector(selector, element);
    }

    const SelectorMatchStats& stats() const { return stats_; }

  private:
    // Lists of siblings up to this long are counted directly; longer ones are indexed.
    static constexpr size_t kDirectWalk = 32;
    // Attribute values and class lists longer than these are split into a set once.
    static constexpr size_t kSplitValuesLongerThan = 128;
    static constexpr size_t kSplitClassListsLongerThan = 16;
    // What is remembered of :has() answers, at most.
    static constexpr size_t kMaxRememberedHasAnswers = 1 << 18;

    bool matchesSelector(const ComplexSelector& selector, const Node& element) {
        Result result = match(selector, selector.compounds().size() - 1, element, nullptr);
        return result == Result::Matches && !exhausted_;
    }

    bool matchesAny(const SelectorList& list, const Node& element) {
        for (const ComplexSelector& selector : list.selectors)
            if (matchesSelector(selector, element)) return true;
        return false;
    }

    // Counts `work` steps against the selector's budget and the matcher's; false once either
    // has run out.
    bool charge(size_t work) {
        steps_ += work;
        stats_.steps += work;
        if (steps_ > kMaxSelectorMatchSteps) exhausted_ = true;
        if (stats_.steps > kMaxMatcherSteps) {
            exhausted_ = true;
            stats_.exhausted = true;
        }
        return !exhausted_;
    }

    bool step() { return charge(1); }

    bool chargeCharacters(size_t count) {
        stats_.characters += count;
        return charge(count);
    }

    size_t budgetLeft() const {
        if (exhausted_) return 0;
        return std::min(kMaxSelectorMatchSteps - std::min(steps_, kMaxSelectorMatchSteps),
                        kMaxMatcherSteps - std::min(stats_.steps, kMaxMatcherSteps));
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
                    if (ancestor == &anchor) {
                        leftmost_ = &element;
                        return Result::Matches;
                    }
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
                    if (sibling == &anchor) {
                        leftmost_ = &element;
                        return Result::Matches;
                    }
                }
                return Result::FailsLocally;
        }
        return Result::FailsCompletely;
    }

    // Selectors Level 4, section 4.5: whether some element matches the relative selector
    // anchored at `anchor`, from what earlier anchors found when it can tell.
    bool matchesRelative(const ComplexSelector& relative, const Node& anchor) {
        switch (relative.compounds().front().combinator) {
            case Combinator::SubsequentSibling:
                return matchesAfterAnchor(relative, anchor);
            case Combinator::Descendant:
                if (std::optional<bool> stored = storedHasAnswer(relative, anchor)) return *stored;
                return matchesBelowAnchor(relative, anchor);
            case Combinator::Child:
                if (std::optional<bool> stored = storedHasAnswer(relative, anchor)) return *stored;
                return searchRelative(relative, anchor, nullptr);
            case Combinator::NextSibling:
                return searchRelative(relative, anchor, nullptr);
        }
        return false;
    }

    // The :has() answer store's answer (HasAnswerStore.h); nullopt when this matcher keeps no
    // store or the store cannot tell.
    std::optional<bool> storedHasAnswer(const ComplexSelector& relative, const Node& anchor) {
        if (!storesHasAnswers_) return std::nullopt;
        return hasAnswers_.answer(relative, anchor);
    }

    // A leading "~": the anchor matches when some element of a matching chain's leftmost
    // compound (a later sibling) comes after it, so along one parent's children the answer is
    // true up to some child and false from there on. For long lists, how far each way is known
    // is kept per relative selector and parent.
    bool matchesAfterAnchor(const ComplexSelector& relative, const Node& anchor) {
        const Node* parent = anchor.parent();
        if (!parent || !isLongList(*parent)) return searchRelative(relative, anchor, nullptr);
        uint32_t at = position(anchor).before;
        std::pair<const void*, const Node*> key{&relative, parent};
        auto known = siblingAnswers_.find(key);
        if (known != siblingAnswers_.end()) {
            if (at < known->second.trueBefore || at >= known->second.falseFrom) {
                ++stats_.hasAnswersReused;
                return step() && at < known->second.trueBefore;
            }
        }
        const Node* leftmost = nullptr;
        bool found = searchRelative(relative, anchor, &leftmost);
        if (exhausted_) return false;
        if (siblingAnswers_.size() >= kMaxRememberedHasAnswers) return found;
        SiblingAnswers& answers = siblingAnswers_[key];
        if (found && leftmost && leftmost->parent() == parent)
            answers.trueBefore = std::max(answers.trueBefore, position(*leftmost).before);
        else if (!found)
            answers.falseFrom = std::min(answers.falseFrom, at);
        return found;
    }

    // A leading descendant combinator: the anchor matches when some element of a matching
    // chain's leftmost compound lies below it. Once one is found, every ancestor of it
    // matches; once a search finds none, no element below the anchor matches either.
    bool matchesBelowAnchor(const ComplexSelector& relative, const Node& anchor) {
        auto known = belowAnswers_.find({&relative, &anchor});
        if (known != belowAnswers_.end()) {
            ++stats_.hasAnswersReused;
            return step() && known->second;
        }
        const Node* leftmost = nullptr;
        bool found = searchRelative(relative, anchor, &leftmost);
        if (exhausted_) return false;
        auto remember = [&](const Node& node, bool answer) {
            return belowAnswers_.size() < kMaxRememberedHasAnswers &&
                   belowAnswers_.try_emplace({&relative, &node}, answer).second;
        };
        remember(anchor, found);
        // Neither walk costs more than the search it follows, which was counted.
        if (found && leftmost) {
            // Stops at an ancestor already known: its own ancestors were marked with it.
            for (const Node* above = leftmost->parentElement(); above;
                 above = above->parentElement())
                if (above != &anchor && !remember(*above, true)) break;
        } else if (!found) {
            const Node* node = anchor.firstElementChild();
            while (node && belowAnswers_.size() < kMaxRememberedHasAnswers) {
                remember(*node, false);
                if (const Node* child = node->firstElementChild()) {
                    node = child;
                    continue;
                }
                while (node != &anchor && !node->nextElementSibling())
                    node = node->parentElement();
                node = node == &anchor ? nullptr : node->nextElementSibling();
            }
        }
        return found;
    }

    // Only the elements the relative selector's combinators can reach are tried: below the
    // anchor (or below its later siblings for a leading "+" or "~"), no deeper than its ">"
    // combinators reach when it has no descendant combinator, and among the siblings no
    // further than its "+" combinators reach when it has no "~". `leftmost`: where the
    // element the leftmost compound matched goes, when one is found.
    bool searchRelative(const ComplexSelector& relative,
                        const Node& anchor,
                        const Node** leftmost) {
        const Node* outer = leftmost_;
        leftmost_ = nullptr;
        bool found = searchRelativeFrom(relative, anchor);
        if (leftmost) *leftmost = found ? leftmost_ : nullptr;
        leftmost_ = outer;
        return found;
    }

    bool searchRelativeFrom(const ComplexSelector& relative, const Node& anchor) {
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
            case SimpleSelector::Kind::Id: {
                const std::string& id = element.idAttribute();
                if (!chargeCharacters(id.size() == simple.name.size() ? id.size() : 1))
                    return false;
                return quirks_ ? equalsIgnoringASCIICase(id, simple.name) : id == simple.name;
            }
            case SimpleSelector::Kind::Class:
                return hasClass(element, simple.name);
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

    // A class list longer than a few names is put in a set once (the class selectors of a
    // sheet each ask it).
    bool hasClass(const Node& element, std::string_view name) {
        const std::vector<std::string>& classes = element.classes();
        if (classes.size() <= kSplitClassListsLongerThan) {
            if (!chargeCharacters(classes.size())) return false;
            if (!quirks_) return element.hasClass(name);
            for (const std::string& className : classes)
                if (equalsIgnoringASCIICase(className, name)) return true;
            return false;
        }
        auto [words, added] = classSets_.try_emplace(&classes);
        if (added) {
            size_t length = 0;
            for (const std::string& className : classes) {
                words->second.exact.insert(className);
                length += className.size();
            }
            chargeCharacters(length);
        }
        if (!chargeCharacters(name.size())) return false;
        return quirks_ ? containsFolded(words->second, name) : words->second.exact.contains(name);
    }

    // The distinct words of a text, and (once asked) their lower-case forms.
    struct Words {
        std::unordered_set<std::string_view> exact;
        std::unordered_set<std::string> folded;
        bool foldedMade = false;
    };

    bool containsFolded(Words& words, std::string_view name) {
        if (!words.foldedMade) {
            words.foldedMade = true;
            size_t length = 0;
            for (std::string_view word : words.exact) {
                words.folded.insert(lowerASCII(word));
                length += word.size();
            }
            chargeCharacters(length);
        }
        return words.folded.contains(lowerASCII(name));
    }

    // Selectors Level 4, sections 6.2 and 6.3, counting the characters compared.
    bool matchesAttributeValue(const SimpleSelector& selector, const std::string& value) {
        std::string_view wanted = selector.value;
        bool caseInsensitive = selector.valueIgnoresCase;
        switch (selector.attributeMatch) {
            case AttributeMatch::Exists:
                return true;
            case AttributeMatch::Equals:
                if (!chargeCharacters(value.size() == wanted.size() ? wanted.size() : 1))
                    return false;
                return equalText(value, wanted, caseInsensitive);
            case AttributeMatch::Includes: {
                if (wanted.empty()) return false;
                for (char c : wanted)
                    if (isHTMLWhitespace(c)) return false;
                if (value.size() > kSplitValuesLongerThan) {
                    // Split once per element, not scanned once per rule.
                    // Not a structured binding: clang 14 lets no lambda capture one.
                    const auto emplaced = attributeWords_.try_emplace(&value);
                    const auto words = emplaced.first;
                    if (emplaced.second) {
                        forEachWord(value, [&](std::string_view word) {
                            words->second.exact.insert(word);
                        });
                        chargeCharacters(value.size());
                    }
                    if (!chargeCharacters(wanted.size())) return false;
                    return caseInsensitive ? containsFolded(words->second, wanted)
                                           : words->second.exact.contains(wanted);
                }
                if (!chargeCharacters(value.size())) return false;
                bool found = false;
                forEachWord(value, [&](std::string_view word) {
                    found = found || equalText(word, wanted, caseInsensitive);
                });
                return found;
            }
            case AttributeMatch::DashMatch: {
                std::string_view start = value;
                if (start.size() > wanted.size() && start[wanted.size()] == '-')
                    start = start.substr(0, wanted.size());
                if (!chargeCharacters(start.size() == wanted.size() ? wanted.size() : 1))
                    return false;
                return equalText(start, wanted, caseInsensitive);
            }
            case AttributeMatch::Prefix:
                if (wanted.empty() || value.size() < wanted.size()) return false;
                if (!chargeCharacters(wanted.size())) return false;
                return equalText(std::string_view(value).substr(0, wanted.size()), wanted,
                                 caseInsensitive);
            case AttributeMatch::Suffix:
                if (wanted.empty() || value.size() < wanted.size()) return false;
                if (!chargeCharacters(wanted.size())) return false;
                return equalText(std::string_view(value).substr(value.size() - wanted.size()),
                                 wanted, caseInsensitive);
            case AttributeMatch::Substring: {
                if (wanted.empty()) return false;
                size_t compared = 0;
                bool found = containsText(value, wanted, caseInsensitive, budgetLeft(), compared);
                return chargeCharacters(compared) && found;
            }
        }
        return false;
    }

    template <typename Visit>
    static void forEachWord(std::string_view value, Visit&& visit) {
        size_t i = 0;
        while (i < value.size()) {
            while (i < value.size() && isHTMLWhitespace(value[i]))
                ++i;
            size_t start = i;
            while (i < value.size() && !isHTMLWhitespace(value[i]))
                ++i;
            if (i > start) visit(value.substr(start, i - start));
        }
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
            case PseudoClass::Dir: {
                // Only ltr and rtl name a direction; anything else matches nothing.
                const bool ltr = equalsIgnoringASCIICase(simple.value, "ltr");
                if (!ltr && !equalsIgnoringASCIICase(simple.value, "rtl")) return false;
                if (!step()) return false;
                return cascade_detail::directionalityIsRtl(element) != ltr;
            }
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
        return siblingCount(element, fromEnd, true, limit);
    }

    // How many element siblings come before the element (after it, with `fromEnd`), only those
    // of its type with `ofType`, up to `limit`: counted directly along a short list, read from
    // the parent's index along a long one.
    int64_t siblingCount(const Node& element, bool fromEnd, bool ofType, int64_t limit) {
        int64_t count = 0;
        size_t walked = 0;
        for (const Node* sibling = fromEnd ? element.nextElementSibling()
                                           : element.previousElementSibling();
             sibling && count < limit; sibling = fromEnd ? sibling->nextElementSibling()
                                                         : sibling->previousElementSibling()) {
            if (walked++ == kDirectWalk) {
                const Position& at = position(element);
                ++stats_.indexedPositions;
                if (!step()) return 0;
                uint32_t counted = ofType ? (fromEnd ? at.ofTypeAfter : at.ofTypeBefore)
                                          : (fromEnd ? at.after : at.before);
                return std::min<int64_t>(limit, counted);
            }
            if (!step()) return 0;
            if (!ofType || sibling->localName() == element.localName()) ++count;
        }
        return count;
    }

    // An element's place among its parent's element children.
    struct Position {
        uint32_t before = 0;  // siblings before it
        uint32_t after = 0;
        uint32_t ofTypeBefore = 0;  // those of its type
        uint32_t ofTypeAfter = 0;
    };

    // The element's position, indexing its parent's children on the first question (one walk
    // for all of them).
    const Position& position(const Node& element) {
        auto found = positions_.find(&element);
        if (found != positions_.end()) return found->second;
        if (const Node* parent = element.parent()) indexChildren(*parent);
        return positions_[&element];
    }

    void indexChildren(const Node& parent) {
        longLists_[&parent] = true;
        std::unordered_map<std::string_view, uint32_t> ofType;
        uint32_t count = 0;
        for (const Node* child = parent.firstElementChild(); child;
             child = child->nextElementSibling()) {
            Position& at = positions_[child];
            at.before = count++;
            at.ofTypeBefore = ofType[child->localName()]++;
        }
        for (const Node* child = parent.firstElementChild(); child;
             child = child->nextElementSibling()) {
            Position& at = positions_[child];
            at.after = count - 1 - at.before;
            at.ofTypeAfter = ofType[child->localName()] - 1 - at.ofTypeBefore;
        }
        stats_.siblingsIndexed += count;
        // Counted, though the index is made whole whatever the budget says.
        charge(count);
    }

    // Whether the parent has more element children than are counted directly (indexing them
    // if so).
    bool isLongList(const Node& parent) {
        auto known = longLists_.find(&parent);
        if (known != longLists_.end()) return known->second;
        size_t count = 0;
        for (const Node* child = parent.firstElementChild(); child && count <= kDirectWalk;
             child = child->nextElementSibling())
            ++count;
        charge(count);
        if (count <= kDirectWalk) {
            longLists_[&parent] = false;
            return false;
        }
        indexChildren(parent);
        return true;
    }

    // Whether a sibling counts toward the element's position under :nth-child(An+B of S).
    bool countsForNth(const SimpleSelector& simple, const Node& sibling) {
        return matchesAny(*simple.argument, sibling);
    }

    // How many siblings before the element (after it, for :nth-last-*) count toward its
    // position, the element itself not counting. Without "of S", from siblingCount(). With it,
    // the answer for the last element asked about under each selector is remembered: asking
    // about a sibling near it walks only to it (or to the start, when that is nearer), so
    // walking a list of siblings in order counts each of them once.
    int64_t nthCount(const SimpleSelector& simple, const Node& element) {
        bool fromEnd = simple.pseudoClass == PseudoClass::NthLastChild ||
                       simple.pseudoClass == PseudoClass::NthLastOfType;
        bool ofType = simple.pseudoClass == PseudoClass::NthOfType ||
                      simple.pseudoClass == PseudoClass::NthLastOfType;
        if (ofType || !simple.argument) return siblingCount(element, fromEnd, ofType, INT64_MAX);
        auto before = [fromEnd](const Node* node) {
            return fromEnd ? node->nextElementSibling() : node->previousElementSibling();
        };
        auto after = [fromEnd](const Node* node) {
            return fromEnd ? node->previousElementSibling() : node->nextElementSibling();
        };
        // Copied, not referred to: counting matches "of S" arguments, which remember too.
        NthMemo memo;
        if (auto remembered = nthMemos_.find(&simple);
            remembered != nthMemos_.end() &&
            remembered->second.element->parent() == element.parent())
            memo = remembered->second;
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
            if (countsForNth(simple, *back)) ++behind;
            back = before(back);
            if (forward) {
                if (countsForNth(simple, *forward)) ++ahead;
                forward = after(forward);
            }
        }
        if (exhausted_) return 0;
        nthMemos_[&simple] = {&element, count};
        return count;
    }

    struct NthMemo {
        const Node* element = nullptr;
        int64_t count = 0;
    };

    // How far along a parent's children a relative selector with a leading "~" is known to
    // match (anchors before trueBefore) and not to (anchors from falseFrom on).
    struct SiblingAnswers {
        uint32_t trueBefore = 0;
        uint32_t falseFrom = UINT32_MAX;
    };

    struct PairHash {
        size_t operator()(const std::pair<const void*, const Node*>& key) const {
            return std::hash<const void*>()(key.first) * 31 + std::hash<const void*>()(key.second);
        }
    };

    const Node* scope_;
    bool storesHasAnswers_ = false;
    size_t steps_ = 0;
    bool exhausted_ = false;
    bool quirks_ = false;  // the subject's document is in quirks mode
    SelectorMatchStats stats_;
    // Set by reachesAnchor(): the element a relative selector's leftmost compound matched.
    const Node* leftmost_ = nullptr;
    // What is kept while the tree stands still (see the header).
    std::unordered_map<const SimpleSelector*, NthMemo> nthMemos_;
    std::unordered_map<const Node*, Position> positions_;
    std::unordered_map<const Node*, bool> longLists_;  // parent: whether it is indexed
    std::unordered_map<const std::string*, Words> attributeWords_;
    std::unordered_map<const std::vector<std::string>*, Words> classSets_;
    std::unordered_map<std::pair<const void*, const Node*>, SiblingAnswers, PairHash>
        siblingAnswers_;
    std::unordered_map<std::pair<const void*, const Node*>, bool, PairHash> belowAnswers_;
    // What the :has() answer store asks of the matcher, through the matcher's own calls.
    struct StoreClient final : HasAnswerStore::Client {
        explicit StoreClient(Matcher& matcher) : matcher(matcher) {}
        bool step() override { return matcher.step(); }
        bool exhausted() const override { return matcher.exhausted_; }
        size_t budgetLeft() const override { return matcher.budgetLeft(); }
        bool matchesCompound(const CompoundSelector& compound, const Node& element) override {
            return matcher.matchesCompound(compound, element);
        }
        Matcher& matcher;
    };
    StoreClient storeClient_{*this};
    HasAnswerStore hasAnswers_{storeClient_, stats_};  // used when storesHasAnswers_
};

}  // namespace selector_matching

SelectorMatcher::SelectorMatcher(const dom::Node* scope)
    : matcher_(std::make_unique<selector_matching::Matcher>(scope, true)) {}

SelectorMatcher::~SelectorMatcher() = default;

const SelectorMatchStats& SelectorMatcher::stats() const {
    return matcher_->stats();
}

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
                                               size_t limit,
                                               const std::function<bool()>& stop) {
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
    size_t walked = 0;
    while (node && found.size() < limit) {
        if (stop && ++walked % kQueryStopInterval == 0 && stop()) break;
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
