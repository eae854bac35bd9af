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
//  - filter primitives applied (kMaxFilterPrimitives), and the primitives whose cost grows
//    with an attribute (convolution order, morphology radius, turbulence octaves);
//  - no entity declarations nor references (no expansion of the document by a DTD, its own or
//    one outside), and no doctype handed on.
// Then references to anything but the document's own elements are removed (`href`s not
// starting with '#', `url()`s of other documents, `xml:base`, XInclude, style sheets that
// import), and the document is serialised again: librsvg reads only what was checked.

#include <librsvg/rsvg.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/PictureDecoders.h"

namespace platform::render::detail {

namespace {

constexpr size_t kMaxBytes = size_t{1} << 20;
constexpr int kMaxNesting = 16;
constexpr int64_t kMaxDrawnElements = 50000;
constexpr int64_t kMaxFilterPrimitives = 256;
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

// The document's checks: what it draws, counted with what references repeat.
class Walk {
  public:
    explicit Walk(xmlNode* root) : root_(root) {}

    // Removes the outside references and checks the bounds; false when the document is
    // refused.
    bool run() {
        if (!collect()) return false;
        int64_t drawn = cost(root_, 0);
        if (drawn < 0) return false;
        // References from style sheets: once for each element.
        for (const std::string& id : sheetRefs_) {
            auto it = ids_.find(id);
            if (it == ids_.end()) continue;
            const int64_t each = cost(it->second, 0);
            if (each < 0) return false;
            drawn += each * elements_;
            if (drawn > kMaxDrawnElements) return false;
        }
        return drawn <= kMaxDrawnElements && filterPrimitives_ <= kMaxFilterPrimitives;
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
            }
            if (!checkPrimitive(node, element)) return false;
            std::vector<xmlAttr*> dropped;
            for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
                const std::string_view attrName(reinterpret_cast<const char*>(attr->name));
                const std::string value = attributeText(attr);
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

    bool checkPrimitive(xmlNode* node, std::string_view element) {
        auto attr = [node](const char* attrName) {
            xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(attrName));
            std::string s = text(value);
            xmlFree(value);
            return s;
        };
        if (element == "feConvolveMatrix") {
            const std::string order = attr("order");
            if (!order.empty()) {
                std::string rest = order;
                for (char& c : rest)
                    if (c == ',') c = ' ';
                char* end = nullptr;
                const double x = std::strtod(rest.c_str(), &end);
                const double y = *end ? std::strtod(end, nullptr) : x;
                if (!(x <= kMaxConvolveOrder) || !(y <= kMaxConvolveOrder)) return false;
            }
        } else if (element == "feMorphology") {
            std::string radius = attr("radius");
            for (char& c : radius)
                if (c == ',') c = ' ';
            char* end = nullptr;
            const double x = std::strtod(radius.c_str(), &end);
            const double y = *end ? std::strtod(end, nullptr) : x;
            if (!(std::fabs(x) <= kMaxMorphologyRadius) || !(std::fabs(y) <= kMaxMorphologyRadius))
                return false;
        } else if (element == "feTurbulence") {
            if (!(number(attr("numOctaves")) <= kMaxTurbulenceOctaves)) return false;
        }
        return true;
    }

    // The elements drawn for `node` and what it references; -1 when the document is refused
    // (a reference cycle, or references too deep to follow).
    int64_t cost(xmlNode* node, int depth) {
        if (node->type != XML_ELEMENT_NODE) return 0;
        if (depth > kMaxNesting * 4) return -1;
        auto known = costs_.find(node);
        if (known != costs_.end()) return known->second;
        costs_[node] = -1;  // in progress: a reference back to it is a cycle
        const std::string_view element = name(node);
        int64_t sum = 1;
        if (isFilterPrimitive(element)) ++primitivesHere_;
        int64_t points = 0;
        for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
            const std::string_view attrName(reinterpret_cast<const char*>(attr->name));
            if (attrName == "d" || attrName == "points") points += numberCount(attributeText(attr));
        }
        auto add = [&](int64_t part) {
            if (part < 0 || sum < 0) {
                sum = -1;
                return;
            }
            sum = std::min(sum + part, kMaxDrawnElements + 1);
        };
        for (xmlAttr* attr = node->properties; attr && sum >= 0; attr = attr->next) {
            const std::string_view attrName(reinterpret_cast<const char*>(attr->name));
            const std::string value = attributeText(attr);
            std::vector<std::string> targets;
            if (attrName == "href" && !value.empty() && value.front() == '#') {
                targets.push_back(value.substr(1));
            } else if (value.find("url(") != std::string::npos) {
                targets = urlRefs(value).ids;
            }
            const bool marks = attrName.substr(0, 6) == "marker" ||
                               (attrName == "style" && value.find("marker") != std::string::npos);
            for (const std::string& id : targets) {
                auto it = ids_.find(id);
                if (it == ids_.end()) continue;
                const int64_t before = primitivesHere_;
                const int64_t target = cost(it->second, depth + 1);
                if (target < 0) {
                    sum = -1;
                    break;
                }
                if (attrName == "filter" ||
                    (attrName == "style" && value.find("filter") != std::string::npos))
                    filterPrimitives_ += filterPrimitivesOf(it->second);
                primitivesHere_ = before;
                add(marks ? target * std::max<int64_t>(points / 2 + 1, 1) : target);
            }
        }
        for (xmlNode* child = node->children; child && sum >= 0; child = child->next)
            add(cost(child, depth + 1));
        costs_[node] = sum;
        return sum;
    }

    int64_t filterPrimitivesOf(xmlNode* filter) {
        int64_t count = 0;
        for (xmlNode* child = filter->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE && isFilterPrimitive(name(child))) ++count;
        return count;
    }

    xmlNode* root_;
    std::map<std::string, xmlNode*> ids_;
    std::map<xmlNode*, int64_t> costs_;
    std::vector<std::string> sheetRefs_;
    int64_t elements_ = 0;
    int64_t filterPrimitives_ = 0;
    int64_t primitivesHere_ = 0;
};

// The document checked and made self-contained, serialised again; empty when refused.
std::string boundedDocument(std::string_view bytes) {
    if (bytes.size() > kMaxBytes) return {};
    DocRef doc(xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return {};
    // No declarations of its own: entities could make it any size.
    if ((doc->intSubset && doc->intSubset->children) || doc->extSubset) return {};
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || name(root) != "svg") return {};
    if (!Walk(root).run()) return {};
    // Without its doctype the library has no external subset to read entities from.
    if (xmlDtd* doctype = doc->intSubset) {
        xmlUnlinkNode(reinterpret_cast<xmlNode*>(doctype));
        xmlFreeDtd(doctype);
        doc->intSubset = nullptr;
    }
    xmlChar* out = nullptr;
    int length = 0;
    xmlDocDumpMemory(doc.get(), &out, &length);
    std::string serialised = out ? std::string(reinterpret_cast<const char*>(out), length) : "";
    xmlFree(out);
    return serialised;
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
// each or less, as the pixel bounds allow.
std::optional<Image> drawDocument(RsvgHandle* handle, double width, double height, double scale) {
    scale = std::min(scale, std::sqrt(double(Picture::kMaxSVGPixels) / (width * height)));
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
    HandleRef handle = handleFor(boundedDocument(textOf(bytes)));
    if (!handle) return std::nullopt;
    const auto size = naturalSize(handle.get());
    if (!size) return std::nullopt;
    return WebPictureHeader{WebPictureFormat::SVG, std::max(1, int(std::lround(size->width))),
                            std::max(1, int(std::lround(size->height)))};
}

std::optional<Image> decodeSVG(const Data& bytes) {
    HandleRef handle = handleFor(boundedDocument(textOf(bytes)));
    if (!handle) return std::nullopt;
    const auto natural = naturalSize(handle.get());
    if (!natural) return std::nullopt;
    // Twice the natural size, for the screen's scale, or as much as the bounds allow.
    return drawDocument(handle.get(), std::max(1.0, std::round(natural->width)),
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
    detail::HandleRef handle = detail::handleFor(detail::boundedDocument(document));
    if (!handle) return std::nullopt;
    detail::countDecoding();
    return detail::drawDocument(handle.get(), width, height, 2);
}

std::optional<Rect> svgElementBounds(std::string_view document,
                                     std::string_view id,
                                     double width,
                                     double height) {
    if (!(width >= 0 && height >= 0 && width <= kMaxSVGViewportSide &&
          height <= kMaxSVGViewportSide))
        return std::nullopt;
    detail::HandleRef handle = detail::handleFor(detail::boundedDocument(document));
    if (!handle) return std::nullopt;
    const std::string fragment = "#" + std::string(id);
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
