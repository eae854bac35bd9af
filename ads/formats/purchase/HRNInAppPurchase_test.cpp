// The purchase record of purchase ads (quantities, statuses, report templates), the price text
// and switches of the conversion reporter, and the default flow's switch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/formats/HRNMobileAds.h"
#include "ads/formats/purchase/HRNDefaultInAppPurchase.h"
#include "ads/formats/purchase/HRNInAppPurchase.h"
#include "ads/formats/purchase/HRNInAppPurchaseTransactionReporter.h"
#include "ads/foundation/HRNApplication.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Runtime.h"

TEST(InAppPurchaseTest, QuantitiesFromOneToTenAreValidAndOthersAreStoredAsNothing) {
    struct Case {
        int64_t quantity;
        bool valid;
    };
    // Both ends of the range, their neighbours just outside, and the int64_t limits, where a check
    // done with arithmetic could overflow.
    for (const Case& c : std::vector<Case>{{0, false},
                                           {1, true},
                                           {10, true},
                                           {11, false},
                                           {-1, false},
                                           {INT64_MIN, false},
                                           {INT64_MAX, false}}) {
        EXPECT_EQ(HRNInAppPurchase::quantityIsValid(c.quantity), c.valid) << c.quantity;
        auto purchase = HRNInAppPurchase::createWithViewController(nullptr);
        EXPECT_EQ(purchase->quantity(), 1);
        purchase->setQuantity(c.quantity);
        // A refused quantity overwrites the starting 1 with 0 and does not leave the old value:
        // setting 11 reads back as 0. The fresh purchase in each round keeps the cases apart.
        EXPECT_EQ(purchase->quantity(), c.valid ? c.quantity : 0) << c.quantity;
    }
}

TEST(InAppPurchaseTest, StatusTexts) {
    EXPECT_EQ(HRNInAppPurchase::stringForStatus(0), "error");
    EXPECT_EQ(HRNInAppPurchase::stringForStatus(1), "success");
    EXPECT_EQ(HRNInAppPurchase::stringForStatus(2), "cancel");
    EXPECT_EQ(HRNInAppPurchase::stringForStatus(3), "invalid product");
    // Codes outside 0 to 3, on either side, read the same as code 0.
    EXPECT_EQ(HRNInAppPurchase::stringForStatus(4), "error");
    EXPECT_EQ(HRNInAppPurchase::stringForStatus(-1), "error");
}

TEST(InAppPurchaseTest, TemplatesCarryTheValuesEscapedAndDropUnknownKeys) {
    auto purchase = HRNInAppPurchase::createWithViewController(nullptr);
    purchase->setProductID("gems");
    purchase->setQuantity(2);
    purchase->setPurchaseStatus(2);
    // Covers four rules at once: a known keyword becomes its value, the status goes out as its
    // number and not its text, an unknown keyword becomes nothing, and "@@" becomes a single "@".
    EXPECT_EQ(purchase->expandedURLStringForURLStringFormat(
                  "https://r.test/p?sku=@sku@&q=@quantity@&s=@status@&x=@nosuchkey@&mail=a@@b"),
              "https://r.test/p?sku=gems&q=2&s=2&x=&mail=a@b");
    EXPECT_EQ(purchase->expandedURLStringForURLStringFormat("@appid@"),
              HRNApplication::sharedInstance()->mainBundleIdentifier());

    // A product identifier that would otherwise add query keys or end the URL early.
    purchase->setProductID("gems&status=1#x y@z");
    // The & = # and space in the identifier come out as %26, %3D, %23 and %20, and the @ that
    // would otherwise mark a keyword as %40. The status in the URL is therefore the 2 set above,
    // not the 1 inside the identifier.
    EXPECT_EQ(
        purchase->expandedURLStringForURLStringFormat("https://r.test/p?sku=@sku@&s=@status@"),
        "https://r.test/p?sku=gems%26status%3D1%23x%20y%40z&s=2");
}

TEST(InAppPurchaseTest, DescriptionNamesTheProductAndQuantity) {
    auto purchase = HRNInAppPurchase::createWithViewController(nullptr);
    purchase->setProductID("gems");
    purchase->setQuantity(3);
    const std::string text = purchase->description();
    // The address differs from run to run, so only the text before it and the text after it are
    // compared.
    EXPECT_EQ(text.rfind("<HRNInAppPurchase: 0x", 0), 0u) << text;
    EXPECT_NE(text.find(">(\n  productID: gems,\n  quantity: 3)"), std::string::npos) << text;
}

TEST(InAppPurchaseTest, PricesAreCutToSixDecimalsWithAPoint) {
    struct Case {
        double price;
        const char* text;
    };
    // 1.23456789 tells cutting from rounding, which would end in 8; its negative does end in 8,
    // because the cut goes downwards. 0.0000019 is 1900 billionths, or 1.9 millionths, and keeps
    // 1. 0.99 would come out as 0.989999 if its stored binary value were cut directly.
    for (const Case& c : std::vector<Case>{{0.99, "0.99"},
                                           {1, "1"},
                                           {0, "0"},
                                           {648.5, "648.5"},
                                           {1.23456789, "1.234567"},
                                           {0.0000019, "0.000001"},
                                           {1234567.25, "1234567.25"},
                                           {-1.23456789, "-1.234568"}}) {
        EXPECT_EQ(HRNInAppPurchaseTransactionReporter::formattedPrice(c.price), c.text) << c.price;
    }
}

TEST(InAppPurchaseTest, ReportingStaysOffOnceThePublisherDisablesIt) {
    // A local variable has no shared owner. disableReporting works on it because a reporter that
    // was never registered returns before shared_from_this.
    HRNInAppPurchaseTransactionReporter reporter;
    EXPECT_TRUE(reporter.shouldBeEnabled());  // no measuring class of that name here
    reporter.disableReporting();
    EXPECT_TRUE(reporter.wasDisabled());
    EXPECT_FALSE(reporter.shouldBeEnabled());

    // Disabling the shared reporter cannot be undone: wasDisabled_ is never set back. A later test
    // in the same process finds it switched off.
    auto shared = HRNInAppPurchaseTransactionReporter::sharedInstance();
    shared->enableReporting();
    ASSERT_TRUE(shared->reportingEnabled());
    HRNMobileAds::disableAutomatedInAppPurchaseReporting();
    EXPECT_FALSE(shared->reportingEnabled());
    EXPECT_FALSE(shared->shouldBeEnabled());
}

TEST(InAppPurchaseTest, AnEquivalentMeasuringClassKeepsReportingOff) {
    auto& defaults = platform::UserDefaults::standard();
    HRNInAppPurchaseTransactionReporter reporter;
    // An empty list is not the same as no setting: it replaces the default class name, so nothing
    // is left that could keep reporting off.
    defaults.set("/heron/ads/iap_equivalent_classes", platform::Value(platform::Array{}));
    EXPECT_TRUE(reporter.shouldBeEnabled());
    // A measuring library of the app's that counts purchases itself.
    platform::runtime::registerClass("QenPurchaseMeasurement", [] { return nullptr; });
    // The first name is not registered and the second is, so the check must go on past a name it
    // cannot find.
    defaults.set(
        "/heron/ads/iap_equivalent_classes",
        platform::Value(platform::Array{platform::Value(std::string("NoSuchClass")),
                                        platform::Value(std::string("QenPurchaseMeasurement"))}));
    EXPECT_FALSE(reporter.shouldBeEnabled());
    // The user defaults outlive this test; left in place, the list would replace the default for
    // later readers.
    defaults.remove("/heron/ads/iap_equivalent_classes");
}

namespace {
// Only has to exist: the test pays for nothing, so the callback stays empty.
struct InAppPurchasePayer : HRNDefaultInAppPurchaseDelegate {
    void userDidPayForPurchase(const std::shared_ptr<HRNDefaultInAppPurchase>&) override {}
};
}  // namespace

TEST(InAppPurchaseTest, TheDefaultFlowIsOnWhileItHasADelegate) {
    auto flow = HRNDefaultInAppPurchaseFlow::sharedInstance();
    // The flow is a shared object, so this expects that no earlier test left a delegate set.
    EXPECT_FALSE(flow->isDefaultPurchaseFlowEnabled());
    // Enabling with a null delegate leaves the flow off.
    HRNDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(nullptr);
    EXPECT_FALSE(flow->isDefaultPurchaseFlowEnabled());
    auto first = std::make_shared<InAppPurchasePayer>();
    auto second = std::make_shared<InAppPurchasePayer>();
    HRNDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(first);
    EXPECT_TRUE(flow->isDefaultPurchaseFlowEnabled());
    // A second delegate replaces the first without a disable in between.
    HRNDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(second);
    EXPECT_EQ(flow->defaultInAppPurchaseDelegate(), second);
    HRNDefaultInAppPurchase::disableDefaultPurchaseFlow();
    EXPECT_FALSE(flow->isDefaultPurchaseFlowEnabled());
    // Disabling also lets go of the delegate, not just of the switch.
    EXPECT_FALSE(flow->defaultInAppPurchaseDelegate());
}
