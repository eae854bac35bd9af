#pragma once
// Pictures in the formats only web pages take, made in a few lines for tests: an animated GIF
// of one-pixel frames, a still WebP encoded from pixels (libwebp's encoder, linked by the tests
// that include this), an SVG document around a body.

#include <webp/encode.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"

namespace platform::render::testing {

// A GIF of one-pixel frames over a `width` x `height` screen (each frame's pixel is drawn at
// the top left, so the frames are told apart there), frame i in palette colour colours[i]
// (0 red, 1 green, 2 blue, 3 white) for delays[i] hundredths of a second; `loops` is the
// application extension's count (0 for ever, -1 none).
inline Data animatedGIF(const std::vector<int>& colours,
                        const std::vector<int>& delays,
                        int loops,
                        uint16_t width = 1,
                        uint16_t height = 1) {
    const uint8_t w0 = width & 0xff, w1 = width >> 8, h0 = height & 0xff, h1 = height >> 8;
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a', w0, w1, h0, h1, 0x81, 0, 0};
    out.insert(out.end(), {0xff, 0, 0, 0, 0xff, 0, 0, 0, 0xff, 0xff, 0xff, 0xff});
    if (loops >= 0) {
        out.insert(out.end(), {0x21, 0xff, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.',
                               '0', 3, 1, uint8_t(loops & 0xff), uint8_t(loops >> 8), 0});
    }
    for (size_t i = 0; i < colours.size(); ++i) {
        const int delay = i < delays.size() ? delays[i] : 0;
        out.insert(out.end(), {0x21, 0xf9, 4, 0, uint8_t(delay & 0xff), uint8_t(delay >> 8), 0, 0});
        // A 1 x 1 image: LZW codes clear (4), the colour, end (5), three bits each.
        const int k = colours[i] & 3;
        out.insert(out.end(), {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2,
                               uint8_t(4 | k << 3 | (5 & 3) << 6), uint8_t(5 >> 2), 0});
    }
    out.push_back(0x3b);
    return Data(std::move(out));
}

// A lossless WebP of `width` x `height` pixels of one colour (straight RGBA).
inline Data stillWebP(int width, int height, uint32_t rgba) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8),
                                     uint8_t(rgba)});
    uint8_t* encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(pixels.data(), width, height, width * 4, &encoded);
    Data data(encoded, size);
    WebPFree(encoded);
    return data;
}

inline Data svgDocument(const std::string& attributes, const std::string& body) {
    return Data::fromString(R"(<svg xmlns="http://www.w3.org/2000/svg" )"
                            R"(xmlns:xlink="http://www.w3.org/1999/xlink" )" +
                            attributes + ">" + body + "</svg>");
}

}  // namespace platform::render::testing
