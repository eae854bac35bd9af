#pragma once
// CSS text to rules and declarations, as CSS Syntax Level 3 (section 5) parses them: any input
// parses, and what is malformed is dropped where CSS Syntax drops it (a bad declaration up to
// its ";", a bad rule up to the end of its block), the rest standing. Knows no property,
// selector or at-rule: later stages read the preludes and values. Pure functions; any thread.
//
// Bounded: any bytes are accepted (invalid UTF-8 reads as U+FFFD); time and memory are linear
// in the text's length; blocks and functions nest at most kMaxNesting deep (deeper ones are
// consumed and dropped, and the recursion stops there too); a sheet or block yields at most
// kMaxRules rules. The size of the text itself is the caller's to limit.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/style/Token.h"

namespace platform::web::style {

inline constexpr int kMaxNesting = 32;
inline constexpr size_t kMaxRules = 8192;

// Turns text into tokens (section 4), after the input preprocessing (CR LF, CR, FF to LF; NUL,
// invalid UTF-8 and encoded surrogates to U+FFFD). Ends with one EndOfFile token.
std::vector<Token> tokenize(std::string_view css);

// The same tokens one at a time, so that the parser never holds a whole sheet's tokens.
// Reads `css` in place (or a repaired copy of it): the text must outlive the stream.
class TokenStream {
  public:
    explicit TokenStream(std::string_view css);
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;

    // The next token; EndOfFile at the end, and again on every later call.
    Token next();

  private:
    std::string repaired_;  // the preprocessed text, when `css` needed changes
    std::string_view input_;
    size_t pos_ = 0;
};

struct Declaration {
    std::string name;       // ASCII lower-cased; custom properties ("--x") keep their case
    ComponentValues value;  // leading and trailing whitespace and "!important" removed
    bool important = false;
};

struct Rule {
    enum class Kind : uint8_t { Qualified, At };
    Kind kind = Kind::Qualified;
    std::string name;         // an at-rule's name, lower-cased, without "@"
    ComponentValues prelude;  // the selector text of a style rule, or the at-rule's prelude
    bool hasBlock = false;    // false for a statement at-rule ("@import url(x);")
    ComponentValues block;    // the contents of the {} block
};

// A whole sheet's top-level rules (CDO and CDC skipped at the top level).
std::vector<Rule> parseStylesheet(std::string_view css);
// The same rules handed to `onRule` one by one as they are parsed, so that a sheet is never
// held whole as component values (what StyleSheet::create reads).
void parseStylesheet(std::string_view css, const std::function<void(Rule&&)>& onRule);
// The rules inside a block (an @media or @supports block's contents). The rvalue forms move
// the values out of a block the caller no longer needs instead of copying them.
std::vector<Rule> parseRuleList(const ComponentValues& block);
std::vector<Rule> parseRuleList(ComponentValues&& block);
// A style attribute's text, or a style rule's block, as declarations. At-rules and anything
// not a declaration are dropped.
std::vector<Declaration> parseDeclarationList(std::string_view text);
std::vector<Declaration> parseDeclarationList(const ComponentValues& block);
std::vector<Declaration> parseDeclarationList(ComponentValues&& block);
// One value's text as component values (what setProperty and insertRule parse), whitespace kept.
ComponentValues parseComponentValues(std::string_view text);

}  // namespace platform::web::style
