// Custom properties and var() (CSS Custom Properties for Cascading Variables Level 1), with
// env() (CSS Environment Variables Level 1): an element's custom properties from its parent's
// and its own declarations, references resolved and cycles made guaranteed-invalid (2.3), and
// a longhand holding var() substituted, then parsed as it was written (3).

#include <algorithm>
#include <unordered_map>

#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleComputerInternals.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web::style {

namespace cascade_detail {

// var() and env() substitution (CSS Custom Properties Level 1, section 3; CSS Environment
// Variables Level 1, section 3). `lookup` answers a custom property's value (null:
// guaranteed-invalid). Answers false when a var() names an invalid property, or an env() an
// unknown variable, and has no fallback, or the result grows past kMaxSubstitutedValues.
template <typename Lookup>
bool substituteVariables(const ComponentValues& in,
                         ComponentValues& out,
                         const Lookup& lookup,
                         size_t& budget,
                         int depth) {
    if (depth > kMaxNesting) return false;
    for (const ComponentValue& value : in) {
        if (budget == 0) return false;
        if (value.kind == ComponentValue::Kind::Function && value.isFunction("var")) {
            // var( <custom-property-name> [, <fallback>]? )
            size_t i = 0;
            const ComponentValues& args = value.values;
            while (i < args.size() && args[i].isToken(Token::Type::Whitespace))
                ++i;
            if (i == args.size() || !args[i].isToken(Token::Type::Ident) ||
                !isCustomPropertyName(args[i].token.value))
                return false;
            const std::string& name = args[i].token.value;
            ++i;
            while (i < args.size() && args[i].isToken(Token::Type::Whitespace))
                ++i;
            bool hasFallback = i < args.size() && args[i].isToken(Token::Type::Comma);
            if (i < args.size() && !hasFallback) return false;
            if (const ComponentValues* found = lookup(name)) {
                if (found->size() > budget) return false;
                budget -= found->size();
                out.insert(out.end(), found->begin(), found->end());
                continue;
            }
            if (!hasFallback) return false;
            ComponentValues fallback(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
            if (!substituteVariables(fallback, out, lookup, budget, depth + 1)) return false;
            continue;
        }
        if (value.kind == ComponentValue::Kind::Function && value.isFunction("env")) {
            // env( <custom-ident> <integer [0,inf]>* [, <fallback>]? )
            size_t i = 0;
            const ComponentValues& args = value.values;
            while (i < args.size() && args[i].isToken(Token::Type::Whitespace))
                ++i;
            if (i == args.size() || !args[i].isToken(Token::Type::Ident)) return false;
            if (isDefinedEnvironmentVariable(args[i].token.value)) {
                ComponentValue zero;
                zero.token.type = Token::Type::Dimension;
                zero.token.isInteger = true;
                zero.token.unit = "px";
                out.push_back(std::move(zero));
                --budget;
                continue;
            }
            for (++i; i < args.size() && !args[i].isToken(Token::Type::Comma); ++i) {
                if (!args[i].isToken(Token::Type::Whitespace) &&
                    !(args[i].isToken(Token::Type::Number) && args[i].token.isInteger))
                    return false;
            }
            if (i == args.size()) return false;
            ComponentValues fallback(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
            if (!substituteVariables(fallback, out, lookup, budget, depth + 1)) return false;
            continue;
        }
        if (value.kind == ComponentValue::Kind::Token) {
            out.push_back(value);
            --budget;
            continue;
        }
        ComponentValue copy;
        copy.kind = value.kind;
        copy.token = value.token;
        --budget;
        if (!substituteVariables(value.values, copy.values, lookup, budget, depth + 1))
            return false;
        out.push_back(std::move(copy));
    }
    return true;
}

bool isWideKeyword(const ComponentValues& values, std::string_view keyword) {
    const ComponentValue* only = nullptr;
    for (const auto& value : values) {
        if (value.isToken(Token::Type::Whitespace)) continue;
        if (only) return false;
        only = &value;
    }
    return only && only->isToken(Token::Type::Ident) && only->token.isIdent(keyword);
}

}  // namespace cascade_detail

// CSS Custom Properties Level 1: custom properties inherit; an element's own declarations
// replace its parent's values ("initial" makes a property guaranteed-invalid), then var() in
// them is substituted, properties in a reference cycle becoming guaranteed-invalid (2.3).
std::shared_ptr<const CustomProperties> StyleComputer::computeCustomProperties(
    const std::shared_ptr<const CustomProperties>& parentCustom) {
    Cascade& cascade = *cascade_;
    if (cascade.customWinners.empty()) return parentCustom;
    auto map = parentCustom ? std::make_shared<CustomProperties>(*parentCustom)
                            : std::make_shared<CustomProperties>();
    // The last declaration of each name wins.
    std::vector<std::pair<const std::string*, const std::shared_ptr<const ComponentValues>*>>
        declared;
    for (const auto& winner : cascade.customWinners) {
        auto it = std::find_if(declared.begin(), declared.end(),
                               [&](const auto& d) { return *d.first == *winner.first; });
        if (it != declared.end())
            it->second = winner.second;
        else
            declared.push_back(winner);
    }
    // Names whose value still holds var(), with their resolution state.
    enum State : uint8_t { kUnresolved, kResolving, kResolved };
    std::unordered_map<std::string_view, State> pending;
    for (const auto& [name, value] : declared) {
        const ComponentValues& values = **value;
        if (cascade_detail::isWideKeyword(values, "initial")) {
            map->erase(*name);
        } else if (cascade_detail::isWideKeyword(values, "inherit") ||
                   cascade_detail::isWideKeyword(values, "unset") ||
                   cascade_detail::isWideKeyword(values, "revert") ||
                   cascade_detail::isWideKeyword(values, "revert-layer")) {
            // The parent's value, already in the map.
        } else {
            (*map)[*name] = *value;
            if (containsVar(values) || containsEnv(values)) pending[*name] = kUnresolved;
        }
    }
    if (pending.empty()) return map;

    // One budget for all of this element's substitutions.
    size_t budget = kMaxSubstitutedValues;
    std::vector<std::string_view> stack;
    std::unordered_map<std::string_view, bool> inCycle;
    auto resolve = [&](auto& self, std::string_view name) -> void {
        pending[name] = kResolving;
        stack.push_back(name);
        auto lookup = [&](const std::string& reference) -> const ComponentValues* {
            auto state = pending.find(reference);
            if (state != pending.end()) {
                if (state->second == kResolving) {
                    // A cycle: every property from `reference` up the stack is in it.
                    auto from = std::find(stack.begin(), stack.end(), state->first);
                    for (auto it = from; it != stack.end(); ++it)
                        inCycle[*it] = true;
                    return nullptr;
                }
                if (state->second == kUnresolved) {
                    if (stack.size() >= kMaxReferenceChain) return nullptr;
                    self(self, state->first);
                }
            }
            auto found = map->find(reference);
            return found == map->end() ? nullptr : found->second.get();
        };
        auto it = map->find(std::string(name));
        ComponentValues out;
        bool valid = it != map->end() &&
                     cascade_detail::substituteVariables(*it->second, out, lookup, budget, 0);
        stack.pop_back();
        pending[name] = kResolved;
        if (!valid || inCycle.count(name))
            map->erase(std::string(name));
        else
            it->second = std::make_shared<const ComponentValues>(std::move(out));
    };
    for (const auto& [name, value] : declared) {
        auto state = pending.find(*name);
        if (state != pending.end() && state->second == kUnresolved) resolve(resolve, *name);
    }
    return map;
}

// A longhand's value holding var(): substituted, then parsed as the property (or the shorthand
// it was written in) would have been. Null when either fails.
const StyleValue* StyleComputer::substitutePending(PropertyID id,
                                                   const StyleValue& value,
                                                   const CustomProperties* custom) {
    Cascade& cascade = *cascade_;
    // The longhands of one shorthand share its Pending value: substituted and parsed once.
    auto cached = std::find_if(cascade.pendingCache.begin(), cascade.pendingCache.end(),
                               [&](const auto& entry) { return entry.first == &value; });
    if (cached == cascade.pendingCache.end()) {
        auto lookup = [custom](const std::string& name) -> const ComponentValues* {
            if (!custom) return nullptr;
            auto it = custom->find(name);
            return it == custom->end() ? nullptr : it->second.get();
        };
        ComponentValues out;
        std::vector<std::pair<PropertyID, StyleValuePtr>> parsed;
        if (cascade_detail::substituteVariables(value.raw, out, lookup, cascade.substitutionBudget,
                                                0)) {
            size_t begin = 0;
            size_t end = out.size();
            while (begin < end && out[begin].isToken(Token::Type::Whitespace))
                ++begin;
            while (end > begin && out[end - 1].isToken(Token::Type::Whitespace))
                --end;
            out = ComponentValues(out.begin() + static_cast<std::ptrdiff_t>(begin),
                                  out.begin() + static_cast<std::ptrdiff_t>(end));
            parsed = parseDeclaration(value.pendingShorthand.value_or(id), out, parserMode());
        }
        cascade.pendingCache.emplace_back(&value, std::move(parsed));
        cached = cascade.pendingCache.end() - 1;
    }
    for (const auto& [longhand, parsedValue] : cached->second)
        if (longhand == id) return parsedValue.get();
    return nullptr;
}

}  // namespace platform::web::style
