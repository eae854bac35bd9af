/*
 * Carries two extra request fields between typed members and the parameter dictionary, in both
 * directions, on top of what HRNRequest does. Reading is lenient: a key that is missing or holds
 * another type leaves the member as it was. Writing is selective, so an unset or empty value adds
 * no key.
 */
#include "ads/formats/PUBRequest.h"

#include <cctype>

namespace {

std::string trimmedOfSpace(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    // The cast matters: a negative char passed to std::isspace is undefined behaviour, and UTF-8
    // bytes above 127 can be negative.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

}  // namespace

void PUBRequest::registerClass() {
    platform::runtime::registerClass(kClassName, [] { return std::make_shared<PUBRequest>(); });
}

std::shared_ptr<HRNRequest> PUBRequest::copy() const {
    return std::make_shared<PUBRequest>(*this);
}

void PUBRequest::applyParameters(const platform::Dictionary& parameters) {
    HRNRequest::applyParameters(parameters);
    if (auto ppid = parameters.find("ppid"); ppid != parameters.end() && ppid->second.string())
        publisherProvidedID_ = *ppid->second.string();
    if (auto exclusions = parameters.find("category_exclusions");
        exclusions != parameters.end() && exclusions->second.array()) {
        std::vector<std::string> categories;
        // Entries that are not text are dropped. A list with none left still replaces the old one.
        for (const platform::Value& category : *exclusions->second.array())
            if (category.string()) categories.push_back(*category.string());
        categoryExclusions_ = std::move(categories);
    }
}

platform::Dictionary PUBRequest::threadSafeParameters() const {
    platform::Dictionary parameters = HRNRequest::threadSafeParameters();
    // The member keeps its untrimmed text; only the sent value is trimmed.
    if (publisherProvidedID_)
        if (std::string ppid = trimmedOfSpace(*publisherProvidedID_); !ppid.empty())
            parameters["ppid"] = std::move(ppid);
    if (categoryExclusions_ && !categoryExclusions_->empty()) {
        platform::Array categories;
        for (const std::string& category : *categoryExclusions_)
            categories.emplace_back(category);
        parameters["category_exclusions"] = std::move(categories);
    }
    return parameters;
}
