#include "platform/web/layout/BoxTreeBuilder.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/web/dom/DocumentHost.h"
#include "platform/web/dom/Node.h"
#include "platform/web/style/StyleComputer.h"

namespace platform::web::layout {

using style::ComputedStyle;
using style::Keyword;
using StylePtr = std::shared_ptr<const ComputedStyle>;

namespace {

// Anonymous wrappers (a block, a table, a row, a cell) take at most three levels above what
// the walk made; the walk leaves room for them below kMaxBoxDepth.
constexpr int kBuilderWrapperRoom = 4;

// List ordinals and counter values stop at the ends of int, as browsers' do.
int saturatedInt(double v) {
    if (std::isnan(v)) return 0;
    return int(std::clamp(v, double(INT_MIN), double(INT_MAX)));
}

bool builderIsTablePart(Keyword d) {
    switch (d) {
        case Keyword::TableRowGroup:
        case Keyword::TableHeaderGroup:
        case Keyword::TableFooterGroup:
        case Keyword::TableRow:
        case Keyword::TableCell:
        case Keyword::TableColumnGroup:
        case Keyword::TableColumn:
        case Keyword::TableCaption:
            return true;
        default:
            return false;
    }
}

bool builderIsRowGroup(Keyword d) {
    return d == Keyword::TableRowGroup || d == Keyword::TableHeaderGroup ||
           d == Keyword::TableFooterGroup;
}

// Text that white-space processing removes entirely when it stands between blocks.
bool builderIsCollapsibleWhiteSpace(const Box& box) {
    if (box.type != BoxType::Text) return false;
    Keyword ws = box.style->inherited.whiteSpace;
    if (ws != Keyword::Normal && ws != Keyword::Nowrap) return false;
    for (char c : box.text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    }
    return true;
}

ReplacedKind builderReplacedKind(std::string_view name) {
    if (name == "img" || name == "embed" || name == "object" || name == "svg")
        return ReplacedKind::Image;
    if (name == "video") return ReplacedKind::Video;
    if (name == "iframe") return ReplacedKind::IFrame;
    if (name == "canvas") return ReplacedKind::Canvas;
    if (name == "input" || name == "textarea" || name == "select") return ReplacedKind::Control;
    return ReplacedKind::None;
}

// An svg's width or height attribute in px when it is an absolute length (a number, or one
// with an absolute unit or em); nullopt for a percentage, auto or anything else.
std::optional<float> builderSVGLength(const std::string* value, float em) {
    if (!value) return std::nullopt;
    std::string_view text = *value;
    while (!text.empty() && dom::isHTMLWhitespace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && dom::isHTMLWhitespace(text.back()))
        text.remove_suffix(1);
    const std::string number(text);
    char* end = nullptr;
    const double n = std::strtod(number.c_str(), &end);
    if (end == number.c_str() || !(n >= 0)) return std::nullopt;
    std::string unit(end);
    for (char& c : unit)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, double> kUnits[] = {
        {"", 1},           {"px", 1},         {"in", 96}, {"cm", 96 / 2.54},
        {"mm", 96 / 25.4}, {"pt", 96.0 / 72}, {"pc", 16}, {"q", 96 / 101.6}};
    for (const auto& [name, scale] : kUnits) {
        if (unit == name) return float(std::min(n * scale, double(style::kMaxLengthPx)));
    }
    if (unit == "em") return float(std::min(n * em, double(style::kMaxLengthPx)));
    return std::nullopt;
}

// The ratio (width / height) of an svg's viewBox attribute ("min-x min-y width height"), 0 when
// it has none or an empty one.
float builderViewBoxRatio(const std::string* value) {
    if (!value) return 0;
    std::string text = *value;
    for (char& c : text)
        if (c == ',') c = ' ';
    double numbers[4];
    const char* at = text.c_str();
    for (double& number : numbers) {
        char* end = nullptr;
        number = std::strtod(at, &end);
        if (end == at) return 0;
        at = end;
    }
    if (!(numbers[2] > 0 && numbers[3] > 0)) return 0;
    const double ratio = numbers[2] / numbers[3];
    return std::isfinite(ratio) && ratio > 1e-4 && ratio < 1e4 ? float(ratio) : 0;
}

std::string builderRoman(int n, bool upper) {
    static const std::pair<int, const char*> kTable[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    for (const auto& [value, letters] : kTable) {
        while (n >= value) {
            out += letters;
            n -= value;
        }
    }
    if (upper) {
        for (char& c : out)
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string builderAlphabetic(int n, char first) {
    std::string out;
    while (n > 0) {
        --n;
        out.insert(out.begin(), static_cast<char>(first + n % 26));
        n /= 26;
    }
    return out;
}

}  // namespace

namespace {

// A counter's value in a counter style (CSS Counter Styles 3): a symbol for disc, circle and
// square, nothing for none, else the number in its letters or numerals.
std::string counterStyleText(Keyword type, int ordinal) {
    switch (type) {
        case Keyword::None:
            return {};
        case Keyword::Disc:
            return "\u2022";
        case Keyword::Circle:
            return "\u25E6";
        case Keyword::Square:
            return "\u25AA";
        default:
            break;
    }
    std::string number;
    bool alphabetic = type == Keyword::LowerAlpha || type == Keyword::LowerLatin ||
                      type == Keyword::UpperAlpha || type == Keyword::UpperLatin;
    bool roman = type == Keyword::LowerRoman || type == Keyword::UpperRoman;
    if (alphabetic && ordinal > 0) {
        number = builderAlphabetic(
            ordinal, type == Keyword::UpperAlpha || type == Keyword::UpperLatin ? 'A' : 'a');
    } else if (roman && ordinal > 0 && ordinal < 4000) {
        number = builderRoman(ordinal, type == Keyword::UpperRoman);
    } else {
        number = std::to_string(ordinal);
        if (type == Keyword::DecimalLeadingZero && ordinal >= 0 && ordinal < 10)
            number = "0" + number;
    }
    return number;
}

}  // namespace

// A canvas's natural size: its width and height attributes as non-negative integers, 300 x 150
// where one is missing or refused.
Size canvasSize(const dom::Node& canvas) {
    auto dimension = [&](std::string_view name, float fallback) {
        const std::string* value = canvas.attribute(name);
        std::optional<int> n = value ? dom::parseHTMLNonNegativeInteger(*value) : std::nullopt;
        return n ? float(std::min<double>(*n, style::kMaxLengthPx)) : fallback;
    };
    return {dimension("width", 300), dimension("height", 150)};
}

// The marker's text for a list item's ordinal (CSS Lists 3): the symbol and a space for disc,
// circle and square, the number and ". " for the others; empty for none.
std::string listMarkerText(Keyword type, int ordinal) {
    std::string text = counterStyleText(type, ordinal);
    if (text.empty()) return text;
    bool symbol = type == Keyword::Disc || type == Keyword::Circle || type == Keyword::Square;
    return text + (symbol ? " " : ". ");
}

namespace {

class BoxTreeBuilderImpl {
  public:
    explicit BoxTreeBuilderImpl(DocumentHost* host) : host_(host) {}

    BoxTree build(dom::Document& document);

  private:
    struct Frame {
        dom::Node* element;
        dom::Node* next;  // the next child to visit
        Box* box;         // where the element's children go
        Box* ownBox;      // the element's own box (null: display contents)
        int depth;        // box depth of `box`
        int listOrdinal;  // the next ordinal of a list item among the children
    };

    std::unique_ptr<Box> makeBox(BoxType type, StylePtr style, const dom::Node* node) {
        ++tree_.boxCount;
        return std::make_unique<Box>(type, std::move(style), node);
    }
    bool roomForBoxes(size_t n = 1) const { return tree_.boxCount + n <= kMaxBoxes; }

    StylePtr anonymousStyle(const StylePtr& parent, Keyword display);
    StylePtr elementStyle(dom::Node& element) const {
        return element.style ? element.style->computed : nullptr;
    }

    // CSS counters (CSS Lists 3 section 4): the instances in scope, by name, the innermost last.
    // An instance belongs to the frame whose element's children it is scoped to (the frame at
    // `owner` in stack_), and goes when that frame is done; -1: the root's, never gone.
    struct Counter {
        int value;
        int owner;
    };
    std::map<std::string, std::vector<Counter>, std::less<>> counters_;
    // Every instance made, in order, by owner and name: those of a frame that is done are the
    // last ones made (all made since belong to it or to frames done before it).
    std::vector<std::pair<int, std::string>> made_;
    // An element's (or pseudo-element's) counter-reset, then counter-increment, then
    // counter-set; its counters belong to the frame at `owner`.
    void applyCounters(const ComputedStyle& style, int owner);
    Counter& instantiate(const std::string& name, int owner);
    void dropCounters(int owner);
    // What counter() and counters() in content say at this point of the tree.
    std::string counterText(const style::StyleValue& function);

    void visitChild(dom::Node& child, Frame& frame);
    void enterElement(dom::Node& element, Box* box, Box* ownBox, int depth);
    void addPseudo(Box& parent, dom::Node& element, style::PseudoElement which);
    void addMarker(Box& item, dom::Node& element, int ordinal);
    void finishElement(Frame& frame);
    void setNaturalSize(Box& box, const dom::Node& element);

    // The fix-ups once a box's children are all made (CSS 2.1 9.2.1.1, 17.2.1).
    void fixupChildren(Box& box);
    void fixupBlockContainer(Box& box);
    void fixupFlexContainer(Box& box);
    void fixupTable(Box& table);
    void fixupRowGroup(Box& group);
    void fixupRow(Box& row);
    void wrapMisparentedTableParts(Box& box);
    // Moves children[begin, end) into a new anonymous box of `display` put in their place.
    Box* wrapChildren(Box& parent, size_t begin, size_t end, Keyword display);
    // Removes children[begin, end) (white space that makes no box, what a table column holds)
    // and forgets them and their descendants as their nodes' boxes, so that no geometry query
    // reaches a box that is gone.
    void dropChildren(Box& parent, size_t begin, size_t end);

    DocumentHost* host_;
    BoxTree tree_;
    std::vector<Frame> stack_;
    std::map<std::pair<const ComputedStyle*, Keyword>, StylePtr> anonymousStyles_;
};

// An anonymous box's style: the initial values, inheriting from its parent box's.
StylePtr builderAnonymousStyle(const ComputedStyle& parent, Keyword display) {
    auto style = std::make_shared<ComputedStyle>(ComputedStyle::initial());
    style::inheritFrom(*style, parent);
    style->display = style->originalDisplay = style->childrenLayoutParentDisplay = display;
    return style;
}

// A list marker's style (its box's and its text's), from its item's.
StylePtr builderMarkerStyle(const ComputedStyle& item) {
    const bool inside = item.inherited.listStylePosition == Keyword::Inside;
    auto style = std::make_shared<ComputedStyle>(ComputedStyle::initial());
    style::inheritFrom(*style, item);
    style->inherited.whiteSpace = Keyword::Pre;
    style->inherited.textTransform = Keyword::None;
    style->inherited.textIndent = style::Length::px(0);
    style->display = style->originalDisplay = inside ? Keyword::Inline : Keyword::Block;
    style->childrenLayoutParentDisplay = style->display;
    if (!inside) style->position = Keyword::Absolute;
    return style;
}

// The principal box of an inline element that holds a block is a block (fixupChildren): its
// element's style with that display.
StylePtr builderBlockifiedStyle(const ComputedStyle& element) {
    auto copy = std::make_shared<ComputedStyle>(element);
    copy->display = copy->originalDisplay = Keyword::Block;
    return copy;
}

StylePtr BoxTreeBuilderImpl::anonymousStyle(const StylePtr& parent, Keyword display) {
    auto& slot = anonymousStyles_[{parent.get(), display}];
    if (!slot) slot = builderAnonymousStyle(*parent, display);
    return slot;
}

BoxTree BoxTreeBuilderImpl::build(dom::Document& document) {
    dom::Node* rootElement = document.documentElement();
    if (!rootElement) return {};
    StylePtr rootStyle = elementStyle(*rootElement);
    if (!rootStyle || rootStyle->display == Keyword::None) return {};
    // The root is blockified by the style engine; display: contents on it acts as block.
    if (rootStyle->display == Keyword::Contents)
        rootStyle = anonymousStyle(rootStyle, Keyword::Block);
    tree_.root = makeBox(BoxType::Block, rootStyle, rootElement);
    tree_.boxes[rootElement] = tree_.root.get();
    enterElement(*rootElement, tree_.root.get(), tree_.root.get(), 1);
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        if (dom::Node* child = frame.next) {
            frame.next = child->nextSibling();
            visitChild(*child, frame);  // may push, invalidating `frame`
        } else {
            Frame done = frame;
            stack_.pop_back();
            finishElement(done);
        }
    }
    return std::move(tree_);
}

void BoxTreeBuilderImpl::enterElement(dom::Node& element, Box* box, Box* ownBox, int depth) {
    if (StylePtr style = elementStyle(element)) applyCounters(*style, int(stack_.size()) - 1);
    int ordinal = 1;
    if (element.localName() == "ol") {
        if (auto start = element.attribute("start"))
            ordinal = dom::parseHTMLInteger(*start).value_or(1);
    }
    bool walk = depth < kMaxBoxDepth - kBuilderWrapperRoom;
    stack_.push_back(
        {&element, walk ? element.firstChild() : nullptr, box, ownBox, depth, ordinal});
    if (ownBox && ownBox->type == BoxType::Block && ownBox->style->display == Keyword::ListItem) {
        // The ordinal comes from the list the item is in (the enclosing frame).
        int itemOrdinal = 1;
        if (stack_.size() >= 2) {
            Frame& list = stack_[stack_.size() - 2];
            if (auto value = element.attribute("value")) {
                if (auto n = dom::parseHTMLInteger(*value)) list.listOrdinal = *n;
            }
            itemOrdinal = list.listOrdinal;
            list.listOrdinal = saturatedInt(double(itemOrdinal) + 1);
        }
        addMarker(*ownBox, element, itemOrdinal);
    }
    addPseudo(*box, element, style::PseudoElement::Before);
}

void BoxTreeBuilderImpl::visitChild(dom::Node& child, Frame& frame) {
    if (!roomForBoxes()) return;
    if (child.isText()) {
        if (child.data().empty()) return;
        StylePtr style = elementStyle(*frame.element);
        if (!style) return;
        auto text = makeBox(BoxType::Text, std::move(style), &child);
        text->text = child.data();
        tree_.boxes[&child] = frame.box->appendChild(std::move(text));
        return;
    }
    if (!child.isElement()) return;
    StylePtr style = elementStyle(child);
    if (!style || style->display == Keyword::None) return;
    if (style->display == Keyword::Contents) {
        // Its children (and pseudo-elements) go where its box would have gone.
        Box* parent = frame.box;
        int depth = frame.depth;
        enterElement(child, parent, nullptr, depth);
        return;
    }
    const std::string& name = child.localName();
    std::unique_ptr<Box> box;
    bool walkChildren = true;
    if (name == "br") {
        box = makeBox(BoxType::LineBreak, style, &child);
        walkChildren = false;
    } else if (ReplacedKind kind = builderReplacedKind(name); kind != ReplacedKind::None) {
        box = makeBox(BoxType::Replaced, style, &child);
        box->replaced = kind;
        setNaturalSize(*box, child);
        walkChildren = false;
    } else {
        bool isInline = style->display == Keyword::Inline;
        box = makeBox(isInline ? BoxType::Inline : BoxType::Block, style, &child);
    }
    Box* added = frame.box->appendChild(std::move(box));
    tree_.boxes[&child] = added;
    if (!walkChildren) applyCounters(*style, int(stack_.size()) - 1);
    if (walkChildren) {
        int depth = frame.depth + 1;
        enterElement(child, added, added, depth);
    }
}

void BoxTreeBuilderImpl::setNaturalSize(Box& box, const dom::Node& element) {
    if (box.replaced == ReplacedKind::Control || box.replaced == ReplacedKind::IFrame) return;
    std::optional<Size> size;
    if (host_) size = host_->naturalSize(element);
    if (!size && box.replaced == ReplacedKind::Canvas) size = canvasSize(element);
    if (!size && element.localName() == "svg") {
        // An svg's natural size is its width and height attributes where they are absolute
        // lengths, a missing one found from the viewBox's ratio; without them (or with
        // percentages) the viewBox gives a ratio alone and the svg takes the width its
        // container offers.
        const float em = box.style->inherited.fontSize;
        auto w = builderSVGLength(element.attribute("width"), em);
        auto h = builderSVGLength(element.attribute("height"), em);
        const float ratio =
            builderViewBoxRatio(element.attribute("viewBox") ? element.attribute("viewBox")
                                                             : element.attribute("viewbox"));
        if (w && h) {
            size = Size{*w, *h};
        } else if (ratio > 0 && w) {
            size = Size{*w, *w / ratio};
        } else if (ratio > 0 && h) {
            size = Size{*h * ratio, *h};
        } else if (ratio > 0) {
            box.naturalRatio = ratio;
        }
    }
    if (size && size->width >= 0 && size->height >= 0) {
        box.hasNaturalSize = true;
        box.naturalWidth = std::min(size->width, style::kMaxLengthPx);
        box.naturalHeight = std::min(size->height, style::kMaxLengthPx);
    }
}

// A ::before or ::after with a string content (attr() already read into it, counters at their
// values here; url() makes nothing).
void BoxTreeBuilderImpl::addPseudo(Box& parent, dom::Node& element, style::PseudoElement which) {
    if (!element.style) return;
    const StylePtr& style =
        which == style::PseudoElement::Before ? element.style->before : element.style->after;
    if (!style || !style->content || style->display == Keyword::None) return;
    // The pseudo-element is its element's child: its counters belong to the element's frame
    // (::after comes once that frame is off the stack, at the index it had).
    applyCounters(*style, which == style::PseudoElement::Before ? int(stack_.size()) - 1
                                                                : int(stack_.size()));
    const style::StyleValue* list = style->content.get();
    if (list->isKeyword(Keyword::None) || list->isKeyword(Keyword::Normal)) return;
    if (list->type == style::StyleValue::Type::List && list->separator == '/' &&
        !list->items.empty())
        list = list->items[0].get();
    std::string text;
    auto addItem = [&](const style::StyleValue& item) {
        if (item.type == style::StyleValue::Type::String) {
            text += item.text;
        } else if (item.isKeyword(Keyword::OpenQuote)) {
            text += "\u201C";
        } else if (item.isKeyword(Keyword::CloseQuote)) {
            text += "\u201D";
        } else if (item.type == style::StyleValue::Type::Function &&
                   (item.text == "counter" || item.text == "counters")) {
            text += counterText(item);
        }
    };
    if (list->type == style::StyleValue::Type::List) {
        for (const auto& item : list->items) {
            if (item) addItem(*item);
        }
    } else {
        addItem(*list);
    }
    if (!roomForBoxes(2)) return;
    Box* target = &parent;
    if (style->display != Keyword::Contents) {
        BoxType type = style->display == Keyword::Inline ? BoxType::Inline : BoxType::Block;
        auto box = makeBox(type, style, &element);
        box->pseudo = which;
        target = parent.appendChild(std::move(box));
    }
    if (!text.empty()) {
        auto textBox = makeBox(BoxType::Text, style, &element);
        textBox->pseudo = which;
        textBox->text = std::move(text);
        target->appendChild(std::move(textBox));
    }
    // Its own box is complete: a block (display: block, inline-block, a positioned box)
    // lays its text out in lines.
    if (target != &parent) fixupChildren(*target);
}

// A list item's marker (CSS Lists 3): inside, an inline box at the start of its content;
// outside, a box taken out of the flow that positionOutOfFlowBoxes hangs left of the item's
// first line.
void BoxTreeBuilderImpl::addMarker(Box& item, dom::Node& element, int ordinal) {
    std::string text = listMarkerText(item.style->inherited.listStyleType, ordinal);
    if (text.empty() || !roomForBoxes(2)) return;
    bool inside = item.style->inherited.listStylePosition == Keyword::Inside;
    StylePtr shared = builderMarkerStyle(*item.style);
    auto marker = makeBox(inside ? BoxType::Inline : BoxType::Block, shared, &element);
    marker->isMarker = true;
    marker->childrenAreInline = true;
    auto textBox = makeBox(BoxType::Text, shared, &element);
    textBox->isMarker = true;
    textBox->text = std::move(text);
    marker->appendChild(std::move(textBox));
    item.appendChild(std::move(marker));
}

void BoxTreeBuilderImpl::finishElement(Frame& frame) {
    addPseudo(*frame.box, *frame.element, style::PseudoElement::After);
    // The frame was at this index: its children's counters end with it.
    dropCounters(int(stack_.size()));
    if (frame.ownBox) fixupChildren(*frame.ownBox);
}

BoxTreeBuilderImpl::Counter& BoxTreeBuilderImpl::instantiate(const std::string& name, int owner) {
    auto& instances = counters_[name];
    if (instances.empty()) {
        instances.push_back({0, owner});
        made_.emplace_back(owner, name);
    }
    return instances.back();
}

void BoxTreeBuilderImpl::applyCounters(const ComputedStyle& style, int owner) {
    auto each = [&](const style::StyleValuePtr& list, auto&& change) {
        if (!list || list->type != style::StyleValue::Type::List) return;
        for (size_t i = 0; i + 1 < list->items.size(); i += 2) {
            const auto& value = *list->items[i + 1];
            change(list->items[i]->text, saturatedInt(value.number));
        }
    };
    each(style.counterReset, [&](const std::string& name, int value) {
        // A reset by a later sibling takes the place of the earlier sibling's counter.
        auto& instances = counters_[name];
        if (!instances.empty() && instances.back().owner == owner) {
            instances.back().value = value;
        } else {
            instances.push_back({value, owner});
            made_.emplace_back(owner, name);
        }
    });
    each(style.counterIncrement, [&](const std::string& name, int value) {
        Counter& counter = instantiate(name, owner);
        counter.value = saturatedInt(double(counter.value) + value);
    });
    each(style.counterSet,
         [&](const std::string& name, int value) { instantiate(name, owner).value = value; });
}

void BoxTreeBuilderImpl::dropCounters(int owner) {
    while (!made_.empty() && made_.back().first >= owner) {
        auto found = counters_.find(made_.back().second);
        if (found != counters_.end()) {
            found->second.pop_back();
            if (found->second.empty()) counters_.erase(found);
        }
        made_.pop_back();
    }
}

std::string BoxTreeBuilderImpl::counterText(const style::StyleValue& function) {
    if (function.items.empty()) return {};
    const bool plural = function.text == "counters";
    auto found = counters_.find(function.items[0]->text);
    Keyword type = Keyword::Decimal;
    const size_t styleIndex = plural ? 2 : 1;
    if (function.items.size() > styleIndex) type = function.items[styleIndex]->keyword;
    if (found == counters_.end()) return counterStyleText(type, 0);
    if (!plural) return counterStyleText(type, found->second.back().value);
    std::string text;
    const std::string_view separator =
        function.items.size() > 1 ? std::string_view(function.items[1]->text) : std::string_view();
    for (size_t i = 0; i < found->second.size(); ++i) {
        if (i) text += separator;
        text += counterStyleText(type, found->second[i].value);
    }
    return text;
}

Box* BoxTreeBuilderImpl::wrapChildren(Box& parent, size_t begin, size_t end, Keyword display) {
    auto wrapper = makeBox(BoxType::Block, anonymousStyle(parent.style, display), nullptr);
    wrapper->anonymous = true;
    wrapper->parent = &parent;
    for (size_t i = begin; i < end; ++i) {
        parent.children[i]->parent = wrapper.get();
        wrapper->children.push_back(std::move(parent.children[i]));
    }
    Box* raw = wrapper.get();
    parent.children[begin] = std::move(wrapper);
    parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(begin) + 1,
                          parent.children.begin() + static_cast<std::ptrdiff_t>(end));
    return raw;
}

void BoxTreeBuilderImpl::dropChildren(Box& parent, size_t begin, size_t end) {
    std::vector<const Box*> gone;
    for (size_t i = begin; i < end; ++i)
        gone.push_back(parent.children[i].get());
    for (size_t i = 0; i < gone.size(); ++i) {
        const Box* b = gone[i];
        if (b->node) {
            auto it = tree_.boxes.find(b->node);
            if (it != tree_.boxes.end() && it->second == b) tree_.boxes.erase(it);
        }
        for (const auto& child : b->children)
            gone.push_back(child.get());
    }
    parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(begin),
                          parent.children.begin() + static_cast<std::ptrdiff_t>(end));
}

void BoxTreeBuilderImpl::fixupChildren(Box& box) {
    if (box.type == BoxType::Inline) {
        // An inline box holding a block (<a><div></div></a>) is laid out as a block: its
        // rect spans the blocks it holds, as a browser reports it.
        for (const auto& child : box.children) {
            if (child->isInFlow() && child->isBlockLevel()) {
                // The element's own box properties stay: only the display changes.
                box.type = BoxType::Block;
                box.style = builderBlockifiedStyle(*box.style);
                break;
            }
        }
        if (box.type == BoxType::Inline) return;
    }
    if (box.type != BoxType::Block) return;
    Keyword display = box.style->display;
    if (box.isFlexOrGridContainer()) {
        fixupFlexContainer(box);
    } else if (display == Keyword::Table || display == Keyword::InlineTable) {
        fixupTable(box);
    } else if (builderIsRowGroup(display)) {
        fixupRowGroup(box);
    } else if (display == Keyword::TableRow) {
        fixupRow(box);
    } else if (display == Keyword::TableColumnGroup) {
        // A column group keeps its columns (their widths and spans count); nothing else.
        auto columnsEnd = std::stable_partition(
            box.children.begin(), box.children.end(), [](const std::unique_ptr<Box>& child) {
                return child->type == BoxType::Block &&
                       child->style->display == Keyword::TableColumn;
            });
        dropChildren(box, size_t(columnsEnd - box.children.begin()), box.children.size());
    } else if (display == Keyword::TableColumn) {
        dropChildren(box, 0, box.children.size());
    } else {
        fixupBlockContainer(box);
    }
}

// CSS 2.1 17.2.1 rule 3: table parts outside a table get an anonymous table around each run.
void BoxTreeBuilderImpl::wrapMisparentedTableParts(Box& box) {
    auto& kids = box.children;
    for (size_t i = 0; i < kids.size(); ++i) {
        if (kids[i]->type != BoxType::Block || !builderIsTablePart(kids[i]->style->display))
            continue;
        size_t end = i + 1;
        while (end < kids.size()) {
            const Box& next = *kids[end];
            bool part = next.type == BoxType::Block && builderIsTablePart(next.style->display);
            if (!part && !builderIsCollapsibleWhiteSpace(next)) break;
            ++end;
        }
        while (end > i + 1 && builderIsCollapsibleWhiteSpace(*kids[end - 1]))
            --end;
        if (!roomForBoxes()) return;
        Box* table = wrapChildren(box, i, end, Keyword::Table);
        fixupTable(*table);
    }
}

void BoxTreeBuilderImpl::fixupBlockContainer(Box& box) {
    wrapMisparentedTableParts(box);
    bool anyBlock = false, anyInline = false;
    for (const auto& child : box.children) {
        if (!child->isInFlow()) continue;
        (child->isBlockLevel() ? anyBlock : anyInline) = true;
    }
    if (!anyBlock) {
        box.childrenAreInline = anyInline;
        return;
    }
    box.childrenAreInline = false;
    if (!anyInline) return;
    // CSS 2.1 9.2.1.1: each run of inline-level content beside blocks goes into an anonymous
    // block; a run of collapsible white space alone goes away (floats and positioned boxes in
    // it stay, as children of the container).
    auto& kids = box.children;
    for (size_t i = 0; i < kids.size(); ++i) {
        if (kids[i]->isInFlow() && kids[i]->isBlockLevel()) continue;
        size_t end = i;
        bool keep = false;
        while (end < kids.size() && !(kids[end]->isInFlow() && kids[end]->isBlockLevel())) {
            if (kids[end]->isInFlow() && !builderIsCollapsibleWhiteSpace(*kids[end])) keep = true;
            ++end;
        }
        if (!keep) {
            for (size_t j = end; j-- > i;) {
                if (builderIsCollapsibleWhiteSpace(*kids[j])) {
                    dropChildren(box, j, j + 1);
                    --end;
                }
            }
            i = end - 1;  // wraps below 0 when all went; the loop's ++ brings it back
            continue;
        }
        if (!roomForBoxes()) return;
        Box* wrapper = wrapChildren(box, i, end, Keyword::Block);
        wrapper->childrenAreInline = true;
    }
}

// Flex and grid items (CSS Flexbox 1 section 4): each run of text is wrapped in an anonymous
// item; runs of collapsible white space alone make none.
void BoxTreeBuilderImpl::fixupFlexContainer(Box& box) {
    box.childrenAreInline = false;
    auto& kids = box.children;
    auto isLoose = [](const Box& b) {
        return b.isInFlow() && (b.type == BoxType::Text || b.type == BoxType::LineBreak ||
                                b.type == BoxType::Inline);
    };
    for (size_t i = 0; i < kids.size(); ++i) {
        if (!isLoose(*kids[i])) continue;
        size_t end = i;
        bool keep = false;
        while (end < kids.size() && isLoose(*kids[end])) {
            if (!builderIsCollapsibleWhiteSpace(*kids[end])) keep = true;
            ++end;
        }
        if (!keep) {
            dropChildren(box, i, end);
            --i;
            continue;
        }
        if (!roomForBoxes()) return;
        Box* wrapper = wrapChildren(box, i, end, Keyword::Block);
        wrapper->childrenAreInline = true;
    }
}

// CSS 2.1 17.2.1: white space in a table goes; runs of what is not a row group, row, caption
// or column get an anonymous row.
void BoxTreeBuilderImpl::fixupTable(Box& table) {
    table.childrenAreInline = false;
    auto& kids = table.children;
    for (size_t i = 0; i < kids.size(); ++i) {
        if (builderIsCollapsibleWhiteSpace(*kids[i])) {
            dropChildren(table, i, i + 1);
            --i;
            continue;
        }
        Keyword d = kids[i]->type == BoxType::Block ? kids[i]->style->display : Keyword::Inline;
        if (builderIsRowGroup(d) || d == Keyword::TableRow || d == Keyword::TableCaption ||
            d == Keyword::TableColumn || d == Keyword::TableColumnGroup)
            continue;
        size_t end = i + 1;
        while (end < kids.size()) {
            Keyword n =
                kids[end]->type == BoxType::Block ? kids[end]->style->display : Keyword::Inline;
            if (builderIsRowGroup(n) || n == Keyword::TableRow || n == Keyword::TableCaption ||
                n == Keyword::TableColumn || n == Keyword::TableColumnGroup)
                break;
            ++end;
        }
        if (!roomForBoxes()) return;
        Box* row = wrapChildren(table, i, end, Keyword::TableRow);
        fixupRow(*row);
    }
}

void BoxTreeBuilderImpl::fixupRowGroup(Box& group) {
    group.childrenAreInline = false;
    auto& kids = group.children;
    for (size_t i = 0; i < kids.size(); ++i) {
        if (builderIsCollapsibleWhiteSpace(*kids[i])) {
            dropChildren(group, i, i + 1);
            --i;
            continue;
        }
        auto isRow = [](const Box& b) {
            return b.type == BoxType::Block && b.style->display == Keyword::TableRow;
        };
        if (isRow(*kids[i])) continue;
        size_t end = i + 1;
        while (end < kids.size() && !isRow(*kids[end]))
            ++end;
        if (!roomForBoxes()) return;
        Box* row = wrapChildren(group, i, end, Keyword::TableRow);
        fixupRow(*row);
    }
}

void BoxTreeBuilderImpl::fixupRow(Box& row) {
    row.childrenAreInline = false;
    auto& kids = row.children;
    for (size_t i = 0; i < kids.size(); ++i) {
        if (builderIsCollapsibleWhiteSpace(*kids[i])) {
            dropChildren(row, i, i + 1);
            --i;
            continue;
        }
        auto isCell = [](const Box& b) {
            return b.type == BoxType::Block && b.style->display == Keyword::TableCell;
        };
        if (isCell(*kids[i])) continue;
        size_t end = i + 1;
        while (end < kids.size() && !isCell(*kids[end]))
            ++end;
        while (end > i + 1 && builderIsCollapsibleWhiteSpace(*kids[end - 1]))
            --end;
        if (!roomForBoxes()) return;
        Box* cell = wrapChildren(row, i, end, Keyword::TableCell);
        fixupBlockContainer(*cell);
    }
}

}  // namespace

BoxTree buildBoxTree(dom::Document& document, style::StyleComputer& styles, DocumentHost* host) {
    styles.updateStyle();
    BoxTreeBuilderImpl builder(host);
    return builder.build(document);
}

}  // namespace platform::web::layout

namespace platform::web::layout {

style::StyleDamage restyleBoxTree(Box& root, std::vector<Box*>* layoutChanged) {
    using style::StyleDamage;
    std::map<std::pair<const ComputedStyle*, Keyword>, StylePtr> anonymous;
    StyleDamage damage = StyleDamage::None;
    std::vector<Box*> stack{&root};
    while (!stack.empty()) {
        Box* box = stack.back();
        stack.pop_back();
        const Box* parent = box->parent;
        StylePtr fresh;
        if (box->anonymous) {
            if (!parent) return StyleDamage::Tree;
            auto& slot = anonymous[{parent->style.get(), box->style->display}];
            if (!slot) slot = builderAnonymousStyle(*parent->style, box->style->display);
            fresh = slot;
        } else if (box->isMarker) {
            if (!parent) return StyleDamage::Tree;
            fresh = box->type == BoxType::Text ? parent->style : builderMarkerStyle(*parent->style);
        } else if (!box->node) {
            return StyleDamage::Tree;
        } else if (box->pseudo != style::PseudoElement::None) {
            const style::ElementStyle* element = box->node->style.get();
            if (element)
                fresh =
                    box->pseudo == style::PseudoElement::Before ? element->before : element->after;
        } else if (box->node->isText()) {
            const dom::Node* element = box->node->parent();
            if (element && element->style) fresh = element->style->computed;
        } else if (box->node->style) {
            fresh = box->node->style->computed;
            if (fresh && box == &root && fresh->display == Keyword::Contents)
                fresh = builderAnonymousStyle(*fresh, Keyword::Block);
            else if (fresh && box->type == BoxType::Block && fresh->display == Keyword::Inline)
                fresh = builderBlockifiedStyle(*fresh);
        }
        if (!fresh) return StyleDamage::Tree;
        if (fresh != box->style) {
            const StyleDamage own = style::styleDamage(*box->style, *fresh);
            damage = style::maxDamage(damage, own);
            if (damage == StyleDamage::Tree) return damage;
            if (own == StyleDamage::Layout && layoutChanged) layoutChanged->push_back(box);
            box->style = std::move(fresh);
        }
        for (size_t i = box->children.size(); i-- > 0;)
            stack.push_back(box->children[i].get());
    }
    return damage;
}

}  // namespace platform::web::layout
