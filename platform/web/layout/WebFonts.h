#pragma once
// A page's web fonts: the faces its @font-face rules (or its script's FontFace objects) brought,
// decoded by FreeType and bounded, kept in a font set of the page's own that its text is shaped
// with (TextShaping.h) while a FontSetScope names it: the page's DocumentHost answers it as its
// fonts, and PageLayout::update() and paintPage make it current. No other page, nor the
// interface's text, sees them: each family gets a name of its own in a fontconfig configuration
// of the page's, made when its first face arrives (a page without web fonts shapes with the
// thread's fonts). Pages whose sets hold the same faces (an ad shown again) share that
// configuration, as they would see the same fonts anyway. Main thread only, as the page.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/style/FontFace.h"

typedef struct _FcConfig FcConfig;

namespace platform::web::layout {

// A font file as fetched, its tables once decoded, and the glyphs and tables it may have.
constexpr size_t kMaxWebFontBytes = 4 << 20;
constexpr size_t kMaxDecodedFontBytes = 16 << 20;
constexpr long kMaxWebFontGlyphs = 40000;
constexpr unsigned kMaxWebFontTables = 64;
// Faces one page may hold, and their decoded bytes together.
constexpr size_t kMaxWebFaces = 64;
constexpr size_t kMaxWebFontSetBytes = 32 << 20;

// A font file's bytes (TrueType, OpenType, WOFF or WOFF2, told by their signature, the first
// face of a collection) as a plain sfnt font, after FreeType opened it and loaded a glyph;
// nullopt when FreeType refuses it or it passes a bound (`why` says which).
std::optional<std::string> decodeWebFont(std::string_view bytes, std::string* why = nullptr);

class FontSet {
  public:
    FontSet();
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // Adds a face from its file's bytes under its descriptors; false (nothing added) when the
    // bytes do not decode (decodeWebFont) or the set is full.
    bool add(const style::FontFaceDescriptors& descriptors,
             std::string_view bytes,
             std::string* why = nullptr);
    // The family name the set's configuration knows a page's family by (ASCII
    // case-insensitive), or null when no face of that family was added.
    const std::string* familyFor(std::string_view cssFamily) const;
    // Makes an unquoted generic family (serif, sans-serif, monospace, ...) stand for one of the
    // set's families in place of the installed face the platform names for it: a fixed set whose
    // text does not depend on the machine's font configuration (the tests' host). False when the
    // set has no face of that family.
    bool setGenericFamily(std::string_view generic, std::string_view cssFamily);
    // The set's family a generic family stands for, or null when it stands for the installed one.
    const std::string* genericFamily(std::string_view generic) const;
    bool empty() const { return faces_.empty(); }
    size_t size() const { return faces_.size(); }

    // A face's decoded bytes, shared by the sets that hold the same font, and the number that
    // stands for those bytes in this thread while any set or shaping state holds them.
    struct FaceBytes {
        uint64_t id = 0;
        std::string bytes;
    };

    // What the set holds (each face's bytes' number, its descriptors and family): sets that
    // hold the same faces share their shaping state (TextShaping.cpp).
    const std::string& signature() const { return signature_; }
    // A new fontconfig configuration with the installed fonts and the set's faces, each
    // written to a new file of the process's private folder (`files`, for the caller to
    // remove once the configuration and the fonts made from it are gone); the configuration
    // is the caller's to destroy. Null when none can be made.
    FcConfig* makeConfig(std::vector<std::string>& files) const;
    // The set's faces' bytes, kept by a shaping state made from it so that the next set with
    // the same fonts has the same signature.
    std::shared_ptr<const void> heldFaces() const;
    // The shaping state the set uses now, kept alive by it (TextShaping.cpp).
    std::shared_ptr<void>& shapingState() const { return shapingState_; }

  private:
    struct Face {
        style::FontFaceDescriptors descriptors;
        std::string family;                      // the set's own name for it
        std::shared_ptr<const FaceBytes> bytes;  // decoded
    };
    std::vector<Face> faces_;
    std::vector<std::pair<std::string, std::string>> families_;  // page's (lower case), own
    std::vector<std::pair<std::string, std::string>> generics_;  // generic, own
    std::string signature_;
    size_t bytes_ = 0;
    mutable std::shared_ptr<void> shapingState_;
};

// The font set text is shaped with on this thread (null: the thread's own fonts).
FontSet* currentFontSet();

// Makes `set` the current font set while it lives (null stands for none).
class FontSetScope {
  public:
    explicit FontSetScope(FontSet* set);
    ~FontSetScope();
    FontSetScope(const FontSetScope&) = delete;
    FontSetScope& operator=(const FontSetScope&) = delete;

  private:
    FontSet* previous_;
};

}  // namespace platform::web::layout
