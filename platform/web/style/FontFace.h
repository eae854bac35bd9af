#pragma once
// The descriptors of a web font face (CSS Fonts 4 section 4: @font-face, and the FontFace
// object's descriptors): its family, where its bytes come from, the weights, styles, widths
// and characters it covers, and how text waits for it. Plain values; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/style/Parser.h"

namespace platform::web::style {

// One entry of `src`: url("...") with its format() hint, or local("name").
struct FontFaceSource {
    bool local = false;
    std::string url;     // as written (the rule's sheet resolves it); a local() face's name
    std::string format;  // lower case; empty when none is given
};

enum class FontDisplay : uint8_t { Auto, Block, Swap, Fallback, Optional };

struct FontFaceDescriptors {
    std::string family;
    std::vector<FontFaceSource> sources;
    // Ranges as written, ends in order; a single value is a range of one.
    float weightMin = 400, weightMax = 400;
    float stretchMin = 100, stretchMax = 100;  // percent
    bool italic = false;                       // italic or oblique
    // Code point ranges, inclusive; empty stands for every code point.
    std::vector<std::pair<uint32_t, uint32_t>> unicodeRanges;
    FontDisplay display = FontDisplay::Auto;

    // Whether `c` is in the face's unicode-range.
    bool covers(uint32_t c) const;
};

// Most sources and unicode ranges a face keeps; the rest are dropped.
constexpr size_t kMaxFontFaceSources = 16;
constexpr size_t kMaxUnicodeRanges = 256;

// Sets one descriptor from its value; false when the name is unknown or the value invalid (the
// descriptor keeps its value, as an invalid declaration is dropped).
bool setFontFaceDescriptor(FontFaceDescriptors& face,
                           std::string_view name,
                           const ComponentValues& value);
// The descriptors of an @font-face block's declarations; nullopt without a family or a source
// (such a rule loads nothing).
std::optional<FontFaceDescriptors> parseFontFace(const std::vector<Declaration>& declarations);

// The format() hints a face may be loaded from: the others are skipped, as unsupported.
bool isSupportedFontFormat(std::string_view format);

}  // namespace platform::web::style
