// A web page's font file (an @font-face source or a FontFace's bytes): TrueType, OpenType, WOFF
// or WOFF2 as the page's font set decodes it with FreeType and adds it, then text shaped and
// measured in it as a page's layout shapes it. Whatever decodes is an sfnt within the decoded
// bound, and text in it measures finite.
//
// Input: the font file's bytes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/web/layout/TextShaping.h"
#include "platform/web/layout/WebFonts.h"
#include "platform/web/style/ComputedStyle.h"

namespace {

[[noreturn]] void webFontFinding(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::fuzz::prepareProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::web;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = layout::decodeWebFont(bytes);
    if (!decoded) return 0;
    if (decoded->size() > layout::kMaxDecodedFontBytes)
        webFontFinding("a decoded font beyond its bound");
    layout::FontSet set;
    style::FontFaceDescriptors face;
    face.family = "Fuzzed";
    face.unicodeRanges = {{0x20, 0x7E}, {0x4E00, 0x9FFF}};
    if (!set.add(face, bytes)) webFontFinding("a font that decodes was not added");
    style::ComputedStyle style = style::ComputedStyle::initial();
    style.inherited.fontFamily = std::make_shared<const std::vector<style::FontFamily>>(
        std::vector<style::FontFamily>{{"Fuzzed", true}, {"serif", false}});
    style.inherited.fontSize = 16;
    layout::FontSetScope scope(&set);
    for (const char* text : {"Hamburgefonstiv 0123", "\xE4\xB8\xAD\xE6\x96\x87 fi ffl"}) {
        const float width = layout::shapeText(text, style)->width();
        if (!std::isfinite(width) || width < 0) webFontFinding("text measured beyond reason");
    }
    const auto metrics = layout::fontMetrics(style);
    if (!std::isfinite(metrics.ascent) || !std::isfinite(metrics.descent))
        webFontFinding("a font's metrics beyond reason");
    return 0;
}
