/*
 * Answers :has() queries by computing a bit mask for every element of a subtree and keeping it for
 * later queries. answer() finds the store for the selector, reads the anchor's mask if it is
 * there, and otherwise has fill() walk the subtree with an explicit stack, where takeChild() folds
 * each finished child into its parent. All stores share one element numbering, one bit allowance
 * and the client's step budget. When the allowance or a walk's share of the steps runs out, the
 * store is closed to further walks but the masks already kept stay usable.
 */
#include "platform/web/style/HasAnswerStore.h"

#include <functional>
#include <string_view>

namespace platform::web::style::selector_matching {

using dom::Node;

// The mask kept for the element at `index`, when known.
inline std::optional<uint32_t> HasAnswerStore::storedMask(const Store& store, uint32_t index) {
    // The stride is a power of two of at most 32, so an element's bits never straddle two words.
    // With stride 4, index 17 starts at bit 68, which is word 1, shifted by 4.
    size_t bit = size_t{index} * store.stride;
    if (bit / 64 >= store.bits.size()) return std::nullopt;
    uint64_t field = store.bits[bit / 64] >> (bit % 64);
    // The lowest bit tells a stored mask of zero from an element that was never stored.
    if (!(field & 1u)) return std::nullopt;
    return static_cast<uint32_t>((field & ((uint64_t{1} << store.stride) - 1)) >> 1);
}

// Keeps the mask of the element at `index`, known from now on; false when the bits for it
// would pass kMaxHasStoreBits.
inline bool HasAnswerStore::storeMask(Store& store, uint32_t index, uint32_t mask) {
    size_t bit = size_t{index} * store.stride;
    size_t words = bit / 64 + 1;
    if (words > store.bits.size()) {
        size_t more = words - store.bits.size();
        // Tested before anything changes, so a refusal leaves the vector and the shared count as
        // they were.
        if (stats_.hasAnswerBits + more * 64 > kMaxHasStoreBits) return false;
        stats_.hasAnswerBits += more * 64;
        store.bits.resize(words, 0);
    }
    // OR is enough because an element is stored only while unknown, when its bits are still zero.
    store.bits[bit / 64] |= ((uint64_t{mask} << 1) | 1u) << (bit % 64);
    return true;
}

std::optional<bool> HasAnswerStore::answer(const ComplexSelector& relative, const Node& anchor) {
    // Returning before the selector is numbered keeps relativeIndex_ and storeOfRelative_ in step;
    // the next line relies on a new selector's number being equal to the vector's size.
    if (relative.compounds().size() > kMaxStoredCompounds) return std::nullopt;
    uint32_t seen = relativeIndex_(relative);
    if (seen == storeOfRelative_.size()) storeOfRelative_.push_back(storeFor(relative));
    Store& store = stores_[storeOfRelative_[seen]];
    // A store closed from the start holds no masks, so the element need not be numbered.
    if (store.closed && store.bits.empty()) return std::nullopt;
    uint32_t index = elementIndex_(anchor);
    if (std::optional<uint32_t> mask = storedMask(store, index)) {
        ++stats_.hasAnswersReused;
        // Reuse costs a step too, and the answer is "no match" once the budget has run out.
        return client_.step() && (*mask & 1u);
    }
    if (store.closed) return std::nullopt;
    // The limit is an absolute step count: with 1000 steps taken and 600 left, the walk may go on
    // to 1300.
    std::optional<uint32_t> mask =
        fill(store, relative, anchor, index, stats_.steps + client_.budgetLeft() / 2);
    // Looked at before the mask, because fill() returns nullopt both for a spent budget and for
    // its own limits, and the two need different answers.
    if (client_.exhausted()) {
        store.closed = true;
        return false;
    }
    if (!mask) {
        store.closed = true;
        return std::nullopt;
    }
    return (*mask & 1u) != 0;
}

// The place in stores_ of the store of the relative selectors written as `relative` is (rules
// often repeat a :has() argument), made when it is the first.
uint32_t HasAnswerStore::storeFor(const ComplexSelector& relative) {
    auto alike = storesByHash_.try_emplace(selectorHash(relative)).first;
    // Different selectors can share a hash, so each candidate is compared in full.
    for (uint32_t candidate : alike->second)
        if (sameSelector(*stores_[candidate].relative, relative)) return candidate;
    uint32_t place = static_cast<uint32_t>(stores_.size());
    alike->second.push_back(place);
    Store& store = stores_.emplace_back();
    // Kept by pointer and read again whenever a later selector has the same hash, so the selector
    // must outlive the store.
    store.relative = &relative;
    const auto& compounds = relative.compounds();
    // With only ">" and "+" the search from each anchor reaches a bounded number of levels
    // and siblings: it costs no more than a walk, and stops at what it finds.
    store.closed = true;
    for (const CompoundSelector& compound : compounds)
        if (compound.combinator == Combinator::Descendant ||
            compound.combinator == Combinator::SubsequentSibling)
            store.closed = false;
    // Room for one bit per compound plus the known bit, rounded up to a power of two: 3 compounds
    // take 4 bits, 4 take 8 and 31 take 32.
    store.stride = 2;
    while (store.stride < compounds.size() + 1)
        store.stride *= 2;
    for (size_t k = 0; k < compounds.size(); ++k) {
        if (compounds[k].combinator == Combinator::Descendant)
            store.descendantMask |= 1u << k;
        else if (compounds[k].combinator == Combinator::Child)
            store.childMask |= 1u << k;
    }
    return place;
}

// A hash of what sameSelector() compares.
size_t HasAnswerStore::selectorHash(const ComplexSelector& selector) {
    size_t hash = selector.compounds().size();
    // XOR followed by the 64-bit FNV prime, which makes the result depend on the order of the
    // values.
    auto mix = [&hash](size_t value) { hash = (hash ^ value) * 0x100000001B3ull; };
    for (const CompoundSelector& compound : selector.compounds()) {
        mix(static_cast<size_t>(compound.combinator));
        for (const SimpleSelector& simple : compound.simpleSelectors) {
            // Some fields that sameSimpleSelector() compares are not mixed in. That only puts more
            // selectors in one bucket; what must hold is that everything hashed is also compared,
            // so that equal selectors hash alike.
            mix(static_cast<size_t>(simple.kind));
            mix(std::hash<std::string_view>()(simple.name));
            mix(std::hash<std::string_view>()(simple.value));
            mix(static_cast<size_t>(simple.pseudoClass));
            mix(static_cast<size_t>(simple.nth.a) * 31 + static_cast<size_t>(simple.nth.b));
            if (simple.argument)
                for (const ComplexSelector& inner : simple.argument->selectors)
                    mix(selectorHash(inner));
        }
    }
    return hash;
}

// Whether two selectors are written alike, their arguments too, so that they match the same
// elements.
bool HasAnswerStore::sameSelector(const ComplexSelector& a, const ComplexSelector& b) {
    if (&a == &b) return true;
    if (a.compounds().size() != b.compounds().size()) return false;
    for (size_t i = 0; i < a.compounds().size(); ++i) {
        const CompoundSelector& x = a.compounds()[i];
        const CompoundSelector& y = b.compounds()[i];
        if (x.combinator != y.combinator || x.simpleSelectors.size() != y.simpleSelectors.size())
            return false;
        for (size_t j = 0; j < x.simpleSelectors.size(); ++j)
            if (!sameSimpleSelector(x.simpleSelectors[j], y.simpleSelectors[j])) return false;
    }
    return true;
}

bool HasAnswerStore::sameSimpleSelector(const SimpleSelector& x, const SimpleSelector& y) {
    if (x.kind != y.kind || x.name != y.name || x.attributeMatch != y.attributeMatch ||
        x.attributeCase != y.attributeCase || x.value != y.value ||
        x.valueIgnoresCase != y.valueIgnoresCase || x.pseudoClass != y.pseudoClass ||
        x.pseudoElement != y.pseudoElement || x.nth.a != y.nth.a || x.nth.b != y.nth.b)
        return false;
    // Covers both a shared argument and none on either side.
    if (x.argument == y.argument) return true;
    if (!x.argument || !y.argument || x.argument->selectors.size() != y.argument->selectors.size())
        return false;
    // Compared in order, so lists with the same selectors in another order count as different and
    // get separate stores.
    for (size_t i = 0; i < x.argument->selectors.size(); ++i)
        if (!sameSelector(x.argument->selectors[i], y.argument->selectors[i])) return false;
    return true;
}

// Walks the subtree of `root` bottom up (each parent after its children, the children last to
// first), keeping the mask of every element in it; the root's mask, or nullopt when the
// client's steps pass `stepLimit` or the store's bits run out. `index`: the root's.
std::optional<uint32_t> HasAnswerStore::fill(Store& store,
                                             const ComplexSelector& relative,
                                             const Node& root,
                                             uint32_t index,
                                             size_t stepLimit) {
    std::vector<Frame>& frames = frames_;
    frames.clear();
    frames.push_back({&root, root.lastElementChild(), index, {}});
    for (;;) {
        // Fetched again on each turn, since pushing a frame may move the vector's contents.
        Frame& top = frames.back();
        if (const Node* child = top.child) {
            if (!client_.step() || stats_.steps > stepLimit) return std::nullopt;
            uint32_t childIndex = elementIndex_(*child);
            if (std::optional<uint32_t> known = storedMask(store, childIndex)) {
                takeChild(store, relative, top.walk, *child, *known);
                if (client_.exhausted()) return std::nullopt;
                top.child = child->previousElementSibling();
            } else {
                // The parent's cursor stays on this child until the child's frame is popped, and
                // only then moves to the previous sibling.
                frames.push_back({child, child->lastElementChild(), childIndex, {}});
            }
            continue;
        }
        // Copied out because the frame is gone after pop_back().
        const Node* node = top.node;
        uint32_t mask = top.walk.mask;
        if (!storeMask(store, top.index, mask)) return std::nullopt;
        frames.pop_back();
        if (frames.empty()) return mask;
        Frame& parent = frames.back();
        takeChild(store, relative, parent.walk, *node, mask);
        // The child may have been only partly matched, so the walk stops before the parent's
        // incomplete mask can be stored.
        if (client_.exhausted()) return std::nullopt;
        parent.child = node->previousElementSibling();
    }
}

// Adds `child`, whose mask is `childMask`, to its parent's walk.
void HasAnswerStore::takeChild(const Store& store,
                               const ComplexSelector& relative,
                               Walk& walk,
                               const Node& child,
                               uint32_t childMask) {
    const auto& compounds = relative.compounds();
    size_t last = compounds.size() - 1;
    uint32_t chains = 0;
    for (size_t k = 0; k <= last; ++k) {
        bool follows = true;
        if (k < last) {
            uint32_t next = 1u << (k + 1);
            switch (compounds[k + 1].combinator) {
                // The child's own mask already says whether the next chain starts below it in the
                // right relation.
                case Combinator::Descendant:
                case Combinator::Child:
                    follows = childMask & next;
                    break;
                case Combinator::NextSibling:
                    follows = walk.nextChains & next;
                    break;
                case Combinator::SubsequentSibling:
                    follows = walk.laterChains & next;
                    break;
            }
        }
        // Compounds are matched only where the rest of the chain is known to follow, which saves
        // the costly part.
        if (!follows) continue;
        if (!client_.step()) return;
        if (client_.matchesCompound(compounds[k], child)) chains |= 1u << k;
        if (client_.exhausted()) return;
    }
    // Updated after the loop, which must see the chains of later siblings and not this child's
    // own.
    walk.nextChains = chains;
    walk.laterChains |= chains;
    // The child's own chains count for both combinators, but what lies deeper passes up only for
    // descendant ones. For "> a b" under div > a > p > b, p gets mask 2 from b and a gets 2 from
    // p; a then starts chain 0, so div gets 1 | 2 = 3 and matches. The parent of div receives just
    // the 2.
    walk.mask |=
        (chains & (store.descendantMask | store.childMask)) | (childMask & store.descendantMask);
}

}  // namespace platform::web::style::selector_matching
