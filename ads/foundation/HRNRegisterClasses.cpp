/*
 * Runs the SDK's registration hooks in a fixed order: connectors, built-in adapters, the two
 * request classes and, after them all, HRNApplication::load().
 */
#include "ads/foundation/HRNRegisterClasses.h"

#include "ads/formats/PUBRequest.h"
#include "ads/formats/search/HRNSearchRequest.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/mediation/HRNMAdNetworkConnector.h"
#include "ads/mediation/HRNMBuiltInAdapters.h"

void HRNRegisterClasses() {
    HRNMRegisterConnectorClasses();
    HRNMRegisterBuiltInAdapterClasses();
    PUBRequest::registerClass();
    HRNSearchRequest::registerClass();
    HRNApplication::load();
}
