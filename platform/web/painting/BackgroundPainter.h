#pragma once
// Backgrounds (CSS Backgrounds 3 sections 2-3, CSS Images 3): background-color under the layers
// of background-image, each picture or gradient sized (background-size: lengths, auto, cover,
// contain), placed (background-position against background-origin's box), tiled
// (background-repeat: repeat, no-repeat, repeat-x/y, space, round) and clipped
// (background-clip, with the box's rounded corners). Linear and radial gradients and their
// repeating forms are drawn with cairo patterns placed as CSS Images 3 section 3 places them.

#include "platform/web/painting/PaintContext.h"
#include "platform/web/painting/PaintGeometry.h"
#include "platform/web/style/Gradient.h"

namespace platform::web::painting {

// Whether the style has a background to paint (a colour that is not transparent, or a layer
// with an image).
bool hasBackground(const style::ComputedStyle& style);

// Which of a background's layers a call paints: those clipped to a box, or those clipped to
// the box's text (background-clip: text), which the caller masks with the text's glyphs; the
// latter are painted unclipped (the caller clips them to the border box).
enum class BackgroundLayers { ClippedToBox, ClippedToText };

// Paints `style`'s background for the box whose decorations are at `geometry`. With `canvasArea`
// (the root's background, propagated to the canvas, CSS Backgrounds 3 section 2.11.2), the
// colour and the tiles cover that whole area instead of the clip box; they are still placed
// against the box.
void paintBackground(const PaintContext& context,
                     const style::ComputedStyle& style,
                     const DecorationGeometry& geometry,
                     const layout::Rect* canvasArea = nullptr,
                     BackgroundLayers which = BackgroundLayers::ClippedToBox);

// Whether some of the style's background (a layer with a picture, or the colour) is clipped to
// its text.
bool hasTextClippedBackground(const style::ComputedStyle& style);

// Whether the style has a mask layer with an image (mask-image other than none).
bool hasMask(const style::ComputedStyle& style);

// Paints the style's mask layers (pictures and gradients, sized, placed and tiled as background
// layers are, by mask-size, mask-position and mask-repeat) in the border box `borderBox`, each
// over the one under it: the alpha of what it paints is the mask. A picture not loaded paints
// nothing, so hides what it masks.
void paintMaskLayers(const PaintContext& context,
                     const style::ComputedStyle& style,
                     const layout::Rect& borderBox);

// Fills `box` (the gradient box) with the gradient, within cairo's current clip.
void paintGradient(cairo_t* cr,
                   const style::Gradient& gradient,
                   const layout::Rect& box,
                   const style::GradientLengthBasis& basis);

}  // namespace platform::web::painting
