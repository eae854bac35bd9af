// CSSOM, section 6.7: CSSStyleDeclaration's operations and "serialize a CSS declaration
// block" (6.7.2), which writes a shorthand in place of its longhands when all of them are in
// the block with one importance and the shorthand can say them.

#include "platform/web/style/DeclarationBlock.h"

#include <algorithm>
#include <array>

#include "platform/web/style/StyleSheet.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web::style {

namespace block_serialization {

// For each longhand, the shorthands that include it, those with more longhands first (CSSOM's
// "preferred order").
const std::vector<PropertyID>& shorthandsContaining(PropertyID longhand) {
    // Built once on the first call and kept for the life of the program, so the returned
    // references stay valid.
    static const auto table = [] {
        std::array<std::vector<PropertyID>, kLonghandCount> out;
        for (size_t i = kLonghandCount; i < kPropertyCount; ++i) {
            auto shorthand = static_cast<PropertyID>(i);
            for (PropertyID member : longhandsOf(shorthand))
                if (index(member) < kLonghandCount) out[index(member)].push_back(shorthand);
        }
        for (auto& list : out) {
            // A longhand in several shorthands is offered the widest first: border-width,
            // border-style and border-color set together come out as one `border`. The stable sort
            // leaves shorthands of equal size in PropertyID order, so the output does not vary.
            std::stable_sort(list.begin(), list.end(), [](PropertyID a, PropertyID b) {
                return longhandsOf(a).size() > longhandsOf(b).size();
            });
        }
        return out;
    }();
    static const std::vector<PropertyID> none;
    // An id past the longhand range, such as a shorthand's own, gets the shared empty list instead
    // of indexing outside the table.
    return index(longhand) < kLonghandCount ? table[index(longhand)] : none;
}

// An empty priority is not accepted here; setProperty tests for it before calling.
bool isImportantPriority(std::string_view priority) {
    return equalsIgnoringASCIICase(priority, "important");
}

ComponentValues trimmedValues(const ComponentValues& values) {
    size_t begin = 0;
    size_t end = values.size();
    while (begin < end && values[begin].isToken(Token::Type::Whitespace))
        ++begin;
    while (end > begin && values[end - 1].isToken(Token::Type::Whitespace))
        --end;
    // When the values are nothing but whitespace, begin meets end and the result is empty.
    return ComponentValues(values.begin() + static_cast<std::ptrdiff_t>(begin),
                           values.begin() + static_cast<std::ptrdiff_t>(end));
}

// A custom property's value as written back: its component values, trimmed.
std::string serializeCustomValue(const ComponentValues& values) {
    return serialize(trimmedValues(values));
}

// A longhand's value for getPropertyValue: a value still holding var() that came from a
// shorthand reads as "" (the shorthand says it), one of the longhand's own as written.
std::string serializeLonghandValue(const DeclarationBlock::Entry& entry) {
    // Must come before the value is looked at: a reverted entry stores unset as its value and
    // would otherwise read back as "unset".
    if (entry.revert) return "revert";
    const StyleValue& value = *entry.value;
    // After `margin: var(--x)`, margin-top reads as "" because pendingShorthand is set. After
    // `margin-top: var(--x)` it is not set, and the raw text "var(--x)" is returned.
    if (value.type == StyleValue::Type::Pending)
        return value.pendingShorthand ? std::string() : serialize(value.raw);
    return serializeSpecified(value);
}

}  // namespace block_serialization

namespace block_parsing {

// var( <custom-property-name> [, <declaration-value>? ]? ) (CSS Custom Properties Level 1,
// section 3): a declaration holding any other var() is invalid when parsed.
bool varReferencesAreValid(const ComponentValues& values, int depth) {
    // Caps the recursion. Values nested deeper than kMaxNesting count as invalid, even if each
    // var() in them is well-formed.
    if (depth > kMaxNesting) return false;
    for (const ComponentValue& value : values) {
        if (value.kind == ComponentValue::Kind::Token) continue;
        if (value.kind == ComponentValue::Kind::Function && value.isFunction("var")) {
            const ComponentValues& args = value.values;
            size_t i = 0;
            while (i < args.size() && args[i].isToken(Token::Type::Whitespace))
                ++i;
            // Rejects `var()`, `var(missing)` and `var(-x)`: the first argument has to be an
            // identifier that is a custom property name.
            if (i == args.size() || !args[i].isToken(Token::Type::Ident) ||
                !isCustomPropertyName(args[i].token.value))
                return false;
            ++i;
            while (i < args.size() && args[i].isToken(Token::Type::Whitespace))
                ++i;
            // Only a comma or the end may follow the name, so `var(--a b)` fails while
            // `var(--f,)`, with its empty fallback, passes.
            if (i < args.size() && !args[i].isToken(Token::Type::Comma)) return false;
        }
        // Descends into blocks and other functions as well as into var() itself, which is how the
        // inner reference in `calc(1px + var(--w, var(--v)))` gets checked.
        if (!varReferencesAreValid(value.values, depth + 1)) return false;
    }
    return true;
}

// The CSS-wide keyword a value is (lower-cased), or "" when it is something else.
std::string cssWideKeywordOf(const ComponentValues& values) {
    const ComponentValue* only = nullptr;
    for (const ComponentValue& value : values) {
        if (value.isToken(Token::Type::Whitespace)) continue;
        // A second non-whitespace value means this is no lone keyword, so `initial inherit` gives
        // "".
        if (only) return {};
        only = &value;
    }
    if (!only || !only->isToken(Token::Type::Ident)) return {};
    std::string name = asciiLower(only->token.value);
    for (std::string_view keyword : {"initial", "inherit", "unset", "revert", "revert-layer"})
        if (name == keyword) return name;
    return {};
}

// The longhands `all` sets: every one but direction and unicode-bidi (CSS Cascading 4, 3.2).
bool isSetByAll(PropertyID id) {
    // Compares names, so it also answers true for ids that are not longhands; callers pass
    // longhand ids only.
    std::string_view name = propertyName(id);
    return name != "direction" && name != "unicode-bidi";
}

bool isAllShorthand(std::string_view name) {
    return equalsIgnoringASCIICase(name, "all");
}

}  // namespace block_parsing

bool isCustomPropertyName(std::string_view name) {
    // The length test keeps a bare "--" from counting as a custom property.
    return name.size() > 2 && name[0] == '-' && name[1] == '-';
}

bool varReferencesAreValid(const ComponentValues& values) {
    return block_parsing::varReferencesAreValid(values, 0);
}

DeclarationBlock::DeclarationBlock(std::vector<Declaration> declarations, CSSParserMode mode)
    : mode_(mode) {
    // Only a starting size: one shorthand or `all` declaration expands to several entries, and the
    // vector then grows.
    entries_.reserve(declarations.size());
    for (auto& declaration : declarations)
        addParsed(std::move(declaration));
}

void DeclarationBlock::clear() {
    entries_.clear();
}

// Called once the entries are in their new state. storeLonghand and addParsed leave this call to
// their callers, so a shorthand that sets many longhands notifies the owner once.
void DeclarationBlock::changed() {
    if (ownerRule_) ownerRule_->markChanged();
}

DeclarationBlock::Entry* DeclarationBlock::findLonghand(PropertyID id) {
    // The isCustom test is needed because a custom entry still carries the default id, Color, and
    // would otherwise be found as `color`. The pointer returned is into entries_ and goes stale on
    // the next insertion or erasure.
    for (auto& entry : entries_)
        if (!entry.isCustom() && entry.id == id) return &entry;
    return nullptr;
}

const DeclarationBlock::Entry* DeclarationBlock::findLonghand(PropertyID id) const {
    for (const auto& entry : entries_)
        if (!entry.isCustom() && entry.id == id) return &entry;
    return nullptr;
}

DeclarationBlock::Entry* DeclarationBlock::findCustom(std::string_view name) {
    // The comparison is case-sensitive, so --Foo and --foo are separate properties. Longhand
    // entries have an empty customName and cannot match a valid custom name.
    for (auto& entry : entries_)
        if (entry.customName == name) return &entry;
    return nullptr;
}

const DeclarationBlock::Entry* DeclarationBlock::findCustom(std::string_view name) const {
    for (const auto& entry : entries_)
        if (entry.customName == name) return &entry;
    return nullptr;
}

void DeclarationBlock::addParsed(Declaration&& declaration) {
    // A later declaration of a property replaces the earlier one and takes its place at the
    // end, unless the earlier one is important and the later one is not.
    auto replace = [&](Entry entry, Entry* existing) {
        if (existing) {
            // Leaves the block untouched: after `color: red !important; color: blue`, red stays
            // where it was.
            if (existing->important && !entry.important) return;
            // Turns the pointer back into an index, so `existing` must have been looked up since
            // the last change to entries_.
            entries_.erase(entries_.begin() + (existing - entries_.data()));
        }
        entries_.push_back(std::move(entry));
    };
    if (isCustomPropertyName(declaration.name)) {
        // Returning before the lookup leaves an earlier valid declaration of the same property in
        // force.
        if (!block_parsing::varReferencesAreValid(declaration.value, 0)) return;
        // Has to run before the name is moved into the entry below.
        Entry* existing = findCustom(declaration.name);
        Entry entry;
        entry.customName = std::move(declaration.name);
        entry.customValue = std::make_shared<const ComponentValues>(std::move(declaration.value));
        entry.important = declaration.important;
        replace(std::move(entry), existing);
        return;
    }
    bool revert = false;
    // An invalid declaration yields an empty list, so the loop does nothing and the block keeps
    // what it had. parseValue has finished before the first pass, so `revert` is already final
    // inside the loop.
    for (auto& [longhand, value] : parseValue(declaration.name, declaration.value, revert)) {
        Entry entry;
        entry.id = longhand;
        entry.value = std::move(value);
        entry.important = declaration.important;
        entry.revert = revert;
        // Looked up afresh for each longhand, since the previous pass may have shifted entries or
        // reallocated the vector.
        replace(std::move(entry), findLonghand(longhand));
    }
}

std::vector<std::pair<PropertyID, StyleValuePtr>> DeclarationBlock::parseValue(
    std::string_view name,
    const ComponentValues& value,
    bool& revert) const {
    // Reset first so that the early returns below never leave a caller's old flag standing.
    revert = false;
    if (!block_parsing::varReferencesAreValid(value, 0)) return {};
    std::string keyword = block_parsing::cssWideKeywordOf(value);
    // revert-layer without cascade layers reverts to the previous origin, as revert.
    revert = keyword == "revert" || keyword == "revert-layer";
    if (block_parsing::isAllShorthand(name)) {
        // `all` takes nothing but a CSS-wide keyword, so `all: red` and even `all: var(--x)` are
        // refused.
        if (keyword.empty()) return {};
        // revert and revert-layer fall through to Unset here; the `revert` flag is what tells them
        // apart from a real unset. The one value object is shared by all the longhands it is given
        // to.
        StyleValuePtr wide =
            StyleValue::makeCSSWide(keyword == "initial"   ? StyleValue::Type::Initial
                                    : keyword == "inherit" ? StyleValue::Type::Inherit
                                                           : StyleValue::Type::Unset);
        std::vector<std::pair<PropertyID, StyleValuePtr>> out;
        out.reserve(kLonghandCount);
        // Longhand ids occupy the range below kLonghandCount and shorthand ids follow it, so this
        // visits each longhand once.
        for (size_t i = 0; i < kLonghandCount; ++i) {
            auto id = static_cast<PropertyID>(i);
            if (block_parsing::isSetByAll(id)) out.emplace_back(id, wide);
        }
        return out;
    }
    auto id = propertyIDFromName(name);
    if (!id) return {};
    return parseDeclaration(*id, value, mode_);
}

std::string DeclarationBlock::cssText() const {
    std::string out;
    // Runs parallel to entries_: done[i] is set once entry i has been written, by itself or as
    // part of a shorthand.
    std::vector<bool> done(entries_.size(), false);
    auto append = [&](std::string_view name, const std::string& value, bool important) {
        if (!out.empty()) out += ' ';
        out += name;
        out += ": ";
        out += value;
        if (important) out += " !important";
        out += ';';
    };
    bool allImportant = false;
    // Worked out once before the loop; an empty string means the block cannot be summed up by
    // `all`.
    std::string allValue = serializeAll(&allImportant);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (done[i]) continue;
        const Entry& entry = entries_[i];
        if (entry.isCustom()) {
            append(entry.customName, block_serialization::serializeCustomValue(*entry.customValue),
                   entry.important);
            continue;
        }
        // `all` is written at the position of the first entry it covers. Custom properties,
        // direction and unicode-bidi keep their own places: `--x: 1; all: revert !important` comes
        // back in that order.
        if (!allValue.empty() && block_parsing::isSetByAll(entry.id)) {
            append("all", allValue, allImportant);
            // Starting at i is enough, because an earlier entry covered by `all` would already
            // have triggered this branch.
            for (size_t j = i; j < entries_.size(); ++j)
                if (!entries_[j].isCustom() && block_parsing::isSetByAll(entries_[j].id))
                    done[j] = true;
            continue;
        }
        bool wroteShorthand = false;
        for (PropertyID shorthand : block_serialization::shorthandsContaining(entry.id)) {
            // Every longhand of the shorthand must be here and not written yet.
            bool complete = true;
            for (PropertyID member : longhandsOf(shorthand)) {
                const Entry* found = findLonghand(member);
                // A member that has already been written rules the shorthand out, otherwise the
                // same longhand would be declared twice in the text.
                if (!found || done[static_cast<size_t>(found - entries_.data())]) {
                    complete = false;
                    break;
                }
            }
            if (!complete) continue;
            bool important = false;
            std::string value = serializeShorthandOf(shorthand, &important);
            // An empty value sends the search on to the next, narrower shorthand. With
            // `border-color: red green`, `border` cannot express the colors, so border-width,
            // border-style and border-color are written separately.
            if (value.empty()) continue;
            append(propertyName(shorthand), value, important);
            for (PropertyID member : longhandsOf(shorthand))
                done[static_cast<size_t>(findLonghand(member) - entries_.data())] = true;
            wroteShorthand = true;
            break;
        }
        if (wroteShorthand) continue;
        // Reached when no shorthand could stand for this longhand.
        append(propertyName(entry.id), block_serialization::serializeLonghandValue(entry),
               entry.important);
        done[i] = true;
    }
    return out;
}

// The shorthand's value from its longhands in this block, or "" when they are not all here,
// differ in importance, or the shorthand cannot say them.
std::string DeclarationBlock::serializeShorthandOf(PropertyID shorthand, bool* important) const {
    // Stays empty until the first member is seen, which separates "nothing compared yet" from "not
    // important".
    std::optional<bool> importance;
    for (PropertyID member : longhandsOf(shorthand)) {
        const Entry* entry = findLonghand(member);
        if (!entry) return {};
        if (importance && *importance != entry->important) return {};
        importance = entry->important;
    }
    if (!importance) return {};
    // Set before the value is known, so a caller may find it changed although the result is ""; it
    // means something only with a non-empty result.
    if (important) *important = *importance;
    // revert is kept beside the value (unset): the shorthand says it only for all of them.
    size_t reverted = 0;
    // The lookups cannot fail here, as the first loop returned if a member was absent.
    for (PropertyID member : longhandsOf(shorthand))
        if (findLonghand(member)->revert) ++reverted;
    // `margin: revert` marks four of four longhands and reads "revert"; if just one of the four
    // were reverted the answer would be "".
    if (reverted != 0) return reverted == longhandsOf(shorthand).size() ? "revert" : "";
    return serializeShorthand(shorthand, [this](PropertyID member) -> StyleValuePtr {
        const Entry* entry = findLonghand(member);
        return entry ? entry->value : nullptr;
    });
}

std::string DeclarationBlock::serializeAll(bool* important) const {
    const Entry* first = nullptr;
    size_t count = 0;
    for (const Entry& entry : entries_) {
        if (entry.isCustom() || !block_parsing::isSetByAll(entry.id)) continue;
        // One longhand with an ordinary value, or with a value flagged implicit, is enough to rule
        // out `all`.
        if (!entry.value->isCSSWide() || entry.value->implicit) return {};
        // The revert flag is compared as well as the type, since a reverted longhand and an unset
        // one have the same type.
        if (first && (entry.value->type != first->value->type || entry.revert != first->revert ||
                      entry.important != first->important))
            return {};
        if (!first) first = &entry;
        ++count;
    }
    size_t expected = 0;
    for (size_t i = 0; i < kLonghandCount; ++i)
        if (block_parsing::isSetByAll(static_cast<PropertyID>(i))) ++expected;
    // Comparing counts proves completeness only because the block holds at most one entry per
    // longhand, which addParsed and storeLonghand both maintain.
    if (!first || count != expected) return {};
    // Written on success only, so a caller's initial false survives when `all` has no value.
    if (important) *important = first->important;
    // Tested ahead of the switch, which would report these entries as "unset".
    if (first->revert) return "revert";
    switch (first->value->type) {
        case StyleValue::Type::Initial:
            return "initial";
        case StyleValue::Type::Inherit:
            return "inherit";
        default:
            return "unset";
    }
}

void DeclarationBlock::setCssText(std::string_view text) {
    // Checked before clear(), so oversized text leaves the old declarations in place.
    if (text.size() > kMaxDeclarationBlockBytes) return;
    clear();
    for (auto& declaration : parseDeclarationList(text))
        addParsed(std::move(declaration));
    // Sent once per assignment, even when the new text yields no valid declaration, because the
    // old ones are gone.
    changed();
}

std::string DeclarationBlock::item(size_t index) const {
    if (index >= entries_.size()) return {};
    const Entry& entry = entries_[index];
    return entry.isCustom() ? entry.customName : std::string(propertyName(entry.id));
}

std::string DeclarationBlock::getPropertyValue(std::string_view name) const {
    if (isCustomPropertyName(name)) {
        const Entry* entry = findCustom(name);
        return entry ? block_serialization::serializeCustomValue(*entry->customValue)
                     : std::string();
    }
    if (block_parsing::isAllShorthand(name)) return serializeAll(nullptr);
    auto id = propertyIDFromName(name);
    if (!id) return {};
    if (isShorthand(*id)) return serializeShorthandOf(*id, nullptr);
    const Entry* entry = findLonghand(*id);
    return entry ? block_serialization::serializeLonghandValue(*entry) : std::string();
}

std::string DeclarationBlock::getPropertyPriority(std::string_view name) const {
    bool important = false;
    if (isCustomPropertyName(name)) {
        const Entry* entry = findCustom(name);
        important = entry && entry->important;
    } else if (block_parsing::isAllShorthand(name)) {
        // Only the out-parameter matters here: it turns true when the longhands agree on one
        // keyword and are important.
        serializeAll(&important);
    } else if (auto id = propertyIDFromName(name)) {
        if (isShorthand(*id)) {
            // Important when every longhand is.
            const auto& members = longhandsOf(*id);
            // The emptiness test matters because all_of is true for an empty range.
            important = !members.empty() &&
                        std::all_of(members.begin(), members.end(), [&](PropertyID member) {
                            const Entry* e = findLonghand(member);
                            return e && e->important;
                        });
        } else {
            const Entry* entry = findLonghand(*id);
            important = entry && entry->important;
        }
    }
    return important ? "important" : "";
}

bool DeclarationBlock::setProperty(std::string_view name,
                                   std::string_view value,
                                   std::string_view priority) {
    bool custom = isCustomPropertyName(name);
    // Unknown names are turned away first, so they fail even with an empty value.
    if (!custom && !block_parsing::isAllShorthand(name) && !propertyIDFromName(name)) return false;
    // Comes before the priority check, so an empty value removes the property whatever the
    // priority says. removeProperty notifies the owner itself, and the change in size shows
    // whether anything was there.
    if (value.empty()) {
        size_t before = entries_.size();
        removeProperty(name);
        return entries_.size() != before;
    }
    if (!priority.empty() && !block_serialization::isImportantPriority(priority)) return false;
    if (value.size() > kMaxDeclarationBlockBytes) return false;
    bool important = !priority.empty();
    ComponentValues values = parseComponentValues(value);
    if (custom) {
        if (!block_parsing::varReferencesAreValid(values, 0)) return false;
        Entry* entry = findCustom(name);
        if (!entry) {
            // Adding an entry can reallocate the vector, so the pointer is taken from back()
            // afterwards.
            entries_.emplace_back();
            entry = &entries_.back();
            entry->customName = std::string(name);
        }
        // Overwrites in place, keeping the property's position, where addParsed would move it to
        // the end. The values are stored untrimmed; the outer whitespace is dropped when they are
        // serialized.
        entry->customValue = std::make_shared<const ComponentValues>(std::move(values));
        entry->important = important;
        changed();
        return true;
    }
    bool revert = false;
    auto parsed = parseValue(name, block_serialization::trimmedValues(values), revert);
    // The whole value is parsed before anything is stored, so an invalid shorthand cannot leave
    // some of its longhands changed.
    if (parsed.empty()) return false;
    // Unlike addParsed, this replaces an important value with an unimportant one.
    for (auto& [longhand, longhandValue] : parsed)
        storeLonghand(longhand, std::move(longhandValue), important, revert);
    changed();
    return true;
}

void DeclarationBlock::storeLonghand(PropertyID id,
                                     StyleValuePtr value,
                                     bool important,
                                     bool revert) {
    Entry* entry = findLonghand(id);
    if (!entry) {
        entries_.emplace_back();
        entry = &entries_.back();
        entry->id = id;
    }
    // These three are overwritten together; a flag left from an earlier `revert` would hide the
    // new value when read back.
    entry->value = std::move(value);
    entry->important = important;
    entry->revert = revert;
}

// Takes the value as given, without parsing or checking it. It must not be null, because
// serialization dereferences it.
void DeclarationBlock::setLonghand(PropertyID id, StyleValuePtr value, bool important) {
    storeLonghand(id, std::move(value), important);
    changed();
}

std::string DeclarationBlock::removeProperty(std::string_view name) {
    // Read before erasing, since the old value can no longer be serialized afterwards.
    std::string old = getPropertyValue(name);
    size_t before = entries_.size();
    if (isCustomPropertyName(name)) {
        std::erase_if(entries_, [&](const Entry& e) { return e.customName == name; });
    } else if (block_parsing::isAllShorthand(name)) {
        std::erase_if(entries_, [](const Entry& e) {
            return !e.isCustom() && block_parsing::isSetByAll(e.id);
        });
    } else if (auto id = propertyIDFromName(name)) {
        if (isShorthand(*id)) {
            const auto& members = longhandsOf(*id);
            std::erase_if(entries_, [&](const Entry& e) {
                // Without the isCustom test, removing a shorthand or longhand that covers the
                // default id, Color, would also drop the custom properties.
                return !e.isCustom() &&
                       std::find(members.begin(), members.end(), e.id) != members.end();
            });
        } else {
            std::erase_if(entries_, [&](const Entry& e) { return !e.isCustom() && e.id == *id; });
        }
    }
    // Removing a property that is not in the block leaves the owner rule undisturbed.
    if (entries_.size() != before) changed();
    return old;
}

}  // namespace platform::web::style
