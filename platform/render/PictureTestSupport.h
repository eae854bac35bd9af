#pragma once
// Pictures as a hostile server would send them, made in a few lines: a few bytes declaring a
// huge picture, a picture holding as many pixels as it declares, a JPEG of very many scans.
// For the tests of the decoder and its benchmark.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/foundation/Data.h"

namespace platform::render::testing {

// A 1 x 1 GIF whose one pixel is palette entry 0, red, declaring a logical screen and an image
// of `width` x `height` (little-endian, as GIF has them).
inline Data oneColourGIF(uint16_t width, uint16_t height) {
    const uint8_t w0 = width & 0xff, w1 = width >> 8, h0 = height & 0xff, h1 = height >> 8;
    const uint8_t gif[] = {'G', 'I',  'F', '8', '9', 'a', w0, w1,   h0,   h1, 0x80, 0,
                           0,   0xff, 0,   0,   0,   0,   0,  0x2c, 0,    0,  0,    0,
                           w0,  w1,   h0,  h1,  0,   2,   2,  0x44, 0x01, 0,  0x3b};
    return Data(gif, sizeof gif);
}

// A black PNG of `width` x `height` at one bit a pixel, its image data in uncompressed deflate
// blocks: a few megabytes that declare and hold a picture of that many pixels.
inline Data blackBitmapPNG(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto put32 = [](std::vector<uint8_t>& to, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            to.push_back(uint8_t(v >> shift));
    };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
        put32(out, uint32_t(body.size()));
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), body.begin(), body.end());
        uint32_t crc = 0xffffffff;
        for (size_t i = start; i < out.size(); ++i) {
            crc ^= out[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
        }
        put32(out, ~crc);
    };
    std::vector<uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0});  // one bit of grey, no interlacing
    chunk("IHDR", header);
    // Each row: filter byte 0, then zero bits.
    const size_t raw = size_t(height) * (1 + (width + 7) / 8);
    std::vector<uint8_t> stream = {0x78, 0x01};
    for (size_t done = 0; done < raw;) {
        const size_t n = std::min<size_t>(65535, raw - done);
        done += n;
        stream.push_back(done == raw ? 1 : 0);
        stream.insert(stream.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        stream.insert(stream.end(), n, 0);
    }
    // The Adler-32 of all-zero data: 1 in the low half, the count of bytes in the high half.
    put32(stream, uint32_t((raw % 65521) << 16 | 1));
    chunk("IDAT", stream);
    chunk("IEND", {});
    return Data(std::move(out));
}

// A grey progressive JPEG of `width` x `height` (multiples of 8 whose count of 8 x 8 blocks is
// a power of two up to 2^14), every coefficient zero: one DC scan, then for each of the 63 AC
// coefficients a first scan at `refinements` bits short and one refinement scan per bit. Each
// AC scan is one end-of-band run over every block, a dozen bytes: 1 + 63 * (1 + refinements)
// scans in a few kilobytes (ITU T.81, G.1.2).
inline Data zeroProgressiveJPEG(int width, int height, int refinements) {
    const int blocks = (width / 8) * (height / 8);
    int runBits = 0;
    while ((1 << runBits) < blocks)
        ++runBits;
    std::vector<uint8_t> out = {0xff, 0xd8};
    auto segment = [&](uint8_t marker, const std::vector<uint8_t>& body) {
        const size_t length = body.size() + 2;
        out.insert(out.end(), {0xff, marker, uint8_t(length >> 8), uint8_t(length)});
        out.insert(out.end(), body.begin(), body.end());
    };
    std::vector<uint8_t> quantisation = {0};
    quantisation.insert(quantisation.end(), 64, 1);
    segment(0xdb, quantisation);
    segment(0xc2, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1,
                   1, 0x11, 0});
    // Huffman tables of one code each, "0": a DC difference of category 0, and an end-of-band
    // run of 2^runBits blocks.
    std::vector<uint8_t> tables = {0x00, 1};
    tables.insert(tables.end(), 15, 0);
    tables.push_back(0x00);
    tables.push_back(0x10);
    tables.push_back(1);
    tables.insert(tables.end(), 15, 0);
    tables.push_back(uint8_t(runBits << 4));
    segment(0xc4, tables);
    auto scan = [&](int start, int end, int high, int low) {
        segment(0xda, {1, 1, 0x00, uint8_t(start), uint8_t(end), uint8_t(high << 4 | low)});
        if (start == 0) {
            out.insert(out.end(), size_t(blocks) / 8, 0);  // one "0" a block
            return;
        }
        // The run's code and its runBits extra bits, all zero, padded with ones.
        const int bits = 1 + runBits;
        const int bytes = (bits + 7) / 8;
        out.insert(out.end(), size_t(bytes - 1), 0);
        out.push_back(uint8_t((1 << (bytes * 8 - bits)) - 1));
    };
    scan(0, 0, 0, 0);
    for (int k = 1; k < 64; ++k) {
        scan(k, k, 0, refinements);
        for (int bit = refinements; bit > 0; --bit)
            scan(k, k, bit, bit - 1);
    }
    out.insert(out.end(), {0xff, 0xd9});
    return Data(std::move(out));
}

}  // namespace platform::render::testing
