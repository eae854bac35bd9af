#pragma once
// Which picture an img element shows, chosen as a browser chooses: the first `<source>` before
// it in a `<picture>` parent whose `type` is a format the view decodes and whose `media` matches,
// else the img itself; from the chosen element's `srcset` (density `x` or width `w` candidates,
// widths turned into densities by `sizes`, 100vw without it) and, for the img, its `src` as a
// 1x candidate when no candidate says 1x and none has a width. At the screen's pixel ratio the
// candidate with the least density at or above it wins, else the densest.
//
// The density divides the picture's pixels into its natural size: a 2x picture of 200 pixels
// is 100 CSS pixels wide.

#include <optional>
#include <string>
#include <vector>

#include "platform/web/style/MediaQuery.h"

namespace platform::web {

namespace dom {
class Node;
}

struct PictureSource {
    std::string url;  // as written
    double density = 1;
};

std::optional<PictureSource> choosePictureSource(const dom::Node& img,
                                                 const style::MediaEnvironment& environment);

// A srcset attribute's candidates, densities resolved with `sourceSize` (CSS px) for widths;
// malformed candidates are dropped, as browsers drop them.
struct SrcsetCandidate {
    std::string url;
    double density = 1;
    bool hasWidth = false;
};
std::vector<SrcsetCandidate> parseSrcset(const std::string& srcset, double sourceSize);
// A sizes attribute's size at `environment` (CSS px): the first entry whose media condition
// matches; 100vw when none does.
double evaluateSizes(const std::string& sizes, const style::MediaEnvironment& environment);

}  // namespace platform::web
