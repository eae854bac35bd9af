/*
 * Turns purchased store transactions into conversion pings. The payment queue's callback drops
 * repeats, makes a record of texts for each purchase and, when a product is not cached, has the
 * cache look it up first. The app's parameters are then added on the main queue, and a global
 * queue expands the URL template and hands the results to the pinger. The blocks between these
 * steps hold the reporter weakly, so a batch ends silently when the reporter is gone. Two atomic
 * flags track registration and disabling, and a mutex guards the stored list of reported
 * identifiers.
 */
#include "ads/formats/purchase/HRNInAppPurchaseTransactionReporter.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "ads/formats/purchase/HRNInAppPurchaseProductCache.h"
#include "ads/foundation/HRNAdServer.h"
#include "ads/foundation/HRNApplication.h"
#include "ads/foundation/HRNPinger.h"
#include "ads/foundation/HRNReplaceContentAdditions.h"
#include "ads/foundation/HRNSettings.h"
#include "ads/foundation/HRNSharedInstance.h"
#include "ads/foundation/HRNStringAdditions.h"
#include "ads/foundation/HRNURLAdditions.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Runtime.h"

namespace store = platform::store;

std::shared_ptr<HRNInAppPurchaseTransactionReporter>
HRNInAppPurchaseTransactionReporter::sharedInstance() {
    // Built with make_shared because registering and unregistering call shared_from_this, which
    // needs a shared owner.
    static auto* shared = new HRNSharedInstance<HRNInAppPurchaseTransactionReporter>(
        [] { return std::make_shared<HRNInAppPurchaseTransactionReporter>(); });
    return shared->get();
}

HRNInAppPurchaseTransactionReporter::~HRNInAppPurchaseTransactionReporter() {
    // The queue holds observers weakly: nothing to unregister from a dying reporter.
    wasDisabled_ = true;
}

bool HRNInAppPurchaseTransactionReporter::shouldBeEnabled() const {
    if (wasDisabled_) return false;
    std::vector<std::string> classNames{"HMRMeasurement"};
    if (std::optional<platform::Value> setting = HRNSettingValue("iap_equivalent_classes");
        setting && setting->array()) {
        // An array in the setting replaces the default name altogether, so an empty array leaves
        // no class to look for. Entries that are not strings are skipped, and a setting of another
        // type leaves the default in place.
        classNames.clear();
        for (const platform::Value& name : *setting->array())
            if (name.string()) classNames.push_back(*name.string());
    }
    for (const std::string& name : classNames)
        if (platform::runtime::classNamed(name)) return false;
    return true;
}

void HRNInAppPurchaseTransactionReporter::enableReporting() {
    // The exchange lets one of several concurrent callers through, so the observer is added once.
    // shouldBeEnabled is not checked here: it is for the caller to ask first.
    if (reportingEnabled_.exchange(true)) return;
    store::PaymentQueue::defaultQueue()->addTransactionObserver(shared_from_this());
}

void HRNInAppPurchaseTransactionReporter::disableReporting() {
    // Set before the early return, so that disabling also counts for a reporter that was never
    // registered.
    wasDisabled_ = true;
    // An unregistered reporter stops here. That lets one without a shared owner, such as a local
    // variable, be disabled: shared_from_this would throw for it.
    if (!reportingEnabled_.exchange(false)) return;
    store::PaymentQueue::defaultQueue()->removeTransactionObserver(shared_from_this());
}

bool HRNInAppPurchaseTransactionReporter::rememberTransactionIdentifier(
    const std::string& identifier) {
    // Held from the read to the write; otherwise two threads could both find the identifier absent
    // and both report it.
    std::lock_guard lock(reportedMutex_);
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    platform::Array reported = defaults.array(kReportedTransactionsKey).value_or(platform::Array{});
    for (const platform::Value& value : reported)
        if (value.string() && *value.string() == identifier) return false;
    reported.emplace_back(identifier);
    // New identifiers go to the back, so the front holds the oldest: with 1001 entries the first
    // one goes, and a stored list that has grown to 1005 loses its first five.
    if (reported.size() > kMaximumRememberedTransactions)
        reported.erase(reported.begin(),
                       reported.begin() + static_cast<std::ptrdiff_t>(
                                              reported.size() - kMaximumRememberedTransactions));
    defaults.set(kReportedTransactionsKey, platform::Value(std::move(reported)));
    return true;
}

void HRNInAppPurchaseTransactionReporter::updatedTransactions(
    store::PaymentQueue&,
    const std::vector<store::TransactionRef>& transactions) {
    std::vector<platform::Dictionary> records;
    std::set<std::string> lookUp;
    HRNInAppPurchaseProductCache& cache = HRNInAppPurchaseProductCache::sharedInstance();
    for (const store::TransactionRef& transaction : transactions) {
        // Transactions in other states are not conversions. They are skipped before their
        // identifier is remembered, so the same transaction still counts once it is purchased.
        if (transaction->transactionState() != store::TransactionState::Purchased) continue;
        // One arm is an object and the other a temporary, so the result is a temporary copy; the
        // const reference keeps it alive to the end of the iteration.
        const std::string& identifier = transaction->transactionIdentifier()
                                            ? *transaction->transactionIdentifier()
                                            : std::string();
        // The store hands an unfinished transaction over again at each launch: one conversion.
        if (!identifier.empty() && !rememberTransactionIdentifier(identifier)) continue;
        const std::string sku = transaction->payment().productIdentifier;
        // A set, so several purchases of one product in a batch ask for it once.
        if (!sku.empty() && !cache.cachedProductForProductID(sku)) lookUp.insert(sku);
        platform::Dictionary record;
        record["sku"] = sku;
        // An empty identifier was not checked against the remembered ones above; it goes out as
        // "missing".
        record["transactionid"] = identifier.empty() ? std::string("missing") : identifier;
        // An int64_t needs at most 20 characters and the terminator; snprintf cuts a longer time
        // text to fit.
        char number[64];
        std::snprintf(number, sizeof number, "%" PRId64, transaction->payment().quantity);
        record["quantity"] = std::string(number);
        const double seconds =
            transaction->transactionDate() ? transaction->transactionDate()->secondsSince1970 : 0;
        // Zero stands for an absent date, so a date of exactly 1970 also reads "missing".
        if (seconds == 0) {
            record["timestamp"] = std::string("missing");
        } else {
            std::snprintf(number, sizeof number, "%f", seconds);
            record["timestamp"] = std::string(number);
        }
        records.push_back(std::move(record));
    }
    // Without new purchases there is neither a lookup nor a ping.
    if (records.empty()) return;
    std::weak_ptr<HRNInAppPurchaseTransactionReporter> weakSelf = weak_from_this();
    if (!lookUp.empty()) {
        // Only fills the cache, so that the report carries price and currency; a failed lookup
        // still reports.
        cache.requestProductsWithProductIdentifiers(
            std::move(lookUp), platform::Queue::main(),
            [weakSelf, records](auto&&, auto&&, auto&&) {
                if (auto self = weakSelf.lock()) self->reportTransactionsFromArray(records);
            });
    } else {
        // Posted instead of called directly, so that both routes reach the report on the main
        // queue after this callback has returned.
        platform::Queue::main()->async([weakSelf, records = std::move(records)] {
            if (auto self = weakSelf.lock()) self->reportTransactionsFromArray(records);
        });
    }
}

void HRNInAppPurchaseTransactionReporter::reportTransactionsFromArray(
    std::vector<platform::Dictionary> records) {
    // Read before the hop to the global queue, so the parameters are taken on the calling queue,
    // which is the main queue for collected batches.
    platform::Dictionary shared = HRNApplication::sharedInstance()->parameters();
    shared["iapsource"] = std::string("auto");
    std::weak_ptr<HRNInAppPurchaseTransactionReporter> weakSelf = weak_from_this();
    platform::Queue::global()->async(
        [weakSelf, records = std::move(records), shared = std::move(shared)] {
            if (auto self = weakSelf.lock())
                self->reportTransactionsFromArraySharedParameters(records, shared);
        });
}

std::string HRNInAppPurchaseTransactionReporter::defaultReportFormat() {
    // The words between @ signs are parameter keys and can differ from the query names:
    // transaction_id is filled from "transactionid". The reporter sets "price" and "currencycode"
    // only when the product is in the cache.
    return HRNAdServerURLString(
        "/adpage/conversion/?appversion=@appversion@&bundleid=@bundleid@"
        "&currency_code=@currencycode@&iap_source=@iapsource@&lat=@lat@&osversion=@osversion@"
        "&price=@price@&quantity=@quantity@&rdid=@rdid@&sdkversion=@sdkversion@&sku=@sku@"
        "&timestamp=@timestamp@&transaction_id=@transactionid@");
}

std::string HRNInAppPurchaseTransactionReporter::formattedPrice(double price) {
    // NaN and the infinities give an empty text, which the caller takes as no price.
    if (!std::isfinite(price)) return "";
    // Millionths, cut towards negative infinity; the value is first brought to a billionth so
    // that 0.99 (stored just below) stays 0.99.
    const long double billionths = std::llround(static_cast<long double>(price) * 1e9L);
    // 0.99 is 990000000 billionths and so 990000 millionths. -1.23456789 gives -1234567.89 here,
    // and the floor makes it -1234568, printed as "-1.234568".
    const int64_t millionths = static_cast<int64_t>(std::floor(billionths / 1000.0L));
    const bool negative = millionths < 0;
    // One is added before the negation and again after it, so even the lowest int64_t has a
    // magnitude without overflow.
    const uint64_t magnitude =
        negative ? static_cast<uint64_t>(-(millionths + 1)) + 1 : static_cast<uint64_t>(millionths);
    std::string text = std::to_string(magnitude / 1000000);
    // A whole number gets no point: 1 stays "1".
    if (uint64_t fraction = magnitude % 1000000) {
        char digits[8];
        // Padding keeps the leading zeros: 1.05 has the fraction 50000, written "050000" and
        // trimmed to "05".
        std::snprintf(digits, sizeof digits, "%06" PRIu64, fraction);
        std::string decimals(digits);
        while (!decimals.empty() && decimals.back() == '0')
            decimals.pop_back();
        text += "." + decimals;
    }
    return negative ? "-" + text : text;
}

void HRNInAppPurchaseTransactionReporter::reportTransactionsFromArraySharedParameters(
    const std::vector<platform::Dictionary>& records,
    const platform::Dictionary& sharedParameters) {
    // Template and suffix are read once per batch, so its records share them. A setting that is
    // not a string leaves the default.
    std::string format = defaultReportFormat();
    if (std::optional<platform::Value> setting = HRNSettingValue("iap_report_format");
        setting && setting->string())
        format = *setting->string();
    std::string retrySuffix = "&retry=1";
    if (std::optional<platform::Value> setting = HRNSettingValue("iap_retry_suffix");
        setting && setting->string())
        retrySuffix = *setting->string();
    HRNInAppPurchaseProductCache& cache = HRNInAppPurchaseProductCache::sharedInstance();
    for (const platform::Dictionary& record : records) {
        // The record is laid over the shared parameters and wins where both have a key.
        platform::Dictionary parameters = sharedParameters;
        for (const auto& [key, value] : record)
            parameters[key] = value;
        const platform::Value* sku = record.count("sku") ? &record.at("sku") : nullptr;
        if (sku && sku->string()) {
            // A lookup made for this batch was merged into the cache before the report began. If
            // the product is still unknown, the ping goes out without price and currency from
            // here.
            if (std::optional<store::Product> product =
                    cache.cachedProductForProductID(*sku->string())) {
                if (std::string price = formattedPrice(product->price); !price.empty())
                    parameters["price"] = price;
                if (std::string currency = product->currencyCode(); !currency.empty())
                    parameters["currencycode"] = currency;
            }
        }
        // Values are escaped before the expansion, not after, so that the template's own
        // separators stay as they are.
        platform::Dictionary escaped;
        for (const auto& [key, value] : parameters)
            escaped[key] = hrn_stringByEscapingAsURLParameter(
                value.string() ? *value.string() : hrn_description(value));
        // The expansion changes its text in place, hence a fresh copy of the template for each
        // record.
        std::string expanded = format;
        hrn_substituteAtQuotedKeywordsWithExpansionDictionary(expanded, escaped);
        // The suffix is appended after the expansion, so an @keyword@ in it would not be replaced.
        HRNPinger::sharedInstance()->pingWithRetryGroupKeyURLRetryURLString(
            kRetryGroupKey, platform::net::URL::parse(expanded), expanded + retrySuffix);
    }
}
