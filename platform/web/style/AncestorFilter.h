#pragma once
// The names on the ancestors of the element being styled (their types, ids and classes), kept
// in a counting Bloom filter during a style pass's walk: a rule whose selector needs an ancestor
// with a name none of them carries cannot match, and is passed over before the matcher walks
// the ancestors to find that out. A page's sheet of ".card-N .title" rules is mostly that.
//
// Names are hashed lower-cased on both sides, so one filter serves quirks mode (ids and classes
// in any case) and standards mode alike: a filter may say "maybe" for a rule that does not match
// (the matcher then decides), never "no" for one that does.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/web/dom/Node.h"
#include "platform/web/style/Selector.h"

namespace platform::web::style {

// Up to four names a selector needs on the subject's ancestors; 0 ends the list.
using AncestorHashes = std::array<uint32_t, 4>;

class AncestorFilter {
  public:
    // The names `selector` needs on ancestors of its subject: the types, ids and classes of
    // each compound left of a descendant or child combinator (a compound left of a sibling
    // combinator is a sibling; those further left are ancestors of it and so of the subject).
    static AncestorHashes ancestorHashesOf(const ComplexSelector& selector) {
        AncestorHashes hashes{};
        size_t count = 0;
        const auto& compounds = selector.compounds();
        for (size_t i = compounds.size() - 1; i > 0 && count < hashes.size(); --i) {
            const Combinator combinator = compounds[i].combinator;
            if (combinator != Combinator::Descendant && combinator != Combinator::Child) continue;
            for (const SimpleSelector& simple : compounds[i - 1].simpleSelectors) {
                if (count == hashes.size()) break;
                if (uint32_t hash = hashOf(simple.kind, simple.name)) hashes[count++] = hash;
            }
        }
        return hashes;
    }

    // Whether an element below the pushed ancestors may match a selector needing `hashes`.
    bool mayMatch(const AncestorHashes& hashes) const {
        for (uint32_t hash : hashes) {
            if (!hash) return true;
            if (!counters_[first(hash)] || !counters_[second(hash)]) return false;
        }
        return true;
    }

    // `element` becomes (or stops being) an ancestor of the elements styled next.
    void push(const dom::Node& element) { each(element, +1); }
    void pop(const dom::Node& element) { each(element, -1); }

  private:
    static constexpr size_t kBits = 12;
    static constexpr uint8_t kStuck = 255;  // a counter this high saturated: kept for good

    static size_t first(uint32_t hash) { return hash & ((1u << kBits) - 1); }
    static size_t second(uint32_t hash) { return (hash >> kBits) & ((1u << kBits) - 1); }

    // FNV-1a of the ASCII-lower-cased name, salted by its kind; 0 for kinds not kept.
    static uint32_t hashOf(SimpleSelector::Kind kind, std::string_view name) {
        uint32_t salt;
        switch (kind) {
            case SimpleSelector::Kind::Type:
                salt = 0x5a17u;
                break;
            case SimpleSelector::Kind::Id:
                salt = 0x1d00u;
                break;
            case SimpleSelector::Kind::Class:
                salt = 0xc1a5u;
                break;
            default:
                return 0;
        }
        if (name.empty()) return 0;
        uint32_t hash = 2166136261u ^ salt;
        for (char c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
        }
        return hash ? hash : 1;
    }

    void each(const dom::Node& element, int delta) {
        change(hashOf(SimpleSelector::Kind::Type, element.localName()), delta);
        change(hashOf(SimpleSelector::Kind::Id, element.idAttribute()), delta);
        for (const std::string& className : element.classes())
            change(hashOf(SimpleSelector::Kind::Class, className), delta);
    }

    void change(uint32_t hash, int delta) {
        if (!hash) return;
        for (size_t index : {first(hash), second(hash)}) {
            uint8_t& counter = counters_[index];
            if (counter == kStuck) continue;
            counter = static_cast<uint8_t>(counter + delta);
        }
    }

    std::array<uint8_t, size_t(1) << kBits> counters_{};
};

}  // namespace platform::web::style
