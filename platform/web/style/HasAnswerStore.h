#pragma once
// :has() answers worked out a subtree at a time and kept, for a matcher asked about many
// elements while the tree stands still (SelectorMatcher.h says when the matcher asks and what
// it does when the store cannot answer). Internal to the selector matcher.
//
// A relative selector with a leading descendant or child combinator and a " " or "~"
// somewhere, whose search could look through a whole subtree or a whole list of siblings
// from each anchor, answered bottom up.
// Read its compounds c0 ... cn with combinators op0 (the leading one) ... opn, and say an
// element starts chain k when it matches ck and the rest of the chain follows from it:
// below it as op(k+1) says for ">" and " ", along its later siblings for "+" and "~" (chain
// n: it matches cn). An element's mask has bit k set when some element starting chain k
// stands in the relation opk to it (ck is a descendant or a child of it, for those two
// combinators; other bits stay clear), so the anchor matches when bit 0 of its mask is set.
// A mask needs only its element's children's masks and the chains they start, which need
// only those children's masks and their siblings: one walk of a subtree, children last to
// first, gives every mask in it. Each element's mask is kept, with a bit saying it is known,
// in a bit vector indexed by the element's place in the order elements were first reached
// (Store): an anchor below one already asked about is answered from there, and a walk
// that meets a known element takes its mask instead of walking below it again. Relative
// selectors written alike (in several rules, or twice in one list) share a store. Stores are
// made for relative selectors of up to kMaxStoredCompounds compounds, so that a mask and
// its known bit take at most 32 bits.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/style/Selector.h"
#include "platform/web/style/SelectorMatcher.h"

namespace platform::web::style::selector_matching {

class HasAnswerStore {
  public:
    // What the store asks of the matcher that keeps it: its step budget, and its matching of
    // compounds (which counts against that budget too).
    class Client {
      public:
        // Counts one step; false once the budget has run out.
        virtual bool step() = 0;
        virtual bool exhausted() const = 0;
        virtual size_t budgetLeft() const = 0;
        virtual bool matchesCompound(const CompoundSelector& compound,
                                     const dom::Node& element) = 0;

      protected:
        ~Client() = default;
    };

    // `stats`: the client's counts, whose steps bound a walk; the store adds to them the
    // answers it gives again and the bits it holds.
    HasAnswerStore(Client& client, SelectorMatchStats& stats) : client_(client), stats_(stats) {}
    HasAnswerStore(const HasAnswerStore&) = delete;
    HasAnswerStore& operator=(const HasAnswerStore&) = delete;

    // Whether `anchor` matches the relative selector `relative` (with a leading descendant or
    // child combinator), walking the anchor's subtree first if it is not known; nullopt when
    // the store cannot tell: the selector is too long, the bits ran out or the walk took more
    // than half the budget left. Either of the last two closes the store: this anchor and the
    // later ones are searched for, with the search's early way out and the rest of the budget.
    // A walk that exhausts the budget (in one costly compound) answers "no match", as a search
    // would.
    std::optional<bool> answer(const ComplexSelector& relative, const dom::Node& anchor);

  private:
    // The bits all stores hold together, at most (4 MiB), and the compounds a relative selector
    // may have to get one (its masks are 32 bits).
    static constexpr size_t kMaxHasStoreBits = size_t{1} << 25;
    static constexpr size_t kMaxStoredCompounds = 31;

    // The masks of the relative selectors written alike, by element.
    struct Store {
        const ComplexSelector* relative = nullptr;  // the first of those written alike
        std::vector<uint64_t> bits;
        uint32_t stride = 0;          // bits an element: known, then its mask
        uint32_t descendantMask = 0;  // bits k whose opk is " "
        uint32_t childMask = 0;       // bits k whose opk is ">"
        bool closed = false;          // no more walks: answers not known are searched for
    };

    // What a parent's children have given its mask so far (walked last to first), and the
    // chains the child walked last (the next sibling of the one at hand) and any walked so far
    // start.
    struct Walk {
        uint32_t mask = 0;
        uint32_t nextChains = 0;
        uint32_t laterChains = 0;
    };

    // An element whose children are being walked: the child at hand (the next to walk below,
    // or to take the mask of), the element's index and what its later children gave.
    struct Frame {
        const dom::Node* node;
        const dom::Node* child;
        uint32_t index;
        Walk walk;
    };

    // Each object's place in the order objects were first asked about (elements as anchors or
    // walked, relative selectors as asked): open addressing on the pointer in a table at most
    // half full, and the last object asked remembered (the cascade asks every rule of one
    // element in a row). Asked once for each element and relative selector, where a node-based
    // map's buckets cost more than the walk.
    template <typename Key>
    class DenseIndex {
      public:
        uint32_t operator()(const Key& key) {
            if (&key == last_) return lastIndex_;
            if ((size_t{count_} + 1) * 2 > slots_.size()) grow();
            size_t mask = slots_.size() - 1;
            size_t i = slotOf(&key);
            while (slots_[i].key && slots_[i].key != &key)
                i = (i + 1) & mask;
            if (!slots_[i].key) slots_[i] = {&key, count_++};
            last_ = &key;
            lastIndex_ = slots_[i].index;
            return lastIndex_;
        }

      private:
        struct Slot {
            const Key* key = nullptr;
            uint32_t index = 0;
        };
        // Fibonacci hashing: the top bits of the pointer times 2^64 over the golden ratio.
        size_t slotOf(const Key* key) const {
            return static_cast<size_t>(
                (reinterpret_cast<uintptr_t>(key) * uint64_t{0x9E3779B97F4A7C15}) >> shift_);
        }
        void grow() {
            std::vector<Slot> old = std::move(slots_);
            slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{});
            shift_ = 64;
            for (size_t size = slots_.size(); size > 1; size /= 2)
                --shift_;
            size_t mask = slots_.size() - 1;
            for (const Slot& slot : old) {
                if (!slot.key) continue;
                size_t i = slotOf(slot.key);
                while (slots_[i].key)
                    i = (i + 1) & mask;
                slots_[i] = slot;
            }
        }
        std::vector<Slot> slots_;
        uint32_t count_ = 0;
        unsigned shift_ = 64;
        const Key* last_ = nullptr;
        uint32_t lastIndex_ = 0;
    };

    uint32_t storeFor(const ComplexSelector& relative);
    static size_t selectorHash(const ComplexSelector& selector);
    static bool sameSelector(const ComplexSelector& a, const ComplexSelector& b);
    static bool sameSimpleSelector(const SimpleSelector& x, const SimpleSelector& y);
    std::optional<uint32_t> fill(Store& store,
                                 const ComplexSelector& relative,
                                 const dom::Node& root,
                                 uint32_t index,
                                 size_t stepLimit);
    void takeChild(const Store& store,
                   const ComplexSelector& relative,
                   Walk& walk,
                   const dom::Node& child,
                   uint32_t childMask);
    static std::optional<uint32_t> storedMask(const Store& store, uint32_t index);
    bool storeMask(Store& store, uint32_t index, uint32_t mask);

    Client& client_;
    SelectorMatchStats& stats_;
    std::vector<Store> stores_;
    // Each relative selector asked about, by its place in relativeIndex_: its store's place.
    DenseIndex<ComplexSelector> relativeIndex_;
    std::vector<uint32_t> storeOfRelative_;
    std::unordered_map<size_t, std::vector<uint32_t>> storesByHash_;
    // Each element's place in the stores: the order elements were first reached in.
    DenseIndex<dom::Node> elementIndex_;
    std::vector<Frame> frames_;  // fill()'s, kept for its capacity
};

}  // namespace platform::web::style::selector_matching
