// CSS Syntax Level 3, section 5 (parsing). The tokens are first grouped into component values
// (section 5.4.7 to 5.4.9: simple blocks and functions), which is the only recursive step and
// is cut off at kMaxNesting; the rule and declaration algorithms (sections 5.4.1 to 5.4.6) then
// run over component values, whether they came from text or from an enclosing block. A sheet's
// tokens are read as the grouping needs them and its top-level values are grouped as its rules
// are consumed, so a whole sheet is never held as tokens or component values.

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

// Sections 5.4.7 (consume a component value), 5.4.8 (a simple block) and 5.4.9 (a function),
// reading tokens from the stream as they are needed.
class ComponentValueGrouper {
  public:
    explicit ComponentValueGrouper(std::string_view text) : tokens_(text) {}

    ComponentValues consumeAll() {
        ComponentValues values;
        while (std::optional<ComponentValue> value = consumeOne())
            values.push_back(std::move(*value));
        return values;
    }

    // The next top-level component value; none at the end.
    std::optional<ComponentValue> consumeOne() {
        if (atEnd_) return std::nullopt;
        Token token = tokens_.next();
        if (token.type == Type::EndOfFile) {
            atEnd_ = true;
            return std::nullopt;
        }
        return consumeValue(std::move(token), 0);
    }

  private:
    // The component value `token` starts, `depth` blocks deep (a function or block reads on
    // to its mirror).
    ComponentValue consumeValue(Token&& token, int depth) {
        ComponentValue value;
        if (opensNesting(token.type)) {
            value.kind = token.type == Type::Function ? ComponentValue::Kind::Function
                                                      : ComponentValue::Kind::Block;
            Type mirror = mirrorOf(token.type);
            value.token = std::move(token);
            consumeUntil(value.values, mirror, depth + 1);
        } else {
            value.token = std::move(token);
        }
        return value;
    }

    // Fills `out` (a list `depth` blocks deep) up to and including `closer`, or to the end.
    void consumeUntil(ComponentValues& out, Type closer, int depth) {
        while (!atEnd_) {
            Token token = tokens_.next();
            if (token.type == Type::EndOfFile) {
                atEnd_ = true;
                return;
            }
            if (token.type == closer) return;
            if (opensNesting(token.type) && depth >= kMaxNesting) {
                skipNested(mirrorOf(token.type));
                continue;
            }
            out.push_back(consumeValue(std::move(token), depth));
        }
    }

    // A block or function too deep to keep: consumed to its mirror without recursion. Only the
    // innermost open block's mirror closes anything, as in the recursive algorithm.
    void skipNested(Type mirror) {
        std::vector<Type> open{mirror};
        while (!atEnd_ && !open.empty()) {
            Type type = tokens_.next().type;
            if (type == Type::EndOfFile) {
                atEnd_ = true;
                return;
            }
            if (type == open.back()) {
                open.pop_back();
            } else if (opensNesting(type)) {
                open.push_back(mirrorOf(type));
            }
        }
    }

    TokenStream tokens_;
    bool atEnd_ = false;
};

ComponentValues group(std::string_view text) {
    return ComponentValueGrouper(text).consumeAll();
}

bool isCurlyBlock(const ComponentValue& value) {
    return value.isBlock(Type::OpenCurly);
}

// Component values read front to back from a list, moved out of it when the caller hands the
// list over (`owned` is the same list), else copied. Declarations look ahead by index.
struct ListCursor {
    const ComponentValues& values;
    ComponentValues* owned;
    size_t pos = 0;

    bool atEnd() const { return pos >= values.size(); }
    const ComponentValue& current() const { return values[pos]; }
    void skip() { ++pos; }
    ComponentValue take() { return takeAt(pos++); }
    ComponentValues takeContents() {
        size_t at = pos++;
        return owned ? std::move((*owned)[at].values) : values[at].values;
    }
    ComponentValue takeAt(size_t at) { return owned ? std::move((*owned)[at]) : values[at]; }
};

// Component values grouped from text as they are read: a sheet is never held whole.
class StreamCursor {
  public:
    explicit StreamCursor(std::string_view text) : grouper_(text) {}

    bool atEnd() {
        if (!current_) current_ = grouper_.consumeOne();
        return !current_;
    }
    // The value atEnd() found (call it first).
    const ComponentValue& current() const { return *current_; }
    void skip() { current_.reset(); }
    ComponentValue take() {
        ComponentValue value = std::move(*current_);
        current_.reset();
        return value;
    }
    ComponentValues takeContents() {
        ComponentValues contents = std::move(current_->values);
        current_.reset();
        return contents;
    }

  private:
    ComponentValueGrouper grouper_;
    std::optional<ComponentValue> current_;
};

// Sections 5.4.1 to 5.4.3 over either cursor.

// 5.4.2: consume an at-rule (the current value is its at-keyword).
template <typename Cursor>
Rule consumeAtRule(Cursor& in) {
    Rule rule;
    rule.kind = Rule::Kind::At;
    rule.name = asciiLower(in.current().token.value);
    in.skip();
    while (!in.atEnd()) {
        const ComponentValue& value = in.current();
        if (value.isToken(Type::Semicolon)) {
            in.skip();
            return rule;
        }
        if (isCurlyBlock(value)) {
            rule.hasBlock = true;
            rule.block = in.takeContents();
            return rule;
        }
        rule.prelude.push_back(in.take());
    }
    return rule;  // the end: a parse error, the rule stands
}

// 5.4.3: consume a qualified rule; none when the values end before its block.
template <typename Cursor>
std::optional<Rule> consumeQualifiedRule(Cursor& in) {
    Rule rule;
    while (!in.atEnd()) {
        if (isCurlyBlock(in.current())) {
            rule.hasBlock = true;
            rule.block = in.takeContents();
            return rule;
        }
        rule.prelude.push_back(in.take());
    }
    return std::nullopt;
}

// 5.4.1: consume a list of rules, each handed to `emit`; at most kMaxRules.
template <typename Cursor, typename Emit>
void consumeRuleList(Cursor& in, bool topLevel, Emit&& emit) {
    size_t count = 0;
    while (count < kMaxRules && !in.atEnd()) {
        const ComponentValue& value = in.current();
        if (value.isToken(Type::Whitespace)) {
            in.skip();
        } else if (topLevel && (value.isToken(Type::CDO) || value.isToken(Type::CDC))) {
            in.skip();
        } else if (value.isToken(Type::AtKeyword)) {
            emit(consumeAtRule(in));
            ++count;
        } else if (std::optional<Rule> rule = consumeQualifiedRule(in)) {
            emit(std::move(*rule));
            ++count;
        }
    }
}

template <typename Cursor>
std::vector<Rule> consumeRuleList(Cursor& in, bool topLevel) {
    std::vector<Rule> rules;
    consumeRuleList(in, topLevel, [&rules](Rule&& rule) { rules.push_back(std::move(rule)); });
    return rules;
}

// Section 5.4.5 over a list (a block's contents, or a style attribute's text).
class DeclarationListConsumer {
  public:
    DeclarationListConsumer(const ComponentValues& values, ComponentValues* owned)
        : in_{values, owned}, values_(values) {}

    // Consume a block's contents (the current CSS Syntax Level 3, which reads nested rules
    // among declarations), keeping only the declarations: at-rules are consumed and dropped;
    // whatever does not parse as a declaration is consumed as a nested qualified rule would be
    // (up to a ";", or through the first {} block) and dropped, so the declaration after a
    // stray "{ ... }" stands.
    std::vector<Declaration> consumeDeclarationList() {
        std::vector<Declaration> declarations;
        while (!in_.atEnd()) {
            const ComponentValue& value = in_.current();
            if (value.isToken(Type::Whitespace) || value.isToken(Type::Semicolon)) {
                in_.skip();
            } else if (value.isToken(Type::AtKeyword)) {
                consumeAtRule(in_);
            } else if (std::optional<Declaration> declaration = consumeDeclaration()) {
                declarations.push_back(std::move(*declaration));
            } else {
                skipNestedRule();
            }
        }
        return declarations;
    }

  private:
    // Consume a declaration: from the current value (its name's ident) to the next ";".
    // Nothing, with the cursor unchanged, when there is none there: no ident and colon, or a
    // value holding a top-level {} block beside anything else (a custom property's value may
    // hold anything).
    std::optional<Declaration> consumeDeclaration() {
        if (!values_[in_.pos].isToken(Type::Ident)) return std::nullopt;
        const std::string& name = values_[in_.pos].token.value;
        const bool custom = name.starts_with("--");
        auto isWhitespace = [this](size_t i) { return values_[i].isToken(Type::Whitespace); };
        size_t at = in_.pos + 1;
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
            declaration.value.push_back(in_.takeAt(i));
        in_.pos = end;
        return declaration;
    }

    // Consume a qualified rule inside a block (";" stops it), dropped: up to the next ";"
    // (left for the caller) or through the first {} block.
    void skipNestedRule() {
        while (in_.pos < values_.size() && !values_[in_.pos].isToken(Type::Semicolon)) {
            if (isCurlyBlock(values_[in_.pos++])) return;
        }
    }

    ListCursor in_;
    const ComponentValues& values_;  // in_'s list, read ahead by index
};

}  // namespace
}  // namespace css_parser

std::vector<Rule> parseStylesheet(std::string_view css) {
    css_parser::StreamCursor in(css);
    return css_parser::consumeRuleList(in, true);
}

void parseStylesheet(std::string_view css, const std::function<void(Rule&&)>& onRule) {
    css_parser::StreamCursor in(css);
    css_parser::consumeRuleList(in, true, onRule);
}

std::vector<Rule> parseRuleList(const ComponentValues& block) {
    css_parser::ListCursor in{block, nullptr};
    return css_parser::consumeRuleList(in, false);
}

std::vector<Rule> parseRuleList(ComponentValues&& block) {
    css_parser::ListCursor in{block, &block};
    return css_parser::consumeRuleList(in, false);
}

std::vector<Declaration> parseDeclarationList(std::string_view text) {
    ComponentValues values = css_parser::group(text);
    return css_parser::DeclarationListConsumer(values, &values).consumeDeclarationList();
}

std::vector<Declaration> parseDeclarationList(const ComponentValues& block) {
    return css_parser::DeclarationListConsumer(block, nullptr).consumeDeclarationList();
}

std::vector<Declaration> parseDeclarationList(ComponentValues&& block) {
    return css_parser::DeclarationListConsumer(block, &block).consumeDeclarationList();
}

ComponentValues parseComponentValues(std::string_view text) {
    return css_parser::group(text);
}

}  // namespace platform::web::style
