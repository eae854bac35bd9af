#include "platform/web/painting/GlyphPainter.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include <cairo-ft.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace platform::web::painting {

namespace {

// Masks kept at most, and their bytes (then they all go).
constexpr size_t kMaxGlyphMasks = 8192;
constexpr size_t kMaxGlyphMaskBytes = size_t(16) << 20;
// Glyphs larger than this (device px) are left to cairo.
constexpr double kMaxSubpixelGlyphSize = 256;
// How far from the surface's corner a glyph is still placed, in device pixels.
constexpr double kMaxGlyphOffset = 1 << 20;
// Faces the masks are kept for at most.
constexpr size_t kMaxGlyphFaces = 64;

struct SubpixelGlyphKey {
    hb_face_t* face;
    int32_t size64;  // device px in 1/64
    uint32_t glyph;
    uint8_t phase;  // quarter pixels
    bool operator==(const SubpixelGlyphKey&) const = default;
};

struct SubpixelGlyphKeyHash {
    size_t operator()(const SubpixelGlyphKey& k) const {
        size_t h = std::hash<const void*>()(k.face);
        h = h * 1000003u ^ size_t(k.size64);
        h = h * 1000003u ^ k.glyph;
        return h * 31u ^ k.phase;
    }
};

struct SubpixelGlyphMask {
    cairo_pattern_t* mask = nullptr;  // of an A8 surface; null for a glyph that draws nothing
    int left = 0, top = 0;            // the mask's corner from the glyph origin, device px
};

// cairo's FreeType face of a font, locked on first use and unlocked when this goes. Masks are
// rendered from it: the font file's pages are then read through cairo's mapping of it, where
// a face of our own mapped the file once more and read the same outlines again.
class SubpixelFaceLock {
  public:
    explicit SubpixelFaceLock(cairo_scaled_font_t* scaled) : scaled_(scaled) {}
    ~SubpixelFaceLock() {
        if (face_) cairo_ft_scaled_font_unlock_face(scaled_);
    }
    SubpixelFaceLock(const SubpixelFaceLock&) = delete;
    SubpixelFaceLock& operator=(const SubpixelFaceLock&) = delete;
    FT_Face get() {
        if (!face_) face_ = cairo_ft_scaled_font_lock_face(scaled_);
        return face_;
    }

  private:
    cairo_scaled_font_t* scaled_;
    FT_Face face_ = nullptr;
};

struct SubpixelGlyphs {
    // The faces the masks are keyed by, each held so that its pointer is not reused.
    std::vector<hb_face_t*> faces;
    std::unordered_map<SubpixelGlyphKey, SubpixelGlyphMask, SubpixelGlyphKeyHash> masks;
    size_t maskBytes = 0;

    ~SubpixelGlyphs() {
        clearMasks();
        releaseFaces();
    }
    void clearMasks() {
        for (auto& [key, glyph] : masks) {
            if (glyph.mask) cairo_pattern_destroy(glyph.mask);
        }
        masks.clear();
        maskBytes = 0;
    }
    void releaseFaces() {
        for (hb_face_t* face : faces)
            hb_face_destroy(face);
        faces.clear();
    }
    void hold(hb_face_t* hb) {
        if (std::find(faces.begin(), faces.end(), hb) != faces.end()) return;
        if (faces.size() >= kMaxGlyphFaces) {
            clearMasks();
            releaseFaces();
        }
        faces.push_back(hb_face_reference(hb));
    }

    const SubpixelGlyphMask& glyph(const SubpixelGlyphKey& key, SubpixelFaceLock& face) {
        auto it = masks.find(key);
        if (it != masks.end()) return it->second;
        return render(key, face);
    }

    // A mask is rendered once per glyph, size and phase: kept out of the drawing loop, whose
    // every glyph looks one up.
    [[gnu::noinline]] const SubpixelGlyphMask& render(const SubpixelGlyphKey& key,
                                                      SubpixelFaceLock& face) {
        static const SubpixelGlyphMask kNone;
        FT_Face ft = face.get();
        if (!ft) return kNone;
        if (masks.size() >= kMaxGlyphMasks || maskBytes >= kMaxGlyphMaskBytes) clearMasks();
        SubpixelGlyphMask out;
        // The face is cairo's: its size and transform are left as cairo set them.
        FT_Size cairoSize = ft->size;
        FT_Size size = nullptr;
        if (FT_New_Size(ft, &size) != 0) return kNone;
        FT_Activate_Size(size);
        FT_Matrix cairoMatrix;
        FT_Vector cairoDelta;
        FT_Get_Transform(ft, &cairoMatrix, &cairoDelta);
        FT_Set_Transform(ft, nullptr, nullptr);
        if (FT_Set_Char_Size(ft, 0, key.size64, 72, 72) == 0 &&
            FT_Load_Glyph(ft, key.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Outline_Translate(&ft->glyph->outline, key.phase * 16, 0);
            if (FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& bm = ft->glyph->bitmap;
                if (bm.width > 0 && bm.rows > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY &&
                    bm.width <= 4096 && bm.rows <= 4096) {
                    cairo_surface_t* mask =
                        cairo_image_surface_create(CAIRO_FORMAT_A8, int(bm.width), int(bm.rows));
                    if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) {
                        cairo_surface_flush(mask);
                        unsigned char* dst = cairo_image_surface_get_data(mask);
                        const int stride = cairo_image_surface_get_stride(mask);
                        for (unsigned y = 0; y < bm.rows; ++y)
                            std::memcpy(dst + size_t(y) * size_t(stride),
                                        bm.buffer + ptrdiff_t(y) * bm.pitch, bm.width);
                        cairo_surface_mark_dirty(mask);
                        out.mask = cairo_pattern_create_for_surface(mask);
                        maskBytes += size_t(stride) * bm.rows;
                        out.left = ft->glyph->bitmap_left;
                        out.top = ft->glyph->bitmap_top;
                    }
                    cairo_surface_destroy(mask);
                }
            }
        }
        FT_Set_Transform(ft, &cairoMatrix, &cairoDelta);
        FT_Activate_Size(cairoSize);
        FT_Done_Size(size);
        return masks.emplace(key, out).first->second;
    }
};

SubpixelGlyphs& subpixelGlyphs() {
    thread_local SubpixelGlyphs glyphs;
    return glyphs;
}

// Whether the font is drawn as its file's outlines at its size: no synthetic bold, slant or
// variation, no transform beyond the size (others are left to cairo). `scaled` is cairo's font,
// whose FreeType face the masks are rendered from.
bool plainOutlineFont(PangoFont* font,
                      double& size,
                      hb_face_t*& face,
                      cairo_scaled_font_t*& scaled) {
    hb_font_t* hbFont = pango_font_get_hb_font(font);
    if (!hbFont) return false;
    unsigned coords = 0;
    hb_font_get_var_coords_normalized(hbFont, &coords);
    if (coords > 0) return false;
    face = hb_font_get_face(hbFont);
    if (PANGO_IS_FC_FONT(font)) {
        FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
        FcBool embolden = FcFalse;
        FcMatrix* matrix = nullptr;
        if (pattern && FcPatternGetBool(pattern, FC_EMBOLDEN, 0, &embolden) == FcResultMatch &&
            embolden)
            return false;
        if (pattern && FcPatternGetMatrix(pattern, FC_MATRIX, 0, &matrix) == FcResultMatch &&
            matrix && (matrix->xx != 1 || matrix->yy != 1 || matrix->xy != 0 || matrix->yx != 0))
            return false;
    }
    scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    if (!scaled || cairo_scaled_font_get_type(scaled) != CAIRO_FONT_TYPE_FT) return false;
    cairo_matrix_t m;
    cairo_scaled_font_get_font_matrix(scaled, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx != m.yy || !(m.xx > 0)) return false;
    size = m.xx;
    return true;
}

// Draws the run's glyphs at quarter device pixels; false (nothing drawn) when the run or the
// current transform is not one that can be (cairo then draws it).
bool paintSubpixelRun(cairo_t* cr, const layout::GlyphRun& run, double x, double baseline) {
    // The user-to-device map must be a plain scale: device = user * scale + offset.
    double ox = 0, oy = 0, ax = 1, ay = 0, bx = 0, by = 1;
    cairo_user_to_device(cr, &ox, &oy);
    cairo_user_to_device(cr, &ax, &ay);
    cairo_user_to_device(cr, &bx, &by);
    const double scale = ax - ox;
    if (!(scale > 0) || std::abs(ay - oy) > 1e-9 || std::abs(bx - ox) > 1e-9 ||
        std::abs((by - oy) - scale) > 1e-9 || scale > 16)
        return false;
    double size = 0;
    hb_face_t* hb = nullptr;
    cairo_scaled_font_t* scaled = nullptr;
    if (!run.font || !run.glyphs || !plainOutlineFont(run.font, size, hb, scaled)) return false;
    const double deviceSize = size * scale;
    if (!(deviceSize > 0) || deviceSize > kMaxSubpixelGlyphSize) return false;
    const PangoGlyphString* g = run.glyphs;
    for (int i = 0; i < g->num_glyphs; ++i) {
        if (g->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) return false;
    }
    const auto size64 = int32_t(std::lround(deviceSize * 64));
    SubpixelGlyphs& glyphs = subpixelGlyphs();
    glyphs.hold(hb);
    SubpixelFaceLock face{scaled};
    // Masks are placed in device space: with the transform set aside, user space is device
    // space when the surface has no device scale of its own (else each glyph is placed through
    // the transform).
    cairo_save(cr);
    cairo_identity_matrix(cr);
    double ux = 0, uy = 0, vx = 1, vy = 1;
    cairo_user_to_device(cr, &ux, &uy);
    cairo_user_to_device(cr, &vx, &vy);
    const bool deviceIsUser = vx - ux == 1 && vy - uy == 1;
    if (!deviceIsUser) cairo_restore(cr);
    double penX = x;
    for (int i = 0; i < g->num_glyphs; ++i) {
        const PangoGlyphInfo& info = g->glyphs[i];
        const double gx = penX + double(info.geometry.x_offset) / PANGO_SCALE;
        const double gy = baseline + double(info.geometry.y_offset) / PANGO_SCALE;
        penX += double(info.geometry.width) / PANGO_SCALE;
        if (info.glyph == PANGO_GLYPH_EMPTY) continue;
        const double dx = ox + gx * scale, dy = oy + gy * scale;
        // cairo keeps device coordinates in 24.8 fixed point (8.4 million pixels): a glyph
        // that far out is never seen, and a mask placed there overflows it.
        if (!std::isfinite(dx) || !std::isfinite(dy) || std::abs(dx) > kMaxGlyphOffset ||
            std::abs(dy) > kMaxGlyphOffset)
            continue;
        double whole = std::floor(dx);
        int phase = int(std::lround((dx - whole) * 4));
        if (phase == 4) {
            whole += 1;
            phase = 0;
        }
        const SubpixelGlyphMask& mask =
            glyphs.glyph({hb, size64, info.glyph, uint8_t(phase)}, face);
        if (!mask.mask) continue;
        double mx = whole + mask.left, my = std::round(dy) - mask.top;
        if (deviceIsUser) {
            cairo_matrix_t at;
            cairo_matrix_init_translate(&at, -(mx - ux), -(my - uy));
            cairo_pattern_set_matrix(mask.mask, &at);
            cairo_mask(cr, mask.mask);
            continue;
        }
        // The mask's corner in user space, its pixels on device pixels.
        cairo_device_to_user(cr, &mx, &my);
        cairo_save(cr);
        cairo_translate(cr, mx, my);
        cairo_scale(cr, 1 / scale, 1 / scale);
        cairo_matrix_t identity;
        cairo_matrix_init_identity(&identity);
        cairo_pattern_set_matrix(mask.mask, &identity);
        cairo_mask(cr, mask.mask);
        cairo_restore(cr);
    }
    if (deviceIsUser) cairo_restore(cr);
    return true;
}

}  // namespace

void paintGlyphs(cairo_t* cr,
                 const layout::ShapedText& text,
                 float x,
                 float baseline,
                 const style::Color& color) {
    if (!cr || color.a <= 0) return;
    cairo_save(cr);
    cairo_set_source_rgba(cr, color.r / 255.0, color.g / 255.0, color.b / 255.0, color.a);
    for (const layout::GlyphRun& run : text.glyphRuns()) {
        if (paintSubpixelRun(cr, run, double(x) + run.x, baseline)) continue;
        cairo_move_to(cr, double(x) + run.x, baseline);
        pango_cairo_show_glyph_string(cr, run.font, run.glyphs);
    }
    cairo_restore(cr);
}

}  // namespace platform::web::painting
