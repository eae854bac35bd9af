#pragma once
// For the layout and painting tests, fuzz targets and benchmarks: a document host
// (DocumentHost.h) with fixed answers, so that layout and painting run with no page. Natural
// sizes by element id, src attribute or tag; pictures and frames from maps (the images are the
// test's to keep alive); URLs as written; no inline SVG drawings or subframes; the thread's
// fonts, or with useTestFonts() a fixed set of installed faces (fonts-dejavu-core) under
// families of their own, which the generic families stand for too, so that text shapes the
// same whatever fonts the machine has and however its font configuration maps the generics.

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/render/Image.h"
#include "platform/web/dom/DocumentHost.h"
#include "platform/web/dom/Node.h"
#include "platform/web/layout/Box.h"
#include "platform/web/layout/WebFonts.h"

namespace platform::web::layout {

class TestDocumentHost : public DocumentHost {
  public:
    // An element's natural size: by its id attribute, else by its src attribute, else by its
    // tag; none otherwise (a canvas and an svg then size themselves).
    std::unordered_map<std::string, Size> naturalById;
    std::unordered_map<std::string, Size> naturalBySrc;
    std::unordered_map<std::string, Size> naturalByTag;
    // Pictures by URL as written (a background's url(), an img's src).
    std::unordered_map<std::string, const render::Image*> pictures;
    // What video, canvas (or img) elements show when they are no picture by URL.
    std::unordered_map<const dom::Node*, const render::Image*> frames;

    // The families the fixed test fonts answer to: DejaVu Sans (regular and bold), DejaVu
    // Sans Mono and DejaVu Serif; sans-serif, monospace and serif stand for them.
    static constexpr const char* kSansFamily = "Test Sans";
    static constexpr const char* kMonoFamily = "Test Mono";
    static constexpr const char* kSerifFamily = "Test Serif";
    // The author sheet under a test page's own that makes the page's default text (and the
    // form controls', which the user agent's sheet gives Arial) the test fonts' sans-serif,
    // without weight: any rule of the page's sheets wins over it.
    static constexpr const char* kTestFontsSheet =
        ":where(html, input, select, button) { font-family: \"Test Sans\"; }";

    // Text shaped in the fixed test fonts (kSansFamily, kMonoFamily, kSerifFamily, and the
    // generic families) beside the installed ones; false when their files are missing.
    bool useTestFonts() {
        fonts_ = testFonts().set;
        installed_ = false;
        return fonts_ != nullptr;
    }
    // Text shaped in the thread's (installed) fonts, as a page's without web fonts, where the
    // test pages' helpers would give the test fonts (requireTestFonts()): for tests of font
    // choice itself, tests holding numbers measured in the installed fonts, and benchmarks.
    void useInstalledFonts() {
        fonts_ = nullptr;
        installed_ = true;
    }
    bool usesInstalledFonts() const { return installed_; }
    static TestDocumentHost withInstalledFonts() {
        TestDocumentHost host;
        host.useInstalledFonts();
        return host;
    }
    // What the test pages' helpers (LayoutTestPage, paintToBitmap) call: the test fonts unless
    // the test chose the installed ones. Their files missing (fonts-dejavu-core not installed)
    // throws, naming them, rather than letting the tests measure whatever fonts are there.
    void requireTestFonts() {
        if (installed_ || useTestFonts()) return;
        throw std::runtime_error(
            "the layout and painting tests' fonts are missing: " + testFonts().missing +
            " (package fonts-dejavu-core; scripts/setup installs it)");
    }

    std::optional<std::string> resolveURL(std::string_view, std::string_view) override {
        return std::nullopt;
    }
    std::optional<Size> naturalSize(const dom::Node& element) override {
        if (auto size = find(naturalById, element.idAttribute())) return size;
        if (const std::string* src = element.attribute("src"))
            if (auto size = find(naturalBySrc, *src)) return size;
        return find(naturalByTag, element.localName());
    }
    const render::Image* image(const std::string& url) override {
        auto it = pictures.find(url);
        return it == pictures.end() ? nullptr : it->second;
    }
    std::optional<std::string> imageSource(const dom::Node& img) override {
        const std::string* src = img.attribute("src");
        if (!src) return std::nullopt;
        return *src;
    }
    std::optional<render::Image> frame(const dom::Node& element) override {
        auto it = frames.find(&element);
        if (it == frames.end() || !it->second) return std::nullopt;
        return *it->second;
    }
    const render::Image* svg(const dom::Node&, double, double) override { return nullptr; }
    void paintSubframe(render::Canvas&, const dom::Node&, double, double) override {}
    FontSet* fonts() override { return fonts_; }

  private:
    static std::optional<Size> find(const std::unordered_map<std::string, Size>& sizes,
                                    std::string_view key) {
        if (sizes.empty()) return std::nullopt;
        auto it = sizes.find(std::string(key));
        if (it == sizes.end()) return std::nullopt;
        return it->second;
    }

    struct TestFonts {
        FontSet* set = nullptr;
        std::string missing;  // the files that could not be read or added
    };
    // One set for the process's tests (main thread), made at the first use and kept to the
    // end (the shaping state made from it lives as long).
    static const TestFonts& testFonts() {
        static const TestFonts fonts = []() {
            TestFonts made;
            auto set = std::make_unique<FontSet>();
            const std::string dir = "/usr/share/fonts/truetype/dejavu/";
            struct Face {
                const char* family;
                const char* file;
                float weight;
            } faces[] = {{kSansFamily, "DejaVuSans.ttf", 400},
                         {kSansFamily, "DejaVuSans-Bold.ttf", 700},
                         {kMonoFamily, "DejaVuSansMono.ttf", 400},
                         {kSerifFamily, "DejaVuSerif.ttf", 400}};
            for (const Face& face : faces) {
                std::ifstream in(dir + face.file, std::ios::binary);
                const std::string bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
                style::FontFaceDescriptors descriptors;
                descriptors.family = face.family;
                descriptors.weightMin = descriptors.weightMax = face.weight;
                if (!set->add(descriptors, bytes))
                    made.missing += (made.missing.empty() ? "" : ", ") + dir + face.file;
            }
            if (!made.missing.empty()) return made;
            set->setGenericFamily("sans-serif", kSansFamily);
            set->setGenericFamily("monospace", kMonoFamily);
            set->setGenericFamily("serif", kSerifFamily);
            made.set = set.release();
            return made;
        }();
        return fonts;
    }

    FontSet* fonts_ = nullptr;
    bool installed_ = false;
};

}  // namespace platform::web::layout
