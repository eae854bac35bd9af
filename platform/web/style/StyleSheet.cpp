// The rule types of CSS Cascading Level 4 (@import, section 2), CSS Conditional Rules Level 3
// (@media and @supports), CSS Fonts (@font-face) and CSS Animations (@keyframes), built from
// the parser's rules, and the CSSOM operations on their lists (section 6.1, "insert a CSS
// rule" and "remove a CSS rule") and their serialisation (section 6.4, "serialize a CSS rule").

#include "platform/web/style/StyleSheet.h"

#include <algorithm>
#include <cmath>

#include "platform/web/style/ValueParser.h"

namespace platform::web::style {

namespace sheet_parsing {

using Type = Token::Type;

bool isWhitespace(const ComponentValue& value) {
    return value.isToken(Type::Whitespace);
}

// The values with leading and trailing whitespace taken off.
ComponentValues trimmed(const ComponentValues& values) {
    // Input that is all whitespace moves begin up to end, so the second loop does not run and the
    // result is empty rather than an inverted range.
    size_t begin = 0;
    size_t end = values.size();
    while (begin < end && isWhitespace(values[begin]))
        ++begin;
    while (end > begin && isWhitespace(values[end - 1]))
        --end;
    return ComponentValues(values.begin() + static_cast<std::ptrdiff_t>(begin),
                           values.begin() + static_cast<std::ptrdiff_t>(end));
}

std::string trimmedText(const ComponentValues& values) {
    return serialize(trimmed(values));
}

// Rules nested in a rule (itself included).
size_t countRules(const CSSRule& rule) {
    // This must mirror how makeRule adds to ruleCount_, because deleteFrom gives back what this
    // returns. An @media with two style rules counts 3, and a @keyframes with three keyframes
    // counts 4.
    size_t count = 1;
    if (rule.type() == CSSRule::Type::Media || rule.type() == CSSRule::Type::Supports) {
        for (const auto& child : static_cast<const CSSGroupingRule&>(rule).cssRules())
            count += countRules(*child);
    } else if (rule.type() == CSSRule::Type::Keyframes) {
        count += static_cast<const KeyframesRule&>(rule).keyframes().size();
    }
    return count;
}

// A keyframe selector list ("from, 50%, to") as offsets in 0..1; nullopt when malformed.
std::optional<std::vector<double>> parseKeyframeSelectors(const ComponentValues& prelude) {
    // The loop alternates between expecting an offset and expecting a comma, with whitespace
    // skipped anywhere. "from, 50%, to" gives 0, 0.5 and 1; "from to" fails at "to", where a comma
    // was due.
    std::vector<double> offsets;
    bool expectOffset = true;
    for (const auto& value : prelude) {
        if (isWhitespace(value)) continue;
        if (expectOffset) {
            if (value.kind != ComponentValue::Kind::Token) return std::nullopt;
            const Token& token = value.token;
            if (token.isIdent("from")) {
                offsets.push_back(0);
            } else if (token.isIdent("to")) {
                offsets.push_back(1);
            } else if (token.is(Type::Percentage) && token.number >= 0 && token.number <= 100) {
                offsets.push_back(token.number / 100);
            } else {
                // One bad entry, such as 120% or an unknown word, refuses the whole list, and
                // makeRule then leaves that keyframe out.
                return std::nullopt;
            }
            expectOffset = false;
        } else {
            if (!value.isToken(Type::Comma)) return std::nullopt;
            expectOffset = true;
        }
    }
    if (expectOffset) return std::nullopt;  // empty, or a trailing comma
    return offsets;
}

// An @import prelude: the URL (url() or a string), then optional layer and supports(), then a
// media query list.
struct ImportPrelude {
    std::string href;
    // Stays true when the prelude has no supports(). False does not refuse the rule: makeRule
    // still builds it, with a media query that cannot match.
    bool supported = true;
    // Whatever is left after the URL, layer and supports() parts, not yet parsed as a media query
    // list.
    ComponentValues media;
};

// Reads the prelude from left to right with one index, each optional part moving it on only when
// present. For url(a.css) layer supports(display: grid) print, the href is a.css, the layer is
// passed over, the condition is evaluated and print is left as the media. Returns nullopt only
// when the URL is absent or malformed.
std::optional<ImportPrelude> parseImportPrelude(const ComponentValues& prelude) {
    ImportPrelude out;
    size_t i = 0;
    auto skipWhitespace = [&] {
        while (i < prelude.size() && isWhitespace(prelude[i]))
            ++i;
    };
    skipWhitespace();
    if (i == prelude.size()) return std::nullopt;
    const ComponentValue& first = prelude[i];
    // An unquoted url(a.css) is a single Url token, while url("a.css") is a function holding a
    // string, so the two spellings need separate branches.
    if (first.isToken(Type::String) || first.isToken(Type::Url)) {
        out.href = first.token.value;
    } else if (first.isFunction("url")) {
        ComponentValues args = trimmed(first.values);
        if (args.size() != 1 || !args[0].isToken(Type::String)) return std::nullopt;
        out.href = args[0].token.value;
    } else {
        return std::nullopt;
    }
    ++i;
    skipWhitespace();
    // Cascade layers are not kept: a layered import applies as an unlayered one.
    if (i < prelude.size() &&
        (prelude[i].isFunction("layer") ||
         (prelude[i].isToken(Type::Ident) && prelude[i].token.isIdent("layer")))) {
        ++i;
        skipWhitespace();
    }
    if (i < prelude.size() && prelude[i].isFunction("supports")) {
        // The argument is wrapped in a parenthesis block so that the evaluator treats it as an
        // operand: it tries the content as a nested condition first and then as a declaration,
        // which covers both spellings.
        ComponentValue block;
        block.kind = ComponentValue::Kind::Block;
        block.token.type = Type::OpenParen;
        block.values = prelude[i].values;
        ComponentValues condition{block};
        // "supports(display: flex)" is a declaration; "supports((a) or (b))" a condition.
        std::optional<bool> result = evaluateSupportsCondition(condition);
        if (!result) result = evaluateSupportsCondition(prelude[i].values);
        out.supported = result.value_or(false);
        ++i;
    }
    out.media.assign(prelude.begin() + static_cast<std::ptrdiff_t>(i), prelude.end());
    return out;
}

// "@font-face { ... }" descriptors written back as "name: value;".
std::string serializeDescriptors(const ComponentValues& block) {
    std::string out;
    for (const auto& declaration : parseDeclarationList(block)) {
        if (!out.empty()) out += ' ';
        out += declaration.name;
        out += ": ";
        out += serialize(declaration.value);
        if (declaration.important) out += " !important";
        out += ';';
    }
    return out;
}

// !important is not allowed in keyframes (CSS Animations, section 3): such declarations are
// dropped.
std::vector<Declaration> withoutImportant(std::vector<Declaration> declarations) {
    std::erase_if(declarations, [](const Declaration& d) { return d.important; });
    return declarations;
}

// Supports conditions, CSS Conditional Rules Level 3 section 6.1. `values` is one condition.
class SupportsEvaluator {
  public:
    std::optional<bool> condition(const ComponentValues& values, int depth) {
        // Bounds the recursion between condition() and inParens(), which grows with the
        // parentheses in the sheet's text.
        if (depth > kMaxNesting) return std::nullopt;
        // Whitespace is dropped first so that operands and connectives fall at fixed places:
        // operands at even indexes, connectives at odd ones.
        std::vector<const ComponentValue*> parts;
        for (const auto& value : values)
            if (!isWhitespace(value)) parts.push_back(&value);
        if (parts.empty()) return std::nullopt;
        // "not" takes exactly one operand and cannot join a chain: "not (a) and (b)" has four
        // parts and is malformed, while "not ((a) and (b))" has two.
        if (parts[0]->isToken(Type::Ident) && parts[0]->token.isIdent("not")) {
            if (parts.size() != 2) return std::nullopt;
            auto operand = inParens(*parts[1], depth);
            if (!operand) return std::nullopt;
            return !*operand;
        }
        auto result = inParens(*parts[0], depth);
        if (!result) return std::nullopt;
        if (parts.size() == 1) return result;
        // One kind of connective in a chain: "a and b and c" or "a or b", never mixed.
        if (parts.size() % 2 == 0) return std::nullopt;
        const Token& connective = parts[1]->token;
        bool isAnd = parts[1]->isToken(Type::Ident) && connective.isIdent("and");
        bool isOr = parts[1]->isToken(Type::Ident) && connective.isIdent("or");
        if (!isAnd && !isOr) return std::nullopt;
        bool value = *result;
        // The first connective decides the kind and the loop checks it again at every odd index.
        // In "(a) and (b) or (c)" the word at index 3 is not "and", so the whole condition is
        // malformed. The part count is odd here, so parts[i + 1] exists.
        for (size_t i = 1; i < parts.size(); i += 2) {
            const ComponentValue& word = *parts[i];
            if (!word.isToken(Type::Ident) || !word.token.isIdent(isAnd ? "and" : "or"))
                return std::nullopt;
            // Every operand is evaluated, even once the value is settled: a malformed one later in
            // the chain must make the whole condition malformed, not merely leave it true or
            // false.
            auto operand = inParens(*parts[i + 1], depth);
            if (!operand) return std::nullopt;
            value = isAnd ? (value && *operand) : (value || *operand);
        }
        return value;
    }

  private:
    // <supports-in-parens>: a nested condition, a declaration, selector(), or general-enclosed.
    std::optional<bool> inParens(const ComponentValue& value, int depth) {
        if (value.isBlock(Type::OpenParen)) {
            // A nested condition when it parses as one, else a declaration, else
            // general-enclosed (false).
            if (auto nested = condition(value.values, depth + 1)) return nested;
            if (auto declaration = supportsDeclaration(value.values)) return declaration;
            return false;
        }
        if (value.kind == ComponentValue::Kind::Function) {
            if (value.isFunction("selector")) {
                // An unparsable selector makes this false, not malformed, and so does a list:
                // selector(a, b) holds two selectors where the test takes one.
                auto list = parseSelectorList(trimmed(value.values));
                return list && list->selectors.size() == 1;
            }
            return false;  // general-enclosed: font-tech(), unknown functions
        }
        // A bare token is no operand at all. This nullopt is what makes the content of "(display:
        // flex)" fail as a nested condition, so that the caller goes on to try it as a
        // declaration.
        return std::nullopt;
    }

    // Returns nullopt when the content does not have the shape of one declaration, and otherwise
    // whether the property and its value are understood. The name must be an identifier followed
    // by a colon, with optional whitespace between them.
    static std::optional<bool> supportsDeclaration(const ComponentValues& values) {
        ComponentValues content = trimmed(values);
        if (content.empty() || !content[0].isToken(Type::Ident)) return std::nullopt;
        size_t i = 1;
        while (i < content.size() && isWhitespace(content[i]))
            ++i;
        if (i == content.size() || !content[i].isToken(Type::Colon)) return std::nullopt;
        // Checked before parsing because a semicolon separates declarations in a list, whereas the
        // parentheses may hold just one declaration.
        for (const auto& value : content)
            if (value.isToken(Type::Semicolon)) return std::nullopt;
        auto declarations = parseDeclarationList(content);
        if (declarations.size() != 1) return std::nullopt;
        const Declaration& declaration = declarations[0];
        // The order matters: bad var() references fail for custom properties too, and a custom
        // property then passes whatever its value, since it has no property ID to look up or
        // grammar to parse against.
        if (!varReferencesAreValid(declaration.value)) return false;
        if (isCustomPropertyName(declaration.name)) return true;
        auto id = propertyIDFromName(declaration.name);
        if (!id) return false;
        // A known property is not enough: a value that yields no parsed declarations counts as
        // unsupported.
        return !parseDeclaration(*id, declaration.value).empty();
    }
};

}  // namespace sheet_parsing

// Three outcomes: true or false for a well-formed condition, nullopt for a malformed one. makeRule
// relies on the difference, keeping an @supports rule that is false and dropping one that is
// malformed.
std::optional<bool> evaluateSupportsCondition(const ComponentValues& prelude) {
    return sheet_parsing::SupportsEvaluator().condition(prelude, 0);
}

std::string_view errorName(CSSOMError error) {
    switch (error) {
        case CSSOMError::None:
            return "";
        case CSSOMError::IndexSizeError:
            return "IndexSizeError";
        case CSSOMError::SyntaxError:
            return "SyntaxError";
        case CSSOMError::HierarchyRequestError:
            return "HierarchyRequestError";
        case CSSOMError::QuotaExceededError:
            return "QuotaExceededError";
    }
    return "";
}

// Rules.

CSSRule::~CSSRule() = default;

void CSSRule::markChanged() const {
    // A rule that has been taken out of its sheet has no parent sheet, so changing it alters no
    // sheet's version.
    if (parentStyleSheet_) parentStyleSheet_->markChanged();
}

StyleRule::StyleRule(SelectorList selectors,
                     std::vector<Declaration> declarations,
                     CSSParserMode mode)
    : CSSRule(Type::Style),
      selectors_(std::move(selectors)),
      style_(std::move(declarations), mode) {
    style_.setOwnerRule(this);
}

std::string StyleRule::selectorText() const {
    return serialize(selectors_);
}

void StyleRule::setSelectorText(std::string_view text) {
    auto list = parseSelectorList(text);
    // Text that does not parse leaves the old selectors in place and the sheet's version as it
    // was.
    if (!list) return;
    selectors_ = std::move(*list);
    markChanged();
}

std::string StyleRule::cssText() const {
    std::string declarations = style_.cssText();
    std::string out = selectorText();
    out += declarations.empty() ? " { }" : " { " + declarations + " }";
    return out;
}

CSSOMError CSSGroupingRule::insertRule(std::string_view text, size_t index) {
    // Depth counts the grouping rules around the new rule, this one included, to agree with
    // makeRule: a rule put in a top-level @media gets 1, as it does when the sheet is parsed.
    int depth = 1;
    for (const CSSRule* rule = parentRule(); rule; rule = rule->parentRule())
        ++depth;
    if (StyleSheet* sheet = parentStyleSheet())
        return sheet->insertInto(rules_, this, text, index, depth);
    // A rule taken out of its sheet still has a list of its own: build against a scratch sheet.
    auto scratch = StyleSheet::create({}, {});
    // Insertion makes the new rule point at the scratch sheet, which is destroyed when this method
    // returns. The pointers therefore have to be cleared before then.
    CSSOMError error = scratch->insertInto(rules_, this, text, index, depth);
    for (const auto& rule : rules_)
        StyleSheet::forget(*rule);
    // forget() has just cleared the parent of every rule in the list, the older ones included, so
    // the link to this group is put back on all of them.
    for (const auto& rule : rules_)
        rule->parentRule_ = this;
    return error;
}

CSSOMError CSSGroupingRule::deleteRule(size_t index) {
    if (index >= rules_.size()) return CSSOMError::IndexSizeError;
    // With a sheet, the deletion goes through it so that its rule count and version follow.
    // Without one there is neither to update.
    if (StyleSheet* sheet = parentStyleSheet()) return sheet->deleteFrom(rules_, index);
    StyleSheet::forget(*rules_[index]);
    rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(index));
    return CSSOMError::None;
}

std::string CSSGroupingRule::serializeBody() const {
    std::string out = " {\n";
    for (const auto& rule : rules_) {
        // Indents only the first line of each child's text, so the inner lines of a nested group
        // get no deeper indent.
        out += "  ";
        out += rule->cssText();
        out += '\n';
    }
    out += '}';
    return out;
}

std::string MediaRule::conditionText() const {
    return serialize(media_);
}

std::string MediaRule::cssText() const {
    return "@media " + conditionText() + serializeBody();
}

std::string SupportsRule::cssText() const {
    return "@supports " + conditionText_ + serializeBody();
}

ImportRule::~ImportRule() {
    // The sheet is shared and may outlive this rule, and its ownerRule_ is a plain pointer that
    // would be left dangling.
    if (styleSheet_) styleSheet_->ownerRule_ = nullptr;
}

bool ImportRule::setStyleSheet(std::shared_ptr<StyleSheet> sheet) {
    StyleSheet* parent = parentStyleSheet();
    // A sheet has one owner at most. One that already belongs to an import rule, this one
    // included, is refused, as is any sheet when this rule is itself outside a sheet.
    if (!parent || !sheet || sheet->ownerRule_) return false;
    // The chain above this rule, the new sheet included, stays within kMaxImportDepth.
    int depth = 1;
    for (StyleSheet* s = parent; s;
         s = s->ownerRule_ ? s->ownerRule_->parentStyleSheet() : nullptr) {
        // Comparing base URLs as well as objects catches a cycle in which the same address was
        // loaded again into a new sheet object.
        if (s == sheet.get() || s->baseURL() == sheet->baseURL()) return false;
        ++depth;
    }
    // The loop adds one for each sheet from the parent upwards, starting from 1 for the new sheet.
    // A parent that nothing imports gives 2, which is one level of import, hence the + 1.
    if (depth > kMaxImportDepth + 1) return false;
    // The new sheet may import sheets of its own already: none of them may be above us.
    std::vector<const StyleSheet*> pending{sheet.get()};
    int guard = 0;
    while (!pending.empty() && ++guard < 1024) {
        const StyleSheet* s = pending.back();
        pending.pop_back();
        for (ImportRule* rule : s->importRules()) {
            const StyleSheet* child = rule->styleSheet().get();
            if (!child) continue;
            // Each sheet found below the new one is compared with the whole chain above this rule.
            // A match would make a sheet its own ancestor, and markChanged(), which climbs the
            // owners, would not end.
            for (StyleSheet* a = parent; a;
                 a = a->ownerRule_ ? a->ownerRule_->parentStyleSheet() : nullptr)
                if (a == child) return false;
            pending.push_back(child);
        }
    }
    // The replaced sheet is let go first, so that later changes to it no longer mark this rule's
    // parent as changed.
    if (styleSheet_) styleSheet_->ownerRule_ = nullptr;
    styleSheet_ = std::move(sheet);
    styleSheet_->ownerRule_ = this;
    parent->markChanged();
    return true;
}

std::string ImportRule::cssText() const {
    std::string out = "@import url(" + quoteCSSString(href_) + ")";
    if (!mediaText_.empty()) out += " " + mediaText_;
    out += ';';
    return out;
}

std::string FontFaceRule::cssText() const {
    return text_.empty() ? "@font-face { }" : "@font-face { " + text_ + " }";
}

KeyframeRule::KeyframeRule(std::vector<double> offsets,
                           std::vector<Declaration> declarations,
                           CSSParserMode mode)
    : CSSRule(Type::Keyframe),
      offsets_(std::move(offsets)),
      style_(sheet_parsing::withoutImportant(std::move(declarations)), mode) {
    style_.setOwnerRule(this);
}

std::string KeyframeRule::keyText() const {
    std::string out;
    // Keywords are not kept: "from, 50%" was stored as 0 and 0.5 and is written back as
    // percentages.
    for (double offset : offsets_) {
        if (!out.empty()) out += ", ";
        out += serializeNumber(offset * 100) + "%";
    }
    return out;
}

std::string KeyframeRule::cssText() const {
    std::string declarations = style_.cssText();
    return keyText() + (declarations.empty() ? " { }" : " { " + declarations + " }");
}

std::string KeyframesRule::cssText() const {
    std::string out = "@keyframes " + name_ + " { \n";
    for (const auto& keyframe : keyframes_)
        out += "  " + keyframe->cssText() + "\n";
    out += '}';
    return out;
}

// Sheets.

std::shared_ptr<StyleSheet> StyleSheet::create(std::string_view css,
                                               std::string baseURL,
                                               CSSParserMode mode) {
    std::shared_ptr<StyleSheet> sheet(new StyleSheet());
    sheet->baseURL_ = std::move(baseURL);
    sheet->mode_ = mode;
    // Text over the limit is not parsed at all. The caller still gets a usable sheet, empty and
    // with exceededLimits_ set, never a null pointer.
    if (css.size() > kMaxStyleSheetBytes) {
        sheet->exceededLimits_ = true;
        return sheet;
    }
    // @import must come before any other valid rule (@charset aside); a later one is ignored.
    bool importsAllowed = true;
    parseStylesheet(css, [&](Rule&& rule) {
        bool isImport = rule.kind == Rule::Kind::At && rule.name == "import";
        if (rule.kind == Rule::Kind::At && rule.name == "charset") return;
        // An @import that comes too late is passed as not top level, which makes makeRule return
        // null for it.
        CSSRulePtr made = sheet->makeRule(std::move(rule), 0, isImport && importsAllowed);
        // An unknown at-rule gives null here and leaves imports allowed, while a valid style rule
        // ends them even when it has no declarations.
        if (!isImport && made) importsAllowed = false;  // invalid rules do not count
        if (!made) return;
        // makeRule leaves the parent pointers unset. They are filled in here for the whole tree of
        // the rule, once it is complete.
        sheet->adopt(*made, nullptr);
        sheet->rules_.push_back(std::move(made));
    });
    return sheet;
}

StyleSheet::~StyleSheet() {
    // Rules are shared and may outlive the sheet, so their pointers back to it are cleared.
    for (const auto& rule : rules_)
        forget(*rule);
}

CSSRulePtr StyleSheet::makeRule(Rule&& rule, int depth, bool topLevel) {
    // Checked for nested rules too, since groups build their children through this method. Null
    // stands for both a rule over the limit and an invalid one; exceededLimits_ records the first.
    if (ruleCount_ >= kMaxStyleSheetRules) {
        exceededLimits_ = true;
        return nullptr;
    }
    if (rule.kind == Rule::Kind::Qualified) {
        auto selectors = parseSelectorList(rule.prelude);
        if (!selectors) return nullptr;
        // Counted only once the selectors have parsed, so that invalid rules use up none of the
        // limit.
        ++ruleCount_;
        return std::make_shared<StyleRule>(std::move(*selectors),
                                           parseDeclarationList(std::move(rule.block)), mode_);
    }
    const std::string& name = rule.name;
    if (name == "media" || name == "supports") {
        if (!rule.hasBlock) return nullptr;
        // Top-level rules have depth 0, so kMaxGroupingRuleNesting groups may be nested. A deeper
        // group is dropped with all its content, which also bounds the recursion.
        if (depth >= kMaxGroupingRuleNesting) {
            exceededLimits_ = true;
            return nullptr;
        }
        std::shared_ptr<CSSGroupingRule> group;
        if (name == "media") {
            group = std::make_shared<MediaRule>(parseMediaQueryList(rule.prelude));
        } else {
            // A false condition still builds the rule and its children, so script can see them and
            // cssText() can write them. Only a malformed condition drops the rule.
            auto matches = evaluateSupportsCondition(rule.prelude);
            if (!matches) return nullptr;
            group =
                std::make_shared<SupportsRule>(sheet_parsing::trimmedText(rule.prelude), *matches);
        }
        ++ruleCount_;
        // The group was counted before its children. A child that cannot be built is left out and
        // the group stays.
        for (Rule& child : parseRuleList(std::move(rule.block))) {
            CSSRulePtr made = makeRule(std::move(child), depth + 1, false);
            if (made) group->rules_.push_back(std::move(made));
        }
        return group;
    }
    if (name == "import") {
        if (!topLevel || rule.hasBlock) return nullptr;
        auto prelude = sheet_parsing::parseImportPrelude(rule.prelude);
        if (!prelude) return nullptr;
        MediaQueryList media = parseMediaQueryList(prelude->media);
        std::string mediaText = serialize(media);
        if (!prelude->supported) {
            // An import whose supports() fails imports nothing: keep it as "not all".
            MediaQuery never;
            never.valid = false;
            media = {never};
        }
        ++ruleCount_;
        return std::make_shared<ImportRule>(std::move(prelude->href), std::move(media),
                                            std::move(mediaText));
    }
    if (name == "font-face") {
        if (!rule.hasBlock) return nullptr;
        ++ruleCount_;
        // The block is read twice, once for the text that cssText() returns and once for the
        // parsed descriptors, so it must not be moved into the first call.
        return std::make_shared<FontFaceRule>(sheet_parsing::serializeDescriptors(rule.block),
                                              parseFontFace(parseDeclarationList(rule.block)));
    }
    if (name == "keyframes" || name == "-webkit-keyframes") {
        if (!rule.hasBlock) return nullptr;
        ComponentValues prelude = sheet_parsing::trimmed(rule.prelude);
        if (prelude.size() != 1) return nullptr;
        std::string keyframesName;
        if (prelude[0].isToken(Token::Type::String)) {
            keyframesName = prelude[0].token.value;
        } else if (prelude[0].isToken(Token::Type::Ident)) {
            const Token& ident = prelude[0].token;
            // Reserved words are refused only as identifiers. The same word in quotes took the
            // string branch above and is a valid name.
            for (std::string_view reserved :
                 {"none", "initial", "inherit", "unset", "default", "revert", "revert-layer"})
                if (ident.isIdent(reserved)) return nullptr;
            keyframesName = ident.value;
        } else {
            return nullptr;
        }
        auto keyframes = std::make_shared<KeyframesRule>(std::move(keyframesName));
        ++ruleCount_;
        for (Rule& child : parseRuleList(std::move(rule.block))) {
            // Only qualified rules can be keyframes. At-rules inside the block, and keyframes
            // whose selectors do not parse, are skipped without being counted.
            if (child.kind != Rule::Kind::Qualified) continue;
            // Reaching the limit keeps the @keyframes rule with the keyframes built so far.
            if (ruleCount_ >= kMaxStyleSheetRules) {
                exceededLimits_ = true;
                break;
            }
            auto offsets = sheet_parsing::parseKeyframeSelectors(child.prelude);
            if (!offsets) continue;
            ++ruleCount_;
            keyframes->keyframes_.push_back(std::make_shared<KeyframeRule>(
                std::move(*offsets), parseDeclarationList(std::move(child.block)), mode_));
        }
        return keyframes;
    }
    return nullptr;
}

// Sets the back pointers of a rule and everything nested in it. The parent is null for a rule in
// the sheet's own list.
void StyleSheet::adopt(CSSRule& rule, CSSRule* parent) {
    rule.parentStyleSheet_ = this;
    rule.parentRule_ = parent;
    if (rule.type() == CSSRule::Type::Media || rule.type() == CSSRule::Type::Supports) {
        for (const auto& child : static_cast<CSSGroupingRule&>(rule).rules_)
            adopt(*child, &rule);
    } else if (rule.type() == CSSRule::Type::Keyframes) {
        for (const auto& keyframe : static_cast<KeyframesRule&>(rule).keyframes_)
            adopt(*keyframe, &rule);
    }
}

// The reverse of adopt() for a rule leaving its sheet: the whole tree loses the sheet, but only
// its root loses its parent.
void StyleSheet::forget(CSSRule& rule) {
    rule.parentStyleSheet_ = nullptr;
    rule.parentRule_ = nullptr;
    if (rule.type() == CSSRule::Type::Media || rule.type() == CSSRule::Type::Supports) {
        for (const auto& child : static_cast<CSSGroupingRule&>(rule).rules_) {
            forget(*child);
            // The recursive call cleared the child's parent as if it were a root. It still sits in
            // this group, so the link is restored.
            child->parentRule_ = &rule;
        }
    } else if (rule.type() == CSSRule::Type::Keyframes) {
        for (const auto& keyframe : static_cast<KeyframesRule&>(rule).keyframes_) {
            forget(*keyframe);
            keyframe->parentRule_ = &rule;
        }
    }
}

std::vector<ImportRule*> StyleSheet::importRules() const {
    std::vector<ImportRule*> out;
    for (const auto& rule : rules_) {
        // Stopping at the first other rule is enough because create() and insertInto() both keep
        // the imports at the front of the list.
        if (rule->type() != CSSRule::Type::Import) break;
        out.push_back(static_cast<ImportRule*>(rule.get()));
    }
    return out;
}

CSSOMError StyleSheet::insertRule(std::string_view text, size_t index) {
    return insertInto(rules_, nullptr, text, index, 0);
}

CSSOMError StyleSheet::deleteRule(size_t index) {
    return deleteFrom(rules_, index);
}

CSSOMError StyleSheet::insertInto(CSSRuleList& list,
                                  CSSRule* parent,
                                  std::string_view text,
                                  size_t index,
                                  int depth) {
    // An index equal to the size is allowed and appends, unlike in deleteFrom(), where it names no
    // rule.
    if (index > list.size()) return CSSOMError::IndexSizeError;
    if (text.size() > kMaxStyleSheetBytes) return CSSOMError::SyntaxError;
    // CSSOM "parse a rule": exactly one rule.
    std::vector<Rule> parsed = parseStylesheet(text);
    if (parsed.size() != 1) return CSSOMError::SyntaxError;
    Rule& rule = parsed[0];
    bool isImport = rule.kind == Rule::Kind::At && rule.name == "import";
    if (isImport) {
        if (parent) return CSSOMError::HierarchyRequestError;
        // Imports stay ahead of all other rules. In a list of two imports and a style rule, a new
        // import may go at 0 to 2 but not at 3, and any other rule at 2 or 3 but not before the
        // second import.
        for (size_t i = 0; i < index; ++i)
            if (list[i]->type() != CSSRule::Type::Import) return CSSOMError::HierarchyRequestError;
    } else {
        for (size_t i = index; i < list.size(); ++i)
            if (list[i]->type() == CSSRule::Type::Import) return CSSOMError::HierarchyRequestError;
    }
    // Tested ahead of makeRule, whose null result could not be told from a syntax error.
    if (ruleCount_ >= kMaxStyleSheetRules) return CSSOMError::QuotaExceededError;
    CSSRulePtr made = makeRule(std::move(rule), depth, isImport);
    if (!made) return CSSOMError::SyntaxError;
    // Must come before the insertion, which moves the pointer out of made.
    adopt(*made, parent);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(made));
    markChanged();
    return CSSOMError::None;
}

CSSOMError StyleSheet::deleteFrom(CSSRuleList& list, size_t index) {
    if (index >= list.size()) return CSSOMError::IndexSizeError;
    // Held in a local so that the rule outlives its removal from the list: it still has to be
    // counted and detached.
    CSSRulePtr rule = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    // The subtraction is capped at the current count so that the unsigned value cannot wrap round.
    ruleCount_ -= std::min(ruleCount_, sheet_parsing::countRules(*rule));
    forget(*rule);
    markChanged();
    return CSSOMError::None;
}

void StyleSheet::setDisabled(bool disabled) {
    // Setting the same state again leaves the version alone, so nothing looks changed.
    if (disabled_ == disabled) return;
    disabled_ = disabled;
    markChanged();
}

void StyleSheet::setMediaText(std::string_view text) {
    // Empty text removes the media condition altogether instead of storing an empty query list.
    if (text.empty())
        media_.reset();
    else
        media_ = parseMediaQueryList(text.substr(0, std::min(text.size(), kMaxStyleSheetBytes)));
    markChanged();
}

void StyleSheet::markChanged() {
    ++version_;
    // A change climbs through the import rules to every sheet above, so the version of a top sheet
    // also moves when a sheet it imports, at any level, is changed.
    if (ownerRule_ && ownerRule_->parentStyleSheet()) ownerRule_->parentStyleSheet()->markChanged();
}

}  // namespace platform::web::style
