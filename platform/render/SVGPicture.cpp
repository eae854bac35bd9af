// SVG documents as pictures: read and bounded with libxml2, made self-contained, then drawn by
// librsvg.
//
// librsvg draws on the calling thread and cannot be stopped, so what it is given is bounded
// first, by walking the parsed document:
//  - its bytes (kMaxBytes) and its nesting (kMaxNesting): each nested group may be drawn into a
//    layer of its own the size of the picture;
//  - the elements it draws (kMaxDrawnElements), counting again what each reference repeats: a
//    `<use>`, or a `url(#id)` naming a pattern, marker, mask, clip path, gradient or filter (a
//    marker once per point of the path it marks). References from a style sheet cannot be
//    matched to elements without styling the document, so each counts once for every element;
//  - the primitives whose cost grows with an attribute (convolution order, morphology radius,
//    turbulence octaves);
//  - the time drawing takes (kMaxDrawingNs), estimated from what the library does for each
//    element, text run, layer, mask, pattern and filter primitive: what costs per pixel is
//    drawn to fewer pixels, and a document too costly at any size is refused;
//  - no entity declarations nor references (no expansion of the document by a DTD, its own or
//    one outside), and no doctype handed on.
// Then references to anything but the document's own elements are removed (`href`s not
// starting with '#', `url()`s of other documents, `xml:base`, XInclude, style sheets that
// import), and the document is serialised again: librsvg reads only what was checked.

#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/render/PictureDecoders.h"

namespace platform::render::detail {

namespace {

constexpr size_t kMaxBytes = size_t{1} << 20;
constexpr int kMaxNesting = 16;
constexpr int64_t kMaxDrawnElements = 50000;
constexpr int kMaxConvolveOrder = 9;
constexpr double kMaxMorphologyRadius = 32;
constexpr double kMaxTurbulenceOctaves = 10;
// The longest side a natural size may have (CSS pixels); it is drawn smaller when large.
constexpr double kMaxNaturalSide = 16384;

std::string_view name(const xmlNode* node) {
    return node->name ? std::string_view(reinterpret_cast<const char*>(node->name))
                      : std::string_view();
}

std::string text(const xmlChar* value) {
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
}

std::string attributeText(const xmlAttr* attr) {
    xmlChar* value = xmlNodeListGetString(attr->doc, attr->children, 1);
    std::string s = text(value);
    xmlFree(value);
    return s;
}

// The ids named by `url(#id)` in a value, and whether it names anything else.
struct UrlRefs {
    std::vector<std::string> ids;
    bool outside = false;
};

UrlRefs urlRefs(std::string_view value) {
    UrlRefs refs;
    size_t at = 0;
    while ((at = value.find("url(", at)) != std::string_view::npos) {
        at += 4;
        size_t end = value.find(')', at);
        if (end == std::string_view::npos) end = value.size();
        std::string_view inside = value.substr(at, end - at);
        while (!inside.empty() && (inside.front() == ' ' || inside.front() == '"' ||
                                   inside.front() == '\'' || inside.front() == '\t'))
            inside.remove_prefix(1);
        while (!inside.empty() && (inside.back() == ' ' || inside.back() == '"' ||
                                   inside.back() == '\'' || inside.back() == '\t'))
            inside.remove_suffix(1);
        if (!inside.empty() && inside.front() == '#') {
            refs.ids.emplace_back(inside.substr(1));
        } else {
            refs.outside = true;
        }
        at = end;
    }
    return refs;
}

// The numbers in a path's data or a shape's points: twice its points, about.
int64_t numberCount(std::string_view value) {
    int64_t count = 0;
    bool inNumber = false;
    for (char c : value) {
        const bool digit = c >= '0' && c <= '9';
        if (digit && !inNumber) ++count;
        inNumber = digit || c == '.' || c == 'e' || c == 'E';
    }
    return count;
}

bool isFilterPrimitive(std::string_view element) {
    return element.size() > 2 && element.substr(0, 2) == "fe" && element != "feFuncR" &&
           element != "feFuncG" && element != "feFuncB" && element != "feFuncA" &&
           element != "feMergeNode" && element != "feDistantLight" && element != "fePointLight" &&
           element != "feSpotLight";
}

double number(const std::string& s) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() ? 0 : v;
}

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DocRef = std::unique_ptr<xmlDoc, DocFree>;

// What drawing a document costs the library, in nanoseconds of the calling thread: each drawn
// element costs a fixed amount (text more: its fonts are looked up and a run of text is laid
// out in the square of its length), and what covers the picture costs per pixel drawn: each
// layer (opacity, blending), mask, pattern and filter is made over the whole picture, a filter's
// primitives over its region. Measured on the library's drawing of 300 x 300 and 1000 x 1000
// pictures on one core, with a margin; the bound is half of the 100 ms a drawing may hold the
// main thread.
constexpr double kMaxDrawingNs = 50e6;
// A document that could be drawn only to fewer pixels than this is refused.
constexpr double kMinDrawnPixels = 64;
constexpr double kElementNs = 25e3;
constexpr double kTextNs = 300e3;
constexpr double kTextSpanNs = 70e3;
constexpr double kTextCharacterPairNs = 80;
constexpr double kShapePixelNs = 0.08;
constexpr double kLayerPixelNs = 1;
constexpr double kMaskPixelNs = 5;
constexpr double kPatternPixelNs = 0.6;
constexpr double kFilterPixelNs = 40;
// Each filter applied, whatever its size: its surfaces made and its work shared out.
constexpr double kFilterUseNs = 300e3;
constexpr double kBlurPixelNs = 150;

// The drawing's cost: elements drawn (counting again what references repeat), nanoseconds
// whatever the picture's size, and nanoseconds per pixel of the picture.
struct Work {
    int64_t drawn = 0;
    double fixedNs = 0;
    double pixelNs = 0;
    // How long the outlines it may stroke are, at most, in user units: a dashed stroke costs
    // for each dash, wherever it falls.
    double outline = 0;
    // Filling and stroking outlines costs for each row each of their pieces crosses: in
    // nanoseconds per user unit of the outlines' vertical travel, and per piece for each
    // row of the picture (where the travel is not known).
    double rowNsPerUnit = 0;
    double rowNsPerRow = 0;

    Work& operator+=(const Work& other) {
        drawn = std::min(drawn + other.drawn, kMaxDrawnElements + 1);
        fixedNs += other.fixedNs;
        pixelNs += other.pixelNs;
        outline += other.outline;
        rowNsPerUnit += other.rowNsPerUnit;
        rowNsPerRow += other.rowNsPerRow;
        return *this;
    }
    Work times(int64_t n) const {
        const double k = double(n);
        return {std::min(drawn * n, kMaxDrawnElements + 1),
                fixedNs * k,
                pixelNs * k,
                outline * k,
                rowNsPerUnit * k,
                rowNsPerRow * k};
    }
};

// An outline's shape as its rasterising costs: the pieces it is flattened into (a curve into
// a few dozen at most) and how far it travels up and down, in user units.
struct OutlineShape {
    double pieces = 0;
    double travel = 0;
    // Its extent up and down, in user units.
    double top = HUGE_VAL, bottom = -HUGE_VAL;

    void reach(double y) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    double height() const { return bottom >= top ? bottom - top : 0; }
};

constexpr double kCurvePieces = 16;

// The shape of a path's data, read as the path grammar reads it, to the first error. A
// curve's travel is its control polygon's, which bounds the curve's.
OutlineShape pathShape(const std::string& data) {
    OutlineShape shape;
    double x = 0, y = 0, startY = 0, controlY = 0;
    char command = 0, previous = 0;
    double args[7];
    int count = 0;
    auto arity = [](char c) {
        switch (c | 0x20) {
            case 'm':
            case 'l':
            case 't':
                return 2;
            case 'h':
            case 'v':
                return 1;
            case 'c':
                return 6;
            case 's':
            case 'q':
                return 4;
            case 'a':
                return 7;
            default:
                return 0;
        }
    };
    auto apply = [&] {
        const double startX = x;
        const bool relative = command >= 'a';
        const char c = char(command | 0x20);
        const double base = relative ? y : 0;
        const double baseX = relative ? x : 0;
        double endY = y;
        if (c == 'm' || c == 'l' || c == 't') {
            endY = base + args[1];
            x = baseX + args[0];
        } else if (c == 'h') {
            x = baseX + args[0];
        } else if (c == 'v') {
            endY = base + args[0];
        } else if (c == 'c') {
            endY = base + args[5];
            x = baseX + args[4];
        } else if (c == 's' || c == 'q') {
            endY = base + args[3];
            x = baseX + args[2];
        } else if (c == 'a') {
            endY = base + args[6];
            x = baseX + args[5];
        }
        if (c == 'm') {
            startY = endY;
            controlY = endY;
            // Pairs after a move are lines.
            command = relative ? 'l' : 'L';
        } else if (c == 'l' || c == 'h' || c == 'v') {
            shape.travel += std::fabs(endY - y);
            shape.pieces += 1;
            controlY = endY;
        } else {
            double travel = 0;
            if (c == 'c' || c == 's') {
                const bool smooth = (previous | 0x20) == 'c' || (previous | 0x20) == 's';
                const double first = c == 'c' ? base + args[1] : (smooth ? 2 * y - controlY : y);
                const double second = c == 'c' ? base + args[3] : base + args[1];
                travel =
                    std::fabs(first - y) + std::fabs(second - first) + std::fabs(endY - second);
                controlY = second;
            } else if (c == 'q' || c == 't') {
                const bool smooth = (previous | 0x20) == 'q' || (previous | 0x20) == 't';
                const double control = c == 'q' ? base + args[1] : (smooth ? 2 * y - controlY : y);
                travel = std::fabs(control - y) + std::fabs(endY - control);
                controlY = control;
            } else {
                // An arc goes up and down its radius at most twice; radii too small for the
                // ends are enlarged to reach them.
                travel = std::fabs(endY - y) + 4 * std::fabs(args[1]) +
                         4 * (std::fabs(x - startX) + std::fabs(endY - y));
                controlY = endY;
            }
            shape.travel += travel;
            shape.pieces += kCurvePieces;
        }
        previous = command;
        y = endY;
        shape.reach(y);
        shape.reach(controlY);
    };
    const char* at = data.c_str();
    while (*at) {
        const char ch = *at;
        if (ch == ' ' || ch == ',' || ch == '\t' || ch == '\n' || ch == '\r') {
            ++at;
            continue;
        }
        if ((ch | 0x20) == 'z') {
            shape.travel += std::fabs(y - startY);
            shape.pieces += 1;
            y = startY;
            controlY = y;
            previous = command = ch;
            count = 0;
            ++at;
            continue;
        }
        if (arity(ch)) {
            command = ch;
            count = 0;
            ++at;
            continue;
        }
        char* end = nullptr;
        const double v = std::strtod(at, &end);
        if (end == at || !arity(command)) break;
        at = end;
        args[count++] = v;
        if (count == arity(command)) {
            apply();
            count = 0;
        }
    }
    if (!std::isfinite(shape.travel)) shape.travel = HUGE_VAL;
    return shape;
}

// The shape of a list of points (a polyline's or polygon's), closed or not.
OutlineShape pointsShape(const std::string& points) {
    OutlineShape shape;
    std::string buffer = points;
    for (char& c : buffer)
        if (c == ',') c = ' ';
    const char* at = buffer.c_str();
    double first = 0, last = 0;
    for (int index = 0;; ++index) {
        char* end = nullptr;
        const double v = std::strtod(at, &end);
        if (end == at) break;
        at = end;
        if (index % 2 == 0) continue;
        if (index == 1)
            first = v;
        else
            shape.travel += std::fabs(v - last);
        last = v;
        shape.reach(v);
        shape.pieces += 1;
    }
    shape.travel += std::fabs(last - first);
    if (!std::isfinite(shape.travel)) shape.travel = HUGE_VAL;
    return shape;
}

// Each piece of an outline costs this much per row it crosses, more the more pieces the
// outline has (the rows' pieces are kept in order as they cross), and once to make.
double pieceRowNs(double pieces) {
    return 12 * std::max(8.0, pieces / 1000);
}
constexpr double kPieceNs = 300;
constexpr double kCrossingPairNs = 120;
// Stroking makes an outline on either side of the path.
constexpr double kStrokedOutlines = 2;

// A length attribute in user units, as far as its unit says: nullopt for a percentage.
std::optional<double> userLength(const std::string& value, double fontSize) {
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (end == value.c_str()) return 0.0;
    const std::string_view unit(end);
    if (unit.substr(0, 1) == "%") return std::nullopt;
    if (unit.substr(0, 2) == "in") return v * 96;
    if (unit.substr(0, 2) == "cm") return v * 96 / 2.54;
    if (unit.substr(0, 2) == "mm") return v * 96 / 25.4;
    if (unit.substr(0, 2) == "pt") return v * 96 / 72;
    if (unit.substr(0, 2) == "pc") return v * 16;
    if (unit.substr(0, 2) == "em" || unit.substr(0, 2) == "ex") return v * fontSize;
    return v;
}

// Characters of UTF-8 text: its bytes but those that continue a character.
int64_t characterCount(const xmlChar* text) {
    int64_t count = 0;
    for (const xmlChar* at = text; *at; ++at)
        count += (*at & 0xc0) != 0x80;
    return count;
}

// The largest magnitude among the numbers of a path's data or a shape's points.
double largestNumber(std::string_view value) {
    double largest = 0;
    std::string buffer(value);
    const char* at = buffer.c_str();
    while (*at) {
        char* end = nullptr;
        const double v = std::strtod(at, &end);
        if (end == at) {
            ++at;
            continue;
        }
        if (std::isfinite(v))
            largest = std::max(largest, std::fabs(v));
        else
            largest = HUGE_VAL;
        at = end;
    }
    return largest;
}

// The most dashes drawn: each costs the library a few hundred nanoseconds, however small.
constexpr double kMaxDashes = 1e5;

// A filter primitive's cost per pixel of the picture, as the library computes it: most are
// a pass or two over the pixels; some grow with an attribute (the morphology radius is in the
// picture's pixels, taken at the screen's scale of 2).
double primitivePixelNs(std::string_view element,
                        const std::string& octaves,
                        const std::pair<double, double>& order,
                        const std::pair<double, double>& radius) {
    if (element == "feGaussianBlur") return kBlurPixelNs;
    if (element == "feDropShadow") return kBlurPixelNs + 50;
    if (element == "feTurbulence") return 80 * std::max(1.0, std::floor(number(octaves)));
    if (element == "feConvolveMatrix") return 60 + 8 * order.first * order.second;
    if (element == "feMorphology")
        return 10 * (4 * std::fabs(radius.first) + 1) * (4 * std::fabs(radius.second) + 1);
    if (element == "feDiffuseLighting" || element == "feSpecularLighting") return 120;
    return 80;
}

// One or two numbers ("3" or "3 5", or with a comma); the second is the first when missing.
std::pair<double, double> numberPair(std::string value, double missing) {
    if (value.empty()) return {missing, missing};
    for (char& c : value)
        if (c == ',') c = ' ';
    char* end = nullptr;
    const double x = std::strtod(value.c_str(), &end);
    const double y = *end ? std::strtod(end, nullptr) : x;
    return {x, y};
}

// The declarations of a style attribute, by name; names lower-cased, values as written.
std::vector<std::pair<std::string, std::string>> declarations(std::string_view style) {
    std::vector<std::pair<std::string, std::string>> out;
    auto trim = [](std::string_view v) {
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front())))
            v.remove_prefix(1);
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back())))
            v.remove_suffix(1);
        return v;
    };
    size_t at = 0;
    while (at <= style.size()) {
        size_t end = style.find(';', at);
        if (end == std::string_view::npos) end = style.size();
        const std::string_view declaration = style.substr(at, end - at);
        const size_t colon = declaration.find(':');
        if (colon != std::string_view::npos) {
            std::string name(trim(declaration.substr(0, colon)));
            for (char& c : name)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            out.emplace_back(std::move(name), std::string(trim(declaration.substr(colon + 1))));
        }
        at = end + 1;
    }
    return out;
}

// Filter functions other than url() in a `filter` value (blur(), drop-shadow(), ...), each a
// primitive of its own.
int64_t filterFunctions(std::string_view value) {
    int64_t functions = 0;
    for (size_t at = 0; (at = value.find('(', at)) != std::string_view::npos; ++at)
        if (at < 3 || value.substr(at - 3, 3) != "url") ++functions;
    return functions;
}

// Whether a property of that value draws its element into a layer of its own.
bool makesLayer(std::string_view property, std::string_view value) {
    if (property == "opacity")
        return !(number(std::string(value)) >= 1 && value.find('%') == value.npos);
    if (property == "mix-blend-mode") return value != "normal";
    if (property == "isolation") return value == "isolate";
    return false;
}

// The size of the root's view box; zeros without a usable one.
std::pair<double, double> viewBoxSize(xmlNode* root) {
    xmlChar* value = xmlGetProp(root, reinterpret_cast<const xmlChar*>("viewBox"));
    std::string box = text(value);
    xmlFree(value);
    for (char& c : box)
        if (c == ',') c = ' ';
    double numbers[4] = {0, 0, 0, 0};
    const char* at = box.c_str();
    for (double& v : numbers) {
        char* end = nullptr;
        v = std::strtod(at, &end);
        at = end;
    }
    if (numbers[2] > 0 && numbers[3] > 0 && std::isfinite(numbers[2] * numbers[3]))
        return {numbers[2], numbers[3]};
    return {0, 0};
}

// The document's checks: what it draws, counted with what references repeat, and what the
// drawing costs.
class Walk {
  public:
    explicit Walk(xmlNode* root) : root_(root) {}

    // Whether an element may be drawn larger than its attributes say (a transform, a use).
    bool scaled() const { return scaled_; }

    // Removes the outside references and checks the bounds; nullopt when the document is
    // refused, else what drawing it costs.
    std::optional<Work> run() {
        if (!collect()) return std::nullopt;
        std::optional<Work> work = cost(root_, 0);
        if (!work) return std::nullopt;
        // References from style sheets: once for each element.
        for (const std::string& id : sheetRefs_) {
            auto it = ids_.find(id);
            if (it == ids_.end()) continue;
            std::optional<Work> each = cost(it->second, 0);
            if (!each) return std::nullopt;
            each->pixelNs += referencePixelNs(it->second);
            if (name(it->second) == "filter") each->fixedNs += kFilterUseNs;
            *work += each->times(elements_);
            if (work->drawn > kMaxDrawnElements) return std::nullopt;
        }
        work->pixelNs += sheetPixelNs_ * double(elements_);
        work->fixedNs += double(work->drawn) * kElementNs;
        if (work->drawn > kMaxDrawnElements || work->fixedNs > kMaxDrawingNs) return std::nullopt;
        if (dashPeriod_ < HUGE_VAL && !(work->outline / dashPeriod_ <= kMaxDashes))
            return std::nullopt;
        return work;
    }

  private:
    // First pass: ids, nesting, removals, the primitives with costly attributes.
    bool collect() {
        std::vector<std::pair<xmlNode*, int>> stack{{root_, 1}};
        std::vector<xmlNode*> removed;
        while (!stack.empty()) {
            auto [node, depth] = stack.back();
            stack.pop_back();
            // An entity the document names but does not declare could be read from outside.
            if (node->type == XML_ENTITY_REF_NODE) return false;
            if (node->type != XML_ELEMENT_NODE) continue;
            if (depth > kMaxNesting) return false;
            ++elements_;
            if (elements_ > kMaxDrawnElements) return false;
            const std::string_view element = name(node);
            // Where an element may be drawn larger than its attributes say, its filter is
            // taken to cover the whole picture.
            if (element == "use" || (element == "svg" && node != root_) || element == "pattern" ||
                element == "marker" || element == "symbol" || scales(attr(node, "transform")) ||
                attr(node, "style").find("transform") != std::string::npos)
                scaled_ = true;
            if (element == "include" || element == "script" || element == "foreignObject") {
                removed.push_back(node);
                continue;
            }
            if (element == "style") {
                xmlChar* content = xmlNodeGetContent(node);
                const std::string sheet = text(content);
                xmlFree(content);
                const UrlRefs refs = urlRefs(sheet);
                if (sheet.find("@import") != std::string::npos || refs.outside) {
                    removed.push_back(node);
                    continue;
                }
                sheetRefs_.insert(sheetRefs_.end(), refs.ids.begin(), refs.ids.end());
                if (sheet.find("transform") != std::string::npos) scaled_ = true;
                sheetPixelNs_ += sheetPixelNs(sheet);
            }
            if (!checkPrimitive(node, element)) return false;
            if (element == "style") {
                xmlChar* content = xmlNodeGetContent(node);
                readSheetLengths(text(content));
                xmlFree(content);
            }
            std::vector<xmlAttr*> dropped;
            for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
                const std::string_view attrName(reinterpret_cast<const char*>(attr->name));
                const std::string value = attributeText(attr);
                readLengths(attrName, value);
                if (attrName == "id") {
                    ids_.emplace(value, node);
                } else if (attrName == "href") {
                    if (value.empty() || value.front() != '#') dropped.push_back(attr);
                } else if (attrName == "base") {
                    dropped.push_back(attr);
                } else if (value.find("url(") != std::string::npos && urlRefs(value).outside) {
                    dropped.push_back(attr);
                }
            }
            for (xmlAttr* attr : dropped)
                xmlRemoveProp(attr);
            for (xmlNode* child = node->children; child; child = child->next)
                stack.push_back({child, depth + 1});
        }
        for (xmlNode* node : removed) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        }
        return true;
    }

    // The shortest dash pattern and the largest font size anywhere in the document: what a
    // stroke's dashes are counted with, whichever elements they reach.
    void readLengths(std::string_view property, const std::string& value) {
        if (property == "style") {
            for (const auto& [declared, declaredValue] : declarations(value))
                readLengths(declared, declaredValue);
        } else if (property == "font-size" || property == "font") {
            fontSize_ = std::max(fontSize_, userLength(value, 16).value_or(0));
            if (!std::isfinite(fontSize_)) fontSize_ = HUGE_VAL;
        } else if (property == "stroke-dasharray") {
            readDashes(value);
        }
    }

    void readSheetLengths(const std::string& sheet) {
        for (const char* property : {"stroke-dasharray", "font-size", "font"}) {
            const std::string_view name(property);
            for (size_t at = 0; (at = sheet.find(name, at)) != std::string::npos;) {
                at += name.size();
                const size_t colon = sheet.find(':', at);
                if (colon == std::string::npos) break;
                const size_t end = sheet.find_first_of(";}", colon);
                readLengths(name,
                            sheet.substr(colon + 1, end == std::string::npos ? std::string::npos
                                                                             : end - colon - 1));
            }
        }
    }

    void readDashes(std::string value) {
        for (char& c : value)
            if (c == ',') c = ' ';
        double period = 0;
        int entries = 0;
        const char* at = value.c_str();
        while (*at) {
            while (*at == ' ' || *at == '\t' || *at == '\n' || *at == '\r')
                ++at;
            if (!*at) break;
            const char* start = at;
            while (*at && *at != ' ' && *at != '\t' && *at != '\n' && *at != '\r')
                ++at;
            const std::string entry(start, at);
            // A percentage of the viewport, taken as small as a viewport may be.
            const double length =
                userLength(entry, 16).value_or(std::strtod(entry.c_str(), nullptr) / 100);
            if (!(length >= 0)) return;  // a negative entry: no dashes
            period += length;
            ++entries;
        }
        // An odd list is repeated to make an even one.
        if (entries % 2) period *= 2;
        if (period > 0) dashPeriod_ = std::min(dashPeriod_, period);
    }

    // How long `node`'s own outline is at most, in user units.
    double outlineOf(xmlNode* node, std::string_view element) {
        auto length = [&](const char* attrName) {
            const std::string value = attr(node, attrName);
            return std::fabs(userLength(value, fontSize_).value_or(kMaxNaturalSide));
        };
        double outline = 0;
        if (element == "rect" || element == "image") {
            outline = 2 * (length("width") + length("height"));
        } else if (element == "circle") {
            outline = 7 * length("r");
        } else if (element == "ellipse") {
            outline = 7 * std::max(length("rx"), length("ry"));
        } else if (element == "line") {
            outline = std::fabs(length("x2") - length("x1")) +
                      std::fabs(length("y2") - length("y1")) + length("x1") + length("x2") +
                      length("y1") + length("y2");
        } else if (element == "path" || element == "polyline" || element == "polygon") {
            const std::string value = attr(node, element == "path" ? "d" : "points");
            outline = 2 * double(numberCount(value) + 1) * largestNumber(value);
        }
        outline = std::max(outline, std::fabs(number(attr(node, "pathLength"))));
        return std::isfinite(outline) ? outline : HUGE_VAL;
    }

    OutlineShape outlineShape(xmlNode* node, std::string_view element) {
        auto length = [&](const char* attrName) {
            return std::fabs(userLength(attr(node, attrName), fontSize_).value_or(kMaxNaturalSide));
        };
        if (element == "path") return pathShape(attr(node, "d"));
        if (element == "polyline" || element == "polygon") return pointsShape(attr(node, "points"));
        // A closed shape crosses each row it spans twice; a line once.
        auto shape = [](double pieces, double height, double crossings) {
            OutlineShape outline{pieces, crossings * height};
            outline.reach(0);
            outline.reach(height);
            return outline;
        };
        if (element == "rect") {
            const bool rounded = xmlHasProp(node, reinterpret_cast<const xmlChar*>("rx")) ||
                                 xmlHasProp(node, reinterpret_cast<const xmlChar*>("ry"));
            return shape(4 + (rounded ? 4 * kCurvePieces : 0), length("height"), 2);
        }
        if (element == "circle") return shape(4 * kCurvePieces, 2 * length("r"), 2);
        if (element == "ellipse") return shape(4 * kCurvePieces, 2 * length("ry"), 2);
        if (element == "line") return shape(1, std::fabs(length("y2") - length("y1")), 1);
        return {};
    }

    static void addOutline(Work& work, const OutlineShape& shape) {
        if (shape.pieces <= 0) return;
        const double each = pieceRowNs(shape.pieces) * kStrokedOutlines;
        work.fixedNs += shape.pieces * kPieceNs;
        // Whatever the picture's size, the pieces crossing a row of the outline are kept in
        // order, and cross each other: as the square of how often the outline crosses a row.
        const double crossings =
            shape.travel > 0 ? std::min(shape.travel / shape.height(), 3 * shape.pieces) : 0;
        work.fixedNs += kCrossingPairNs * crossings * crossings;
        work.rowNsPerUnit += shape.travel * each;
        work.rowNsPerRow += shape.pieces * each;
    }

    // The share of the picture a filter on `node` covers: its shape's box and a tenth more on
    // each side, the filter's default region; the whole picture where that is not known.
    double filteredShare(xmlNode* node, xmlNode* filter) {
        if (scaled_ || name(filter) != "filter") return 1;
        for (const char* region : {"x", "y", "width", "height", "filterUnits"})
            if (xmlHasProp(filter, reinterpret_cast<const xmlChar*>(region))) return 1;
        auto length = [&](const char* attrName) {
            const std::optional<double> v = userLength(attr(node, attrName), fontSize_);
            return v ? std::fabs(*v) : HUGE_VAL;
        };
        const std::string_view element = name(node);
        double width = 0, height = 0;
        if (element == "rect") {
            width = length("width");
            height = length("height");
        } else if (element == "circle") {
            width = height = 2 * length("r");
        } else if (element == "ellipse") {
            width = 2 * length("rx");
            height = 2 * length("ry");
        } else {
            return 1;
        }
        // The picture's user space: the view box, or the size in pixels.
        auto [viewWidth, viewHeight] = viewBoxSize(root_);
        if (!(viewWidth > 0)) {
            viewWidth = userLength(attr(root_, "width"), 16).value_or(0);
            viewHeight = userLength(attr(root_, "height"), 16).value_or(0);
        }
        if (!(viewWidth > 0 && viewHeight > 0)) return 1;
        const double share = (1.2 * width * 1.2 * height) / (viewWidth * viewHeight);
        return std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 1;
    }

    // Whether a transform list may scale: anything but translations.
    static bool scales(const std::string& transform) {
        for (size_t at = 0; (at = transform.find('(', at)) != std::string::npos; ++at) {
            size_t start = at;
            while (start > 0 && std::isalpha(static_cast<unsigned char>(transform[start - 1])))
                --start;
            if (transform.substr(start, at - start) != "translate") return true;
        }
        return false;
    }

    static std::string attr(xmlNode* node, const char* attrName) {
        xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(attrName));
        std::string s = text(value);
        xmlFree(value);
        return s;
    }

    bool checkPrimitive(xmlNode* node, std::string_view element) {
        if (element == "feConvolveMatrix") {
            const auto [x, y] = numberPair(attr(node, "order"), 3);
            if (!(x <= kMaxConvolveOrder) || !(y <= kMaxConvolveOrder)) return false;
        } else if (element == "feMorphology") {
            const auto [x, y] = numberPair(attr(node, "radius"), 0);
            if (!(std::fabs(x) <= kMaxMorphologyRadius) || !(std::fabs(y) <= kMaxMorphologyRadius))
                return false;
        } else if (element == "feTurbulence") {
            if (!(number(attr(node, "numOctaves")) <= kMaxTurbulenceOctaves)) return false;
        }
        return true;
    }

    // Per pixel, what a style sheet may give every element: a layer for each property that
    // makes one, a filter for each filter function. The sheet is not matched to elements.
    static double sheetPixelNs(const std::string& sheet) {
        double ns = 0;
        for (const char* property : {"opacity", "mix-blend-mode", "isolation"})
            if (sheet.find(property) != std::string::npos) ns += kLayerPixelNs;
        if (sheet.find("mask") != std::string::npos) ns += kMaskPixelNs;
        if (sheet.find("filter") != std::string::npos)
            ns += double(filterFunctions(sheet)) * (kFilterPixelNs + kBlurPixelNs);
        return ns;
    }

    // Per pixel, what referring to `target` costs beyond drawing it: applying a filter, a mask,
    // filling with a pattern. A filter's source is made over the whole picture, its primitives
    // over its region, `share` of the picture.
    double referencePixelNs(xmlNode* target, double share = 1) {
        const std::string_view element = name(target);
        if (element == "mask") return kMaskPixelNs;
        if (element == "pattern") return kPatternPixelNs;
        if (element != "filter") return 0;
        double ns = 0;
        for (xmlNode* child = target->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE || !isFilterPrimitive(name(child))) continue;
            ns += primitivePixelNs(name(child), attr(child, "numOctaves"),
                                   numberPair(attr(child, "order"), 3),
                                   numberPair(attr(child, "radius"), 0));
        }
        return kFilterPixelNs + share * ns;
    }

    // The cost of drawing `node` and what it references; nullopt when the document is refused
    // (a reference cycle, or references too deep to follow).
    std::optional<Work> cost(xmlNode* node, int depth) {
        if (node->type != XML_ELEMENT_NODE) return Work{};
        if (depth > kMaxNesting * 4) return std::nullopt;
        auto known = costs_.find(node);
        if (known != costs_.end()) {
            if (!known->second) return std::nullopt;  // in progress: a reference cycle
            return known->second;
        }
        costs_[node] = std::nullopt;
        const std::string_view element = name(node);
        Work sum{1, 0, kShapePixelNs, outlineOf(node, element)};
        addOutline(sum, outlineShape(node, element));
        if (element == "text" || element == "tspan" || element == "textPath") {
            sum.fixedNs += element == "text" ? kTextNs : kTextSpanNs;
            for (xmlNode* child = node->children; child; child = child->next) {
                if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) continue;
                const double length = child->content ? double(characterCount(child->content)) : 0;
                sum.fixedNs += length * length * kTextCharacterPairNs;
                // A glyph's outline is a few times its size around.
                sum.outline += length * 8 * fontSize_;
            }
        }
        int64_t points = 0;
        std::vector<std::pair<std::string, std::string>> properties;
        for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
            std::string attrName(reinterpret_cast<const char*>(attr->name));
            std::string value = attributeText(attr);
            if (attrName == "d" || attrName == "points") points += numberCount(value);
            if (attrName == "style") {
                for (auto& declaration : declarations(value))
                    properties.push_back(std::move(declaration));
            } else {
                properties.emplace_back(std::move(attrName), std::move(value));
            }
        }
        bool refused = false;
        for (const auto& [property, value] : properties) {
            if (makesLayer(property, value)) sum.pixelNs += kLayerPixelNs;
            if (property == "filter") {
                const double functions = double(filterFunctions(value));
                sum.pixelNs += functions * (kFilterPixelNs + kBlurPixelNs);
                sum.fixedNs += functions * kFilterUseNs;
            }
            std::vector<std::string> targets;
            if (property == "href" && !value.empty() && value.front() == '#') {
                targets.push_back(value.substr(1));
            } else if (value.find("url(") != std::string::npos) {
                targets = urlRefs(value).ids;
            }
            const bool marks = property.substr(0, 6) == "marker";
            for (const std::string& id : targets) {
                auto it = ids_.find(id);
                if (it == ids_.end()) continue;
                std::optional<Work> target = cost(it->second, depth + 1);
                if (!target) {
                    refused = true;
                    break;
                }
                if (property == "filter" && name(it->second) == "filter")
                    target->fixedNs += kFilterUseNs;
                if (property == "filter" || property == "mask" || property == "fill" ||
                    property == "stroke")
                    target->pixelNs += referencePixelNs(
                        it->second, property == "filter" ? filteredShare(node, it->second) : 1);
                sum += marks ? target->times(std::max<int64_t>(points / 2 + 1, 1)) : *target;
            }
            if (refused) break;
        }
        for (xmlNode* child = node->children; child && !refused; child = child->next) {
            std::optional<Work> part = cost(child, depth + 1);
            if (!part) {
                refused = true;
                break;
            }
            sum += *part;
        }
        if (refused) return std::nullopt;
        costs_[node] = sum;
        return sum;
    }

    xmlNode* root_;
    std::map<std::string, xmlNode*> ids_;
    std::map<xmlNode*, std::optional<Work>> costs_;
    std::vector<std::string> sheetRefs_;
    double sheetPixelNs_ = 0;
    int64_t elements_ = 0;
    double dashPeriod_ = HUGE_VAL;
    bool scaled_ = false;
    double fontSize_ = 16;
};

// A document checked and made self-contained, serialised again, with what drawing it costs;
// empty when refused.
struct BoundedDocument {
    std::string text;
    Work work;
    bool scaled = false;
    // The view box's size, or zero without one.
    double viewWidth = 0, viewHeight = 0;
};

BoundedDocument boundedDocument(std::string_view bytes) {
    if (bytes.size() > kMaxBytes) return {};
    DocRef doc(xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return {};
    // No declarations of its own: entities could make it any size.
    if ((doc->intSubset && doc->intSubset->children) || doc->extSubset) return {};
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || name(root) != "svg") return {};
    Walk walk(root);
    const std::optional<Work> work = walk.run();
    if (!work) return {};
    BoundedDocument bounded;
    bounded.work = *work;
    bounded.scaled = walk.scaled();
    std::tie(bounded.viewWidth, bounded.viewHeight) = viewBoxSize(root);
    // Without its doctype the library has no external subset to read entities from.
    if (xmlDtd* doctype = doc->intSubset) {
        xmlUnlinkNode(reinterpret_cast<xmlNode*>(doctype));
        xmlFreeDtd(doctype);
        doc->intSubset = nullptr;
    }
    xmlChar* out = nullptr;
    int length = 0;
    xmlDocDumpMemory(doc.get(), &out, &length);
    bounded.text = out ? std::string(reinterpret_cast<const char*>(out), length) : "";
    xmlFree(out);
    return bounded;
}

// The most device pixels per CSS pixel a document may be drawn at in a viewport of `width` x
// `height` CSS pixels within the drawing's time: its cost is fixed, grows with the rows
// (scale) and with the pixels (scale squared). Zero when even the fixed cost is too much.
double affordableScale(const BoundedDocument& document, double width, double height) {
    const Work& work = document.work;
    const double budget = kMaxDrawingNs - work.fixedNs;
    if (!(budget > 0)) return 0;
    // CSS pixels per user unit: the view box fitted into the viewport, else one. The larger
    // ratio: the view box may be scaled to cover the viewport.
    const double perUnit = document.viewWidth > 0
                               ? std::max(width / document.viewWidth, height / document.viewHeight)
                               : 1;
    double rows = work.rowNsPerRow * height;
    if (!document.scaled) rows = std::min(rows, work.rowNsPerUnit * perUnit);
    const double area = work.pixelNs * width * height;
    const double scale = area > 0
                             ? (-rows + std::sqrt(rows * rows + 4 * area * budget)) / (2 * area)
                             : budget / std::max(rows, 1e-9);
    return std::isfinite(scale) ? scale : 0;
}

struct HandleUnref {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
using HandleRef = std::unique_ptr<RsvgHandle, HandleUnref>;

HandleRef handleFor(const std::string& document) {
    if (document.empty()) return nullptr;
    GInputStream* stream =
        g_memory_input_stream_new_from_data(document.data(), gssize(document.size()), nullptr);
    GError* error = nullptr;
    // No base file: the library resolves no reference outside the document.
    RsvgHandle* handle =
        rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    g_clear_error(&error);
    if (handle) rsvg_handle_set_dpi(handle, 96);
    return HandleRef(handle);
}

// A length in CSS pixels; nullopt for a percentage (of a size the picture has not got).
std::optional<double> cssPixels(const RsvgLength& length) {
    switch (length.unit) {
        case RSVG_UNIT_PX:
            return length.length;
        case RSVG_UNIT_IN:
            return length.length * 96;
        case RSVG_UNIT_CM:
            return length.length * 96 / 2.54;
        case RSVG_UNIT_MM:
            return length.length * 96 / 25.4;
        case RSVG_UNIT_PT:
            return length.length * 96 / 72;
        case RSVG_UNIT_PC:
            return length.length * 16;
        case RSVG_UNIT_EM:
            return length.length * 16;
        case RSVG_UNIT_EX:
            return length.length * 8;
        default:
            return std::nullopt;
    }
}

// The natural size as a browser takes it from `width`, `height` and `viewBox`: a missing side
// from the other and the view box's ratio, both missing as the view box fits the default
// 300 x 150, and 300 x 150 without a view box.
std::optional<Size> naturalSize(RsvgHandle* handle) {
    gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
    RsvgLength width{}, height{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &width, &hasHeight, &height,
                                         &hasViewBox, &viewBox);
    const std::optional<double> givenWidth = hasWidth ? cssPixels(width) : std::nullopt;
    const std::optional<double> givenHeight = hasHeight ? cssPixels(height) : std::nullopt;
    double w = givenWidth.value_or(-1);
    double h = givenHeight.value_or(-1);
    const bool ratio = hasViewBox && viewBox.width > 0 && viewBox.height > 0;
    if (ratio) {
        const double aspect = viewBox.width / viewBox.height;
        if (w >= 0 && h < 0) h = w / aspect;
        if (h >= 0 && w < 0) w = h * aspect;
        if (w < 0 && h < 0) {
            w = aspect > 2 ? 300 : 150 * aspect;
            h = aspect > 2 ? 300 / aspect : 150;
        }
    }
    const Size size{w < 0 ? 300 : w, h < 0 ? 150 : h};
    if (!(size.width >= 0.5 && size.height >= 0.5 && size.width <= kMaxNaturalSide &&
          size.height <= kMaxNaturalSide))
        return std::nullopt;
    return size;
}

}  // namespace

bool looksLikeSVG(const Data& bytes) {
    std::string_view s(reinterpret_cast<const char*>(bytes.data()),
                       std::min(bytes.size(), kMaxBytes));
    if (s.substr(0, 3) == "\xef\xbb\xbf") s.remove_prefix(3);
    while (true) {
        while (!s.empty() &&
               (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
            s.remove_prefix(1);
        auto skipPast = [&s](std::string_view opening, std::string_view closing) {
            if (s.substr(0, opening.size()) != opening) return false;
            const size_t end = s.find(closing);
            s.remove_prefix(end == std::string_view::npos ? s.size() : end + closing.size());
            return true;
        };
        if (skipPast("<?", "?>") || skipPast("<!--", "-->") || skipPast("<!DOCTYPE", ">")) continue;
        break;
    }
    if (s.substr(0, 4) != "<svg" || s.size() < 5) return false;
    const char next = s[4];
    return next == ' ' || next == '>' || next == '/' || next == '\n' || next == '\r' ||
           next == '\t';
}

namespace {

std::string_view textOf(const Data& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The document drawn to a viewport of `width` x `height` CSS pixels, at `scale` device pixels
// each or less, as the pixel bounds and the drawing's time allow.
std::optional<Image> drawDocument(RsvgHandle* handle,
                                  const BoundedDocument& document,
                                  double width,
                                  double height,
                                  double scale) {
    scale = std::min({scale, std::sqrt(double(Picture::kMaxSVGPixels) / (width * height)),
                      affordableScale(document, width, height)});
    // Too costly to draw even small.
    if (!(width * height * scale * scale >= kMinDrawnPixels)) return std::nullopt;
    scale = std::min({scale, Image::kMaxPictureSide / width, Image::kMaxPictureSide / height});
    const int pixelWidth = std::max(1, int(std::floor(width * scale)));
    const int pixelHeight = std::max(1, int(std::floor(height * scale)));
    auto surface =
        adoptSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight));
    if (!surface) return std::nullopt;
    cairo_t* cr = cairo_create(surface.get());
    cairo_scale(cr, pixelWidth / width, pixelHeight / height);
    const RsvgRectangle viewport{0, 0, width, height};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    g_clear_error(&error);
    cairo_destroy(cr);
    if (!drawn) return std::nullopt;
    cairo_surface_flush(surface.get());
    return imageOverSurface(std::move(surface), pixelWidth / width);
}

}  // namespace

std::optional<WebPictureHeader> readSVGHeader(const Data& bytes) {
    HandleRef handle = handleFor(boundedDocument(textOf(bytes)).text);
    if (!handle) return std::nullopt;
    const auto size = naturalSize(handle.get());
    if (!size) return std::nullopt;
    return WebPictureHeader{WebPictureFormat::SVG, std::max(1, int(std::lround(size->width))),
                            std::max(1, int(std::lround(size->height)))};
}

std::optional<Image> decodeSVG(const Data& bytes) {
    const BoundedDocument document = boundedDocument(textOf(bytes));
    HandleRef handle = handleFor(document.text);
    if (!handle) return std::nullopt;
    const auto natural = naturalSize(handle.get());
    if (!natural) return std::nullopt;
    // Twice the natural size, for the screen's scale, or as much as the bounds allow.
    return drawDocument(handle.get(), document, std::max(1.0, std::round(natural->width)),
                        std::max(1.0, std::round(natural->height)), 2);
}

}  // namespace platform::render::detail

namespace platform::render {

namespace {
// The longest side of a box an inline svg is drawn to (CSS pixels); its pixels stay bounded.
constexpr double kMaxSVGViewportSide = 65536;
}  // namespace

std::optional<Image> drawSVGDocument(std::string_view document, double width, double height) {
    if (!(width >= 0.5 && height >= 0.5 && width <= kMaxSVGViewportSide &&
          height <= kMaxSVGViewportSide))
        return std::nullopt;
    const detail::BoundedDocument bounded = detail::boundedDocument(document);
    detail::HandleRef handle = detail::handleFor(bounded.text);
    if (!handle) return std::nullopt;
    detail::countDecoding();
    return detail::drawDocument(handle.get(), bounded, width, height, 2);
}

std::optional<Rect> svgElementBounds(std::string_view document,
                                     std::string_view id,
                                     double width,
                                     double height) {
    if (!(width >= 0 && height >= 0 && width <= kMaxSVGViewportSide &&
          height <= kMaxSVGViewportSide))
        return std::nullopt;
    detail::HandleRef handle = detail::handleFor(detail::boundedDocument(document).text);
    if (!handle) return std::nullopt;
    std::string fragment = "#";
    fragment += id;
    const RsvgRectangle viewport{0, 0, width, height};
    RsvgRectangle logical{};
    GError* error = nullptr;
    const bool measured = rsvg_handle_get_geometry_for_layer(handle.get(), fragment.c_str(),
                                                             &viewport, nullptr, &logical, &error);
    g_clear_error(&error);
    if (!measured) return std::nullopt;
    return Rect(logical.x, logical.y, logical.width, logical.height);
}

}  // namespace platform::render
