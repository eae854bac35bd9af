// CSS Syntax Level 3, section 5 (parsing). The tokens are first grouped into component values
// (section 5.4.7 to 5.4.9: simple blocks and functions), which is the only recursive step and
// is cut off at kMaxNesting; the rule and declaration algorithms (sections 5.4.1 to 5.4.6) then
// run over component values, whether they came from text or from an enclosing block.

#include "platform/web/style/Parser.h"

#include <optional>

namespace platform::web::style {
namespace css_parser {
namespace {

using Type = Token::Type;

Type mirrorOf(Type open) {
    switch (open) {
        case Type::OpenCurly:
            return Type::CloseCurly;
        case Type::OpenSquare:
            return Type::CloseSquare;
        default:
            return Type::CloseParen;  // "(" and functions
    }
}

bool opensNesting(Type type) {
    return type == Type::OpenCurly || type == Type::OpenSquare || type == Type::OpenParen ||
           type == Type::Function;
}

// Sections 5.4.7 (consume a component value), 5.4.8 (a simple block) and 5.4.9 (a function)
// over a token list that ends with EndOfFile. Tokens are moved out as they are consumed.
class ComponentValueGrouper {
  public:
    explicit ComponentValueGrouper(std::vector<Token>& tokens) : tokens_(tokens) {}

    ComponentValues consumeAll() {
        ComponentValues values;
        consumeUntil(values, Type::EndOfFile, 0);
        return values;
    }

  private:
    // Fills `out` (a list `depth` blocks deep) up to and including `closer`, or to the end.
    void consumeUntil(ComponentValues& out, Type closer, int depth) {
        while (pos_ < tokens_.size()) {
            Token& token = tokens_[pos_];
            if (token.type == Type::EndOfFile) return;
            ++pos_;
            if (token.type == closer) return;
            if (!opensNesting(token.type)) {
                ComponentValue value;
                value.token = std::move(token);
                out.push_back(std::move(value));
                continue;
            }
            Type mirror = mirrorOf(token.type);
            if (depth >= kMaxNesting) {
                skipNested(mirror);
                continue;
            }
            ComponentValue value;
            value.kind = token.type == Type::Function ? ComponentValue::Kind::Function
                                                      : ComponentValue::Kind::Block;
            value.token = std::move(token);
            consumeUntil(value.values, mirror, depth + 1);
            out.push_back(std::move(value));
        }
    }

    // A block or function too deep to keep: consumed to its mirror without recursion. Only the
    // innermost open block's mirror closes anything, as in the recursive algorithm.
    void skipNested(Type mirror) {
        std::vector<Type> open{mirror};
        while (pos_ < tokens_.size() && !open.empty()) {
            Type type = tokens_[pos_].type;
            if (type == Type::EndOfFile) return;
            ++pos_;
            if (type == open.back()) {
                open.pop_back();
            } else if (opensNesting(type)) {
                open.push_back(mirrorOf(type));
            }
        }
    }

    std::vector<Token>& tokens_;
    size_t pos_ = 0;
};

ComponentValues group(std::string_view text) {
    std::vector<Token> tokens = tokenize(text);
    return ComponentValueGrouper(tokens).consumeAll();
}

bool isCurlyBlock(const ComponentValue& value) {
    return value.isBlock(Type::OpenCurly);
}

// Sections 5.4.1 to 5.4.6 over component values. Reads `values`; what it returns is moved
// out of them when the caller hands them over (`owned` is the same list), else copied.
class RuleConsumer {
  public:
    RuleConsumer(const ComponentValues& values, ComponentValues* owned)
        : values_(values), owned_(owned) {}

    // 5.4.1: consume a list of rules.
    std::vector<Rule> consumeRuleList(bool topLevel) {
        std::vector<Rule> rules;
        while (pos_ < values_.size() && rules.size() < kMaxRules) {
            const ComponentValue& value = values_[pos_];
            if (value.isToken(Type::Whitespace)) {
                ++pos_;
            } else if (topLevel && (value.isToken(Type::CDO) || value.isToken(Type::CDC))) {
                ++pos_;
            } else if (value.isToken(Type::AtKeyword)) {
                rules.push_back(consumeAtRule());
            } else if (std::optional<Rule> rule = consumeQualifiedRule()) {
                rules.push_back(std::move(*rule));
            }
        }
        return rules;
    }

    // 5.4.2: consume an at-rule (the current value is its at-keyword).
    Rule consumeAtRule() {
        Rule rule;
        rule.kind = Rule::Kind::At;
        rule.name = asciiLower(values_[pos_++].token.value);
        while (pos_ < values_.size()) {
            size_t at = pos_++;
            if (values_[at].isToken(Type::Semicolon)) return rule;
            if (isCurlyBlock(values_[at])) {
                rule.hasBlock = true;
                rule.block = takeContents(at);
                return rule;
            }
            rule.prelude.push_back(take(at));
        }
        return rule;  // the end: a parse error, the rule stands
    }

    // 5.4.3: consume a qualified rule; none when the values end before its block.
    std::optional<Rule> consumeQualifiedRule() {
        Rule rule;
        while (pos_ < values_.size()) {
            size_t at = pos_++;
            if (isCurlyBlock(values_[at])) {
                rule.hasBlock = true;
                rule.block = takeContents(at);
                return rule;
            }
            rule.prelude.push_back(take(at));
        }
        return std::nullopt;
    }

    // Consume a block's contents (the current CSS Syntax Level 3, which reads nested rules
    // among declarations), keeping only the declarations: at-rules are consumed and dropped;
    // whatever does not parse as a declaration is consumed as a nested qualified rule would be
    // (up to a ";", or through the first {} block) and dropped, so the declaration after a
    // stray "{ ... }" stands.
    std::vector<Declaration> consumeDeclarationList() {
        std::vector<Declaration> declarations;
        while (pos_ < values_.size()) {
            const ComponentValue& value = values_[pos_];
            if (value.isToken(Type::Whitespace) || value.isToken(Type::Semicolon)) {
                ++pos_;
            } else if (value.isToken(Type::AtKeyword)) {
                consumeAtRule();
            } else if (std::optional<Declaration> declaration = consumeDeclaration()) {
                declarations.push_back(std::move(*declaration));
            } else {
                skipNestedRule();
            }
        }
        return declarations;
    }

  private:
    // Consume a declaration: from pos_ (its name's ident) to the next ";". Nothing, with pos_
    // unchanged, when there is none there: no ident and colon, or a value holding a top-level
    // {} block beside anything else (a custom property's value may hold anything).
    std::optional<Declaration> consumeDeclaration() {
        if (!values_[pos_].isToken(Type::Ident)) return std::nullopt;
        const std::string& name = values_[pos_].token.value;
        const bool custom = name.starts_with("--");
        auto isWhitespace = [this](size_t i) { return values_[i].isToken(Type::Whitespace); };
        size_t at = pos_ + 1;
        while (at < values_.size() && isWhitespace(at))
            ++at;
        if (at == values_.size() || !values_[at].isToken(Type::Colon)) return std::nullopt;
        ++at;
        while (at < values_.size() && isWhitespace(at))
            ++at;
        size_t end = at;
        bool hasBlock = false;
        bool hasOther = false;  // anything but a block, "!" and "important"
        for (; end < values_.size() && !values_[end].isToken(Type::Semicolon); ++end) {
            const ComponentValue& value = values_[end];
            if (isWhitespace(end)) continue;
            if (isCurlyBlock(value)) {
                hasBlock = true;
            } else if (!(value.kind == ComponentValue::Kind::Token &&
                         (value.token.isDelim('!') || value.token.isIdent("important")))) {
                hasOther = true;
            }
            // A rule, not a declaration: stop here, which keeps recovery linear.
            if (!custom && hasBlock && hasOther) return std::nullopt;
        }

        // The value: trailing whitespace and "!important" off.
        size_t last = end;
        auto trim = [&] {
            while (last > at && isWhitespace(last - 1))
                --last;
        };
        trim();
        bool important = false;
        if (last > at && values_[last - 1].kind == ComponentValue::Kind::Token &&
            values_[last - 1].token.isIdent("important")) {
            size_t bang = last - 1;
            while (bang > at && isWhitespace(bang - 1))
                --bang;
            if (bang > at && values_[bang - 1].kind == ComponentValue::Kind::Token &&
                values_[bang - 1].token.isDelim('!')) {
                important = true;
                last = bang - 1;
                trim();
            }
        }
        // A top-level {} block only as the whole value.
        if (!custom && hasBlock) {
            size_t significant = 0;
            for (size_t i = at; i < last; ++i)
                if (!isWhitespace(i)) ++significant;
            if (significant != 1) return std::nullopt;
        }

        Declaration declaration;
        declaration.name = custom ? name : asciiLower(name);
        declaration.important = important;
        declaration.value.reserve(last - at);
        for (size_t i = at; i < last; ++i)
            declaration.value.push_back(take(i));
        pos_ = end;
        return declaration;
    }

    // Consume a qualified rule inside a block (";" stops it), dropped: up to the next ";"
    // (left for the caller) or through the first {} block.
    void skipNestedRule() {
        while (pos_ < values_.size() && !values_[pos_].isToken(Type::Semicolon)) {
            if (isCurlyBlock(values_[pos_++])) return;
        }
    }

    ComponentValue take(size_t at) { return owned_ ? std::move((*owned_)[at]) : values_[at]; }
    ComponentValues takeContents(size_t at) {
        return owned_ ? std::move((*owned_)[at].values) : values_[at].values;
    }

    const ComponentValues& values_;
    ComponentValues* owned_;
    size_t pos_ = 0;
};

}  // namespace
}  // namespace css_parser

std::vector<Rule> parseStylesheet(std::string_view css) {
    ComponentValues values = css_parser::group(css);
    return css_parser::RuleConsumer(values, &values).consumeRuleList(true);
}

std::vector<Rule> parseRuleList(const ComponentValues& block) {
    return css_parser::RuleConsumer(block, nullptr).consumeRuleList(false);
}

std::vector<Rule> parseRuleList(ComponentValues&& block) {
    return css_parser::RuleConsumer(block, &block).consumeRuleList(false);
}

std::vector<Declaration> parseDeclarationList(std::string_view text) {
    ComponentValues values = css_parser::group(text);
    return css_parser::RuleConsumer(values, &values).consumeDeclarationList();
}

std::vector<Declaration> parseDeclarationList(const ComponentValues& block) {
    return css_parser::RuleConsumer(block, nullptr).consumeDeclarationList();
}

std::vector<Declaration> parseDeclarationList(ComponentValues&& block) {
    return css_parser::RuleConsumer(block, &block).consumeDeclarationList();
}

ComponentValues parseComponentValues(std::string_view text) {
    return css_parser::group(text);
}

}  // namespace platform::web::style
