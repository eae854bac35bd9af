#pragma once
// The SDK's own mediation adapters, registered by class name so that a mediation answer can
// name them like any network's adapter: the HTML adapter, the ad URL adapter, the custom-event
// adapter, the adapter of the SDK's own ads and the in-browser interstitial. Called by the
// SDK's class registration. Main thread.

#include <string_view>

class HRNMAdNetworkConnector;

void HRNMRegisterBuiltInAdapterClasses();

// The native-ad connector's class name, which the native requests of the built-in adapters
// require (a class of that name, or one derived from it).
inline constexpr const char* kHRNMNativeAdConnectorClassName = "HRNMAdNetworkConnectorNativeAd";

// Whether the connector's class is `className` or derives from it (by the class table).
bool HRNMConnectorIsKindOfClass(HRNMAdNetworkConnector* connector, std::string_view className);
