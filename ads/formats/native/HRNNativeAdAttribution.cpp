/*
 * Turns an ad response's badge dictionary into text, colours, timings and a list of icons, then
 * loads those icons as one unit. The constructor parses without any loading, and a missing or
 * mistyped entry leaves the member's default in place. Loading starts every icon at once, and each
 * answer comes back through the finished or failed method. These two share the stored completion
 * handler, and whichever settles the load first takes it.
 */
#include "ads/formats/native/HRNNativeAdAttribution.h"

#include "ads/formats/native/HRNAdLoaderOptions.h"
#include "platform/dispatch/Queue.h"

namespace {

std::optional<platform::render::Color> colorFrom(const platform::Dictionary& dictionary,
                                                 const char* key) {
    // The three channels are needed together: if one is missing or not a number there is no
    // colour, and the caller keeps its default. Channels are divided by 255 but alpha is used as
    // given, so r 51, g 102, b 255 without "a" becomes 0.2, 0.4, 1 with alpha 1.
    auto entry = dictionary.find(key);
    if (entry == dictionary.end()) return std::nullopt;
    const platform::Value* r = entry->second.find("r");
    const platform::Value* g = entry->second.find("g");
    const platform::Value* b = entry->second.find("b");
    if (!r || !g || !b || !r->isNumber() || !g->isNumber() || !b->isNumber()) return std::nullopt;
    double alpha = 1;
    if (const platform::Value* a = entry->second.find("a"); a && a->isNumber()) alpha = a->asReal();
    return platform::render::Color{r->asReal() / 255, g->asReal() / 255, b->asReal() / 255, alpha};
}

// Milliseconds as seconds; `fallback` below 0.05 s or when absent.
double durationFrom(const platform::Dictionary& dictionary, const char* key, double fallback) {
    auto entry = dictionary.find(key);
    // A value that isn't a number counts as 0 and so ends in the fallback, as a negative one does.
    // 250 gives 0.25 s, 50 is just long enough, 30 gives the fallback.
    const double seconds =
        entry != dictionary.end() && entry->second.isNumber() ? entry->second.asReal() / 1000 : 0;
    return seconds < 0.05 ? fallback : seconds;
}

}  // namespace

HRNNativeAdAttribution::HRNNativeAdAttribution(const platform::Dictionary& dictionary) {
    if (auto text = dictionary.find("text"); text != dictionary.end() && text->second.string())
        text_ = *text->second.string();
    iconAnimationDuration_ = durationFrom(dictionary, "animation_ms", 1.0);
    iconPresentationDuration_ = durationFrom(dictionary, "presentation_ms", 4.0);
    platform::Array configurations;
    // An "images" array wins even when it is empty; "image" is read only if "images" is absent or
    // not an array.
    if (auto images = dictionary.find("images");
        images != dictionary.end() && images->second.array()) {
        configurations = *images->second.array();
    } else if (auto image = dictionary.find("image"); image != dictionary.end()) {
        configurations.push_back(image->second);
    }
    // Without this flag the parser would stop after the first configuration and the badge would
    // have one icon at most.
    auto every = std::make_shared<HRNNativeAdImageAdLoaderOptions>();
    every->shouldRequestMultipleImages = true;
    if (auto images =
            HRNNativeAdImage::nativeAdImagesFromImageConfigurationArray(configurations, every))
        loadingImages_ = std::move(*images);
    if (auto size = dictionary.find("text_size");
        size != dictionary.end() && size->second.isNumber())
        font_ = platform::render::Font::system(size->second.asReal());
    if (auto color = colorFrom(dictionary, "text_color")) textColor_ = *color;
    if (auto color = colorFrom(dictionary, "bg_color")) backgroundColor_ = *color;
}

void HRNNativeAdAttribution::loadAssetsWithCompletionHandler(CompletionHandler completion) {
    // With no icons the handler still runs later from the queue, never inside this call, and
    // `icons_` is left unset.
    if (loadingImages_.empty()) {
        platform::Queue::main()->async([completion] {
            if (completion) completion(std::nullopt);
        });
        return;
    }
    // Completion is judged by comparing counts, so icons collected by an earlier load must not be
    // counted again.
    availableImages_.clear();
    assetCompletionHandler_ = std::move(completion);
    // Each pending callback holds this reference, which keeps the badge alive until the last icon
    // has answered. The object must therefore already be owned by a shared_ptr, which rules out
    // calling this from the constructor.
    auto self = shared_from_this();
    for (const auto& image : loadingImages_) {
        image->loadImageWithCompletionHandler(
            [self, image](const std::optional<platform::Error>& error) {
                if (error) {
                    self->failedLoadingNativeAdImageWithError(*error);
                } else {
                    self->finishedLoadingNativeAdImage(image);
                }
            });
    }
}

void HRNNativeAdAttribution::finishedLoadingNativeAdImage(
    const std::shared_ptr<HRNNativeAdImage>& image) {
    availableImages_.push_back(image);
    // With three icons the first two answers stop here and the third publishes the list. A failed
    // icon adds nothing, so after a failure the count stays short and success is not reported.
    if (availableImages_.size() != loadingImages_.size()) return;
    icons_ = availableImages_;
    // The handler is taken out before it is queued, so a later answer finds none. The explicit
    // null matters because a moved-from std::function has an unspecified state.
    auto handler = std::move(assetCompletionHandler_);
    assetCompletionHandler_ = nullptr;
    if (handler) platform::Queue::main()->async([handler] { handler(std::nullopt); });
}

void HRNNativeAdAttribution::failedLoadingNativeAdImageWithError(const platform::Error& error) {
    // The first failure takes the handler; further failures find it empty and are dropped. Icons
    // still loading are not cancelled.
    auto handler = std::move(assetCompletionHandler_);
    assetCompletionHandler_ = nullptr;
    if (handler) platform::Queue::main()->async([handler, error] { handler(error); });
}
