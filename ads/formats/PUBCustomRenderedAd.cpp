/*
 * Passes a custom-rendered ad's reports to the format that made it, holding back clicks and
 * impressions until the application has said the ad is drawn.
 */
#include "ads/formats/PUBCustomRenderedAd.h"

#include <cstdio>

#include "ads/formats/HRNAd.h"

void PUBCustomRenderedAd::finishedRenderingAdView(const std::shared_ptr<platform::ui::View>& view) {
    if (eventHandler_) eventHandler_->finishedRenderingAdView(view);
    rendered_ = true;
}

void PUBCustomRenderedAd::recordClick() {
    if (rendered_ && eventHandler_) eventHandler_->recordClick();
}

void PUBCustomRenderedAd::recordImpression() {
    if (rendered_ && eventHandler_) eventHandler_->recordCustomAdImpression();
}

std::optional<platform::net::URL> PUBCustomRenderedAdBaseURL(const HRNAd& ad) {
    if (ad.adBaseURL()) return platform::net::URL::resolve("/", *ad.adBaseURL());
    return platform::net::URL::parse("/");
}

std::string PUBObjectDescription(const char* name, const void* object) {
    if (!object) return "(null)";
    // snprintf cuts a longer description at 127 characters and still ends it with a null.
    char text[128];
    std::snprintf(text, sizeof text, "<%s: %p>", name, object);
    return text;
}
