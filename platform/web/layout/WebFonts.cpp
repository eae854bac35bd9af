#include "platform/web/layout/WebFonts.h"

#include <climits>
#include <cstdlib>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace platform::web::layout {

namespace {

thread_local FontSet* tCurrentFontSet = nullptr;

bool hasSignature(std::string_view bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && bytes.substr(0, magic.size()) == magic;
}

// The font formats FreeType is asked to open: TrueType, OpenType with CFF, collections, WOFF and
// WOFF2 (FreeType inflates and reconstructs those two itself).
bool knownSignature(std::string_view bytes) {
    return hasSignature(bytes, std::string_view("\0\1\0\0", 4)) || hasSignature(bytes, "OTTO") ||
           hasSignature(bytes, "true") || hasSignature(bytes, "ttcf") ||
           hasSignature(bytes, "wOFF") || hasSignature(bytes, "wOF2");
}

struct FreeTypeLibrary {
    FT_Library library = nullptr;
    FreeTypeLibrary() {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~FreeTypeLibrary() {
        if (library) FT_Done_FreeType(library);
    }
};

// The process's private folder the decoded faces are kept in while their sets live (fontconfig
// and the shaper open fonts by file name). Made once, readable by this user alone; the names in
// it are never reused, so no font opened later can meet another's cached state. Removed at exit,
// once the shaping states (thread-local, ended first) have removed their files.
struct PrivateFontFolder {
    std::string path;
    PrivateFontFolder() {
        GError* error = nullptr;
        gchar* made = g_dir_make_tmp("qen-web-fonts-XXXXXX", &error);
        if (error) g_error_free(error);
        // As fontconfig writes the names of the files it is given (symbolic links resolved).
        char resolved[PATH_MAX];
        if (made && realpath(made, resolved)) path = resolved;
        g_free(made);
    }
    ~PrivateFontFolder() {
        if (!path.empty()) g_rmdir(path.c_str());
    }
};

const std::string& privateFontFolder() {
    static const PrivateFontFolder folder;
    return folder.path;
}

// Decoded faces by their bytes: pages that bring the same font (an ad shown again) hold one
// copy, known by one number, which their sets' signatures name. Bytes are compared whole, so
// no two fonts share a number. Entries live while a set or a shaping state holds them.
struct InternedFaces {
    std::unordered_multimap<size_t, std::weak_ptr<const FontSet::FaceBytes>> byHash;
    uint64_t nextId = 1;

    // The face of these bytes, made (from `owned` when it holds them) if none is known.
    std::shared_ptr<const FontSet::FaceBytes> intern(std::string_view bytes, std::string& owned) {
        const size_t hash = std::hash<std::string_view>()(bytes);
        auto [first, last] = byHash.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            auto known = it->second.lock();
            if (known && known->bytes == bytes) return known;
        }
        if (byHash.size() >= kMaxWebFaces * 4)
            std::erase_if(byHash, [](const auto& entry) { return entry.second.expired(); });
        auto face = std::make_shared<FontSet::FaceBytes>();
        face->id = nextId++;
        face->bytes = owned.empty() ? std::string(bytes) : std::move(owned);
        byHash.emplace(hash, face);
        return face;
    }
};

std::string lowerFamilyName(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(g_ascii_tolower(c));
    return out;
}

}  // namespace

namespace {

// Opens a font file's bytes with FreeType under the bounds; false (`why` says why) when it
// refuses them or they pass a bound. A WOFF or WOFF2 file's sfnt is written to `sfnt`; a plain
// sfnt (or collection) is the font as it came, and `sfnt` is left empty.
bool openWebFont(std::string_view bytes, std::string* why, std::string& sfnt) {
    auto fail = [why](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (bytes.size() > kMaxWebFontBytes) return fail("the font file is too large");
    if (!knownSignature(bytes)) return fail("not a font file");
    thread_local FreeTypeLibrary freeType;
    if (!freeType.library) return fail("FreeType did not start");
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(freeType.library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           FT_Long(bytes.size()), 0, &face) != 0 ||
        !face)
        return fail("FreeType could not open the font");
    struct Closer {
        FT_Face face;
        ~Closer() { FT_Done_Face(face); }
    } closer{face};
    if (!FT_IS_SFNT(face)) return fail("not an sfnt font");
    if (face->num_glyphs <= 0 || face->num_glyphs > kMaxWebFontGlyphs)
        return fail("too many glyphs");
    FT_UInt tables = 0;
    FT_ULong length = 0;
    FT_Sfnt_Table_Info(face, 0, nullptr, &length);  // with a null tag: the table count
    tables = FT_UInt(length);
    if (tables == 0 || tables > kMaxWebFontTables) return fail("too many tables");
    // The tables FreeType needs loaded, and a glyph drawn: what it refuses, we refuse.
    if (!FT_Get_Sfnt_Table(face, FT_SFNT_HEAD) || !FT_Get_Sfnt_Table(face, FT_SFNT_HHEA) ||
        !FT_Get_Sfnt_Table(face, FT_SFNT_MAXP))
        return fail("the font lacks a required table");
    if (face->charmap == nullptr) return fail("the font maps no characters");
    FT_UInt glyph = FT_Get_Char_Index(face, 'a');
    if (glyph == 0) {
        FT_ULong code = FT_Get_First_Char(face, &glyph);
        (void)code;
    }
    if (FT_Set_Pixel_Sizes(face, 0, 16) != 0 || FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING) != 0)
        return fail("FreeType could not load a glyph");
    if (!hasSignature(bytes, "wOFF") && !hasSignature(bytes, "wOF2")) return true;
    // The whole font as FreeType reads it: the sfnt WOFF and WOFF2 decode to.
    FT_ULong size = 0;
    if (FT_Load_Sfnt_Table(face, 0, 0, nullptr, &size) != 0 || size == 0)
        return fail("FreeType could not read the font");
    if (size > kMaxDecodedFontBytes) return fail("the decoded font is too large");
    sfnt.assign(size, '\0');
    if (FT_Load_Sfnt_Table(face, 0, 0, reinterpret_cast<FT_Byte*>(sfnt.data()), &size) != 0)
        return fail("FreeType could not read the font");
    sfnt.resize(size);
    return true;
}

}  // namespace

std::optional<std::string> decodeWebFont(std::string_view bytes, std::string* why) {
    std::string sfnt;
    if (!openWebFont(bytes, why, sfnt)) return std::nullopt;
    if (sfnt.empty()) return std::string(bytes);
    return sfnt;
}

FontSet::FontSet() = default;

FontSet::~FontSet() = default;

bool FontSet::add(const style::FontFaceDescriptors& descriptors,
                  std::string_view bytes,
                  std::string* why) {
    if (faces_.size() >= kMaxWebFaces) {
        if (why) *why = "the page has too many fonts";
        return false;
    }
    std::string decoded;
    if (!openWebFont(bytes, why, decoded)) return false;
    const std::string_view sfnt = decoded.empty() ? bytes : std::string_view(decoded);
    if (bytes_ + sfnt.size() > kMaxWebFontSetBytes) {
        if (why) *why = "the page's fonts are too large together";
        return false;
    }
    Face face;
    face.descriptors = descriptors;
    thread_local InternedFaces interned;
    face.bytes = interned.intern(sfnt, decoded);
    bytes_ += face.bytes->bytes.size();
    const std::string lower = lowerFamilyName(descriptors.family);
    auto known = std::find_if(families_.begin(), families_.end(),
                              [&](const auto& f) { return f.first == lower; });
    if (known == families_.end()) {
        // A name no installed font has and no page can name (pages' family names are matched
        // against the installed fonts only), unique within the set's configuration.
        families_.emplace_back(lower, "qen-web-font-" + std::to_string(families_.size()));
        known = families_.end() - 1;
    }
    face.family = known->second;
    const style::FontFaceDescriptors& d = face.descriptors;
    signature_ += std::to_string(face.bytes->id) + ' ' + face.family + ' ' +
                  std::to_string(d.weightMin) + ' ' + std::to_string(d.weightMax) + ' ' +
                  std::to_string(d.stretchMin) + ' ' + std::to_string(d.stretchMax) +
                  (d.italic ? " i" : " n");
    for (const auto& [low, high] : d.unicodeRanges)
        signature_ += ' ' + std::to_string(low) + '-' + std::to_string(high);
    signature_ += '\n';
    faces_.push_back(std::move(face));
    return true;
}

const std::string* FontSet::familyFor(std::string_view cssFamily) const {
    for (const auto& [css, own] : families_) {
        if (g_ascii_strncasecmp(css.c_str(), std::string(cssFamily).c_str(), css.size() + 1) == 0)
            return &own;
    }
    return nullptr;
}

bool FontSet::setGenericFamily(std::string_view generic, std::string_view cssFamily) {
    const std::string* own = familyFor(cssFamily);
    if (!own) return false;
    const std::string name = lowerFamilyName(generic);
    std::erase_if(generics_, [&](const auto& g) { return g.first == name; });
    generics_.emplace_back(name, *own);
    // Sets that share a signature share their shaping state, whose fonts follow the generics.
    signature_ += "generic " + name + ' ' + *own + '\n';
    return true;
}

const std::string* FontSet::genericFamily(std::string_view generic) const {
    for (const auto& [name, own] : generics_) {
        if (name == generic) return &own;
    }
    return nullptr;
}

FcConfig* FontSet::makeConfig(std::vector<std::string>& files) const {
    const std::string& folder = privateFontFolder();
    if (folder.empty()) return nullptr;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return nullptr;
    static std::atomic<uint64_t> nextFile{1};
    for (const Face& face : faces_) {
        // A name never used before: no font opened later meets another's cached state.
        const std::string path = folder + "/" + std::to_string(nextFile++) + ".font";
        GError* error = nullptr;
        const std::string& bytes = face.bytes->bytes;
        if (!g_file_set_contents(path.c_str(), bytes.data(), gssize(bytes.size()), &error)) {
            if (error) g_error_free(error);
            continue;
        }
        files.push_back(path);
        if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())))
            continue;
        FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
        if (!fonts) continue;
        for (int i = 0; i < fonts->nfont; ++i) {
            FcPattern* p = fonts->fonts[i];
            FcChar8* file = nullptr;
            if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch ||
                path != reinterpret_cast<const char*>(file))
                continue;
            // The face answers to the page's family and the descriptors' weights, style and
            // widths, as @font-face says, whatever the file calls itself.
            const style::FontFaceDescriptors& d = face.descriptors;
            for (const char* name :
                 {FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_STYLELANG, FC_FULLNAME, FC_FULLNAMELANG,
                  FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT, FC_WIDTH})
                FcPatternDel(p, name);
            FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.family.c_str()));
            const double weightLow = FcWeightFromOpenTypeDouble(d.weightMin);
            const double weightHigh = FcWeightFromOpenTypeDouble(d.weightMax);
            if (weightLow == weightHigh) {
                FcPatternAddDouble(p, FC_WEIGHT, weightLow);
            } else {
                FcRange* range = FcRangeCreateDouble(weightLow, weightHigh);
                FcPatternAddRange(p, FC_WEIGHT, range);
                FcRangeDestroy(range);
            }
            FcPatternAddInteger(p, FC_SLANT, d.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            if (d.stretchMin == d.stretchMax) {
                FcPatternAddDouble(p, FC_WIDTH, d.stretchMin);
            } else {
                FcRange* range = FcRangeCreateDouble(d.stretchMin, d.stretchMax);
                FcPatternAddRange(p, FC_WIDTH, range);
                FcRangeDestroy(range);
            }
            // unicode-range: the characters outside it fall to the next font.
            FcCharSet* charset = nullptr;
            if (!d.unicodeRanges.empty() &&
                FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) == FcResultMatch) {
                FcCharSet* limited = FcCharSetCreate();
                FcChar32 map[FC_CHARSET_MAP_SIZE];
                FcChar32 next = 0;
                for (FcChar32 base = FcCharSetFirstPage(charset, map, &next);
                     base != FC_CHARSET_DONE; base = FcCharSetNextPage(charset, map, &next)) {
                    for (unsigned word = 0; word < FC_CHARSET_MAP_SIZE; ++word) {
                        for (unsigned bit = 0; bit < 32; ++bit) {
                            if (!(map[word] & (1u << bit))) continue;
                            const FcChar32 c = base + word * 32 + bit;
                            if (d.covers(c)) FcCharSetAddChar(limited, c);
                        }
                    }
                }
                FcPatternDel(p, FC_CHARSET);
                FcPatternAddCharSet(p, FC_CHARSET, limited);
                FcCharSetDestroy(limited);
            }
        }
    }
    return config;
}

std::shared_ptr<const void> FontSet::heldFaces() const {
    auto held = std::make_shared<std::vector<std::shared_ptr<const FaceBytes>>>();
    for (const Face& face : faces_)
        held->push_back(face.bytes);
    return held;
}

FontSet* currentFontSet() {
    return tCurrentFontSet;
}

FontSetScope::FontSetScope(FontSet* set) : previous_(tCurrentFontSet) {
    tCurrentFontSet = set;
}

FontSetScope::~FontSetScope() {
    tCurrentFontSet = previous_;
}

}  // namespace platform::web::layout
