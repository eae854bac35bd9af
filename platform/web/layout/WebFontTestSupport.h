#pragma once
// What the web font tests share: an installed monospaced face's bytes (its glyphs' widths tell
// at once whether text was shaped in it) and the same face wrapped as WOFF.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::web::web_font_test {

// DejaVu Sans Mono (fonts-dejavu-core, which the text tests need anyway); "" when missing.
inline std::string monospaceFont() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An sfnt font as WOFF 1.0 with its tables stored (not compressed), which readers take as they
// take compressed ones.
inline std::string woffOf(const std::string& sfnt) {
    auto u16 = [&](size_t at) {
        return at + 2 <= sfnt.size() ? unsigned(uint8_t(sfnt[at])) << 8 | uint8_t(sfnt[at + 1])
                                     : 0u;
    };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) << 16 | u16(at + 2); };
    auto put32 = [](std::string& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((v >> shift) & 0xFF);
    };
    auto put16 = [](std::string& out, unsigned v) {
        out += char((v >> 8) & 0xFF);
        out += char(v & 0xFF);
    };
    const unsigned tables = u16(4);
    struct Table {
        uint32_t tag, checksum, offset, length;
    };
    std::vector<Table> list;
    for (unsigned i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * size_t(i);
        list.push_back({u32(record), u32(record + 4), u32(record + 8), u32(record + 12)});
    }
    std::string data;
    std::string directory;
    const size_t headerSize = 44 + 20 * size_t(tables);
    uint32_t totalSfnt = 12 + 16 * tables;
    for (const Table& t : list) {
        const uint32_t at = uint32_t(headerSize + data.size());
        put32(directory, t.tag);
        put32(directory, at);
        put32(directory, t.length);  // stored: compressed length = original length
        put32(directory, t.length);
        put32(directory, t.checksum);
        data += sfnt.substr(t.offset, t.length);
        while (data.size() % 4)
            data += '\0';
        totalSfnt += (t.length + 3) & ~3u;
    }
    std::string out = "wOFF";
    put32(out, u32(0));  // flavor
    put32(out, uint32_t(headerSize + data.size()));
    put16(out, tables);
    put16(out, 0);
    put32(out, totalSfnt);
    put16(out, 1);  // version
    put16(out, 0);
    for (int i = 0; i < 5; ++i)
        put32(out, 0);  // no metadata, no private data
    return out + directory + data;
}

}  // namespace platform::web::web_font_test
