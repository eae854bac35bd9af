#include "ads/foundation/HRNRegisterClasses.h"

#include "ads/foundation/HRNApplication.h"
#include "ads/mediation/HRNMAdNetworkConnector.h"
#include "ads/mediation/HRNMBuiltInAdapters.h"

void HRNRegisterClasses() {
    HRNMRegisterConnectorClasses();
    HRNMRegisterBuiltInAdapterClasses();
    HRNApplication::load();
}
