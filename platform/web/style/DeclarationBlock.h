#pragma once
// A CSS declaration block (CSSOM, section 6.7) as page script sees el.style and rule.style, and
// as the cascade reads it: longhand declarations in order, each with its declared value and
// importance, and custom properties ("--x") kept by name with their component values. Setting
// a shorthand sets its longhands; an invalid value changes nothing; reading a shorthand writes
// it from its longhands when they say the same thing. The `all` shorthand (a CSS-wide keyword
// only) sets every longhand. A value whose var() is malformed (no "--" name, junk after the
// name) is invalid. Values parse in the block's CSSParserMode (quirks for a quirks document's
// sheets and style attributes). Main thread only, as the page.
//
// Bounded: the text a block parses (cssText, one setProperty value) is at most
// kMaxDeclarationBlockBytes; longer text changes nothing.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/style/Parser.h"
#include "platform/web/style/PropertyID.h"
#include "platform/web/style/StyleValue.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web::style {

inline constexpr size_t kMaxDeclarationBlockBytes = 1 << 20;

class CSSRule;

class DeclarationBlock {
  public:
    // One declaration: a longhand (`customName` empty) with its value, or a custom property
    // with its component values.
    struct Entry {
        PropertyID id = PropertyID::Color;
        bool important = false;
        StyleValuePtr value;
        std::string customName;
        std::shared_ptr<const ComponentValues> customValue;
        // Written as "revert" (`value` is then unset): the cascade rolls the property back to
        // the user-agent origin's value.
        bool revert = false;

        bool isCustom() const { return !customName.empty(); }
    };

    explicit DeclarationBlock(CSSParserMode mode = CSSParserMode::Standards) : mode_(mode) {}
    // The declarations a style rule's block (or a style attribute) parsed into, checked
    // against the property grammars; invalid ones are dropped.
    explicit DeclarationBlock(std::vector<Declaration> declarations,
                              CSSParserMode mode = CSSParserMode::Standards);
    DeclarationBlock(const DeclarationBlock&) = delete;
    DeclarationBlock& operator=(const DeclarationBlock&) = delete;

    // CSSOM's CSSStyleDeclaration.
    std::string cssText() const;
    void setCssText(std::string_view text);
    size_t length() const { return entries_.size(); }
    std::string item(size_t index) const;  // "" past the end
    std::string getPropertyValue(std::string_view name) const;
    std::string getPropertyPriority(std::string_view name) const;  // "important" or ""
    // Parses `value` for the property (a shorthand sets its longhands); an unknown property,
    // an invalid value or a priority other than "" or "important" changes nothing, an empty
    // value removes the property. Answers whether the block changed.
    bool setProperty(std::string_view name, std::string_view value, std::string_view priority = {});
    // Removes the property (a shorthand: its longhands) and answers its value before.
    std::string removeProperty(std::string_view name);

    // For the cascade and the presentational hints.
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    // Sets one longhand's value in place (appended when absent).
    void setLonghand(PropertyID id, StyleValuePtr value, bool important = false);

    // The rule holding this block, told of every change (null: an element's inline style).
    void setOwnerRule(CSSRule* rule) { ownerRule_ = rule; }
    // How later values (cssText, setProperty) parse.
    CSSParserMode parserMode() const { return mode_; }
    void setParserMode(CSSParserMode mode) { mode_ = mode; }

  private:
    void clear();
    // Adds one parsed declaration as the parser's declaration list does (a later one replaces
    // an earlier of the same property, unless only the earlier is important).
    void addParsed(Declaration&& declaration);
    // Each longhand's value of a declaration (`all` included), revert marked; empty: invalid.
    std::vector<std::pair<PropertyID, StyleValuePtr>> parseValue(std::string_view name,
                                                                 const ComponentValues& value,
                                                                 bool& revert) const;
    void storeLonghand(PropertyID id, StyleValuePtr value, bool important, bool revert = false);
    Entry* findLonghand(PropertyID id);
    const Entry* findLonghand(PropertyID id) const;
    Entry* findCustom(std::string_view name);
    const Entry* findCustom(std::string_view name) const;
    std::string serializeShorthandOf(PropertyID shorthand, bool* important) const;
    // The keyword `all` says when every longhand has the same CSS-wide keyword and importance.
    std::string serializeAll(bool* important) const;
    void changed();

    std::vector<Entry> entries_;
    CSSRule* ownerRule_ = nullptr;
    CSSParserMode mode_ = CSSParserMode::Standards;
};

// Whether a property name is a custom property's ("--" and at least one more character).
bool isCustomPropertyName(std::string_view name);
// Whether every var() in the values is well-formed: var( <custom-property-name> [, <fallback>]? )
// (a declaration holding another is invalid when parsed).
bool varReferencesAreValid(const ComponentValues& values);

}  // namespace platform::web::style
