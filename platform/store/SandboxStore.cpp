/*
 * Plays the store inside the process: it reads products from a JSON catalogue, answers product
 * requests and decides payments. Both kinds of answer are put on the main queue after the latency,
 * and most settings are looked up when the answer is due rather than when it was asked for. The
 * catalogue path, mode and products answer come from a setter first, then from the environment,
 * then from a default. One mutex guards what the setters store; it is released before files are
 * read or callbacks run, because those paths call getters that lock it again.
 */
#include "platform/store/SandboxStore.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StateResets.h"
#include "platform/store/PaymentQueue.h"
#include "platform/store/StoreError.h"
#include "platform/ui/Bundle.h"

namespace platform::store {

// The alert that asks the player (SandboxStoreAlert.cpp).
SandboxStore::Confirmer alertConfirmer();

namespace {

constexpr const char* kDefaultPriceLocale = "zh_CN@currency=CNY";
constexpr const char* kUnreachable = "无法连接到商店";

// A variable that is set but empty counts as not set.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

Error storeError(int64_t code, const std::string& description) {
    return Error::withDescription(kStoreErrorDomain, code, description);
}

// Lets lookups be chained without null checks: a missing key gives a shared null value. The result
// may point into value, so it must not outlive it.
const Value& member(const Value& value, std::string_view key) {
    static const Value kNull;
    const Value* found = value.find(key);
    return found ? *found : kNull;
}

// The identifier is the one member an entry must have. priceLocale is the catalogue's own default,
// handed on as the fallback for an entry that names none.
std::optional<Product> productFrom(const Value& entry, const std::string& priceLocale) {
    Product product;
    product.productIdentifier = member(entry, "productIdentifier").asString();
    if (product.productIdentifier.empty()) return std::nullopt;
    product.localizedTitle = member(entry, "localizedTitle").asString();
    product.localizedDescription = member(entry, "localizedDescription").asString();
    product.price = member(entry, "price").asReal();
    product.priceLocale = member(entry, "priceLocale").asString(priceLocale);
    return product;
}

}  // namespace

SandboxStore& SandboxStore::shared() {
    static SandboxStore* store = new SandboxStore();  // never destroyed: blocks may outlive main
    return *store;
}

void SandboxStore::resetForTesting() {
    std::lock_guard lock(mutex_);
    // The empty path and the reset optionals mean "not set", so the getters go back to the
    // environment and the defaults.
    cataloguePath_.clear();
    mode_.reset();
    productsAnswer_.reset();
    confirmer_ = nullptr;
    latency_ = 0.3;
    paymentsAllowed_ = true;
}

namespace {
// A test starts with the store and the default payment queue of a fresh process.
const StateReset kSandboxStoreReset{[] {
    SandboxStore::shared().resetForTesting();
    PaymentQueue::resetDefaultQueueForTesting();
}};
}  // namespace

void SandboxStore::setCataloguePath(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    cataloguePath_ = path;
}

std::filesystem::path SandboxStore::cataloguePath() const {
    {
        std::lock_guard lock(mutex_);
        // Returns a copy made under the lock. The braces end the lock before the environment and
        // the bundle are consulted.
        if (!cataloguePath_.empty()) return cataloguePath_;
    }
    if (auto path = environment("QEN_STORE_CATALOGUE")) return *path;
    return ui::bundleDirectory() / "catalogue.json";
}

// Reads the file afresh and lets the first entry with this identifier decide: if its rating is out
// of range there is no rating, even when a later duplicate has a good one. An unreadable catalogue
// gives std::nullopt without a log line, unlike catalogue().
std::optional<SandboxStore::Rating> SandboxStore::ratingOfProduct(
    const std::string& productIdentifier) const {
    const std::optional<std::string> text = files::readText(cataloguePath());
    const std::optional<Value> root = text ? json::parse(*text) : std::nullopt;
    // Points into root, which must therefore stay alive through the loop.
    const Value* entries = root ? root->find("products") : nullptr;
    if (!entries || !entries->isArray()) return std::nullopt;
    for (const Value& entry : *entries->array()) {
        if (member(entry, "productIdentifier").asString() != productIdentifier) continue;
        const double average = member(entry, "rating").asReal();
        // Written as a negation so that NaN is rejected too, since it fails both comparisons. 4.5
        // and 5 pass; 0 and 5.1 do not.
        if (!(average > 0 && average <= 5)) return std::nullopt;
        // A negative count is raised to 0.
        return Rating{average, std::max<int64_t>(0, member(entry, "ratingCount").asInteger())};
    }
    return std::nullopt;
}

// Reads the file on each call, so an edited catalogue or a changed path shows at the next lookup.
// Problems are logged and never reported to the caller: a bad file gives an empty list, a bad
// entry is left out. Duplicate identifiers are kept, and it is up to the callers to take the
// first.
std::vector<Product> SandboxStore::catalogue() const {
    const std::filesystem::path path = cataloguePath();
    const std::optional<std::string> text = files::readText(path);
    if (!text) {
        log("store: no catalogue at " + path.string());
        return {};
    }
    Error error;
    const std::optional<Value> root = json::parse(*text, &error);
    const Value* entries = root ? root->find("products") : nullptr;
    if (!entries || !entries->isArray()) {
        // A file that parsed but has no list leaves error unset, so the message is chosen by
        // whether root exists.
        log("store: catalogue " + path.string() + " is not a catalogue: " +
            (root ? std::string("no product list") : error.localizedDescription()));
        return {};
    }
    // The locale is settled in three steps: the entry's own, then the catalogue's, then the
    // constant.
    const std::string priceLocale = member(*root, "priceLocale").asString(kDefaultPriceLocale);
    std::vector<Product> products;
    for (const Value& entry : *entries->array()) {
        if (auto product = productFrom(entry, priceLocale))
            products.push_back(std::move(*product));
        else
            log("store: catalogue entry without productIdentifier skipped");
    }
    return products;
}

void SandboxStore::setMode(Mode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

SandboxStore::Mode SandboxStore::mode() const {
    {
        std::lock_guard lock(mutex_);
        if (mode_) return *mode_;
    }
    const std::string value = environment("QEN_STORE_MODE").value_or("");
    if (value == "approve") return Mode::Approve;
    if (value == "decline") return Mode::Decline;
    if (value == "fail") return Mode::Fail;
    // A misspelt value is logged and then treated as "confirm", so it cannot approve a purchase by
    // itself.
    if (!value.empty() && value != "confirm") log("store: unknown QEN_STORE_MODE " + value);
    return Mode::Confirm;
}

void SandboxStore::setProductsAnswer(ProductsAnswer answer) {
    std::lock_guard lock(mutex_);
    productsAnswer_ = answer;
}

SandboxStore::ProductsAnswer SandboxStore::productsAnswer() const {
    {
        std::lock_guard lock(mutex_);
        if (productsAnswer_) return *productsAnswer_;
    }
    const std::string value = environment("QEN_STORE_PRODUCTS").value_or("");
    if (value == "withhold") return ProductsAnswer::Withhold;
    if (value == "fail") return ProductsAnswer::Fail;
    // An unknown value is logged and the store answers normally.
    if (!value.empty() && value != "answer") log("store: unknown QEN_STORE_PRODUCTS " + value);
    return ProductsAnswer::Answer;
}

void SandboxStore::setConfirmer(Confirmer confirmer) {
    std::lock_guard lock(mutex_);
    confirmer_ = std::move(confirmer);
}

void SandboxStore::setLatency(double seconds) {
    std::lock_guard lock(mutex_);
    // A negative delay is kept as 0.
    latency_ = seconds < 0 ? 0 : seconds;
}

double SandboxStore::latency() const {
    std::lock_guard lock(mutex_);
    return latency_;
}

void SandboxStore::setPaymentsAllowed(bool allowed) {
    std::lock_guard lock(mutex_);
    paymentsAllowed_ = allowed;
}

bool SandboxStore::paymentsAllowed() const {
    std::lock_guard lock(mutex_);
    return paymentsAllowed_;
}

void SandboxStore::answerProducts(const std::set<std::string>& identifiers,
                                  std::function<void(const ProductsResponse*, const Error*)> done) {
    // The latency is read now, so a later setLatency() does not move an answer already under way.
    // The identifiers are copied because the caller's set may be gone by then. Capturing this is
    // fine as the shared store is never destroyed.
    Queue::main()->after(latency(), [this, identifiers, done = std::move(done)] {
        switch (productsAnswer()) {
            case ProductsAnswer::Withhold:
                // done goes away uncalled together with this block, and with it whatever it holds,
                // such as the request that asked.
                return;
            case ProductsAnswer::Fail: {
                const Error error = storeError(kStoreErrorUnknown, kUnreachable);
                // The error lives on this stack frame, so done may use the pointer only during the
                // call. The same holds for the response below.
                done(nullptr, &error);
                return;
            }
            case ProductsAnswer::Answer:
                break;
        }
        ProductsResponse response;
        // Starts with all identifiers and strikes out those the catalogue has; what remains is
        // unknown. Asking for {"a", "b"} from a catalogue of "b", "c" gives product "b" and leaves
        // "a". A second entry with the same identifier finds nothing to erase and is skipped.
        std::set<std::string> unknown = identifiers;
        for (Product& product : catalogue()) {
            if (unknown.erase(product.productIdentifier))
                response.products.push_back(std::move(product));
        }
        response.invalidProductIdentifiers.assign(unknown.begin(), unknown.end());
        done(&response, nullptr);
    });
}

// Calls done with std::nullopt for a purchase and with an error otherwise. Permission, quantity
// and product are checked before the mode, so even Mode::Approve refuses a quantity of 0 or a
// product the catalogue lacks.
void SandboxStore::decide(const Payment& payment, std::function<void(std::optional<Error>)> done) {
    Queue::main()->after(latency(), [this, payment, done = std::move(done)] {
        if (!paymentsAllowed()) return done(storeError(kStoreErrorUnknown, "不允许购买"));
        if (payment.quantity < 1) return done(storeError(kStoreErrorUnknown, "购买数量无效"));
        std::optional<Product> product;
        for (Product& candidate : catalogue()) {
            if (candidate.productIdentifier == payment.productIdentifier) {
                // Moving out is fine because catalogue() returned a fresh list; the first match
                // wins.
                product = std::move(candidate);
                break;
            }
        }
        if (!product) return done(storeError(kStoreErrorUnknown, "找不到该商品"));

        switch (mode()) {
            case Mode::Approve:
                return done(std::nullopt);
            case Mode::Decline:
                return done(storeError(kStoreErrorPaymentCancelled, "交易已取消"));
            case Mode::Fail:
                return done(storeError(kStoreErrorUnknown, kUnreachable));
            case Mode::Confirm:
                break;
        }
        Confirmer confirmer;
        {
            std::lock_guard lock(mutex_);
            // Copied so that the call below runs without the mutex; a confirmer that calls back
            // into the store would otherwise deadlock.
            confirmer = confirmer_;
        }
        if (!confirmer) confirmer = alertConfirmer();
        // The outcome is told on a turn of its own, whichever thread replied.
        confirmer(*product, payment.quantity, [done](bool buy) {
            // done is captured by value here and in the reply, since the player may answer long
            // after the block that asked has ended. A refusal gives the same error as
            // Mode::Decline.
            Queue::main()->async([done, buy] {
                if (buy)
                    done(std::nullopt);
                else
                    done(storeError(kStoreErrorPaymentCancelled, "交易已取消"));
            });
        });
    });
}

}  // namespace platform::store
