// A line's pieces in visual order: the text fragments, atomic inlines and line breaks reordered
// by their embedding levels, and the inline boxes around them placed over what they hold, split
// into several pieces where reordering parts their content.
#include <algorithm>
#include <numeric>

#include "platform/web/layout/LineBuilder.h"

namespace platform::web::layout::ifc {

namespace {

thread_local uint64_t reorderSteps = 0;

// One thing the line is made of: a fragment, an inline box with nothing in it on the line
// (so that its edges still take their place), or where a positioned box sits.
struct LineLeaf {
    int fragment;  // -1: the empty inline box `slot`, or the positioned box `outOfFlow`
    int slot;
    uint8_t level;
    int outOfFlow = -1;
};

// Reverses, from the highest level down to the lowest odd one, every maximal run of leaves at
// that level or above (UAX 9 rule L2). At most 126 passes over the line.
std::vector<uint32_t> visualOrder(const std::vector<LineLeaf>& leaves) {
    std::vector<uint32_t> order(leaves.size());
    std::iota(order.begin(), order.end(), 0u);
    int highest = 0, lowestOdd = kIfcLevelMask + 1;
    for (const LineLeaf& leaf : leaves) {
        highest = std::max<int>(highest, leaf.level);
        if (leaf.level % 2) lowestOdd = std::min<int>(lowestOdd, leaf.level);
    }
    for (int level = highest; level >= lowestOdd; --level) {
        for (size_t i = 0; i < order.size();) {
            if (leaves[order[i]].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < order.size() && leaves[order[j]].level >= level)
                ++j;
            std::reverse(order.begin() + long(i), order.begin() + long(j));
            i = j;
        }
        reorderSteps += order.size();
    }
    return order;
}

}  // namespace

void IfcLines::reorderLine(LineBuild& build) {
    LineBox& line = build.line;
    std::vector<Slot>& slots = build.slots;
    const size_t fragmentCount = line.fragments.size();
    const bool rtl = d_.rtl;
    const uint8_t baseLevel = rtl ? 1 : 0;

    // The leaves in logical order, empty inline boxes where they opened and positioned boxes
    // where they sit, in the order of their items.
    std::vector<LineLeaf> leaves;
    leaves.reserve(fragmentCount + build.outOfFlow.size() + 1);
    auto levelOf = [&](size_t k) { return uint8_t(build.fragmentLevel[k] & kIfcLevelMask); };
    // Between two pieces a leaf with no text takes the lower level: it stays beside both.
    auto levelBefore = [&](size_t k) {
        uint8_t level = baseLevel;
        if (k < fragmentCount) level = levelOf(k);
        if (k > 0) level = k < fragmentCount ? std::min(level, levelOf(k - 1)) : levelOf(k - 1);
        return level;
    };
    const auto& outOfFlow = build.outOfFlow;
    size_t nextSlot = 1, nextOutOfFlow = 0;
    for (size_t k = 0; k <= fragmentCount; ++k) {
        for (;;) {
            const bool slotHere = nextSlot < slots.size() && slots[nextSlot].firstFragment <= k;
            const bool outOfFlowHere =
                nextOutOfFlow < outOfFlow.size() && outOfFlow[nextOutOfFlow].fragment <= k;
            if (outOfFlowHere &&
                (!slotHere || outOfFlow[nextOutOfFlow].item < slots[nextSlot].item)) {
                const LineBuild::PendingOutOfFlow& o = outOfFlow[nextOutOfFlow];
                leaves.push_back({-1, o.slot, levelBefore(k), int(nextOutOfFlow)});
                ++nextOutOfFlow;
                continue;
            }
            if (!slotHere) break;
            const Slot& s = slots[nextSlot];
            if (s.endFragment == s.firstFragment)
                leaves.push_back({-1, int(nextSlot), levelBefore(k)});
            ++nextSlot;
        }
        if (k < fragmentCount) leaves.push_back({int(k), build.fragmentSlot[k], levelOf(k)});
    }

    // Walks the leaves in `order`, opening and closing the inline boxes around each as the
    // chain of boxes from the root changes. Each box is opened once per piece it makes, so the
    // walk is linear in the leaves and pieces.
    std::vector<char> onStack(slots.size(), 0);
    onStack[0] = 1;
    std::vector<int> stack{0}, path;
    auto walk = [&](const std::vector<uint32_t>* order, auto&& open, auto&& close, auto&& visit) {
        size_t count = 0;
        for (size_t i = 0; i < leaves.size(); ++i) {
            const LineLeaf& leaf = leaves[order ? (*order)[i] : i];
            path.clear();
            int t = leaf.slot;
            while (!onStack[size_t(t)]) {
                path.push_back(t);
                t = slots[size_t(t)].parentSlot;
            }
            while (stack.back() != t) {
                close(stack.back(), count);
                onStack[size_t(stack.back())] = 0;
                stack.pop_back();
            }
            for (auto it = path.rbegin(); it != path.rend(); ++it) {
                open(*it, count);
                onStack[size_t(*it)] = 1;
                stack.push_back(*it);
            }
            visit(leaf);
            ++count;
            reorderSteps += 1 + path.size();
        }
        while (stack.size() > 1) {
            close(stack.back(), count);
            onStack[size_t(stack.back())] = 0;
            stack.pop_back();
        }
    };

    // How many leaves each box holds, so that its right edge goes on its last visual piece.
    std::vector<size_t> total(slots.size(), 0), seen(slots.size(), 0), openedAt(slots.size(), 0);
    walk(
        nullptr, [&](int s, size_t count) { openedAt[size_t(s)] = count; },
        [&](int s, size_t count) { total[size_t(s)] += count - openedAt[size_t(s)]; },
        [](const LineLeaf&) {});

    // Which physical edges each box shows on this line: a right-to-left box starts at its right.
    std::vector<char> leftEdge(slots.size(), 0), rightEdge(slots.size(), 0);
    for (size_t s = 1; s < slots.size(); ++s) {
        const InlineBoxFragment& f = line.inlineBoxes[slots[s].fragment];
        const bool boxRtl = slots[s].style->inherited.direction == Keyword::Rtl;
        leftEdge[s] = boxRtl ? f.last : f.first;
        rightEdge[s] = boxRtl ? f.first : f.last;
    }

    const std::vector<uint32_t> order = visualOrder(leaves);
    std::vector<size_t> piece(slots.size(), SIZE_MAX);
    float x = rtl ? 0 : build.indent;
    walk(
        &order,
        [&](int s, size_t count) {
            const Slot& slot = slots[size_t(s)];
            const Box& box = *d_.items[size_t(slot.item)].box;
            const bool firstPiece = piece[size_t(s)] == SIZE_MAX;
            size_t index = slot.fragment;
            if (!firstPiece) {
                InlineBoxFragment copy = line.inlineBoxes[slot.fragment];
                line.inlineBoxes.push_back(copy);
                index = line.inlineBoxes.size() - 1;
                build.splitPieces.emplace_back(index, s);
            }
            piece[size_t(s)] = index;
            openedAt[size_t(s)] = count;
            InlineBoxFragment& f = line.inlineBoxes[index];
            f.first = firstPiece && leftEdge[size_t(s)];
            if (f.first) x += box.margin.left;
            f.x = x;
            if (f.first) x += box.border.left + box.padding.left;
        },
        [&](int s, size_t count) {
            const Box& box = *d_.items[size_t(slots[size_t(s)].item)].box;
            seen[size_t(s)] += count - openedAt[size_t(s)];
            InlineBoxFragment& f = line.inlineBoxes[piece[size_t(s)]];
            f.last = seen[size_t(s)] >= total[size_t(s)] && rightEdge[size_t(s)];
            if (f.last) x += box.padding.right + box.border.right;
            f.width = x - f.x;
            if (f.last) x += box.margin.right;
        },
        [&](const LineLeaf& leaf) {
            if (leaf.outOfFlow >= 0) build.outOfFlow[size_t(leaf.outOfFlow)].x = x;
            if (leaf.fragment < 0) return;
            LineFragment& f = line.fragments[size_t(leaf.fragment)];
            const bool atomic =
                !f.shaped && f.text.empty() && f.box && f.box->type != BoxType::LineBreak;
            if (atomic) {
                f.x = x + f.box->margin.left;
                x += f.box->margin.left + f.width + f.box->margin.right;
            } else {
                f.x = x;
                x += f.width;
            }
        });
    build.x = x + (rtl ? build.indent : 0);

    // The fragments themselves in visual order, as justification and painting read them.
    std::vector<LineFragment> fragments;
    std::vector<int> fragmentSlot;
    std::vector<uint8_t> fragmentLevel;
    fragments.reserve(fragmentCount);
    fragmentSlot.reserve(fragmentCount);
    fragmentLevel.reserve(fragmentCount);
    for (uint32_t i : order) {
        const int k = leaves[i].fragment;
        if (k < 0) continue;
        if (size_t(k) + 1 == fragmentCount) build.logicalLast = fragments.size();
        fragments.push_back(std::move(line.fragments[size_t(k)]));
        fragmentSlot.push_back(build.fragmentSlot[size_t(k)]);
        fragmentLevel.push_back(build.fragmentLevel[size_t(k)]);
    }
    line.fragments = std::move(fragments);
    build.fragmentSlot = std::move(fragmentSlot);
    build.fragmentLevel = std::move(fragmentLevel);
}

}  // namespace platform::web::layout::ifc

namespace platform::web::layout {

uint64_t lineReorderSteps() {
    return ifc::reorderSteps;
}

}  // namespace platform::web::layout
