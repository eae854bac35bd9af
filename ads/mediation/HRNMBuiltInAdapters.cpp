/*
 * Enters six classes in the runtime's class table: five adapters and the in-app browser, which the
 * in-browser interstitial finds there by name. The second function reads the same table to tell
 * what kind a connector is, by walking from its class name up through its superclasses.
 */
#include "ads/mediation/HRNMBuiltInAdapters.h"

#include "ads/mediation/HRNMAdURLAdapter.h"
#include "ads/mediation/HRNMAdapterCustomEvents.h"
#include "ads/mediation/HRNMAdapterHTML.h"
#include "ads/mediation/HRNMAdapterHeronAds.h"
#include "ads/mediation/HRNMAdapterSafariViewControllerInterstitial.h"
#include "ads/mediation/HRNMInAppBrowser.h"
#include "ads/mediation/HRNMediationProtocols.h"
#include "platform/runtime/Runtime.h"

void HRNMRegisterBuiltInAdapterClasses() {
    HRNMAdapterHTML::registerClass();
    HRNMAdURLAdapter::registerClass();
    HRNMAdapterCustomEvents::registerClass();
    HRNMAdapterHeronAds::registerClass();
    HRNMAdapterSafariViewControllerInterstitial::registerClass();
    HRNMInAppBrowser::registerClass();
}

// The object's own name is compared before any lookup, so it can match without being in the table.
// An empty superclass ends the walk, and so does a name the table lacks.
bool HRNMConnectorIsKindOfClass(HRNMAdNetworkConnector* connector, std::string_view className) {
    auto* object = dynamic_cast<platform::runtime::Object*>(connector);
    if (!object) return false;
    std::string name = object->className();
    // The chain of superclasses is short; a cycle in the table would be a registration fault.
    for (int depth = 0; depth < 32 && !name.empty(); ++depth) {
        if (name == className) return true;
        auto cls = platform::runtime::classNamed(name);
        if (!cls) return false;
        name = cls->superclass;
    }
    return false;
}
