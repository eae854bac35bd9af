#pragma once
// The style sheet object model (CSSOM, sections 6.1 and 6.4): a sheet made from CSS text, its
// rules as page script sees them through document.styleSheets (cssRules, insertRule,
// deleteRule, cssText, selectorText, style), and what the cascade reads of them (the selectors,
// declaration blocks, media lists and @supports results). Kept rule types: style rules,
// @media, @supports, @import, @font-face (the page's web fonts), @keyframes; other at-rules are
// dropped. Rules are shared (script may hold one after its sheet let go of it); a rule taken
// out of its sheet forgets the sheet. Main thread only, as the page.
//
// Every change made through this model (a rule inserted or deleted, a declaration set, an
// imported sheet attached, the sheet disabled) increases the sheet's version() and those of
// the sheets importing it, which is how the cascade notices it.
//
// Bounded: a sheet's text is at most kMaxStyleSheetBytes (a longer one makes an empty sheet),
// it holds at most kMaxStyleSheetRules rules counting nested ones, grouping rules nest at most
// kMaxGroupingRuleNesting deep (deeper ones are dropped), and imports chain at most
// kMaxImportDepth deep, never in a cycle.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/style/DeclarationBlock.h"
#include "platform/web/style/FontFace.h"
#include "platform/web/style/MediaQuery.h"
#include "platform/web/style/Parser.h"
#include "platform/web/style/Selector.h"

namespace platform::web::style {

inline constexpr size_t kMaxStyleSheetBytes = 1 << 20;
inline constexpr size_t kMaxStyleSheetRules = 8192;
inline constexpr int kMaxGroupingRuleNesting = 8;
inline constexpr int kMaxImportDepth = 4;

// The DOM exceptions the object model's operations raise, as values; the integration throws
// the DOMException of that name.
enum class CSSOMError : uint8_t {
    None,
    IndexSizeError,
    SyntaxError,
    HierarchyRequestError,
    QuotaExceededError,  // past kMaxStyleSheetRules
};
std::string_view errorName(CSSOMError error);

class StyleSheet;
class CSSRule;
using CSSRulePtr = std::shared_ptr<CSSRule>;
using CSSRuleList = std::vector<CSSRulePtr>;

class CSSRule {
  public:
    // CSSOM's CSSRule.type numbers.
    enum class Type : uint8_t {
        Style = 1,
        Import = 3,
        Media = 4,
        FontFace = 5,
        Keyframes = 7,
        Keyframe = 8,
        Supports = 12,
    };

    virtual ~CSSRule();
    CSSRule(const CSSRule&) = delete;
    CSSRule& operator=(const CSSRule&) = delete;

    Type type() const { return type_; }
    // CSSOM's "serialize a CSS rule".
    virtual std::string cssText() const = 0;
    StyleSheet* parentStyleSheet() const { return parentStyleSheet_; }
    CSSRule* parentRule() const { return parentRule_; }

  protected:
    explicit CSSRule(Type type) : type_(type) {}
    // The sheet's version goes up (a declaration block or nested list changed).
    void markChanged() const;

  private:
    friend class StyleSheet;
    friend class CSSGroupingRule;
    friend class KeyframesRule;
    friend class DeclarationBlock;
    Type type_;
    StyleSheet* parentStyleSheet_ = nullptr;
    CSSRule* parentRule_ = nullptr;
};

// A style rule: a selector list and its declarations.
class StyleRule final : public CSSRule {
  public:
    StyleRule(SelectorList selectors,
              std::vector<Declaration> declarations,
              CSSParserMode mode = CSSParserMode::Standards);

    const SelectorList& selectors() const { return selectors_; }
    std::string selectorText() const;
    // Setting selectorText: an invalid list changes nothing (as browsers do).
    void setSelectorText(std::string_view text);
    DeclarationBlock& style() { return style_; }
    const DeclarationBlock& style() const { return style_; }
    std::string cssText() const override;

  private:
    SelectorList selectors_;
    DeclarationBlock style_;
};

// The rules of a grouping rule (@media, @supports) with CSSGroupingRule's insertRule and
// deleteRule.
class CSSGroupingRule : public CSSRule {
  public:
    const CSSRuleList& cssRules() const { return rules_; }
    // Inserts the rule that `text` holds at `index`; answers the index or an error.
    CSSOMError insertRule(std::string_view text, size_t index);
    CSSOMError deleteRule(size_t index);

  protected:
    using CSSRule::CSSRule;
    std::string serializeBody() const;

  private:
    friend class StyleSheet;
    CSSRuleList rules_;
};

class MediaRule final : public CSSGroupingRule {
  public:
    explicit MediaRule(MediaQueryList media)
        : CSSGroupingRule(Type::Media), media_(std::move(media)) {}
    const MediaQueryList& media() const { return media_; }
    std::string conditionText() const;
    std::string cssText() const override;

  private:
    MediaQueryList media_;
};

class SupportsRule final : public CSSGroupingRule {
  public:
    SupportsRule(std::string conditionText, bool matches)
        : CSSGroupingRule(Type::Supports),
          conditionText_(std::move(conditionText)),
          matches_(matches) {}
    const std::string& conditionText() const { return conditionText_; }
    // The condition's answer, evaluated once when parsed (it depends on nothing else).
    bool matches() const { return matches_; }
    std::string cssText() const override;

  private:
    std::string conditionText_;
    bool matches_;
};

// @import: the URL as written (the integration resolves it against the sheet's base URL,
// fetches it and attaches the sheet), the media list it applies under, and the slot for the
// imported sheet.
class ImportRule final : public CSSRule {
  public:
    ImportRule(std::string href, MediaQueryList media, std::string mediaText)
        : CSSRule(Type::Import),
          href_(std::move(href)),
          media_(std::move(media)),
          mediaText_(std::move(mediaText)) {}
    ~ImportRule() override;
    const std::string& href() const { return href_; }
    const MediaQueryList& media() const { return media_; }
    const std::shared_ptr<StyleSheet>& styleSheet() const { return styleSheet_; }
    // Attaches the fetched sheet. Refused (false) when this rule is not in a sheet, when the
    // import chain would be deeper than kMaxImportDepth, or when `sheet` already imports (or
    // is) the sheet holding this rule, or has the base URL of one of them.
    bool setStyleSheet(std::shared_ptr<StyleSheet> sheet);
    std::string cssText() const override;

  private:
    std::string href_;
    MediaQueryList media_;
    std::string mediaText_;
    std::shared_ptr<StyleSheet> styleSheet_;
};

// @font-face: its descriptors as written (cssText) and as the page's fonts read them (none when
// the rule names no family or no source).
class FontFaceRule final : public CSSRule {
  public:
    FontFaceRule(std::string declarationsText, std::optional<FontFaceDescriptors> face)
        : CSSRule(Type::FontFace), text_(std::move(declarationsText)), face_(std::move(face)) {}
    std::string cssText() const override;
    const std::optional<FontFaceDescriptors>& face() const { return face_; }

  private:
    std::string text_;
    std::optional<FontFaceDescriptors> face_;
};

// One keyframe of @keyframes: its offsets ("from" is 0, "to" 1) and declarations.
class KeyframeRule final : public CSSRule {
  public:
    KeyframeRule(std::vector<double> offsets,
                 std::vector<Declaration> declarations,
                 CSSParserMode mode = CSSParserMode::Standards);
    const std::vector<double>& offsets() const { return offsets_; }
    std::string keyText() const;  // "0%, 50%"
    DeclarationBlock& style() { return style_; }
    const DeclarationBlock& style() const { return style_; }
    std::string cssText() const override;

  private:
    std::vector<double> offsets_;
    DeclarationBlock style_;
};

// @keyframes (and @-webkit-keyframes): the name and the keyframes, for animations.
class KeyframesRule final : public CSSRule {
  public:
    explicit KeyframesRule(std::string name) : CSSRule(Type::Keyframes), name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    const std::vector<std::shared_ptr<KeyframeRule>>& keyframes() const { return keyframes_; }
    std::string cssText() const override;

  private:
    friend class StyleSheet;
    std::string name_;
    std::vector<std::shared_ptr<KeyframeRule>> keyframes_;
};

class StyleSheet {
  public:
    // Parses `css` (a <style> element's text or a fetched sheet); `baseURL` is the URL that
    // relative URLs in it (imports, url()) resolve against. A quirks-mode document's sheets
    // parse in quirks mode (unitless lengths), rules inserted later too.
    static std::shared_ptr<StyleSheet> create(std::string_view css,
                                              std::string baseURL,
                                              CSSParserMode mode = CSSParserMode::Standards);
    ~StyleSheet();
    StyleSheet(const StyleSheet&) = delete;
    StyleSheet& operator=(const StyleSheet&) = delete;

    const std::string& baseURL() const { return baseURL_; }
    CSSParserMode parserMode() const { return mode_; }
    const CSSRuleList& cssRules() const { return rules_; }
    // The @import rules at the sheet's start, in order.
    std::vector<ImportRule*> importRules() const;
    // CSSOM's insertRule and deleteRule on the top-level list.
    CSSOMError insertRule(std::string_view text, size_t index);
    CSSOMError deleteRule(size_t index);

    bool disabled() const { return disabled_; }
    void setDisabled(bool disabled);
    // The media list the owner gave the sheet (a <style media> or <link media> attribute);
    // the sheet applies only when it matches. Empty text: all media.
    void setMediaText(std::string_view text);
    const std::optional<MediaQueryList>& media() const { return media_; }
    // The id of the <style> or <link> element that owns the sheet (0: none).
    uint32_t ownerNodeId() const { return ownerNodeId_; }
    void setOwnerNodeId(uint32_t id) { ownerNodeId_ = id; }
    // The @import rule this sheet was attached to (null for a document's own sheets).
    ImportRule* ownerRule() const { return ownerRule_; }

    // Whether the text was over kMaxStyleSheetBytes or rules were dropped past the bounds.
    bool exceededLimits() const { return exceededLimits_; }
    size_t ruleCount() const { return ruleCount_; }
    // Goes up with every change to the sheet, its rules or the sheets it imports.
    uint64_t version() const { return version_; }
    void markChanged();

  private:
    friend class CSSGroupingRule;
    friend class ImportRule;
    friend class CSSRule;
    StyleSheet() = default;

    // Builds the rule a parsed rule denotes (nullptr: dropped), moving its values out.
    // `depth` counts the grouping rules around it; `topLevel` allows @import.
    CSSRulePtr makeRule(Rule&& rule, int depth, bool topLevel);
    void adopt(CSSRule& rule, CSSRule* parent);
    static void forget(CSSRule& rule);
    // The shared core of both insertRule forms.
    CSSOMError insertInto(CSSRuleList& list,
                          CSSRule* parent,
                          std::string_view text,
                          size_t index,
                          int depth);
    CSSOMError deleteFrom(CSSRuleList& list, size_t index);
    int groupingDepthOf(const CSSRule* rule) const;

    std::string baseURL_;
    CSSParserMode mode_ = CSSParserMode::Standards;
    CSSRuleList rules_;
    bool disabled_ = false;
    std::optional<MediaQueryList> media_;
    uint32_t ownerNodeId_ = 0;
    ImportRule* ownerRule_ = nullptr;
    bool exceededLimits_ = false;
    size_t ruleCount_ = 0;
    uint64_t version_ = 1;
};

// Whether an @supports prelude holds (CSS Conditional Rules Level 3, section 6.1, with
// selector() from Level 4): "(property: value)" when the property is known and the value
// parses, custom properties always; not/and/or; selector(S) when S is one valid complex
// selector; anything else (general-enclosed) false. nullopt when the prelude is malformed.
std::optional<bool> evaluateSupportsCondition(const ComponentValues& prelude);

}  // namespace platform::web::style
