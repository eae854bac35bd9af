/*
 * Looks up one product and shows it as a sheet, while letting the process override how such sheets
 * rotate and treat the status bar. A load turns the item identifier into a products request, whose
 * answer passes through the lookup object to a closure that stores the matching product and fills
 * the views. Loading the product and building the views may finish in either order: both end in
 * the same fill step, which does nothing until both are there. The overrides are one process-wide
 * set behind a mutex, copied out and consulted at every question, so a change reaches sheets that
 * already exist.
 */
#include "platform/store/StoreProductViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "platform/foundation/StateResets.h"
#include "platform/render/Canvas.h"
#include "platform/render/Text.h"
#include "platform/store/SandboxStore.h"
#include "platform/store/StoreError.h"
#include "platform/ui/Screen.h"

namespace platform::store {

// The product request's delegate: hands the answer to the sheet's completion, once.
struct StoreProductViewController::Lookup : ProductsRequestDelegate {
    std::function<void(const ProductsResponse*, const Error*)> done;
    // Kept here so the sheet can cancel the request when a new load replaces it or the sheet goes
    // away.
    std::shared_ptr<ProductsRequest> request;

    void didReceiveResponse(ProductsRequest&, const ProductsResponse& response) override {
        // Moved into a local first: the closure then outlives its own call, even if the completion
        // starts another load and this object is released meanwhile.
        if (auto d = std::move(done)) d(&response, nullptr);
    }
    void didFailWithError(ProductsRequest&, const Error& error) override {
        if (auto d = std::move(done)) d(nullptr, &error);
    }
};

namespace {

// A function's static is built on first use, so code running during static initialisation can lock
// it whatever the order of the source files.
std::mutex& sheetClassAnswersMutex() {
    static std::mutex mutex;
    return mutex;
}

// Hands out a bare reference: hold sheetClassAnswersMutex for as long as it is used.
StoreProductViewController::ClassAnswers& sheetClassAnswers() {
    static StoreProductViewController::ClassAnswers answers;
    return answers;
}

// A test starts with no answers installed on the class.
const StateReset kSheetClassAnswersReset{[] {
    std::lock_guard lock(sheetClassAnswersMutex());
    sheetClassAnswers() = {};
}};

const ui::Color kSheetBlue = ui::Color::fromRGB255(0, 122, 255);
const ui::Color kSheetGrey = ui::Color::fromRGB255(142, 142, 147);

// A label on a rounded fill: the buy button's price.
class PillLabel : public ui::Label {
  public:
    PillLabel(const ui::Rect& frame, ui::Color fill) : ui::Label(frame), fill_(fill) {
        // Clear, so no rectangle of background shows behind the round ends.
        setBackgroundColor(ui::Color::clear());
    }
    void draw(render::Canvas& canvas, const ui::Rect& rect) override {
        // A radius of half the height makes the ends semicircles: 15 for the price's height of 30.
        // The fill goes first, or it would cover the text.
        canvas.fillRect(rect, fill_, rect.height() / 2);
        ui::Label::draw(canvas, rect);
    }

  private:
    ui::Color fill_;
};

// The app's icon as the sandbox store draws it: a rounded square of a colour of its own (from
// its identifier) with the first character of its name.
class AppIconView : public ui::View {
  public:
    explicit AppIconView(const ui::Rect& frame) : ui::View(frame) {
        setBackgroundColor(ui::Color::clear());
    }
    void setProduct(const Product& product) {
        static const ui::Color colours[] = {
            ui::Color::fromRGB255(229, 57, 53),  ui::Color::fromRGB255(30, 136, 229),
            ui::Color::fromRGB255(67, 160, 71),  ui::Color::fromRGB255(251, 140, 0),
            ui::Color::fromRGB255(142, 36, 170), ui::Color::fromRGB255(0, 137, 123)};
        // The hash is steady within one run, so a product keeps its colour there; std::hash
        // promises no equal value in another run.
        const size_t hash = std::hash<std::string>()(product.productIdentifier);
        colour_ = colours[hash % (sizeof colours / sizeof colours[0])];
        initial_ = firstCharacter(product.localizedTitle);
    }
    void draw(render::Canvas& canvas, const ui::Rect& rect) override {
        const double side = std::min(rect.width(), rect.height());
        canvas.fillRect(rect, colour_, side * 0.22);
        // Without a product, or with an empty title, the square stays plain.
        if (initial_.empty()) return;
        render::TextOptions options;
        options.alignment = render::TextAlignment::Center;
        const auto font = render::Font::system(side * 0.46, true);
        // The options centre the text across only; its measured height is needed to centre it down
        // the square.
        const auto measured = render::measureText(initial_, font, rect.width(), options);
        canvas.drawText(initial_,
                        ui::Rect(rect.minX(), rect.minY() + (rect.height() - measured.height) / 2,
                                 rect.width(), measured.height),
                        font, ui::Color::white(), options);
    }

  private:
    // The first UTF-8 character of a text.
    static std::string firstCharacter(const std::string& text) {
        if (text.empty()) return {};
        const auto lead = static_cast<unsigned char>(text[0]);
        // The lead byte gives the length: "小" begins with 0xE5, so 3 bytes are taken. The min
        // below keeps a text cut short within its size. This expects the text to start on a
        // character boundary and takes one code point.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        return text.substr(0, std::min(length, text.size()));
    }
    ui::Color colour_ = kSheetGrey;
    std::string initial_;
};

// "★★★★☆ 4.6 · 2,318 个评分", or that the app has no rating yet.
std::string ratingText(const std::optional<SandboxStore::Rating>& rating) {
    if (!rating) return "尚无评分";
    std::string text;
    // Star i is full from i - 0.25 up: 4.6 passes 3.75 but not 4.75, giving four stars, while 4.75
    // gives five.
    for (int i = 1; i <= 5; ++i)
        text.append(rating->average >= i - 0.25 ? "★" : "☆");
    char number[16];
    std::snprintf(number, sizeof number, " %.1f · ", rating->average);
    text.append(number);
    // The count grouped by thousands.
    const std::string digits = std::to_string(rating->count);
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: in 2318 that is at i = 1, giving "2,318". The i > 0 test keeps 318 from becoming
        // ",318".
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    text.append(" 个评分");
    return text;
}

}  // namespace

void StoreProductViewController::setClassAnswers(ClassAnswers answers) {
    std::lock_guard guard(sheetClassAnswersMutex());
    sheetClassAnswers() = std::move(answers);
}

StoreProductViewController::ClassAnswers StoreProductViewController::classAnswers() {
    // Returns a copy so callers run the functions with the mutex released; an answer may then call
    // setClassAnswers itself without deadlock.
    std::lock_guard guard(sheetClassAnswersMutex());
    return sheetClassAnswers();
}

uint64_t StoreProductViewController::supportedInterfaceOrientations() const {
    // The test and the call use the same copy, so a change made in between cannot leave an empty
    // function to call.
    const ClassAnswers answers = classAnswers();
    return answers.supportedInterfaceOrientations
               ? answers.supportedInterfaceOrientations()
               : ui::ViewController::supportedInterfaceOrientations();
}

bool StoreProductViewController::shouldAutorotate() const {
    const ClassAnswers answers = classAnswers();
    return answers.shouldAutorotate ? answers.shouldAutorotate()
                                    : ui::ViewController::shouldAutorotate();
}

bool StoreProductViewController::prefersStatusBarHidden() const {
    const ClassAnswers answers = classAnswers();
    return answers.prefersStatusBarHidden && answers.prefersStatusBarHidden();
}

StoreProductViewController::StoreProductViewController() = default;

StoreProductViewController::~StoreProductViewController() {
    if (lookup_ && lookup_->request) lookup_->request->cancel();
}

void StoreProductViewController::loadProductWithParameters(
    const Dictionary& parameters,
    std::function<void(bool, const std::optional<Error>&)> completion) {
    // The sheet must already be owned by a shared_ptr, since shared_from_this is used below.
    const Value all(parameters);
    const Value* item = all.find(kStoreProductParameterITunesItemIdentifier);
    std::string identifier;
    // A number and its decimal text name the same product: 900000001 becomes "900000001". A
    // parameter that is missing or of another type leaves the identifier empty, and the request
    // still goes out.
    if (item && item->isInteger()) identifier = std::to_string(item->asInteger());
    if (item && item->isString()) identifier = *item->string();
    // Cancelled before lookup_ is replaced, as the sheet has no other hold on the earlier request.
    if (lookup_ && lookup_->request) lookup_->request->cancel();
    lookup_ = std::make_shared<Lookup>();
    std::weak_ptr<StoreProductViewController> weak =
        std::static_pointer_cast<StoreProductViewController>(shared_from_this());
    // The sheet owns the lookup and the lookup owns this closure, so capturing the sheet strongly
    // would keep it alive in a cycle.
    lookup_->done = [weak, identifier, completion = std::move(completion)](
                        const ProductsResponse* response, const Error* error) {
        auto self = weak.lock();
        // With the sheet gone, the completion is dropped without being called.
        if (!self) return;
        if (error) {
            if (completion) completion(false, *error);
            return;
        }
        // Only a match changes product_, so a load that fails leaves the previous product on show.
        for (const Product& product : response->products)
            if (product.productIdentifier == identifier) {
                self->product_ = product;
                // Filled before the completion runs, which therefore finds the sheet up to date if
                // its view is loaded.
                self->show();
                if (completion) completion(true, std::nullopt);
                return;
            }
        if (completion)
            completion(false, Error::withDescription(kStoreErrorDomain, kStoreErrorUnknown,
                                                     "找不到该商品"));
    };
    // The closure is set already and the delegate comes before start, so the answer finds both
    // however soon it arrives.
    lookup_->request = ProductsRequest::create({identifier});
    lookup_->request->setDelegate(lookup_);
    lookup_->request->start();
}

void StoreProductViewController::done() {
    // The local shared_ptr keeps the delegate alive through the call, even if it drops the sheet's
    // presenter.
    if (auto target = delegate()) target->productViewControllerDidFinish(*this);
}

// The sheet as a store shows an app: under a bar with "完成", its icon (drawn by the sandbox
// store: a rounded square of a colour of its own with the name's first character), its name
// and description beside the icon with its buy button (the price) below them, and its rating
// ("尚无评分" without one) under the icon. The views are named "icon", "title",
// "description", "price" and "rating".
void StoreProductViewController::loadView() {
    // The layout is fixed here from the screen's width: at 375 the title spans 132 to 355, leaving
    // a margin of 20.
    const auto bounds = ui::Screen::main().bounds();
    const double width = bounds.width();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(ui::Color::white());
    doneButton_ = std::make_shared<ui::Button>(ui::Rect(width - 80, 28, 64, 32));
    doneButton_->setTitle("完成", ui::ControlState::Normal);
    doneButton_->setTitleColor(kSheetBlue, ui::ControlState::Normal);
    doneButton_->setName("完成");
    // Weak, because the sheet holds the button and the button holds this action; a strong pointer
    // would close the loop.
    std::weak_ptr<StoreProductViewController> weak =
        std::static_pointer_cast<StoreProductViewController>(shared_from_this());
    doneButton_->addTarget(
        [weak](ui::Control&, ui::ControlEvent) {
            if (auto self = weak.lock()) self->done();
        },
        ui::ControlEvent::TouchUpInside);
    auto hairline = std::make_shared<ui::View>(ui::Rect(0, 64, width, 1));
    hairline->setBackgroundColor(ui::Color::fromRGB255(216, 216, 220));
    auto icon = std::make_shared<AppIconView>(ui::Rect(20, 84, 96, 96));
    icon->setName("icon");
    title_ = std::make_shared<ui::Label>(ui::Rect(132, 84, width - 152, 26));
    title_->setFont(render::Font::system(20, true));
    title_->setName("title");
    description_ = std::make_shared<ui::Label>(ui::Rect(132, 110, width - 152, 34));
    description_->setNumberOfLines(2);
    description_->setLineBreakMode(render::LineBreak::TruncateTail);
    description_->setFont(render::Font::system(13));
    description_->setTextColor(kSheetGrey);
    description_->setName("description");
    price_ = std::make_shared<PillLabel>(ui::Rect(132, 150, 88, 30), kSheetBlue);
    price_->setFont(render::Font::system(15, true));
    price_->setTextColor(ui::Color::white());
    price_->setTextAlignment(render::TextAlignment::Center);
    price_->setName("price");
    auto rating = std::make_shared<ui::Label>(ui::Rect(20, 194, width - 40, 22));
    rating->setFont(render::Font::system(14));
    rating->setTextColor(ui::Color::fromRGB255(255, 149, 0));
    rating->setName("rating");
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{
             doneButton_, hairline, icon, title_, description_, price_, rating})
        root->addSubview(view);
    // The view is set before show, which looks up views through it. This call fills in a product
    // that arrived before the views existed.
    setView(root);
    show();
}

void StoreProductViewController::show() {
    // Reached from both the load and loadView; the first of the two returns here and the second
    // does the filling. A later load refills the same views.
    if (!isViewLoaded() || !title_ || !product_) return;
    // The icon and the rating have no member of their own and are found by the names given in
    // loadView, so a name changed there must change here too; otherwise the view is silently left
    // unfilled.
    if (auto icon = std::dynamic_pointer_cast<AppIconView>(view()->viewNamed("icon")))
        icon->setProduct(*product_);
    title_->setText(product_->localizedTitle);
    description_->setText(product_->localizedDescription);
    char price[64];
    std::snprintf(price, sizeof price, "¥%.2f", product_->price);
    price_->setText(price);
    // The rating is not part of the product, so it is read from the store's catalogue at each
    // fill.
    if (auto rating = std::dynamic_pointer_cast<ui::Label>(view()->viewNamed("rating")))
        rating->setText(
            ratingText(SandboxStore::shared().ratingOfProduct(product_->productIdentifier)));
}

}  // namespace platform::store
