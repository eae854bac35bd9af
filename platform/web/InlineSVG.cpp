/*
 * Draws an <svg> element of a page by writing its subtree out as an SVG document of its own and
 * handing that text to the renderer. InlineSVGSerializer walks the DOM, restores SVG's mixed-case
 * names, escapes text and adds the page's computed CSS as style declarations. The same text serves
 * to measure one element, which is then found by id. InlineSVGPictures keeps drawn images by node
 * id, reuses one only while text and size are the same, and drops the least recently used when
 * their pixels exceed a limit.
 */
#include "platform/web/InlineSVG.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/render/Picture.h"
#include "platform/web/dom/Node.h"
#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/StyleComputer.h"

namespace platform::web {

namespace {

using style::ColorValue;
using style::ComputedStyle;

std::string svgLowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// SVG's mixed-case element and attribute names, which the HTML parser lower-cases.
constexpr std::string_view kSVGElementNames =
    "altGlyph altGlyphDef altGlyphItem animateColor animateMotion animateTransform clipPath "
    "feBlend feColorMatrix feComponentTransfer feComposite feConvolveMatrix feDiffuseLighting "
    "feDisplacementMap feDistantLight feDropShadow feFlood feFuncA feFuncB feFuncG feFuncR "
    "feGaussianBlur feImage feMerge feMergeNode feMorphology feOffset fePointLight "
    "feSpecularLighting feSpotLight feTile feTurbulence foreignObject glyphRef linearGradient "
    "radialGradient textPath";
constexpr std::string_view kSVGAttributeNames =
    "attributeName attributeType baseFrequency baseProfile calcMode clipPathUnits "
    "diffuseConstant edgeMode filterUnits glyphRef gradientTransform gradientUnits kernelMatrix "
    "kernelUnitLength keyPoints keySplines keyTimes lengthAdjust limitingConeAngle markerHeight "
    "markerUnits markerWidth maskContentUnits maskUnits numOctaves pathLength "
    "patternContentUnits patternTransform patternUnits pointsAtX pointsAtY pointsAtZ "
    "preserveAlpha preserveAspectRatio primitiveUnits refX refY repeatCount repeatDur "
    "requiredExtensions requiredFeatures specularConstant specularExponent spreadMethod "
    "startOffset stdDeviation stitchTiles surfaceScale systemLanguage tableValues targetX "
    "targetY textLength viewBox viewTarget xChannelSelector yChannelSelector zoomAndPan";

using SVGCaseTable = std::unordered_map<std::string, std::string_view>;

// Each name of a space-separated list by its lower-case form.
SVGCaseTable svgCaseTable(std::string_view names) {
    // The values are views into the list passed in, so that list must outlive the table; both
    // lists used here are constants. "viewBox" is stored under "viewbox".
    SVGCaseTable table;
    while (!names.empty()) {
        const size_t space = names.find(' ');
        const std::string_view name = names.substr(0, space);
        table.emplace(svgLowerCase(name), name);
        // The last name has no space after it, so all that remains is removed and the loop ends.
        names.remove_prefix(space == std::string_view::npos ? names.size() : space + 1);
    }
    return table;
}

// A lower-case name in SVG's spelling.
std::string_view svgElementName(std::string_view name) {
    static const SVGCaseTable kTable = svgCaseTable(kSVGElementNames);
    auto it = kTable.find(std::string(name));
    // A name not in the table comes back as the caller's own view, valid only as long as the
    // argument's characters are.
    return it == kTable.end() ? name : it->second;
}

std::string_view svgAttributeName(std::string_view name) {
    static const SVGCaseTable kTable = svgCaseTable(kSVGAttributeNames);
    auto it = kTable.find(std::string(name));
    return it == kTable.end() ? name : it->second;
}

// A name an XML document takes without a namespace prefix: letters, digits, '-', '_', '.',
// not beginning with a digit, '-' or '.'.
bool svgPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool letter = std::isalpha(c) || c == '_';
        // The first character must be a letter or '_'; later ones may also be digits, '-' or '.'.
        // A colon fails in any position, so callers split off a prefix first.
        if (i == 0 ? !letter : !(letter || std::isdigit(c) || c == '-' || c == '.')) return false;
    }
    return true;
}

// An attribute's name as the document writes it; empty to leave it out (namespace
// declarations, which the root writes itself, and prefixes it does not declare).
std::string svgWrittenAttributeName(std::string_view name) {
    const std::string lower = svgLowerCase(name);
    const size_t colon = lower.find(':');
    if (colon != std::string::npos) {
        // "xlink:href" is kept, in lower case. "xmlns:xlink" has the prefix "xmlns" and is left
        // out, and so is "xlink:a:b", because its local part still holds a colon.
        const std::string_view prefix = std::string_view(lower).substr(0, colon);
        const std::string_view local = std::string_view(lower).substr(colon + 1);
        if ((prefix != "xlink" && prefix != "xml") || !svgPlainName(local)) return {};
        return lower;
    }
    if (lower == "xmlns" || !svgPlainName(lower)) return {};
    // Copied into a string, because the view may point into `lower`, which ends with this call.
    return std::string(svgAttributeName(lower));
}

// Text as XML character data: the markup characters escaped, control characters XML does not
// allow left out.
void svgAppendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += attribute ? "&quot;" : "\"";
                break;
            default:
                // The cast matters where char is signed: bytes of 0x80 and above would be negative
                // there and be dropped as control characters, breaking UTF-8 text.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    break;
                out += c;
        }
    }
}

std::string svgPaintText(const ColorValue& paint) {
    // Kept as a keyword, so the drawing resolves it against the color that svgCSSDeclarations()
    // writes.
    if (paint.isCurrentColor) return "currentColor";
    return style::serializeColor(paint.rgba);
}

const ComputedStyle* svgComputedOf(const dom::Node& node) {
    return node.style ? node.style->computed.get() : nullptr;
}

std::string svgNumberText(double n) {
    char buffer[32];
    // Nine significant digits with no trailing zeros: 300 gives "300" and 0.5 gives "0.5". Even
    // with a sign and an exponent this fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.9g", n);
    return buffer;
}

// The declarations that carry the page's CSS into the drawing: each of color, fill, stroke and
// visibility where it differs from what the element inherits (for the root, from the initial
// values, and its color always, for currentColor); display: none and opacity below the root.
std::string svgCSSDeclarations(const dom::Node& element, bool root) {
    const ComputedStyle* own = svgComputedOf(element);
    // An element without a computed style adds nothing and takes what it inherits inside the
    // drawing.
    if (!own) return {};
    const ComputedStyle& initial = ComputedStyle::initial();
    // Nothing stands above the root in the written document, so it is compared with the initial
    // values, not with its parent in the page. A fill the root inherits from the page is thus
    // written on it, and a child with the same fill needs no declaration.
    const ComputedStyle* parent = root ? &initial : svgComputedOf(*element.parent());
    if (!parent) parent = &initial;
    std::string out;
    const auto& mine = own->inherited;
    const auto& theirs = parent->inherited;
    if (root || !(mine.color == theirs.color))
        out += "color:" + style::serializeColor(mine.color) + ";";
    if (!(mine.fill == theirs.fill)) out += "fill:" + svgPaintText(mine.fill) + ";";
    if (!(mine.stroke == theirs.stroke)) out += "stroke:" + svgPaintText(mine.stroke) + ";";
    // Any keyword other than Visible is written as hidden.
    if (mine.visibility != theirs.visibility)
        out += mine.visibility == style::Keyword::Visible ? "visibility:visible;"
                                                          : "visibility:hidden;";
    // The svg's own display and opacity are its box's, which the page paints.
    if (!root && own->display == style::Keyword::None) out += "display:none;";
    if (!root && own->opacity < 1) out += "opacity:" + svgNumberText(own->opacity) + ";";
    return out;
}

// Serves for one run(): the text is moved out at the end. It refers to the nodes rather than
// copying them, so they must stay alive and unchanged meanwhile.
class InlineSVGSerializer {
  public:
    InlineSVGSerializer(const dom::Node& root, double width, double height, const dom::Node* target)
        : root_(root), width_(width), height_(height), target_(target) {}

    // The id the target element is written with (its own, or one given to find it by).
    const std::string& targetId() const { return targetId_; }

    // Gives an empty string when the text grows past kMaxInlineSVGBytes or when the root's own
    // name cannot be written.
    std::string run() {
        // Walked without recursion: down to the first child, else across, else back up.
        const dom::Node* node = &root_;
        while (node) {
            bool descend = false;
            if (node->isElement()) {
                descend = open(*node);
            } else if (node->isText()) {
                svgAppendEscaped(out_, node->data(), false);
            }
            // Checked once per node, after its text or start tag is added, so a huge subtree is
            // abandoned early. targetId_ may be set by then, so callers test the text first.
            if (out_.size() > kMaxInlineSVGBytes) return {};
            if (descend && node->firstChild()) {
                node = node->firstChild();
                continue;
            }
            // Reached by an element with no children, which is closed at once. An element that
            // open() left out has no start tag and gets no end tag.
            if (descend) close(*node);
            // Leaving a last child closes its parent, and so on upwards until a node has a next
            // sibling or the root is closed. Each parent closed here was opened, since the walk
            // only goes down into opened elements.
            while (node != &root_ && !node->nextSibling()) {
                node = node->parent();
                close(*node);
            }
            node = node == &root_ ? nullptr : node->nextSibling();
        }
        return std::move(out_);
    }

  private:
    // Writes the element's start tag; false when it is left out with its subtree.
    bool open(const dom::Node& element) {
        const std::string lower = svgLowerCase(element.localName());
        // A name XML would not take would spoil the whole document, so the element goes, together
        // with everything in it.
        if (!svgPlainName(lower)) return false;
        const bool root = &element == &root_;
        out_ += '<';
        out_ += svgElementName(lower);
        if (root) {
            out_ += " xmlns=\"http://www.w3.org/2000/svg\"";
            out_ += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
            out_ += " width=\"" + svgNumberText(width_) + "\" height=\"" + svgNumberText(height_) +
                    "\"";
        }
        // Names the parser and a script spelt differently (viewBox, viewbox) are one: the one
        // set last is written.
        attributes_.clear();
        // Attributes are gathered before any is written, since a later one may replace an earlier
        // one and the target's id may have to change. Only pointers to the values are kept, and
        // they are used before open() returns.
        for (const auto& [name, value] : element.attributes()) {
            std::string written = svgWrittenAttributeName(name);
            if (written.empty()) continue;
            // The root's size is its box's; its position is the page's to give.
            if (root &&
                (written == "width" || written == "height" || written == "x" || written == "y"))
                continue;
            // XML allows an attribute name once per element, so a repeated one replaces the value
            // and keeps its place.
            auto same = std::find_if(attributes_.begin(), attributes_.end(),
                                     [&written](const auto& a) { return a.first == written; });
            if (same != attributes_.end()) {
                same->second = &value;
            } else {
                attributes_.emplace_back(std::move(written), &value);
            }
        }
        // The renderer finds the element by id, so the target needs one that is not empty. An
        // empty id is erased before the substitute is written, or the element would have two.
        if (&element == target_) {
            auto id = std::find_if(attributes_.begin(), attributes_.end(),
                                   [](const auto& a) { return a.first == "id"; });
            if (id != attributes_.end() && !id->second->empty()) {
                targetId_ = *id->second;
            } else {
                targetId_ = "bounds-target";
                if (id != attributes_.end()) attributes_.erase(id);
                out_ += " id=\"bounds-target\"";
            }
        }
        std::string style;
        for (const auto& [name, value] : attributes_) {
            // Held back so that it can be joined with the computed declarations in a single style
            // attribute.
            if (name == "style") {
                style = *value;
                continue;
            }
            out_ += ' ';
            out_ += name;
            out_ += "=\"";
            svgAppendEscaped(out_, *value, true);
            out_ += '"';
        }
        const std::string css = svgCSSDeclarations(element, root);
        // The computed declarations come last, because among equally important ones the later
        // wins: "fill:red" and a computed blue fill give the blue one. The added ';' separates
        // them when the element's style does not end in one; an empty declaration does no harm.
        if (!css.empty()) style += (style.empty() ? "" : ";") + css;
        if (!style.empty()) {
            out_ += " style=\"";
            svgAppendEscaped(out_, style, true);
            out_ += '"';
        }
        out_ += '>';
        return true;
    }

    // Must spell the name as open() did, since XML tells upper from lower case.
    void close(const dom::Node& element) {
        out_ += "</";
        out_ += svgElementName(svgLowerCase(element.localName()));
        out_ += '>';
    }

    const dom::Node& root_;
    double width_, height_;
    // Null when no element is to be measured.
    const dom::Node* target_;
    // Stays empty until the walk reaches the target, and for good if the target is outside the
    // subtree or was left out with an ancestor.
    std::string targetId_;
    std::string out_;
    // Working storage of open(), kept as a member so its memory is reused from one element to the
    // next.
    std::vector<std::pair<std::string, const std::string*>> attributes_;
};

}  // namespace

std::string serializeInlineSVG(const dom::Node& svg, double width, double height) {
    return InlineSVGSerializer(svg, width, height, nullptr).run();
}

std::optional<render::Rect> inlineSVGElementBounds(const dom::Node& svg,
                                                   const dom::Node& element,
                                                   double width,
                                                   double height) {
    InlineSVGSerializer serializer(svg, width, height, &element);
    const std::string text = serializer.run();
    // No bounds when the drawing is too large to write, or when `element` did not get into it.
    if (text.empty() || serializer.targetId().empty()) return std::nullopt;
    return render::svgElementBounds(text, serializer.targetId(), width, height);
}

// Returns the kept drawing of `svg`, made anew if its text or size changed. The pointer leads into
// the kept entry, so a later call or clear() may end its life. Null means there is nothing to
// draw.
const render::Image* InlineSVGPictures::picture(const dom::Node& svg, double width, double height) {
    // Written as a negated test so that NaN is refused along with zero and negative sizes.
    if (!(width > 0 && height > 0)) return nullptr;
    // Serialized on each call, even when the image is reused: comparing the text is how changes in
    // markup or style are noticed.
    std::string text = serializeInlineSVG(svg, width, height);
    auto it = kept_.find(svg.id());
    if (it != kept_.end() && it->second.text == text && it->second.width == width &&
        it->second.height == height) {
        // Moves the entry to the front of the use order without making a new one, so the iterator
        // stored in it stays valid.
        recent_.splice(recent_.begin(), recent_, it->second.recent);
        // A drawing that failed is kept too, without an image, so the same text is not drawn again
        // each time.
        return it->second.image ? &*it->second.image : nullptr;
    }
    // The outdated entry goes first, so its pixels are not counted twice and its id stands in
    // recent_ only once.
    if (it != kept_.end()) {
        pixels_ -= it->second.pixels;
        recent_.erase(it->second.recent);
        kept_.erase(it);
    }
    std::optional<render::Image> image;
    if (!text.empty()) image = render::drawSVGDocument(text, width, height);
    // Widened before multiplying, so the product is computed in 64 bits.
    const int64_t pixels = image ? int64_t{image->pixelWidth()} * image->pixelHeight() : 0;
    // Room is made before the new entry is added, so it cannot be evicted itself. If the limit
    // were 100 and the picture 30, the others would be cut to 70 or less. A picture above the
    // limit gives a negative budget: all others go and it is kept alone.
    keepWithin(kMaxKeptPixels - pixels);
    recent_.push_front(svg.id());
    Kept& kept = kept_[svg.id()];
    kept.text = std::move(text);
    kept.width = width;
    kept.height = height;
    kept.image = std::move(image);
    kept.pixels = pixels;
    // Lets a later hit or replacement find its place in the use order without a search.
    kept.recent = recent_.begin();
    pixels_ += pixels;
    return kept.image ? &*kept.image : nullptr;
}

// Evicts from the back, the least recently used end, until at most `pixels` remain. The check for
// an empty list ends the loop when the budget is negative.
void InlineSVGPictures::keepWithin(int64_t pixels) {
    while (pixels_ > pixels && !recent_.empty()) {
        auto it = kept_.find(recent_.back());
        recent_.pop_back();
        if (it == kept_.end()) continue;
        pixels_ -= it->second.pixels;
        kept_.erase(it);
    }
}

// The three members describe the same entries and must be reset together. Pointers handed out by
// picture() are no longer valid after this.
void InlineSVGPictures::clear() {
    kept_.clear();
    recent_.clear();
    pixels_ = 0;
}

}  // namespace platform::web
