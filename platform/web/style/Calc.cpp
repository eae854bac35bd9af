/*
 * Turns CSS math functions into small expression trees, resolves them against font and viewport
 * sizes, and evaluates or prints them. parseCalc runs a recursive-descent parser that hands a
 * shared budget down to nested parsers, and a null from any level fails the whole parse. Trees are
 * built through leaf, makeSum, makeComparison and multiply, which simplify as they go, so that a
 * sum holds no nested sum and plain numbers fold to one leaf. computeCalc then rebuilds a tree
 * with its lengths in pixels. linearCalc and evaluateCalc read every leaf but a percentage as a
 * plain number, so for relative lengths they must come after computeCalc.
 */
#include "platform/web/style/Calc.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::web::style {

namespace calc_tree {

// The type of a leaf, as a CalcTypes bit.
uint8_t leafType(Unit unit) {
    // Whatever passes all these tests counts as a time, so a new kind of unit needs its own test
    // before the last line.
    if (unit == Unit::Number) return kCalcNumber;
    if (unit == Unit::Percent) return kCalcPercent;
    if (isLengthUnit(unit)) return kCalcLength;
    if (isAngleUnit(unit)) return kCalcAngle;
    return kCalcTime;
}

// The union of the leaf types under `node`.
uint8_t typesOf(const CalcNode& node) {
    if (node.op == CalcNode::Op::Leaf) return leafType(node.unit);
    uint8_t types = 0;
    for (const auto& child : node.children)
        types |= typesOf(*child);
    return types;
}

// Whether values of these types may be added or compared: one kind only, except lengths with
// percentages.
bool consistent(uint8_t types) {
    types &= uint8_t(~kCalcPercent);
    // What is left must be nothing or exactly one kind. `1px + 1deg` leaves two bits set, matches
    // none of these and is refused.
    return types == 0 || types == kCalcNumber || types == kCalcLength || types == kCalcAngle ||
           types == kCalcTime;
}

CalcPtr leaf(double number, Unit unit) {
    auto node = std::make_shared<CalcNode>();
    // Overflow and NaN (infinity minus infinity) stay finite: the largest float, and 0.
    if (std::isnan(number)) number = 0;
    constexpr double kMax = std::numeric_limits<float>::max();
    // The NaN test has to come first, because std::clamp compares with its bounds and would hand a
    // NaN straight back.
    number = std::clamp(number, -kMax, kMax);
    double factor = canonicalUnitFactor(unit);
    bool convertible = isLengthUnit(unit) || isAngleUnit(unit) || isTimeUnit(unit);
    // Units with a fixed ratio are turned into px, deg or s at once, so that makeSum and
    // makeComparison can combine them: `1in` is stored as 96px and `500ms` as 0.5s. A unit whose
    // factor is 0 is kept as written.
    if (convertible && factor != 0 && unit != Unit::Px && unit != Unit::Deg && unit != Unit::S) {
        number *= factor;
        unit = isLengthUnit(unit) ? Unit::Px : isAngleUnit(unit) ? Unit::Deg : Unit::S;
    }
    node->number = number;
    node->unit = unit;
    return node;
}

bool isLeaf(const CalcNode& node) {
    return node.op == CalcNode::Op::Leaf;
}

// A sum with like leaves added together; a lone term stands for itself.
CalcPtr makeSum(const std::vector<CalcPtr>& terms) {
    // One level of flattening is enough, because the children of a sum built here were themselves
    // flattened.
    std::vector<CalcPtr> flat;
    for (const auto& term : terms) {
        if (term->op == CalcNode::Op::Sum) {
            flat.insert(flat.end(), term->children.begin(), term->children.end());
        } else {
            flat.push_back(term);
        }
    }
    std::vector<CalcPtr> combined;
    for (const auto& term : flat) {
        if (isLeaf(*term)) {
            // Like means the same unit, so `10px + 1em + 5px` becomes 15px and 1em, with the sum
            // in the place of the first. A term that comes to zero is kept, and with it its type.
            auto same = std::find_if(combined.begin(), combined.end(), [&](const CalcPtr& c) {
                return isLeaf(*c) && c->unit == term->unit;
            });
            // The entry is replaced by a new leaf and not changed in place, since nodes are shared
            // by pointer with the trees they came from.
            if (same != combined.end()) {
                *same = leaf((*same)->number + term->number, term->unit);
                continue;
            }
        }
        combined.push_back(term);
    }
    if (combined.size() == 1) return combined[0];
    auto node = std::make_shared<CalcNode>();
    node->op = CalcNode::Op::Sum;
    node->children = std::move(combined);
    return node;
}

// min(), max() or clamp(): resolved when every argument is a value of one unit.
CalcPtr makeComparison(CalcNode::Op op, std::vector<CalcPtr> args) {
    // Needs at least one argument, as args[0] is read below; parseFunction sees to that. The same
    // unit is enough to compare, so `min(1em, 2em)` becomes 1em with no font size known, while
    // `min(1em, 20px)` stays a node until computeCalc.
    bool resolvable = std::all_of(args.begin(), args.end(), [&](const CalcPtr& a) {
        return isLeaf(*a) && a->unit == args[0]->unit;
    });
    if (resolvable) {
        double value = args[0]->number;
        if (op == CalcNode::Op::Clamp) {
            // The lower bound is applied last and so wins when the bounds cross: clamp(10px, 5px,
            // 2px) takes min(5, 2) = 2, then max(10, 2) = 10.
            value = std::max(args[0]->number, std::min(args[1]->number, args[2]->number));
        } else {
            for (const auto& a : args) {
                value = op == CalcNode::Op::Min ? std::min(value, a->number)
                                                : std::max(value, a->number);
            }
        }
        return leaf(value, args[0]->unit);
    }
    auto node = std::make_shared<CalcNode>();
    node->op = op;
    node->children = std::move(args);
    return node;
}

// `node` times a number, multiplied into the leaves (min and max swap when negative).
CalcPtr multiply(const CalcNode& node, double factor) {
    switch (node.op) {
        case CalcNode::Op::Leaf:
            return leaf(node.number * factor, node.unit);
        case CalcNode::Op::Sum: {
            // The factor is spread over the terms, so 2 times (1em + 3px) becomes 2em + 6px and
            // the tree needs no product node.
            std::vector<CalcPtr> terms;
            for (const auto& c : node.children)
                terms.push_back(multiply(*c, factor));
            return makeSum(terms);
        }
        case CalcNode::Op::Min:
        case CalcNode::Op::Max: {
            std::vector<CalcPtr> args;
            for (const auto& c : node.children)
                args.push_back(multiply(*c, factor));
            auto op = node.op;
            // A negative factor reverses the order of the arguments: min(1, 3) times -1 is -1,
            // which is max(-1, -3).
            if (factor < 0) op = op == CalcNode::Op::Min ? CalcNode::Op::Max : CalcNode::Op::Min;
            return makeComparison(op, std::move(args));
        }
        case CalcNode::Op::Clamp: {
            std::vector<CalcPtr> args;
            for (const auto& c : node.children)
                args.push_back(multiply(*c, factor));
            if (factor < 0) std::swap(args[0], args[2]);
            return makeComparison(CalcNode::Op::Clamp, std::move(args));
        }
    }
    return nullptr;
}

// Section 10.8's grammar over one function's or block's contents.
class ExpressionParser {
  public:
    // The budget is held by reference, so all the parsers nested under one parseCalc call draw on
    // the same count.
    explicit ExpressionParser(int& budget) : budget_(budget) {}

    // A whole argument: a sum that must use every component value of [begin, end).
    CalcPtr parseArgument(const ComponentValues& values, size_t begin, size_t end, int depth) {
        // An instance walks one range at a time. Nested functions and blocks get an instance of
        // their own, which leaves the outer cursor where it was.
        values_ = &values;
        pos_ = begin;
        end_ = end;
        CalcPtr sum = parseSum(depth);
        skipWhitespace();
        // The parsers below stop at the first thing they cannot use, so this test is what refuses
        // leftovers such as the second value in `1px 2px` or a comma inside calc().
        if (!sum || pos_ != end_) return nullptr;
        return sum;
    }

    // A math function's arguments: one sum for calc(), comma-separated sums for the others.
    CalcPtr parseFunction(const ComponentValue& function, int depth) {
        if (depth > kMaxCalcDepth) return nullptr;
        const auto& name = function.token.value;
        const auto& args = function.values;
        // -webkit-calc() is the prefixed name pages still write for calc().
        if (equalsIgnoringASCIICase(name, "calc") ||
            equalsIgnoringASCIICase(name, "-webkit-calc")) {
            ExpressionParser inner(budget_);
            return inner.parseArgument(args, 0, args.size(), depth);
        }
        CalcNode::Op op;
        if (equalsIgnoringASCIICase(name, "min")) {
            op = CalcNode::Op::Min;
        } else if (equalsIgnoringASCIICase(name, "max")) {
            op = CalcNode::Op::Max;
        } else if (equalsIgnoringASCIICase(name, "clamp")) {
            op = CalcNode::Op::Clamp;
        } else {
            return nullptr;
        }
        std::vector<CalcPtr> parsed;
        size_t start = 0;
        // Runs one step past the end so that the last argument is closed like the others. Commas
        // in nested functions are not seen, as they sit in those functions' own values. An empty
        // argument, as in `min(1px,)`, has no sum and refuses the function.
        for (size_t i = 0; i <= args.size(); ++i) {
            if (i < args.size() && !args[i].isToken(Token::Type::Comma)) continue;
            ExpressionParser inner(budget_);
            CalcPtr arg = inner.parseArgument(args, start, i, depth);
            if (!arg) return nullptr;
            parsed.push_back(std::move(arg));
            start = i + 1;
        }
        // clamp() takes exactly three arguments, which makeComparison and evaluateCalc count on
        // when they index them.
        if (op == CalcNode::Op::Clamp ? parsed.size() != 3 : parsed.empty()) return nullptr;
        uint8_t types = 0;
        for (const auto& a : parsed)
            types |= typesOf(*a);
        if (!consistent(types)) return nullptr;
        return makeComparison(op, std::move(parsed));
    }

  private:
    const ComponentValue* peek() {
        skipWhitespace();
        return pos_ < end_ ? &(*values_)[pos_] : nullptr;
    }

    void skipWhitespace() {
        while (pos_ < end_ && (*values_)[pos_].isToken(Token::Type::Whitespace))
            ++pos_;
    }

    // Looks at a position without moving the cursor. Outside the range it reports no whitespace,
    // so a sign at the very end fails the test in parseSum.
    bool whitespaceAt(size_t i) const {
        return i < end_ && (*values_)[i].isToken(Token::Type::Whitespace);
    }

    CalcPtr parseSum(int depth) {
        CalcPtr first = parseProduct(depth);
        if (!first) return nullptr;
        std::vector<CalcPtr> terms{first};
        for (;;) {
            size_t before = pos_;
            const ComponentValue* op = peek();
            // In `1px +2px` the tokenizer makes the sign part of the number, so no operator is
            // found here. The sum ends, and parseArgument refuses the leftover value.
            if (!op || !(op->token.isDelim('+') || op->token.isDelim('-')) ||
                op->kind != ComponentValue::Kind::Token) {
                pos_ = before;
                break;
            }
            // "+" and "-" need whitespace on both sides (section 10.1).
            if (!whitespaceAt(pos_ - 1) || !whitespaceAt(pos_ + 1)) return nullptr;
            bool minus = op->token.isDelim('-');
            ++pos_;
            CalcPtr term = parseProduct(depth);
            if (!term) return nullptr;
            // Subtraction is stored as the addition of a negated term, so there is no operator for
            // it in the tree: `10px - 2px` adds 10 and -2 and ends as one 8px leaf.
            terms.push_back(minus ? multiply(*term, -1) : term);
        }
        uint8_t types = 0;
        for (const auto& t : terms)
            types |= typesOf(*t);
        if (!consistent(types)) return nullptr;
        return makeSum(terms);
    }

    CalcPtr parseProduct(int depth) {
        CalcPtr value = parseValue(depth);
        if (!value) return nullptr;
        for (;;) {
            // Folding into `value` on each turn makes the operators group from the left: `12px / 2
            // * 3` is 6px and then 18px.
            size_t before = pos_;
            const ComponentValue* op = peek();
            if (!op || op->kind != ComponentValue::Kind::Token ||
                !(op->token.isDelim('*') || op->token.isDelim('/'))) {
                pos_ = before;
                break;
            }
            bool divide = op->token.isDelim('/');
            ++pos_;
            CalcPtr rhs = parseValue(depth);
            if (!rhs) return nullptr;
            // Testing for a leaf is enough to spot a number, because numeric subexpressions such
            // as `(1 + 2)` have already been folded into one.
            bool lhsNumber = isLeaf(*value) && value->unit == Unit::Number;
            bool rhsNumber = isLeaf(*rhs) && rhs->unit == Unit::Number;
            if (divide) {
                // A divisor must be a plain number other than zero, so `10px / 2px` and `10px / 0`
                // are both refused.
                if (!rhsNumber || rhs->number == 0) return nullptr;
                value = multiply(*value, 1 / rhs->number);
            } else if (rhsNumber) {
                value = multiply(*value, rhs->number);
            } else if (lhsNumber) {
                // The number stands on the left, as in `2 * 10px`, so the sides are exchanged. If
                // neither side is a number, as in `1px * 1px`, the product has no type to hold it
                // and is refused.
                value = multiply(*rhs, value->number);
            } else {
                return nullptr;
            }
        }
        return value;
    }

    CalcPtr parseValue(int depth) {
        const ComponentValue* v = peek();
        // Each value read costs one, with functions and parentheses counted as well as numbers.
        // Running out fails the parse, which bounds the work for long flat expressions that the
        // depth limit does not stop.
        if (!v || --budget_ < 0) return nullptr;
        ++pos_;
        if (v->kind == ComponentValue::Kind::Function) {
            return parseFunction(*v, depth + 1);
        }
        if (v->kind == ComponentValue::Kind::Block) {
            // Only round brackets group. The depth is tested here because blocks do not pass
            // through parseFunction, which makes the same test for functions.
            if (!v->isBlock(Token::Type::OpenParen) || depth + 1 > kMaxCalcDepth) return nullptr;
            ExpressionParser inner(budget_);
            return inner.parseArgument(v->values, 0, v->values.size(), depth + 1);
        }
        const Token& t = v->token;
        if (!std::isfinite(t.number)) return nullptr;
        switch (t.type) {
            case Token::Type::Number:
                return leaf(t.number, Unit::Number);
            case Token::Type::Percentage:
                return leaf(t.number, Unit::Percent);
            case Token::Type::Dimension: {
                auto unit = unitFromName(t.unit);
                if (!unit) return nullptr;
                return leaf(t.number, *unit);
            }
            case Token::Type::Ident:
                if (t.isIdent("pi")) return leaf(M_PI, Unit::Number);
                if (t.isIdent("e")) return leaf(M_E, Unit::Number);
                return nullptr;
            default:
                return nullptr;
        }
    }

    int& budget_;
    const ComponentValues* values_ = nullptr;
    size_t pos_ = 0;
    size_t end_ = 0;
};

// Builds a new tree and leaves the parsed one as it was, so one parsed value can be computed
// against many bases. Going through makeSum and makeComparison again folds what has become alike:
// `10px + 2em` with a 16px font is 10 + 32, one 42px leaf.
CalcPtr rebuild(const CalcNode& node, const CalcLengthBasis& basis) {
    switch (node.op) {
        case CalcNode::Op::Leaf:
            if (isLengthUnit(node.unit))
                return leaf(lengthToPx(node.number, node.unit, basis), Unit::Px);
            return leaf(node.number, node.unit);
        case CalcNode::Op::Sum: {
            std::vector<CalcPtr> terms;
            for (const auto& c : node.children)
                terms.push_back(rebuild(*c, basis));
            return makeSum(terms);
        }
        default: {
            std::vector<CalcPtr> args;
            for (const auto& c : node.children)
                args.push_back(rebuild(*c, basis));
            return makeComparison(node.op, std::move(args));
        }
    }
}

// Section 10.13's order of a sum's terms: numbers, percentages, dimensions by unit name, then
// anything else.
int termRank(const CalcNode& node) {
    // Terms that are no leaves come last and, as the sort is stable, keep the order they were in.
    if (!isLeaf(node)) return 3;
    if (node.unit == Unit::Number) return 0;
    if (node.unit == Unit::Percent) return 1;
    return 2;
}

std::string leafText(const CalcNode& node) {
    return formatCSSNumber(node.number) + std::string(unitName(node.unit));
}

std::string argumentText(const CalcNode& node);

std::string sumText(const CalcNode& node) {
    // Sorts pointers, so the node's own order is left alone. `1em + 10% + 2px` prints as `10% +
    // 1em + 2px`.
    std::vector<const CalcNode*> terms;
    for (const auto& c : node.children)
        terms.push_back(c.get());
    std::stable_sort(terms.begin(), terms.end(), [](const CalcNode* a, const CalcNode* b) {
        int ra = termRank(*a), rb = termRank(*b);
        if (ra != rb) return ra < rb;
        return ra == 2 && unitName(a->unit) < unitName(b->unit);
    });
    std::string out;
    for (size_t i = 0; i < terms.size(); ++i) {
        const CalcNode& t = *terms[i];
        // A negative term after the first is printed with a minus and its size, so 10% and -5px
        // give `10% - 5px`. A negative first term keeps its own sign.
        if (i > 0 && isLeaf(t) && t.number < 0) {
            out += " - " + leafText(*leaf(-t.number, t.unit));
        } else {
            if (i > 0) out += " + ";
            out += argumentText(t);
        }
    }
    return out;
}

std::string argumentText(const CalcNode& node) {
    switch (node.op) {
        case CalcNode::Op::Leaf:
            return leafText(node);
        // No brackets are needed, since a sum appears inside a comparison only as a whole argument
        // between commas.
        case CalcNode::Op::Sum:
            return sumText(node);
        default: {
            std::string out = node.op == CalcNode::Op::Min   ? "min("
                              : node.op == CalcNode::Op::Max ? "max("
                                                             : "clamp(";
            for (size_t i = 0; i < node.children.size(); ++i) {
                if (i) out += ", ";
                out += argumentText(*node.children[i]);
            }
            return out + ")";
        }
    }
}

}  // namespace calc_tree

bool isMathFunction(const ComponentValue& value) {
    // These names must match the ones parseFunction handles. A name listed only here would be let
    // in and then refused there.
    return value.isFunction("calc") || value.isFunction("-webkit-calc") ||
           value.isFunction("min") || value.isFunction("max") || value.isFunction("clamp");
}

CalcPtr parseCalc(const ComponentValue& function, uint8_t acceptedTypes) {
    if (!isMathFunction(function)) return nullptr;
    int budget = kMaxCalcNodes;
    calc_tree::ExpressionParser parser(budget);
    CalcPtr node = parser.parseFunction(function, 1);
    if (!node) return nullptr;
    uint8_t types = calc_tree::typesOf(*node);
    // Every type in the tree must be accepted, and a zero term still counts: `calc(10px + 0%)` is
    // refused where percentages are not accepted.
    if ((types & acceptedTypes) != types) return nullptr;
    return node;
}

double lengthToPx(double number, Unit unit, const CalcLengthBasis& basis) {
    switch (unit) {
        case Unit::Em:
            return number * basis.fontSize;
        case Unit::Ex:
        case Unit::Ch:
            // Both units are taken as half the font size, with no font metrics consulted: 2ex at
            // 16px is 16px.
            return number * basis.fontSize / 2;
        case Unit::Rem:
            return number * basis.rootFontSize;
        case Unit::Vw:
        case Unit::Vi:
        case Unit::Svw:
        case Unit::Svi:
        case Unit::Lvw:
        case Unit::Lvi:
        case Unit::Dvw:
        case Unit::Dvi:
            // The small, large and dynamic viewport units all use the one viewport size in the
            // basis, and the inline axis is taken to be horizontal.
            return number * basis.viewportWidth / 100;
        case Unit::Vh:
        case Unit::Vb:
        case Unit::Svh:
        case Unit::Svb:
        case Unit::Lvh:
        case Unit::Lvb:
        case Unit::Dvh:
        case Unit::Dvb:
            return number * basis.viewportHeight / 100;
        case Unit::Vmin:
        case Unit::Svmin:
        case Unit::Lvmin:
        case Unit::Dvmin:
            // In an 800 by 600 viewport, 10vmin is 10 * 600 / 100 = 60px.
            return number * std::min(basis.viewportWidth, basis.viewportHeight) / 100;
        case Unit::Vmax:
        case Unit::Svmax:
        case Unit::Lvmax:
        case Unit::Dvmax:
            return number * std::max(basis.viewportWidth, basis.viewportHeight) / 100;
        default:
            return number * canonicalUnitFactor(unit);
    }
}

CalcPtr computeCalc(const CalcNode& node, const CalcLengthBasis& basis) {
    return calc_tree::rebuild(node, basis);
}

// Reduces a computed tree to pixels plus a percentage, or gives nothing if a min(), max() or
// clamp() is still in it. `50% - 10px` gives percent 50 and px -10.
std::optional<LinearCalc> linearCalc(const CalcNode& node) {
    LinearCalc result;
    auto add = [&](const CalcNode& term) {
        if (!calc_tree::isLeaf(term)) return false;
        if (term.unit == Unit::Percent) {
            result.percent += term.number;
            // Kept apart from the amount, so that a 0% term can be told from no percentage at all.
            result.hasPercent = true;
        } else {
            result.px += term.number;
        }
        return true;
    };
    if (node.op == CalcNode::Op::Sum) {
        for (const auto& c : node.children) {
            if (!add(*c)) return std::nullopt;
        }
        return result;
    }
    if (!add(node)) return std::nullopt;
    return result;
}

// `percentBasis` is the length that 100% stands for: 50% + 10px with a basis of 200 is 100 + 10 =
// 110.
double evaluateCalc(const CalcNode& node, double percentBasis) {
    switch (node.op) {
        case CalcNode::Op::Leaf:
            return node.unit == Unit::Percent ? node.number * percentBasis / 100 : node.number;
        case CalcNode::Op::Sum: {
            double sum = 0;
            for (const auto& c : node.children)
                sum += evaluateCalc(*c, percentBasis);
            return sum;
        }
        case CalcNode::Op::Min:
        case CalcNode::Op::Max: {
            // Starts from the first child, so a comparison node must have one. The parser makes
            // none without arguments.
            double value = evaluateCalc(*node.children[0], percentBasis);
            for (const auto& c : node.children) {
                double v = evaluateCalc(*c, percentBasis);
                value = node.op == CalcNode::Op::Min ? std::min(value, v) : std::max(value, v);
            }
            return value;
        }
        case CalcNode::Op::Clamp:
            return std::max(evaluateCalc(*node.children[0], percentBasis),
                            std::min(evaluateCalc(*node.children[1], percentBasis),
                                     evaluateCalc(*node.children[2], percentBasis)));
    }
    return 0;
}

std::string serializeCalc(const CalcNode& node) {
    // A leaf or sum needs the calc() around it to be valid CSS, even when it has folded to one
    // value, as in `calc(15px)`. The comparisons already print as functions.
    if (node.op == CalcNode::Op::Leaf || node.op == CalcNode::Op::Sum) {
        return "calc(" + calc_tree::argumentText(node) + ")";
    }
    return calc_tree::argumentText(node);
}

}  // namespace platform::web::style
