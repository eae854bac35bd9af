#pragma once
// Whether an element matches a selector (Selectors Level 4), for the cascade and for page
// script's querySelector(All), matches and closest. Reads the document tree (dom::Node) only;
// main thread, as the tree. The free functions keep no state between calls; a SelectorMatcher
// keeps what it counted of :nth-* positions from one call to the next.
//
// The document is matched as a page nobody has touched: no pointer, focus, history, fragment
// target, fullscreen or autofill, so :hover, :active, :focus, :focus-within, :focus-visible,
// :visited, :target, :fullscreen, :modal, :picture-in-picture and :autofill never match. Form
// state comes from attributes: :checked and :default from "checked" and "selected" (and the
// first submit button of a form), :disabled from "disabled" (a disabled fieldset's too),
// :required, :placeholder-shown and :read-write (text fields, textareas and contenteditable)
// from theirs. No constraint is checked: every control that validates is :valid, none is
// :invalid, :in-range, :out-of-range or :indeterminate. :lang reads the nearest "lang"
// attribute, :dir is always ltr, and :defined holds for all but custom elements (none is
// ever defined).
//
// Bounded: compounds are matched right to left, and a descendant or sibling combinator stops
// retrying as soon as no further ancestor or sibling can help (as engines do), so long chains
// on deep trees stay linear; :has looks only as deep and as far along the siblings as its
// combinators can reach. Matching one complex selector takes at most kMaxSelectorMatchSteps
// steps (compounds, siblings, ancestors, the elements :has looks at, and the characters that
// attribute, class and id tests compare); past that it answers "no match". One SelectorMatcher
// (a cascade pass, one querySelectorAll) takes at most kMaxMatcherSteps over all its questions,
// and answers "no match" to everything after.
// What a SelectorMatcher keeps while the tree stands still, so that hostile sheets cost work
// in proportion to the page rather than to its square:
// - each parent's children indexed once, when a position is asked of a long list, so that
//   :nth-child, :nth-last-child, :nth-of-type and the first, last and only of type answer in
//   constant time (short lists are counted directly; "of S" positions are remembered per
//   selector from one sibling to the next);
// - the words of a long attribute value (for ~=) and a long class list, split once per
//   element rather than scanned once per rule;
// - for :has() with a leading "~", how far along each parent's children its answer is known
//   (an anchor matches if and only if some element of the relative selector's chain starts
//   after it, so answers fall from true to false once along the siblings);
// - for :has() with a leading descendant or child combinator whose search could look through a
//   whole subtree or list of siblings (a descendant or "~" combinator anywhere in it), each
//   relative selector's answer for every element of the subtree of the first anchor asked
//   about, worked out bottom up in one walk of that subtree (HasAnswerStore.h: a few bits an
//   element for each relative selector written differently, at most 4 MiB of them in all):
//   the elements below it are answered without a walk of their own. Past those bits, or once
//   a walk has run out of budget, such a :has searches each anchor's subtree, remembering (up
//   to a bound) the anchors above an element found and the subtrees searched in vain. The
//   free functions below, which ask one question, search and stop at the first element found.
// Quirks mode (the subject's document says it) compares ids and classes ASCII
// case-insensitively.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/style/Selector.h"

namespace platform::web::style {

inline constexpr size_t kMaxSelectorMatchSteps = 1'000'000;
inline constexpr size_t kMaxMatcherSteps = 40'000'000;

// What a SelectorMatcher has done so far, as counts of work (for tests and benchmarks).
struct SelectorMatchStats {
    size_t steps = 0;             // all of it, the characters below included
    size_t characters = 0;        // compared by attribute, class and id tests
    size_t siblingsIndexed = 0;   // children walked to index their parents
    size_t indexedPositions = 0;  // :nth-* and *-of-type answers read from an index
    size_t hasAnswersReused = 0;  // :has() answers known from an earlier anchor's search
    size_t hasAnswerBits = 0;     // kept of :has() answers worked out a subtree at a time
    bool exhausted = false;       // kMaxMatcherSteps ran out
};

struct MatchContext {
    // What :scope matches: the element querySelector, matches or closest was called on. Null
    // or the Document node: the root element, as :root.
    const dom::Node* scope = nullptr;
    // The pseudo-element being styled; a selector matches only when it ends in the same one.
    PseudoElement pseudoElement = PseudoElement::None;
};

namespace selector_matching {
class Matcher;
}

// One matcher for many questions while the tree stands still (one querySelectorAll, one
// cascade pass): it remembers :nth-* positions between calls, so they are valid only until the
// tree next changes. Drop it at any change of the tree. `scope`: what :scope matches, as in
// MatchContext.
class SelectorMatcher {
  public:
    explicit SelectorMatcher(const dom::Node* scope = nullptr);
    ~SelectorMatcher();
    SelectorMatcher(const SelectorMatcher&) = delete;
    SelectorMatcher& operator=(const SelectorMatcher&) = delete;

    bool matches(const ComplexSelector& selector,
                 const dom::Node& element,
                 PseudoElement pseudoElement = PseudoElement::None);

    const SelectorMatchStats& stats() const;

  private:
    std::unique_ptr<selector_matching::Matcher> matcher_;
};

bool matches(const ComplexSelector& selector,
             const dom::Node& element,
             const MatchContext& context = {});
// Whether any selector of the list matches.
bool matches(const SelectorList& list, const dom::Node& element, const MatchContext& context = {});

// DOM's "scope-match a selectors string": the elements below `scope` (a document, element or
// fragment) that match, in tree order, at most `limit` of them; :scope is `scope`. `stop`, when
// given, is asked every kQueryStopInterval elements walked: true ends the walk there, with what
// was found before (the caller's time is up).
inline constexpr size_t kQueryStopInterval = 256;
std::vector<const dom::Node*> querySelectorAll(const SelectorList& list,
                                               const dom::Node& scope,
                                               size_t limit = SIZE_MAX,
                                               const std::function<bool()>& stop = {});
// The element itself or its nearest ancestor element that matches (:scope is `element`).
const dom::Node* closest(const SelectorList& list, const dom::Node& element);

}  // namespace platform::web::style
