#pragma once
// HRNDynamicHeightSearchRequest: the request of dynamic-height search ads. It does not go
// through the SDK-core page: the dynamic-height search banner view turns it into one URL of the
// search ad page, whose fragment carries the query and every style option as "key=value" pairs
// (sorted by key, joined by "&"), with the ad unit ("pubId"), the SDK's version and the OS.
// It is an HRNRequest only for its type and its child-directed tag; none of HRNRequest's
// parameters go into the URL.
//
// Each setter stores its value and writes it, under its fixed key, into requestParameters;
// setAdvancedOptionValue writes any other key. A property cleared (std::nullopt) removes its
// parameter, so a query taken back is not sent. The key "customDomain" never goes into the
// fragment: when it is a non-empty text it replaces the page's host (the ad server's).
//
// Plain value object; main thread (the fragment reads the click signal there).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ads/pipeline/HRNRequest.h"
#include "platform/net/URL.h"

class HRNDynamicHeightSearchRequest : public HRNRequest {
  public:
    static constexpr const char* kClassName = "HRNDynamicHeightSearchRequest";
    // The page's path on its host.
    static constexpr const char* kPagePath = "hsearch/ads/i/webview.html";

    static std::shared_ptr<HRNDynamicHeightSearchRequest> request() {
        return std::make_shared<HRNDynamicHeightSearchRequest>();
    }

    std::string className() const override { return kClassName; }
    // Every property of the table and the parameters; HRNRequest's own fields are not carried.
    std::shared_ptr<HRNRequest> copy() const override;

    // Stores the value under the key; std::nullopt removes the key. A value that is neither a
    // text nor a number (or a boolean) is ignored.
    void setAdvancedOptionValue(const std::optional<platform::Value>& value,
                                const std::string& key);
    const platform::Dictionary& requestParameters() const { return requestParameters_; }

    // The fragment of the page's URL for that ad unit.
    std::string dynamicHeightAdURLFragmentsWithAdUnitID(const std::optional<std::string>& adUnitID);
    // https://HOST/hsearch/ads/i/webview.html#FRAGMENT; std::nullopt when that is no URL.
    std::optional<platform::net::URL> CSADynamicHeightSearchRequestURLWithAdUnitID(
        const std::optional<std::string>& adUnitID);

    // Text properties (the key each writes).
    using Text = std::optional<std::string>;
    const Text& query() const { return query_; }
    void setQuery(Text value) { setText(query_, std::move(value), "query"); }
    const Text& channel() const { return channel_; }
    void setChannel(Text value) { setText(channel_, std::move(value), "channel"); }
    const Text& hostLanguage() const { return hostLanguage_; }
    void setHostLanguage(Text value) { setText(hostLanguage_, std::move(value), "hl"); }
    const Text& locationExtensionTextColor() const { return locationExtensionTextColor_; }
    void setLocationExtensionTextColor(Text value) {
        setText(locationExtensionTextColor_, std::move(value), "colorLocation");
    }
    const Text& CSSWidth() const { return CSSWidth_; }
    void setCSSWidth(Text value) { setText(CSSWidth_, std::move(value), "width"); }
    const Text& fontFamily() const { return fontFamily_; }
    void setFontFamily(Text value) { setText(fontFamily_, std::move(value), "fontFamily"); }
    const Text& attributionFontFamily() const { return attributionFontFamily_; }
    void setAttributionFontFamily(Text value) {
        setText(attributionFontFamily_, std::move(value), "fontFamilyAttribution");
    }
    const Text& adBorderColor() const { return adBorderColor_; }
    void setAdBorderColor(Text value) {
        setText(adBorderColor_, std::move(value), "colorAdBorder");
    }
    const Text& adSeparatorColor() const { return adSeparatorColor_; }
    void setAdSeparatorColor(Text value) {
        setText(adSeparatorColor_, std::move(value), "colorAdSeparator");
    }
    const Text& annotationTextColor() const { return annotationTextColor_; }
    void setAnnotationTextColor(Text value) {
        setText(annotationTextColor_, std::move(value), "colorAnnotation");
    }
    const Text& attributionTextColor() const { return attributionTextColor_; }
    void setAttributionTextColor(Text value) {
        setText(attributionTextColor_, std::move(value), "colorAttribution");
    }
    const Text& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Text value) {
        setText(backgroundColor_, std::move(value), "colorBackground");
    }
    const Text& borderColor() const { return borderColor_; }
    void setBorderColor(Text value) { setText(borderColor_, std::move(value), "colorBorder"); }
    const Text& domainLinkColor() const { return domainLinkColor_; }
    void setDomainLinkColor(Text value) {
        setText(domainLinkColor_, std::move(value), "colorDomainLink");
    }
    const Text& textColor() const { return textColor_; }
    void setTextColor(Text value) { setText(textColor_, std::move(value), "colorText"); }
    const Text& titleLinkColor() const { return titleLinkColor_; }
    void setTitleLinkColor(Text value) {
        setText(titleLinkColor_, std::move(value), "colorTitleLink");
    }
    const Text& adBorderCSSSelections() const { return adBorderCSSSelections_; }
    void setAdBorderCSSSelections(Text value) {
        setText(adBorderCSSSelections_, std::move(value), "adBorderSelections");
    }
    const Text& borderCSSSelections() const { return borderCSSSelections_; }
    void setBorderCSSSelections(Text value) {
        setText(borderCSSSelections_, std::move(value), "borderSelections");
    }

    // Integer properties.
    int64_t adPage() const { return adPage_; }
    void setAdPage(int64_t value) { setNumber(adPage_, value, "adPage"); }
    int64_t numberOfAds() const { return numberOfAds_; }
    void setNumberOfAds(int64_t value) { setNumber(numberOfAds_, value, "number"); }

    // Sent as "on" or "off".
    bool adTestEnabled() const { return adTestEnabled_; }
    void setAdTestEnabled(bool enabled);

    // Boolean properties (sent as 1 or 0).
    bool clickToCallExtensionEnabled() const { return clickToCallExtensionEnabled_; }
    void setClickToCallExtensionEnabled(bool value) {
        setNumber(clickToCallExtensionEnabled_, value, "clickToCall");
    }
    bool locationExtensionEnabled() const { return locationExtensionEnabled_; }
    void setLocationExtensionEnabled(bool value) {
        setNumber(locationExtensionEnabled_, value, "location");
    }
    bool plusOnesExtensionEnabled() const { return plusOnesExtensionEnabled_; }
    void setPlusOnesExtensionEnabled(bool value) {
        setNumber(plusOnesExtensionEnabled_, value, "plusOnes");
    }
    bool sellerRatingsExtensionEnabled() const { return sellerRatingsExtensionEnabled_; }
    void setSellerRatingsExtensionEnabled(bool value) {
        setNumber(sellerRatingsExtensionEnabled_, value, "sellerRatings");
    }
    bool siteLinksExtensionEnabled() const { return siteLinksExtensionEnabled_; }
    void setSiteLinksExtensionEnabled(bool value) {
        setNumber(siteLinksExtensionEnabled_, value, "siteLinks");
    }
    bool titleUnderlineHidden() const { return titleUnderlineHidden_; }
    void setTitleUnderlineHidden(bool value) {
        setNumber(titleUnderlineHidden_, value, "noTitleUnderline");
    }
    bool boldTitleEnabled() const { return boldTitleEnabled_; }
    void setBoldTitleEnabled(bool value) { setNumber(boldTitleEnabled_, value, "titleBold"); }
    bool detailedAttributionExtensionEnabled() const {
        return detailedAttributionExtensionEnabled_;
    }
    void setDetailedAttributionExtensionEnabled(bool value) {
        setNumber(detailedAttributionExtensionEnabled_, value, "detailedAttribution");
    }
    bool longerHeadlinesExtensionEnabled() const { return longerHeadlinesExtensionEnabled_; }
    void setLongerHeadlinesExtensionEnabled(bool value) {
        setNumber(longerHeadlinesExtensionEnabled_, value, "longerHeadlines");
    }

    // Sizes and spacings (sent in their shortest decimal form).
    double locationExtensionFontSize() const { return locationExtensionFontSize_; }
    void setLocationExtensionFontSize(double value) {
        setNumber(locationExtensionFontSize_, value, "fontSizeLocation");
    }
    double annotationFontSize() const { return annotationFontSize_; }
    void setAnnotationFontSize(double value) {
        setNumber(annotationFontSize_, value, "fontSizeAnnotation");
    }
    double attributionFontSize() const { return attributionFontSize_; }
    void setAttributionFontSize(double value) {
        setNumber(attributionFontSize_, value, "fontSizeAttribution");
    }
    double descriptionFontSize() const { return descriptionFontSize_; }
    void setDescriptionFontSize(double value) {
        setNumber(descriptionFontSize_, value, "fontSizeDescription");
    }
    double domainLinkFontSize() const { return domainLinkFontSize_; }
    void setDomainLinkFontSize(double value) {
        setNumber(domainLinkFontSize_, value, "fontSizeDomainLink");
    }
    double titleFontSize() const { return titleFontSize_; }
    void setTitleFontSize(double value) { setNumber(titleFontSize_, value, "fontSizeTitle"); }
    double adjustableLineHeight() const { return adjustableLineHeight_; }
    void setAdjustableLineHeight(double value) {
        setNumber(adjustableLineHeight_, value, "adjustableLineHeight");
    }
    double attributionBottomSpacing() const { return attributionBottomSpacing_; }
    void setAttributionBottomSpacing(double value) {
        setNumber(attributionBottomSpacing_, value, "attributionSpacingBelow");
    }
    double verticalSpacing() const { return verticalSpacing_; }
    void setVerticalSpacing(double value) { setNumber(verticalSpacing_, value, "verticalSpacing"); }

  private:
    void parameterHelperSetValue(const std::optional<platform::Value>& value,
                                 const std::string& key);
    void setText(Text& field, Text value, const char* key);
    template <typename T>
    void setNumber(T& field, T value, const char* key) {
        field = value;
        parameterHelperSetValue(platform::Value(value), key);
    }

    platform::Dictionary requestParameters_;
    Text query_, channel_, hostLanguage_, locationExtensionTextColor_, CSSWidth_, fontFamily_,
        attributionFontFamily_, adBorderColor_, adSeparatorColor_, annotationTextColor_,
        attributionTextColor_, backgroundColor_, borderColor_, domainLinkColor_, textColor_,
        titleLinkColor_, adBorderCSSSelections_, borderCSSSelections_;
    int64_t adPage_ = 0;
    int64_t numberOfAds_ = 0;
    bool adTestEnabled_ = false;
    bool clickToCallExtensionEnabled_ = false;
    bool locationExtensionEnabled_ = false;
    bool plusOnesExtensionEnabled_ = false;
    bool sellerRatingsExtensionEnabled_ = false;
    bool siteLinksExtensionEnabled_ = false;
    bool titleUnderlineHidden_ = false;
    bool boldTitleEnabled_ = false;
    bool detailedAttributionExtensionEnabled_ = false;
    bool longerHeadlinesExtensionEnabled_ = false;
    double locationExtensionFontSize_ = 0;
    double annotationFontSize_ = 0;
    double attributionFontSize_ = 0;
    double descriptionFontSize_ = 0;
    double domainLinkFontSize_ = 0;
    double titleFontSize_ = 0;
    double adjustableLineHeight_ = 0;
    double attributionBottomSpacing_ = 0;
    double verticalSpacing_ = 0;
};
