/*
 * Builds native ad images from configuration dictionaries, from ready pictures or from addresses,
 * and downloads the picture on request. A configuration is checked when the image is made, while
 * the scheme of the address is checked when the load starts. A load ends in one call of the
 * completion from the main queue, either with no error and the picture stored, or with an error.
 * The stored picture doubles as the cache: once it is set, later loads answer without a request.
 */
#include "ads/formats/native/HRNNativeAdImage.h"

#include <cstdio>

#include "ads/formats/native/HRNAdLoaderOptions.h"
#include "ads/foundation/HRNErrorAdditions.h"
#include "platform/dispatch/OperationQueue.h"
#include "platform/dispatch/Queue.h"
#include "platform/net/URLLoader.h"

std::optional<HRNNativeAdImage::Images> HRNNativeAdImage::nativeAdImagesFromImageConfigurationArray(
    const platform::Array& configurations,
    const std::shared_ptr<HRNNativeAdImageAdLoaderOptions>& options) {
    Images images;
    // Null options mean a single image.
    const bool several = options && options->shouldRequestMultipleImages;
    for (const platform::Value& configuration : configurations) {
        if (auto image = initWithDictionary(configuration)) images.push_back(std::move(image));
        // The break comes after the first configuration whether or not it made an image, so a bad
        // first entry is not replaced by a good second one.
        if (!several) break;
    }
    if (images.empty()) return std::nullopt;
    return images;
}

std::shared_ptr<HRNNativeAdImage> HRNNativeAdImage::initWithDictionary(
    const platform::Value& dictionary) {
    const platform::Value* url = dictionary.find("url");
    if (!url || !url->string()) return nullptr;
    auto parsed = platform::net::URL::parse(*url->string());
    // A relative address has no base to resolve against here, so it makes no image.
    if (!parsed || !parsed->isAbsolute()) return nullptr;
    auto image = std::make_shared<HRNNativeAdImage>();
    image->imageURL_ = std::move(parsed);
    if (const platform::Value* require = dictionary.find("require"))
        image->required_ = require->asBool(true);
    // A scale that is not a number is ignored and 1.0 stays.
    if (const platform::Value* scale = dictionary.find("scale"); scale && scale->isNumber())
        image->scale_ = scale->asReal(1.0);
    return image;
}

std::shared_ptr<HRNNativeAdImage> HRNNativeAdImage::initWithImage(platform::ui::ImageRef picture) {
    auto image = std::make_shared<HRNNativeAdImage>();
    // The scale has to be read before the move on the next line empties `picture`. A null picture
    // keeps scale 1.0 and, having no address either, fails when loaded.
    if (picture) image->scale_ = picture->scale();
    image->image_ = std::move(picture);
    return image;
}

std::shared_ptr<HRNNativeAdImage> HRNNativeAdImage::initWithURLScale(const platform::net::URL& url,
                                                                     double scale) {
    auto image = std::make_shared<HRNNativeAdImage>();
    image->imageURL_ = url;
    image->scale_ = scale;
    return image;
}

std::string HRNNativeAdImage::description() const {
    // The buffer holds just the pointer and the scale; the address is appended as a string, so its
    // length is not limited by it.
    char head[96];
    std::snprintf(head, sizeof head,
                  "<HRNNativeAdImage: %p scale: %f URL: ", static_cast<const void*>(this), scale_);
    return head + (imageURL_ ? imageURL_->absoluteString() : std::string("(null)")) + ">";
}

void HRNNativeAdImage::loadImageWithCompletionHandler(CompletionHandler completion) {
    // Even a picture that is already there is answered through the queue, so callers can rely on
    // the completion not running before this call returns.
    if (image_) {
        platform::Queue::main()->async([completion] {
            if (completion) completion(std::nullopt);
        });
        return;
    }
    // A picture comes from the network only: an address of the server's choosing must not
    // read a file of the device.
    const bool loadable =
        imageURL_ && (imageURL_->scheme() == "http" || imageURL_->scheme() == "https");
    if (!loadable) {
        // The text is built now and captured by value, so the queued block does not touch this
        // object, which may be gone by then.
        const std::string text = imageURL_ ? imageURL_->absoluteString() : std::string("(null)");
        platform::Queue::main()->async([completion, text] {
            if (completion)
                completion(hrn_errorWithCode(HRNInternalErrorCodeInternalError,
                                             "Couldn't create URL request for " + text + "."));
        });
        return;
    }
    platform::net::URLRequest request(*imageURL_);
    request.cachePolicy = platform::net::CachePolicy::UseProtocolCachePolicy;
    request.timeoutInterval = 60;
    // The image stays alive until its answer has been read.
    auto self = shared_from_this();
    // `self` is what keeps `this` valid inside the callback; dropping it from the capture list
    // would leave the member accesses dangling if the caller released the image.
    platform::net::sendAsynchronousRequest(
        request, platform::OperationQueue::main(),
        [this, self, completion](const std::optional<platform::net::HTTPURLResponse>&,
                                 const platform::Data& data,
                                 const std::optional<platform::Error>& error) {
            // Transport errors are passed on unchanged, so their domain tells them apart from the
            // internal errors made below.
            if (error) {
                if (completion) completion(error);
                return;
            }
            // The response status is not consulted; the body alone decides. A 404 with a text body
            // fails because it does not decode. The scale is read now, so one set during the
            // download still applies: 64 pixels at scale 2 become 32 points.
            if (data.size() > 0)
                if (auto decoded = platform::render::Image::fromData(data, scale_))
                    image_ = std::make_shared<const platform::render::Image>(*decoded);
            if (image_) {
                if (completion) completion(std::nullopt);
                return;
            }
            if (completion)
                completion(hrn_errorWithCode(HRNInternalErrorCodeInternalError,
                                             "Failed to load " + description() + ". Received " +
                                                 std::to_string(data.size()) + " bytes."));
        });
}
