#pragma once
// PUBRequest: the request of the publisher ad server's formats: an HRNRequest that also carries
// the publisher's own ID for the user ("ppid", sent trimmed of white space and line breaks, and
// only when something is left) and the ad categories the publisher excludes
// ("category_exclusions", sent when not empty). It is rebuilt as a PUBRequest from its
// parameters (HRNRequest::requestWithParameters) once registerClass() has run.
//
// Plain value object like HRNRequest: copy it before handing it to another thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/pipeline/HRNRequest.h"

class PUBRequest : public HRNRequest {
  public:
    static constexpr const char* kClassName = "PUBRequest";
    static std::shared_ptr<PUBRequest> request() { return std::make_shared<PUBRequest>(); }
    // Registers the class by name, so that requestWithParameters can make one.
    static void registerClass();
    // Does nothing: the ads of one screen are tied together by an HRNCorrelator.
    static void updateCorrelator() {}

    std::string className() const override { return kClassName; }
    std::shared_ptr<HRNRequest> copy() const override;
    platform::Dictionary threadSafeParameters() const override;

    const std::optional<std::string>& publisherProvidedID() const { return publisherProvidedID_; }
    void setPublisherProvidedID(std::optional<std::string> identifier) {
        publisherProvidedID_ = std::move(identifier);
    }
    const std::optional<std::vector<std::string>>& categoryExclusions() const {
        return categoryExclusions_;
    }
    void setCategoryExclusions(std::optional<std::vector<std::string>> exclusions) {
        categoryExclusions_ = std::move(exclusions);
    }

  protected:
    void applyParameters(const platform::Dictionary& parameters) override;

  private:
    std::optional<std::string> publisherProvidedID_;
    std::optional<std::vector<std::string>> categoryExclusions_;
};
