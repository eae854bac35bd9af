#pragma once
// HRNInAppPurchase: one of the publisher's products offered by an ad's page ("open" with
// "in_app_purchase"). The opener makes it and hands it to the ad's slot, which passes it on the
// main thread to the in-app purchase delegate: the SDK's default purchase flow when the
// publisher switched it on (HRNDefaultInAppPurchase.h), else the publisher's own delegate, which
// calls reportPurchaseStatus when it is done. Reporting pings every URL template the ad gave,
// with the purchase's values filled in ("@sku@", "@quantity@", "@status@", "@sessionid@",
// "@appid@", "@appversion@", "@osversion@", "@sdkversion@", "@timestamp@"; each value
// percent-escaped, other keywords removed, "@@" for a literal "@"). A successful purchase also
// closes the ad's full-screen controller.
//
// Threading: made on the main thread; reportPurchaseStatus may be called from any thread (the
// pings and the closing run on the main thread); the fields are guarded.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class HRNViewController;

class HRNInAppPurchase : public std::enable_shared_from_this<HRNInAppPurchase> {
  public:
    enum Status : int64_t {
        kStatusError = 0,
        kStatusSuccess = 1,
        kStatusCancel = 2,
        kStatusInvalidProduct = 3,
    };

    // Quantity 1. The view controller (the ad's full-screen controller, or null) is held weakly.
    static std::shared_ptr<HRNInAppPurchase> createWithViewController(
        const std::shared_ptr<HRNViewController>& viewController);

    // 1 to 10.
    static bool quantityIsValid(int64_t quantity);
    // "error", "success", "cancel", "invalid product"; "error" for any other value.
    static std::string stringForStatus(int64_t status);

    std::shared_ptr<HRNViewController> adViewController() const { return adViewController_.lock(); }
    std::optional<std::string> productID() const;
    void setProductID(std::optional<std::string> productID);
    int64_t quantity() const;
    // An invalid quantity is stored as 0.
    void setQuantity(int64_t quantity);
    std::vector<std::string> reportingURLStringFormats() const;
    void setReportingURLStringFormats(std::vector<std::string> formats);
    int64_t purchaseStatus() const;
    void setPurchaseStatus(int64_t status);

    // Success closes the ad's full-screen controller; then the status is stored and every
    // template is expanded and pinged (once per call).
    void reportPurchaseStatus(int64_t status);
    // The template with this purchase's values filled in.
    std::optional<std::string> expandedURLStringForURLStringFormat(const std::string& format) const;
    // Each text pinged once through the click trackers, without the response cache.
    static void pingReportingURLStrings(const std::vector<std::string>& URLStrings);

    // "<HRNInAppPurchase: 0x...>(\n  productID: ...,\n  quantity: ...)"
    std::string description() const;

    HRNInAppPurchase(const HRNInAppPurchase&) = delete;
    HRNInAppPurchase& operator=(const HRNInAppPurchase&) = delete;

  private:
    explicit HRNInAppPurchase(std::weak_ptr<HRNViewController> viewController)
        : adViewController_(std::move(viewController)) {}

    const std::weak_ptr<HRNViewController> adViewController_;
    mutable std::mutex mutex_;
    std::optional<std::string> productID_;
    int64_t quantity_ = 1;
    std::vector<std::string> reportingURLStringFormats_;
    int64_t purchaseStatus_ = kStatusError;
};

// The publisher's side: receives the purchases that ads offer, on the main thread.
class HRNInAppPurchaseDelegate {
  public:
    virtual ~HRNInAppPurchaseDelegate() = default;
    virtual void didReceiveInAppPurchase(const std::shared_ptr<HRNInAppPurchase>& purchase) = 0;
};
