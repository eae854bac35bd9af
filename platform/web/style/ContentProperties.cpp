// The generated content's grammars (CSS Generated Content 3, CSS Lists 3): content, and the
// counter-increment, counter-reset and counter-set lists.

#include "platform/web/style/ValueParser.h"
#include "platform/web/style/ValueParsing.h"

namespace platform::web::style {

namespace value_parsing {

// counter(<name>, <style>?) and counters(<name>, <string>, <style>?) (CSS Lists 3 section
// 4.2), the style dropped when it is the default, decimal.
StyleValuePtr parseCounterFunction(const ComponentValue& v) {
    bool plural = v.isFunction("counters");
    ValueStream args(v.values);
    auto parts = args.splitCommas();
    // Each form has its required parts plus one optional style: one or two for counter(), two or
    // three for counters().
    if (!parts || parts->size() < (plural ? 2u : 1u) || parts->size() > (plural ? 3u : 2u)) {
        return nullptr;
    }
    const ComponentValue* name = (*parts)[0].next();
    // The name must be a single identifier with nothing after it before the comma; CSS-wide
    // keywords are refused because they can't be custom identifiers.
    if (!name || !name->isToken(Token::Type::Ident) || !(*parts)[0].atEnd() ||
        isCSSWideName(name->token.value)) {
        return nullptr;
    }
    auto ident = make(Type::CustomIdent);
    ident->text = name->token.value;
    std::vector<StyleValuePtr> items{ident};
    if (plural) {
        const ComponentValue* separator = (*parts)[1].next();
        if (!separator || !separator->isToken(Token::Type::String) || !(*parts)[1].atEnd()) {
            return nullptr;
        }
        auto text = make(Type::String);
        text->text = separator->token.value;
        items.push_back(text);
    }
    // items now holds just the required parts, so one part more means a style was written. For
    // counters(c, ".", upper-roman) that is 3 parts against 2 items.
    if (parts->size() == items.size() + 1) {
        ValueStream& styleArg = parts->back();
        Keyword k = identKeyword(styleArg.next());
        // The accepted styles are the keywords of list-style-type's grammar, so both places take
        // the same names.
        const auto& styles = grammarKeywords(PropertyID::ListStyleType);
        if (!styleArg.atEnd() || std::find(styles.begin(), styles.end(), k) == styles.end()) {
            return nullptr;
        }
        // Leaving decimal out makes counter(c, decimal) and counter(c) the same value.
        if (k != Keyword::Decimal) items.push_back(StyleValue::makeKeyword(k));
    }
    return makeFunction(plural ? "counters" : "counter", std::move(items));
}

// counter-increment, counter-reset and counter-set (CSS Lists 3 section 4): none | [
// <custom-ident> <integer>? ]+, each name followed by its value, the one left out written in
// (1 for counter-increment, 0 for the others), as browsers compute it.
StyleValuePtr parseCounterChanges(ValueStream& s, int omitted) {
    if (auto none = consumeKeyword(s, {Keyword::None})) return none;
    std::vector<StyleValuePtr> items;
    while (const ComponentValue* v = s.peek()) {
        // "none" is valid only alone, so meeting it here fails the whole value. Each change adds
        // two items, a name and a number, hence twice kMaxListItems to limit the names.
        if (!v->isToken(Token::Type::Ident) || isCSSWideName(v->token.value) ||
            v->token.isIdent("none") || items.size() >= 2 * kMaxListItems)
            return nullptr;
        s.next();
        auto name = make(Type::CustomIdent);
        name->text = v->token.value;
        // With omitted = 1, "a b 3" becomes the flat list a 1 b 3, so readers can step through it
        // in pairs.
        double value = omitted;
        const ComponentValue* n = s.peek();
        // A number that isn't an integer stays in the stream, and the next turn rejects it for not
        // being an identifier: "a 1.5" is invalid.
        if (n && n->isToken(Token::Type::Number) && n->token.isInteger) {
            s.next();
            // Integers beyond the range of int are clamped, not refused: 99999999999 becomes
            // 2147483647.
            value = std::clamp(n->token.number, double(INT_MIN), double(INT_MAX));
        }
        items.push_back(std::move(name));
        items.push_back(StyleValue::makeNumeric(value, Unit::Number));
    }
    // Reached with no items only when the stream was empty, which is not a valid value.
    if (items.empty()) return nullptr;
    return StyleValue::makeList(std::move(items), ' ');
}

StyleValuePtr parseCounterIncrement(ValueStream& s) {
    return parseCounterChanges(s, 1);
}

StyleValuePtr parseCounterReset(ValueStream& s) {
    return parseCounterChanges(s, 0);
}

StyleValuePtr parseCounterSet(ValueStream& s) {
    return parseCounterChanges(s, 0);
}

// content (CSS Generated Content 3 section 2): normal | none | [ <string> | <image> | quotes |
// counter() | counters() | attr() ]+ [ / [ <string> | counter() | attr() ]+ ]?. With
// alternative text, a '/' list of the two lists.
StyleValuePtr parseContent(ValueStream& s) {
    // These two keywords count only when alone. In a longer value they reach parseItems, which has
    // no case for them and returns null.
    if (s.remaining() == 1) {
        if (auto k = consumeKeyword(s, {Keyword::Normal, Keyword::None})) return k;
    }
    // The lambda holds the stream by reference, so its second call carries on after the slash.
    // With alt set, images and quote keywords are passed over and end in the failing branch.
    auto parseItems = [&s](bool alt) -> StyleValuePtr {
        std::vector<StyleValuePtr> items;
        while (!s.atEnd() && items.size() < kMaxListItems) {
            const ComponentValue* v = s.peek();
            // Stops at any delimiter without consuming it; the code after the call decides whether
            // it is the slash.
            if (v->isToken(Token::Type::Delim)) break;
            if (v->isToken(Token::Type::String)) {
                s.next();
                auto str = make(Type::String);
                str->text = v->token.value;
                items.push_back(str);
            } else if (auto url = alt ? nullptr : consumeUrl(s)) {
                items.push_back(url);
            } else if (auto quote =
                           alt ? nullptr
                               : consumeKeyword(s, {Keyword::OpenQuote, Keyword::CloseQuote,
                                                    Keyword::NoOpenQuote, Keyword::NoCloseQuote})) {
                items.push_back(quote);
            } else if (v->isFunction("attr")) {
                ValueStream args(v->values);
                const ComponentValue* name = args.next();
                // Only a bare attribute name is accepted, so attr() with a type or a fallback
                // makes the whole value invalid.
                if (!name || !name->isToken(Token::Type::Ident) || !args.atEnd()) return nullptr;
                s.next();
                auto ident = make(Type::CustomIdent);
                ident->text = name->token.value;
                items.push_back(makeFunction("attr", {ident}));
            } else if (v->isFunction("counter") || v->isFunction("counters")) {
                // The function's arguments are parsed from v itself, so s moves on only after they
                // prove valid.
                StyleValuePtr counter = parseCounterFunction(*v);
                if (!counter) return nullptr;
                s.next();
                items.push_back(counter);
            } else {
                return nullptr;
            }
        }
        // Both sides of the slash need at least one item, so a value that starts or ends with the
        // slash is refused.
        if (items.empty()) return nullptr;
        return StyleValue::makeList(std::move(items), ' ');
    };
    StyleValuePtr main = parseItems(false);
    if (!main) return nullptr;
    // Without a slash the stream must be used up. This also rejects other delimiters, and values
    // where the loop stopped at kMaxListItems with more to read.
    if (!s.consumeDelim('/')) return s.atEnd() ? main : nullptr;
    StyleValuePtr alt = parseItems(true);
    if (!alt || !s.atEnd()) return nullptr;
    // The separator tells the two shapes apart: '/' holds exactly two inner lists, while plain
    // content is one list separated by spaces, even for a single item.
    return StyleValue::makeList({main, alt}, '/');
}

}  // namespace value_parsing

}  // namespace platform::web::style
