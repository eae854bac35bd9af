// Presentational hints (the HTML Standard's rendering section, 15.3 and 15.4): the attributes
// pages still use (bgcolor, width, align, border, a table's cellpadding, font's size and
// face...) read by the HTML Standard's own parsing rules and turned into author declarations
// of zero specificity, which the cascade puts before all author rules.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/web/style/Color.h"
#include "platform/web/style/StyleComputerInternals.h"

namespace platform::web::style {

namespace cascade_detail {

using dom::Node;

// The HTML Standard's "rules for parsing a legacy colour value" (2.3.6), as the bgcolor and
// color attributes read colours: "chucknorris" is a colour.
std::optional<Color> parseLegacyColor(std::string_view input) {
    std::string_view text = trimHTMLSpace(input);
    if (text.empty() || equalsIgnoringASCIICase(text, "transparent")) return std::nullopt;
    if (auto named = namedColor(text)) return named;
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() == 4 && text[0] == '#' && hexValue(text[1]) >= 0 && hexValue(text[2]) >= 0 &&
        hexValue(text[3]) >= 0) {
        return Color{static_cast<uint8_t>(hexValue(text[1]) * 17),
                     static_cast<uint8_t>(hexValue(text[2]) * 17),
                     static_cast<uint8_t>(hexValue(text[3]) * 17), 1};
    }
    // Code points: those past U+FFFF count as "00", any other non-hex one as "0".
    std::string digits;
    for (size_t i = 0; i < text.size() && digits.size() < 128;) {
        auto byte = static_cast<unsigned char>(text[i]);
        size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        if (byte >= 0x80 && byte < 0xC0) length = 1;  // a stray continuation byte
        if (length == 4)
            digits += "00";
        else if (length == 1)
            digits += text[i];  // non-hex ones become '0' below, after a leading '#' goes
        else
            digits += '0';
        i += length;
    }
    if (digits.size() > 128) digits.resize(128);
    if (!digits.empty() && digits[0] == '#') digits.erase(0, 1);
    for (char& c : digits)
        if (hexValue(c) < 0) c = '0';
    while (digits.empty() || digits.size() % 3 != 0)
        digits += '0';
    size_t length = digits.size() / 3;
    std::string parts[3] = {digits.substr(0, length), digits.substr(length, length),
                            digits.substr(2 * length, length)};
    if (length > 8) {
        for (auto& part : parts)
            part.erase(0, length - 8);
        length = 8;
    }
    while (length > 2 && parts[0][0] == '0' && parts[1][0] == '0' && parts[2][0] == '0') {
        for (auto& part : parts)
            part.erase(0, 1);
        --length;
    }
    if (length > 2)
        for (auto& part : parts)
            part.resize(2);
    uint8_t channel[3];
    for (int i = 0; i < 3; ++i) {
        int value = 0;
        for (char c : parts[i])
            value = value * 16 + hexValue(c);
        channel[i] = static_cast<uint8_t>(value);
    }
    return Color{channel[0], channel[1], channel[2], 1};
}

// The HTML Standard's "rules for parsing dimension values" (2.3.4.4): "100", "12.5", "50%".
struct Dimension {
    double value = 0;
    bool percent = false;
};

std::optional<Dimension> parseDimension(std::string_view input) {
    std::string_view text = input;
    while (!text.empty() && dom::isHTMLWhitespace(text.front()))
        text.remove_prefix(1);
    size_t i = 0;
    double value = 0;
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 1e9) {
        value = value * 10 + (text[i] - '0');
        any = true;
        ++i;
    }
    if (!any) return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        ++i;
        double scale = 0.1;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value += (text[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
    }
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    return Dimension{value, i < text.size() && text[i] == '%'};
}

std::string dimensionText(const Dimension& dimension) {
    return serializeNumber(dimension.value) + (dimension.percent ? "%" : "px");
}

std::string colorText(const Color& color) {
    return serializeColor(color);
}

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The attributes presentational hints read; a change of one rebuilds the element's hints.
bool isHintAttribute(std::string_view name) {
    return isOneOf(
        name, {"width", "height", "bgcolor", "color", "align", "border", "hidden", "cellpadding",
               "cellspacing", "valign", "nowrap", "face", "size", "frameborder", "dir"});
}

// The bidirectional class of a character as far as finding the first strong one needs: 1 for
// right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko and their presentation forms),
// -1 for left-to-right letters, 0 for what is neutral (digits, punctuation, spaces, symbols).
int strongDirection(uint32_t c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? -1 : 0;
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
        (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
        (c >= 0x1E800 && c <= 0x1EFFF))
        return 1;
    if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA ? -1 : 0;
    if (c == 0xD7 || c == 0xF7) return 0;
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x2000 && c <= 0x2BFF) ||
        (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE00 && c <= 0xFE6F) ||
        (c >= 0xFF00 && c <= 0xFF20) || (c >= 0x1F000 && c <= 0x1FBFF))
        return 0;
    return -1;
}

// dir="auto": the direction of the first strong character of the element's text, leaving out
// descendants with a dir of their own and text that is not shown; ltr when there is none. The
// walk is bounded: a huge subtree is decided by its first part.
bool firstStrongIsRtl(const Node& element) {
    constexpr size_t kMaxNodes = 4096;
    constexpr size_t kMaxBytes = 65536;
    size_t nodes = 0, bytes = 0;
    const Node* node = element.firstChild();
    while (node && nodes++ < kMaxNodes && bytes < kMaxBytes) {
        bool descend = false;
        if (node->isText()) {
            const std::string& text = node->data();
            for (size_t i = 0; i < text.size() && bytes < kMaxBytes; ++bytes) {
                auto byte = static_cast<unsigned char>(text[i]);
                uint32_t c = byte;
                size_t length = 1;
                if (byte >= 0xF0 && i + 3 < text.size()) {
                    c = (byte & 0x07u) << 18 | (text[i + 1] & 0x3Fu) << 12 |
                        (text[i + 2] & 0x3Fu) << 6 | (text[i + 3] & 0x3Fu);
                    length = 4;
                } else if (byte >= 0xE0 && i + 2 < text.size()) {
                    c = (byte & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu);
                    length = 3;
                } else if (byte >= 0xC0 && i + 1 < text.size()) {
                    c = (byte & 0x1Fu) << 6 | (text[i + 1] & 0x3Fu);
                    length = 2;
                }
                if (const int d = strongDirection(c)) return d > 0;
                i += length;
            }
        } else if (node->isElement()) {
            const std::string& tag = node->localName();
            const std::string* dir = node->attribute("dir");
            const bool ownDirection = dir && (equalsIgnoringASCIICase(*dir, "ltr") ||
                                              equalsIgnoringASCIICase(*dir, "rtl") ||
                                              equalsIgnoringASCIICase(*dir, "auto"));
            descend = !ownDirection && tag != "bdi" &&
                      !isOneOf(tag, {"script", "style", "textarea", "template"});
        }
        if (descend && node->firstChild()) {
            node = node->firstChild();
            continue;
        }
        while (node && node != &element && !node->nextSibling())
            node = node->parent();
        node = node && node != &element ? node->nextSibling() : nullptr;
    }
    return false;
}

// The table an element (a cell) belongs to, as the HTML Standard's table rules find it.
const Node* owningTable(const Node& cell) {
    const Node* row = cell.parentElement();
    if (!row || row->localName() != "tr") return nullptr;
    const Node* parent = row->parentElement();
    if (parent && isOneOf(parent->localName(), {"tbody", "thead", "tfoot"}))
        parent = parent->parentElement();
    return parent && parent->localName() == "table" ? parent : nullptr;
}

// A table's border attribute in px: present and unparsable (or empty) is 1.
std::optional<double> tableBorder(const Node& table) {
    const std::string* border = table.attribute("border");
    if (!border) return std::nullopt;
    auto dimension = parseDimension(*border);
    return dimension ? std::floor(dimension->value) : 1.0;
}

// The HTML Standard's "rules for parsing a legacy font size" (15.3.4): "1" to "7", or relative
// to 3 with a sign, as the font-size keyword.
std::optional<std::string> legacyFontSize(std::string_view input) {
    std::string_view text = trimHTMLSpace(input);
    int sign = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        sign = text[0] == '+' ? 1 : -1;
        text.remove_prefix(1);
    }
    int value = 0;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && value < 100)
        value = value * 10 + (text[digits++] - '0');
    if (digits == 0) return std::nullopt;
    if (sign) value = 3 + sign * value;
    value = std::clamp(value, 1, 7);
    static const char* const kKeywords[] = {"x-small", "small",    "medium",   "large",
                                            "x-large", "xx-large", "xxx-large"};
    return std::string(kKeywords[value - 1]);
}

bool directionalityIsRtl(const Node& element) {
    for (const Node* node = &element; node; node = node->parentElement()) {
        const std::string* dir = node->attribute("dir");
        const std::string_view value = dir ? trimHTMLSpace(*dir) : std::string_view();
        if (equalsIgnoringASCIICase(value, "rtl")) return true;
        if (equalsIgnoringASCIICase(value, "ltr")) return false;
        if (equalsIgnoringASCIICase(value, "auto") || (node->localName() == "bdi"))
            return firstStrongIsRtl(*node);
    }
    return false;
}

// Presentational hints (HTML Standard, 15.3 and 15.4): the attributes pages still use, as
// declarations.
void buildPresentationalHints(const Node& element, DeclarationBlock& hints) {
    const std::string& tag = element.localName();
    auto set = [&hints](std::string_view property, const std::string& value) {
        hints.setProperty(property, value);
    };
    const std::string* dir = element.attribute("dir");
    if (dir ? equalsIgnoringASCIICase(trimHTMLSpace(*dir), "auto") : tag == "bdi")
        set("direction", firstStrongIsRtl(element) ? "rtl" : "ltr");
    if (const std::string* hidden = element.attribute("hidden")) {
        if (!equalsIgnoringASCIICase(trimHTMLSpace(*hidden), "until-found")) set("display", "none");
    }
    bool isCell = tag == "td" || tag == "th";
    bool replaced = isOneOf(tag, {"img", "video", "iframe", "embed", "object"});
    if (replaced || tag == "table" || isCell) {
        // Tables and cells ignore zero widths (and cells zero heights).
        for (std::string_view name : {"width", "height"}) {
            const std::string* value = element.attribute(name);
            if (!value) continue;
            auto dimension = parseDimension(*value);
            if (!dimension) continue;
            if (dimension->value == 0 && (isCell || (tag == "table" && name == "width"))) continue;
            set(name, dimensionText(*dimension));
        }
    }
    if (tag == "svg") {
        // An svg's width and height are its CSS width and height (a bare number in px).
        for (std::string_view name : {"width", "height"}) {
            const std::string* value = element.attribute(name);
            if (!value) continue;
            const std::string_view text = trimHTMLSpace(*value);
            auto dimension = parseDimension(text);
            const bool bare = dimension && !dimension->percent &&
                              text.find_first_not_of("0123456789.") == std::string_view::npos;
            set(name, bare ? dimensionText(*dimension) : std::string(text));
        }
    }
    if (tag == "body" && element.parentElement() &&
        element.parentElement() == element.document().documentElement()) {
        // A frame's body takes the margins its iframe's marginwidth and marginheight give.
        const dom::Document& document = element.document();
        if (document.frameMarginWidth) {
            const std::string px = std::to_string(*document.frameMarginWidth) + "px";
            set("margin-left", px);
            set("margin-right", px);
        }
        if (document.frameMarginHeight) {
            const std::string px = std::to_string(*document.frameMarginHeight) + "px";
            set("margin-top", px);
            set("margin-bottom", px);
        }
    }
    if (isOneOf(tag, {"body", "table", "thead", "tbody", "tfoot", "tr", "td", "th"})) {
        if (const std::string* bgcolor = element.attribute("bgcolor"))
            if (auto color = parseLegacyColor(*bgcolor)) set("background-color", colorText(*color));
    }
    if (tag == "font") {
        if (const std::string* color = element.attribute("color"))
            if (auto parsed = parseLegacyColor(*color)) set("color", colorText(*parsed));
        if (const std::string* face = element.attribute("face"))
            if (!trimHTMLSpace(*face).empty()) set("font-family", *face);
        if (const std::string* size = element.attribute("size"))
            if (auto keyword = legacyFontSize(*size)) set("font-size", *keyword);
    }
    if (isCell || isOneOf(tag, {"tr", "thead", "tbody", "tfoot", "col", "colgroup"})) {
        if (const std::string* valign = element.attribute("valign")) {
            std::string_view value = trimHTMLSpace(*valign);
            for (std::string_view keyword : {"top", "middle", "bottom", "baseline"})
                if (equalsIgnoringASCIICase(value, keyword))
                    set("vertical-align", std::string(keyword));
        }
    }
    if (isCell && element.hasAttribute("nowrap")) set("white-space", "nowrap");
    if (const std::string* align = element.attribute("align")) {
        std::string_view value = trimHTMLSpace(*align);
        if (tag == "table") {
            if (equalsIgnoringASCIICase(value, "left")) set("float", "left");
            if (equalsIgnoringASCIICase(value, "right")) set("float", "right");
            if (equalsIgnoringASCIICase(value, "center")) {
                set("margin-left", "auto");
                set("margin-right", "auto");
            }
        } else if (isOneOf(tag, {"div", "p", "h1", "h2", "h3", "h4", "h5", "h6", "caption", "td",
                                 "th", "tr", "thead", "tbody", "tfoot"})) {
            if (equalsIgnoringASCIICase(value, "center") ||
                equalsIgnoringASCIICase(value, "middle"))
                set("text-align", "-webkit-center");
            else if (equalsIgnoringASCIICase(value, "left"))
                set("text-align", "-webkit-left");
            else if (equalsIgnoringASCIICase(value, "right"))
                set("text-align", "-webkit-right");
            else if (equalsIgnoringASCIICase(value, "justify"))
                set("text-align", "justify");
        }
    }
    if (tag == "table") {
        if (const std::string* spacing = element.attribute("cellspacing"))
            if (auto dimension = parseDimension(*spacing); dimension && !dimension->percent)
                set("border-spacing", dimensionText(*dimension));
        if (auto border = tableBorder(element)) {
            std::string width = serializeNumber(*border) + "px";
            set("border-width", width);
            set("border-style", *border > 0 ? "outset" : "none");
        }
    } else if (tag == "iframe") {
        // frameborder="0" (or anything that is not a number but zero) takes the frame's border
        // away, as ad tags ask.
        if (const std::string* frameborder = element.attribute("frameborder")) {
            auto dimension = parseDimension(*frameborder);
            if (!dimension || std::floor(dimension->value) == 0) set("border-style", "none");
        }
    } else if (tag == "img") {
        if (const std::string* align = element.attribute("align")) {
            std::string_view value = trimHTMLSpace(*align);
            if (equalsIgnoringASCIICase(value, "left")) set("float", "left");
            if (equalsIgnoringASCIICase(value, "right")) set("float", "right");
        }
        if (const std::string* border = element.attribute("border")) {
            if (auto dimension = parseDimension(*border)) {
                set("border-width", serializeNumber(std::floor(dimension->value)) + "px");
                set("border-style", "solid");
            }
        }
    } else if (isCell) {
        const Node* table = owningTable(element);
        auto border = table ? tableBorder(*table) : std::nullopt;
        if (border && *border > 0) {
            set("border-width", "1px");
            set("border-style", "inset");
        }
        const std::string* padding = table ? table->attribute("cellpadding") : nullptr;
        if (padding)
            if (auto dimension = parseDimension(*padding); dimension && !dimension->percent)
                set("padding", dimensionText(*dimension));
    }
}

}  // namespace cascade_detail

}  // namespace platform::web::style
