// The transitions' and animations' grammars (CSS Transitions 1, CSS Animations 1, CSS
// Easing 1): animation-name, the timing functions, transition-property, and the transition and
// animation shorthands, whose layers take their items in any order.

#include "platform/web/style/ValueParser.h"
#include "platform/web/style/ValueParsing.h"

namespace platform::web::style {

namespace value_parsing {

StyleValuePtr parseAnimationName(ValueStream& s) {
    const ComponentValue* v = s.peek();
    if (!v) return nullptr;
    if (v->isToken(Token::Type::String)) {
        s.next();
        auto value = make(Type::String);
        value->text = v->token.value;
        return value;
    }
    if (!v->isToken(Token::Type::Ident) || isCSSWideName(v->token.value)) return nullptr;
    s.next();
    if (v->token.isIdent("none")) return StyleValue::makeKeyword(Keyword::None);
    auto value = make(Type::CustomIdent);
    value->text = v->token.value;
    return value;
}

StyleValuePtr parseTimingFunction(ValueStream& s) {
    if (auto k =
            consumeKeyword(s, {Keyword::Ease, Keyword::Linear, Keyword::EaseIn, Keyword::EaseOut,
                               Keyword::EaseInOut, Keyword::StepStart, Keyword::StepEnd})) {
        return k;
    }
    const ComponentValue* v = s.peek();
    if (!v || v->kind != ComponentValue::Kind::Function) return nullptr;
    ValueStream args(v->values);
    auto parts = args.splitCommas();
    if (!parts) return nullptr;
    std::vector<StyleValuePtr> items;
    if (v->isFunction("cubic-bezier")) {
        if (parts->size() != 4) return nullptr;
        for (size_t i = 0; i < 4; ++i) {
            StyleValuePtr n = consumeNumeric((*parts)[i], kNumber);
            if (!n || !(*parts)[i].atEnd()) return nullptr;
            // The x coordinates must lie in [0, 1].
            if (i % 2 == 0 && n->type == Type::Numeric && (n->number < 0 || n->number > 1)) {
                return nullptr;
            }
            items.push_back(n);
        }
        s.next();
        return makeFunction("cubic-bezier", std::move(items));
    }
    if (v->isFunction("steps")) {
        if (parts->size() > 2) return nullptr;
        StyleValuePtr n = consumeNumeric((*parts)[0], kInteger);
        if (!n || !(*parts)[0].atEnd() || (n->type == Type::Numeric && n->number < 1)) {
            return nullptr;
        }
        items.push_back(n);
        if (parts->size() == 2) {
            StyleValuePtr position = consumeKeyword(
                (*parts)[1], {Keyword::JumpStart, Keyword::JumpEnd, Keyword::JumpNone,
                              Keyword::JumpBoth, Keyword::Start, Keyword::End});
            if (!position || !(*parts)[1].atEnd()) return nullptr;
            items.push_back(position);
        }
        s.next();
        return makeFunction("steps", std::move(items));
    }
    return nullptr;
}

StyleValuePtr parseTransitionProperty(ValueStream& s) {
    if (auto k = consumeKeyword(s, {Keyword::None, Keyword::All})) return k;
    const ComponentValue* v = s.peek();
    if (!v || !v->isToken(Token::Type::Ident) || isCSSWideName(v->token.value)) return nullptr;
    // The timing keywords are never property names (transition: ease-in opacity).
    ValueStream probe = s;
    if (parseTimingFunction(probe)) return nullptr;
    s.next();
    auto value = make(Type::CustomIdent);
    value->text = propertyIDFromName(v->token.value) ? asciiLower(v->token.value) : v->token.value;
    return value;
}

// Comma-separated layers whose items come in any order; times go to the first time longhand
// not yet set (duration, then delay).
bool parseLayeredShorthand(PropertyID shorthand, ValueStream& s, Expansion& out) {
    auto layers = s.splitCommas();
    if (!layers) return false;
    const auto& ids = longhandsOf(shorthand);
    std::vector<std::vector<StyleValuePtr>> lists(ids.size());
    for (auto& layer : *layers) {
        Expansion one(shorthand);
        // Keywords of the other longhands win over the name (animation-name comes last).
        if (!parseAnyOrder(layer, ids, one)) return false;
        for (size_t i = 0; i < ids.size(); ++i) {
            lists[i].push_back(one.has(ids[i]) ? one.get(ids[i]) : implicitInitialItem(ids[i]));
        }
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == PropertyID::TransitionProperty && lists[i].size() > 1) {
            for (const auto& item : lists[i]) {
                if (item->isKeyword(Keyword::None)) return false;
            }
        }
        out.set(ids[i], StyleValue::makeList(std::move(lists[i]), ','));
    }
    return true;
}

}  // namespace value_parsing

}  // namespace platform::web::style
