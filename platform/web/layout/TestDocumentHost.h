#pragma once
// For the layout and painting tests, fuzz targets and benchmarks: a document host
// (DocumentHost.h) with fixed answers, so that layout and painting run with no page. Natural
// sizes by element id, src attribute or tag; pictures and frames from maps (the images are the
// test's to keep alive); URLs as written; no inline SVG drawings or subframes; the thread's
// fonts.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/render/Image.h"
#include "platform/web/dom/DocumentHost.h"
#include "platform/web/dom/Node.h"
#include "platform/web/layout/Box.h"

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
    FontSet* fonts() override { return nullptr; }

  private:
    static std::optional<Size> find(const std::unordered_map<std::string, Size>& sizes,
                                    std::string_view key) {
        if (sizes.empty()) return std::nullopt;
        auto it = sizes.find(std::string(key));
        if (it == sizes.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace platform::web::layout
