/*
 * Chooses the picture an <img> shows, from its enclosing <picture>, its srcset and its src.
 * choosePictureSource goes through the places a picture can be named in order of precedence; for
 * each, evaluateSizes gives the width the picture will take, parseSrcset turns the candidates into
 * densities with it, and best picks one for the screen's pixel ratio. Malformed entries are
 * skipped one by one, so a mistake in one does not cost the others. Nothing is kept between calls:
 * a changed view or attribute needs a new call.
 */
#include "platform/web/PictureSource.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "platform/web/dom/Node.h"

namespace platform::web {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// A number with its unit ("2x", "480w", "50vw"), or nullopt.
struct Dimension {
    double value;
    std::string unit;
};
// The unit is everything after the number, in lower case: "480W" gives 480 and "w", while "2xy"
// gives "xy", which callers then refuse. Text without a leading number, and infinities or NaN,
// give nullopt.
std::optional<Dimension> dimension(std::string_view text) {
    const std::string s(text);
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || !std::isfinite(value)) return std::nullopt;
    return Dimension{value, lower(std::string_view(end))};
}

// The types of pictures the view decodes.
bool decodableType(std::string_view type) {
    // Parameters after a semicolon do not count: "image/webp; q=1" is judged as "image/webp".
    const std::string t = lower(trimmed(type.substr(0, type.find(';'))));
    return t == "image/png" || t == "image/jpeg" || t == "image/jpg" || t == "image/pjpeg" ||
           t == "image/gif" || t == "image/webp" || t == "image/svg+xml" || t == "image/apng";
}

// The lowest density that still covers the screen, or else the densest there is. Of 1, 2 and 3, a
// ratio of 1.5 takes 2 and a ratio of 4 takes 3.
std::optional<PictureSource> best(const std::vector<SrcsetCandidate>& candidates, double ratio) {
    if (candidates.empty()) return std::nullopt;
    const SrcsetCandidate* atOrAbove = nullptr;
    const SrcsetCandidate* densest = nullptr;
    for (const auto& c : candidates) {
        if (c.density >= ratio && (!atOrAbove || c.density < atOrAbove->density)) atOrAbove = &c;
        if (!densest || c.density > densest->density) densest = &c;
    }
    const SrcsetCandidate* chosen = atOrAbove ? atOrAbove : densest;
    return PictureSource{chosen->url, chosen->density};
}

}  // namespace

std::vector<SrcsetCandidate> parseSrcset(const std::string& srcset, double sourceSize) {
    std::vector<SrcsetCandidate> out;
    size_t at = 0;
    const size_t n = srcset.size();
    while (at < n) {
        while (at < n && (isSpace(srcset[at]) || srcset[at] == ','))
            ++at;
        if (at >= n) break;
        const size_t start = at;
        // The URL runs to white space, not to a comma, so a comma inside it (as in a data: URL)
        // stays part of it.
        while (at < n && !isSpace(srcset[at]))
            ++at;
        std::string url = srcset.substr(start, at - start);
        std::vector<std::string> descriptors;
        // A comma that ends the URL ends the candidate too: "a.png, b.png 2x" gives a.png no
        // descriptors, hence density 1, and b.png density 2.
        if (!url.empty() && url.back() == ',') {
            while (!url.empty() && url.back() == ',')
                url.pop_back();
        } else {
            // Descriptors up to the next comma outside parentheses.
            std::string current;
            int depth = 0;
            for (; at < n; ++at) {
                const char c = srcset[at];
                if (c == '(') ++depth;
                if (c == ')' && depth > 0) --depth;
                if (c == ',' && depth == 0) {
                    ++at;
                    break;
                }
                if (isSpace(c) && depth == 0) {
                    if (!current.empty()) descriptors.push_back(current);
                    current.clear();
                } else {
                    current += c;
                }
            }
            if (!current.empty()) descriptors.push_back(current);
        }
        if (url.empty()) continue;
        std::optional<double> density, width;
        bool bad = false;
        // One bad descriptor drops the whole candidate. Density and width exclude each other and
        // may appear once, so "100w 2x" is refused; a width must also be written without a point
        // or exponent.
        for (const std::string& d : descriptors) {
            const auto value = dimension(d);
            if (!value || d.empty()) {
                bad = true;
                break;
            }
            const char unit = char(std::tolower(static_cast<unsigned char>(d.back())));
            if (unit == 'x' && value->unit == "x" && !density && !width && value->value >= 0) {
                density = value->value;
            } else if (unit == 'w' && value->unit == "w" && !density && !width &&
                       value->value > 0 && d.find_first_of(".eE") == std::string::npos) {
                width = value->value;
            } else if (unit == 'h' && value->unit == "h") {
                // A future height descriptor: ignored.
            } else {
                bad = true;
                break;
            }
        }
        if (bad) continue;
        SrcsetCandidate candidate{url, 1, width.has_value()};
        // A width becomes a density through the space the picture fills: 480w in 320 px gives 1.5.
        // With no size to divide by, the bare width still keeps the candidates in order.
        if (width) candidate.density = sourceSize > 0 ? *width / sourceSize : *width;
        if (density) candidate.density = *density;
        // "0x" passes the descriptor check and is dropped here.
        if (candidate.density <= 0) continue;
        // The first candidate of a density wins. Widths are compared once converted, so at a size
        // of 480 px "480w" and "1x" are repeats.
        const bool repeated = std::any_of(out.begin(), out.end(), [&](const SrcsetCandidate& c) {
            return c.density == candidate.density;
        });
        if (!repeated) out.push_back(std::move(candidate));
    }
    return out;
}

// The first entry whose condition holds and whose length is understood decides. "(max-width:
// 600px) 50vw, 300px" gives 250 in a view 500 px wide and 300 in one of 800. When no entry serves,
// the answer is the view's width.
double evaluateSizes(const std::string& sizes, const style::MediaEnvironment& environment) {
    size_t at = 0;
    while (at <= sizes.size()) {
        // One entry, up to a comma outside parentheses.
        size_t end = at;
        int depth = 0;
        for (; end < sizes.size(); ++end) {
            if (sizes[end] == '(') ++depth;
            if (sizes[end] == ')' && depth > 0) --depth;
            if (sizes[end] == ',' && depth == 0) break;
        }
        const std::string_view entry = trimmed(std::string_view(sizes).substr(at, end - at));
        at = end + 1;
        if (entry.empty()) continue;
        // The length is the last word; what comes before it is the condition.
        size_t split = entry.size();
        // Stopping at ')' too lets a length follow its condition without a space. A length that
        // itself ends in ')', such as calc(), comes out empty, and its entry is passed over.
        while (split > 0 && !isSpace(entry[split - 1]) && entry[split - 1] != ')')
            --split;
        const std::string_view lengthText = entry.substr(split);
        const std::string_view condition = trimmed(entry.substr(0, split));
        const auto length = dimension(lengthText);
        if (!length || length->value < 0) continue;
        double px = -1;
        // Only zero may go without a unit.
        if (length->unit == "px" || (length->unit.empty() && length->value == 0)) {
            px = length->value;
        } else if (length->unit == "em" || length->unit == "rem") {
            // Relative to a fixed 16 px, whatever font the element has: 2em is 32.
            px = length->value * 16;
        } else if (length->unit == "vw") {
            px = length->value * environment.width / 100;
        } else if (length->unit == "vh") {
            px = length->value * environment.height / 100;
        } else if (length->unit == "vmin") {
            px = length->value * std::min(environment.width, environment.height) / 100;
        } else if (length->unit == "vmax") {
            px = length->value * std::max(environment.width, environment.height) / 100;
        }
        // Still -1 when the unit is none of those above.
        if (px < 0) continue;
        if (!condition.empty() &&
            !style::evaluate(style::parseMediaQueryList(condition), environment))
            continue;
        return px;
    }
    return environment.width;
}

std::optional<PictureSource> choosePictureSource(const dom::Node& img,
                                                 const style::MediaEnvironment& environment) {
    const double ratio = environment.devicePixelRatio;
    auto sizeOf = [&](const dom::Node& element) {
        const std::string* sizes = element.attribute("sizes");
        return sizes ? evaluateSizes(*sizes, environment) : environment.width;
    };
    const dom::Node* parent = img.parentElement();
    if (parent && parent->localName() == "picture") {
        // Only <source> elements before the <img> count, and the first that yields a candidate
        // wins, even if a later one would suit the pixel ratio better.
        for (const dom::Node* child = parent->firstElementChild(); child && child != &img;
             child = child->nextElementSibling()) {
            if (child->localName() != "source") continue;
            const std::string* srcset = child->attribute("srcset");
            if (!srcset) continue;
            if (const std::string* media = child->attribute("media")) {
                if (!style::evaluate(style::parseMediaQueryList(*media), environment)) continue;
            }
            if (const std::string* type = child->attribute("type")) {
                // A blank type does not rule a source out.
                if (!trimmed(*type).empty() && !decodableType(*type)) continue;
            }
            auto candidates = parseSrcset(*srcset, sizeOf(*child));
            if (auto chosen = best(candidates, ratio)) return chosen;
        }
    }
    std::vector<SrcsetCandidate> candidates;
    if (const std::string* srcset = img.attribute("srcset"))
        candidates = parseSrcset(*srcset, sizeOf(img));
    const std::string* src = img.attribute("src");
    if (src && !src->empty()) {
        const bool oneX = std::any_of(candidates.begin(), candidates.end(),
                                      [](const SrcsetCandidate& c) { return c.density == 1; });
        const bool widths = std::any_of(candidates.begin(), candidates.end(),
                                        [](const SrcsetCandidate& c) { return c.hasWidth; });
        // src stands in as the 1x candidate unless srcset has one or uses widths. With srcset
        // "b.png 2x" and src "a.png", a ratio of 1 shows a.png and a ratio of 2 b.png.
        if (!oneX && !widths) candidates.push_back({*src, 1, false});
    }
    if (auto chosen = best(candidates, ratio)) return chosen;
    // Reached with a src only when it is empty and srcset gave nothing, so the URL returned is
    // empty; nullopt means there is no src at all.
    if (src) return PictureSource{*src, 1};
    return std::nullopt;
}

}  // namespace platform::web
