/*
 * Tests the product request and the catalogue behind it, from the caller's side. startRequest()
 * sends a request with a RecordingDelegate, the test lets time pass with waitFor or letTimePass,
 * and then it compares the recorded calls with the expected ones. The catalogue tests point the
 * store at files they write themselves, or at the shipped one, and read it back through
 * catalogue() and cataloguePath(). Settings made through the store or the environment are global
 * to the process.
 */
#include "platform/store/Product.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/foundation/PropertyList.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreTestSupport_test.h"
#include "platform/ui/Bundle.h"

namespace platform::store {
namespace {

using testing::StoreTest;
using testing::waitFor;

// Records the calls in order, so that one comparison shows both what came and what did not. Each
// callback also checks that it runs on the main queue. answeredAt is read from the Clock inside
// the callback, so the time a test spends waiting afterwards does not distort it; -1 means no
// response yet.
class RecordingDelegate : public ProductsRequestDelegate {
  public:
    std::vector<std::string> calls;
    ProductsResponse response;
    std::optional<Error> error;
    double answeredAt = -1;

    void didReceiveResponse(ProductsRequest& request, const ProductsResponse& r) override {
        EXPECT_TRUE(Queue::main()->isCurrent());
        EXPECT_FALSE(request.productIdentifiers().empty());
        calls.push_back("response");
        response = r;
        answeredAt = Clock::now();
    }
    void requestDidFinish(ProductsRequest&) override {
        EXPECT_TRUE(Queue::main()->isCurrent());
        calls.push_back("finish");
    }
    void didFailWithError(ProductsRequest&, const Error& e) override {
        EXPECT_TRUE(Queue::main()->isCurrent());
        calls.push_back("error");
        error = e;
    }
};

// The caller must keep the returned delegate: the request holds it weakly, and dropping the result
// would silence the answer.
std::shared_ptr<RecordingDelegate> startRequest(std::set<std::string> identifiers) {
    auto delegate = std::make_shared<RecordingDelegate>();
    auto request = ProductsRequest::create(std::move(identifiers));
    request->setDelegate(delegate);
    request->start();
    return delegate;  // the request keeps itself alive until it has answered
}

TEST(ProductTest, TellsTheCurrencyOfItsPriceLocale) {
    // The cases cover a code that ends the string, one cut off at ';' and a locale that names no
    // currency.
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN@currency=CNY", "CNY"},
        {"en_US@currency=USD", "USD"},
        {"de_DE@currency=EUR;calendar=gregorian", "EUR"},
        {"en_US", ""},
    };
    for (const auto& [locale, code] : cases) {
        Product product;
        product.priceLocale = locale;
        EXPECT_EQ(product.currencyCode(), code) << locale;
    }
}

using ProductsRequestTest = StoreTest;

TEST_F(ProductsRequestTest, AnswersKnownAndUnknownIdentifiersOnTheMainQueueAfterTheLatency) {
    const double started = Clock::now();
    // Two identifiers are in the catalogue and two are not, so one answer has to fill both lists.
    auto delegate = startRequest({testing::kLarge, "com.example.nothing", testing::kSmall, "a"});
    EXPECT_TRUE(delegate->calls.empty()) << "nothing is delivered inside start()";

    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 2; }));
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"response", "finish"}));
    // 0.3 is the latency that resetForTesting() sets.
    EXPECT_NEAR(delegate->answeredAt - started, 0.3, 1e-6);

    const std::vector<Product> expected{
        {testing::kSmall, "小包", "一点点", 6, "zh_CN@currency=CNY"},
        {testing::kLarge, "大包", "很多", 648.5, "en_US@currency=USD"},
    };
    EXPECT_EQ(delegate->response.products, expected) << "catalogue order, default price locale";
    // The unknown identifiers are sorted, not in the order asked: "a" comes before
    // "com.example.nothing".
    EXPECT_EQ(delegate->response.invalidProductIdentifiers,
              (std::vector<std::string>{"a", "com.example.nothing"}));
}

TEST_F(ProductsRequestTest, FollowsTheLatencySet) {
    SandboxStore::shared().setLatency(2.5);
    const double started = Clock::now();
    auto delegate = startRequest({testing::kSmall});
    ASSERT_TRUE(waitFor([&] { return !delegate->calls.empty(); }));
    EXPECT_NEAR(delegate->answeredAt - started, 2.5, 1e-6);
}

TEST_F(ProductsRequestTest, WithheldAnswersLeaveTheCallerToItsTimeOut) {
    SandboxStore::shared().setProductsAnswer(SandboxStore::ProductsAnswer::Withhold);
    auto delegate = startRequest({testing::kSmall});
    // Fifteen is far beyond the default latency of 0.3, so an answer that was merely late would
    // have been recorded by now.
    testing::letTimePass(15);
    EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(ProductsRequestTest, AnUnreachableStoreFailsTheRequest) {
    SandboxStore::shared().setProductsAnswer(SandboxStore::ProductsAnswer::Fail);
    auto delegate = startRequest({testing::kSmall});
    ASSERT_TRUE(waitFor([&] { return !delegate->calls.empty(); }));
    // The wait above ends at the first call. The extra time would let a response or finish that
    // wrongly followed the error show up in the list.
    testing::letTimePass(1);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"error"}));
    EXPECT_EQ(delegate->error->domain, kStoreErrorDomain);
    EXPECT_EQ(delegate->error->code, kStoreErrorUnknown);
    EXPECT_EQ(delegate->error->localizedDescription(), "无法连接到商店");
}

TEST_F(ProductsRequestTest, EnvironmentChoosesTheAnswerUntilTheApiDoes) {
    // The store reads the variable at each query, so a change takes effect at once. The last step
    // leaves "withhold" in the environment and shows that the value set through the API wins over
    // it.
    setenv("QEN_STORE_PRODUCTS", "fail", 1);
    EXPECT_EQ(SandboxStore::shared().productsAnswer(), SandboxStore::ProductsAnswer::Fail);
    setenv("QEN_STORE_PRODUCTS", "withhold", 1);
    EXPECT_EQ(SandboxStore::shared().productsAnswer(), SandboxStore::ProductsAnswer::Withhold);
    SandboxStore::shared().setProductsAnswer(SandboxStore::ProductsAnswer::Answer);
    EXPECT_EQ(SandboxStore::shared().productsAnswer(), SandboxStore::ProductsAnswer::Answer);
}

TEST_F(ProductsRequestTest, CancelledOrAbandonedRequestsTellNobody) {
    auto cancelledDelegate = std::make_shared<RecordingDelegate>();
    auto cancelled = ProductsRequest::create({testing::kSmall});
    cancelled->setDelegate(cancelledDelegate);
    cancelled->start();
    // The answer is still waiting on the main queue here; its callback will find the cancelled
    // flag and return before it touches the delegate.
    cancelled->cancel();

    auto goneDelegate = std::make_shared<RecordingDelegate>();
    std::weak_ptr<RecordingDelegate> gone = goneDelegate;
    auto abandoned = ProductsRequest::create({testing::kSmall});
    abandoned->setDelegate(goneDelegate);
    abandoned->start();
    // Drops the last strong reference. That gone has expired at the end shows that the request did
    // not keep its delegate alive.
    goneDelegate.reset();

    auto startedTwice = std::make_shared<RecordingDelegate>();
    auto twice = ProductsRequest::create({testing::kSmall});
    twice->setDelegate(startedTwice);
    twice->start();
    twice->start();

    // One wait, longer than the latency of 0.3, serves all three requests.
    testing::letTimePass(1);
    EXPECT_TRUE(cancelledDelegate->calls.empty());
    EXPECT_TRUE(gone.expired());
    // One answer makes two calls, response and finish; a second answer would make four.
    EXPECT_EQ(startedTwice->calls.size(), 2u) << "one answer for two starts";
}

// The catalogue file: where it is found, and what a broken one gives.
using CatalogueTest = StoreTest;

TEST_F(CatalogueTest, FoundThroughTheApiThenTheEnvironmentThenTheBundle) {
    // All the sources are in place at once, each with a different first product. The test then
    // takes them away from the strongest down, and the product read shows which file was used.
    const auto bundle = AppHome::temporary() / "bundle";
    testing::writeCatalogue(
        "bundle/catalogue.json",
        R"({"products": [{"productIdentifier": "b", "localizedTitle": "包"}]})");
    ui::setBundleDirectory(bundle);
    const auto fromEnvironment = testing::writeCatalogue(
        "env.json", R"({"products": [{"productIdentifier": "e", "localizedTitle": "环境"}]})");
    setenv("QEN_STORE_CATALOGUE", fromEnvironment.c_str(), 1);

    SandboxStore& store = SandboxStore::shared();
    EXPECT_EQ(store.catalogue().at(0).productIdentifier, testing::kSmall) << "the API path";
    // An empty path counts as not set, so the lookup moves on to the environment.
    store.setCataloguePath({});
    EXPECT_EQ(store.cataloguePath(), fromEnvironment);
    EXPECT_EQ(store.catalogue().at(0).localizedTitle, "环境");
    unsetenv("QEN_STORE_CATALOGUE");
    EXPECT_EQ(store.cataloguePath(), bundle / "catalogue.json");
    EXPECT_EQ(store.catalogue().at(0).localizedTitle, "包");
}

TEST_F(CatalogueTest, BrokenCataloguesHoldNoProducts) {
    struct Case {
        const char* name;
        const char* text;
        size_t products;
    };
    // The first three texts yield nothing as a whole. In the last one only the entry without an
    // identifier is lost, and "x" survives, hence 1.
    const Case cases[] = {
        {"not JSON", "{products", 0},
        {"no product list", R"({"items": []})", 0},
        {"a list of something else", R"({"products": 3})", 0},
        {"an entry without identifier",
         R"({"products": [{"price": 6}, {"productIdentifier": "x"}]})", 1},
    };
    for (const Case& c : cases) {
        SandboxStore::shared().setCataloguePath(testing::writeCatalogue("broken.json", c.text));
        EXPECT_EQ(SandboxStore::shared().catalogue().size(), c.products) << c.name;
    }
    // A missing file behaves like an empty catalogue and not like an unreachable store: the
    // request still gets its response and finish, with the identifier reported as invalid.
    SandboxStore::shared().setCataloguePath(AppHome::temporary() / "missing.json");
    EXPECT_TRUE(SandboxStore::shared().catalogue().empty());
    auto delegate = startRequest({testing::kSmall});
    ASSERT_TRUE(waitFor([&] { return delegate->calls.size() == 2; }));
    EXPECT_TRUE(delegate->response.products.empty());
    EXPECT_EQ(delegate->response.invalidProductIdentifiers,
              (std::vector<std::string>{testing::kSmall}));
}

TEST_F(CatalogueTest, ShippedCatalogueSellsTheFourVoucherPacksInListOrder) {
    // The app's voucher list and the shipped catalogue are separate files that must name the same
    // products in the same order. Adding or moving a pack in one means changing the other, and the
    // count below.
    const std::optional<Value> list = plist::readFile(QEN_VOUCHER_LIST);
    ASSERT_TRUE(list && list->isArray());
    SandboxStore::shared().setCataloguePath(QEN_SHIPPED_CATALOGUE);
    const std::vector<Product> products = SandboxStore::shared().catalogue();
    ASSERT_EQ(products.size(), 4u);
    // Starting from 0 also makes the first price positive; after that each price must be strictly
    // above the one before.
    double previousPrice = 0;
    for (size_t i = 0; i < products.size(); ++i) {
        EXPECT_EQ(products[i].productIdentifier, list->array()->at(i).asString());
        EXPECT_NE(products[i].localizedTitle.find("买房代金券"), std::string::npos);
        EXPECT_EQ(products[i].priceLocale, "zh_CN@currency=CNY");
        EXPECT_GT(products[i].price, previousPrice) << "larger packs cost more";
        previousPrice = products[i].price;
    }
}

}  // namespace
}  // namespace platform::store
