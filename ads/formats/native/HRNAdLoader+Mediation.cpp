// The loader as the mediation waterfall asks it: its networks are driven by the native-ad
// connector, and the native ads they return are taken by processMediatedNativeAd.

#include "ads/formats/native/HRNAdLoader.h"
#include "ads/foundation/HRNErrorAdditions.h"
#include "ads/mediation/HRNMediatedNativeAd.h"

#include <typeinfo>

std::string HRNAdLoader::connectorClassForAd(const std::shared_ptr<HRNAd>&) {
    return "HRNMAdNetworkConnectorNativeAd";
}

bool HRNAdLoader::adProcessMediatedAdWithCompletionHandler(
    const std::shared_ptr<HRNAd>&,
    const std::shared_ptr<HRNMediatedAd>& mediatedAd,
    std::function<void(const std::optional<platform::Error>&)> completion) {
    if (auto native = std::dynamic_pointer_cast<HRNMClass::HRNMediatedNativeAd>(mediatedAd)) {
        processMediatedNativeAdWithCompletionHandler(native, std::move(completion));
        return true;
    }
    const HRNMediatedAd* ad = mediatedAd.get();
    const std::string name = ad ? classNameOf(typeid(*ad)) : "(null)";
    if (completion)
        completion(hrn_errorWithCode(
            11, "Ad loader currently isn't able to process returned mediated ad class " + name));
    return true;
}
