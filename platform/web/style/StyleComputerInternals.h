#pragma once
// The style computer's own parts, shared by its files (internal to style/): StyleComputer.cpp
// is the cascade; CustomProperties.cpp custom properties and var(); PresentationalHints.cpp
// the attributes that become declarations.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/style/DeclarationBlock.h"
#include "platform/web/style/StyleComputer.h"

namespace platform::web::style {

namespace cascade_detail {

// The HTML Standard's ASCII whitespace.
bool isHTMLSpace(char c);
std::string_view trimHTMLSpace(std::string_view text);

// The attributes presentational hints read; a change of one rebuilds the element's hints.
bool isHintAttribute(std::string_view name);

// Presentational hints (HTML Standard, 15.3 and 15.4): the attributes pages still use, as
// declarations.
void buildPresentationalHints(const dom::Node& element, DeclarationBlock& hints);

}  // namespace cascade_detail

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
    std::string foldedKey;         // quirks mode: an id or class lower-cased for lookup
    std::unordered_set<std::string_view> seenClasses;  // a long class list's, deduplicated
};

}  // namespace platform::web::style
