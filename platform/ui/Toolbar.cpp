/*
 * Places bar items along a bar and draws the bar and its buttons. setItems asks each item for its
 * view, adds the views as subviews and lays them out at once; layoutSubviews takes the places from
 * itemRects, which builds on each item's layoutWidth. A button view keeps no content of its own:
 * when drawn or pressed it looks back to its item for the content and action, and to the bar for
 * the colour. Changing an item's style or width marks the bar that holds its view for a new
 * layout.
 */
#include "platform/ui/Toolbar.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/render/Text.h"

namespace platform::ui {
namespace {

const Color kSystemBlue = Color::fromRGB255(0, 122, 255);
const Color kLightBar = Color::fromRGB255(247, 247, 247);
const Color kHairline = Color::fromRGB255(178, 178, 178);

// The layout width of a drawn symbol. The widest strokes below run 8 points either side of the
// centre, so their 16 points fit within 22.
constexpr double kSymbolWidth = 22;
constexpr double kLineWidth = 2;

// Used both to measure a title in layoutWidth and to draw it, so the place reserved fits the bold
// or regular text shown in it.
render::Font titleFont(BarButtonItemStyle style) {
    return render::Font::system(16, style == BarButtonItemStyle::Done);
}

// Scales the alpha the colour already has, so a half transparent colour at 0.5 comes out at 0.25.
Color faded(const Color& color, double alpha) {
    return color.withAlpha(color.alpha * alpha);
}

// The drawn symbols of the system items, about the centre `c`.
void drawRefresh(render::Canvas& canvas, Point c, const Color& color) {
    constexpr double r = 8;
    const double start = -std::numbers::pi / 2 + 0.35;
    // The arc leaves a gap of 0.9 radians around the top: it starts 0.35 past -pi/2 and stops 0.55
    // short of coming back to it.
    const double end = start + 2 * std::numbers::pi - 0.9;
    canvas.strokeArc(c, r, start, end, color, kLineWidth);
    // The arrowhead at the arc's end, pointing on round the circle.
    const Point radial{std::cos(end), std::sin(end)};
    // The radial direction turned a quarter, which is the way the arc runs as its angle grows.
    const Point along{-radial.y, radial.x};
    const Point p{c.x + r * radial.x, c.y + r * radial.y};
    // The tip lies 4.5 ahead of the arc's end; the two base corners lie 1 behind it and 4 to
    // either side of the stroke.
    canvas.fillPolygon({{p.x + along.x * 4.5, p.y + along.y * 4.5},
                        {p.x + radial.x * 4 - along.x, p.y + radial.y * 4 - along.y},
                        {p.x - radial.x * 4 - along.x, p.y - radial.y * 4 - along.y}},
                       color);
}

// An open box with an arrow rising out of it. The top edge leaves 7 points free, from -3.5 to 3.5,
// for the shaft to pass through.
void drawAction(render::Canvas& canvas, Point c, const Color& color) {
    canvas.strokeLines({{c.x - 3.5, c.y - 3},
                        {c.x - 8, c.y - 3},
                        {c.x - 8, c.y + 9},
                        {c.x + 8, c.y + 9},
                        {c.x + 8, c.y - 3},
                        {c.x + 3.5, c.y - 3}},
                       color, kLineWidth * 0.75);
    canvas.strokeLines({{c.x, c.y + 4}, {c.x, c.y - 10}}, color, kLineWidth * 0.75);
    canvas.strokeLines({{c.x - 4, c.y - 6}, {c.x, c.y - 10}, {c.x + 4, c.y - 6}}, color,
                       kLineWidth * 0.75);
}

void drawStop(render::Canvas& canvas, Point c, const Color& color) {
    canvas.strokeLines({{c.x - 7, c.y - 7}, {c.x + 7, c.y + 7}}, color, kLineWidth);
    canvas.strokeLines({{c.x + 7, c.y - 7}, {c.x - 7, c.y + 7}}, color, kLineWidth);
}

void drawAdd(render::Canvas& canvas, Point c, const Color& color) {
    canvas.strokeLines({{c.x - 8, c.y}, {c.x + 8, c.y}}, color, kLineWidth);
    canvas.strokeLines({{c.x, c.y - 8}, {c.x, c.y + 8}}, color, kLineWidth);
}

// Has to agree with the switch in ItemView::draw, whose default branch draws the plus: a symbol
// added only here would be drawn as Add.
bool isSymbol(BarButtonSystemItem item) {
    switch (item) {
        case BarButtonSystemItem::Add:
        case BarButtonSystemItem::Action:
        case BarButtonSystemItem::Refresh:
        case BarButtonSystemItem::Stop:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The control an item shows as on a bar.
class BarButtonItem::ItemView : public Control {
  public:
    // The item owns this view through itemView_, so the pointer back is weak; a strong one would
    // make a cycle and neither would be freed. The clear, non-opaque background lets the bar show
    // through.
    explicit ItemView(std::weak_ptr<BarButtonItem> item) : item_(std::move(item)) {
        setBackgroundColor(Color::clear());
        setOpaque(false);
        addTarget(
            [this](Control&, ControlEvent) {
                // The locked pointer keeps the item alive until its action returns, even if the
                // action takes it off the bar.
                auto item = item_.lock();
                if (item && item->action()) item->action()(*item);
            },
            ControlEvent::TouchUpInside);
    }
    std::string className() const override { return "BarButtonItemView"; }

    void draw(render::Canvas& canvas, const Rect& rect) override {
        auto item = item_.lock();
        if (!item) return;
        // Looked up at each draw, so a view moved to another toolbar takes that bar's colour.
        // Under any other parent it falls back to the system blue.
        auto bar = std::dynamic_pointer_cast<Toolbar>(superview());
        Color color = bar ? bar->itemColor() : kSystemBlue;
        // Disabled is tested first and wins over highlighted.
        if (!isEnabled())
            color = faded(color, 0.35);
        else if (isHighlighted())
            color = faded(color, 0.5);
        const Point c = rect.center();
        if (auto system = item->systemItem(); system && isSymbol(*system)) {
            switch (*system) {
                case BarButtonSystemItem::Refresh:
                    drawRefresh(canvas, c, color);
                    break;
                case BarButtonSystemItem::Action:
                    drawAction(canvas, c, color);
                    break;
                case BarButtonSystemItem::Stop:
                    drawStop(canvas, c, color);
                    break;
                default:
                    drawAdd(canvas, c, color);
                    break;
            }
            return;
        }
        if (const auto& image = item->image()) {
            // A picture is not drawn in the item colour, so the same two fade levels are applied
            // to it through a layer.
            const double alpha = !isEnabled() ? 0.35 : isHighlighted() ? 0.5 : 1;
            canvas.pushLayer(alpha);
            canvas.drawImage(*image, rect, render::ContentMode::Center);
            canvas.popLayer();
            return;
        }
        if (auto title = item->title()) {
            const render::Font font = titleFont(item->style());
            const Size size = render::measureText(*title, font);
            render::TextOptions options;
            options.alignment = render::TextAlignment::Center;
            options.numberOfLines = 1;
            // The box spans the full width, where the alignment centres the text, but is only as
            // tall as the text to centre it vertically: 20 points of text in a bar 44 high start
            // at 22 - 10 = 12.
            canvas.drawText(*title,
                            Rect(rect.minX(), c.y - size.height / 2, rect.width(), size.height),
                            font, color, options);
        }
    }

  private:
    std::weak_ptr<BarButtonItem> item_;
};

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem item,
                                                             Action action) {
    // The constructor is private, so make_shared could not call it. Shared ownership is needed
    // from the start because view() uses weak_from_this.
    std::shared_ptr<BarButtonItem> made(new BarButtonItem());
    made->systemItem_ = item;
    made->action_ = std::move(action);
    // Gives the system's Done item the bold title without the caller setting a style.
    if (item == BarButtonSystemItem::Done) made->style_ = BarButtonItemStyle::Done;
    return made;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(ImageRef image,
                                                        BarButtonItemStyle style,
                                                        Action action) {
    std::shared_ptr<BarButtonItem> made(new BarButtonItem());
    made->image_ = std::move(image);
    made->style_ = style;
    made->action_ = std::move(action);
    return made;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(std::string title,
                                                        BarButtonItemStyle style,
                                                        Action action) {
    std::shared_ptr<BarButtonItem> made(new BarButtonItem());
    made->title_ = std::move(title);
    made->style_ = style;
    made->action_ = std::move(action);
    return made;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
    std::shared_ptr<BarButtonItem> made(new BarButtonItem());
    made->customView_ = std::move(view);
    return made;
}

// A given title comes first, then the system word. Symbols and spaces have neither, and
// layoutWidth relies on that empty answer to give symbols their fixed width.
std::optional<std::string> BarButtonItem::title() const {
    if (title_) return title_;
    if (!systemItem_) return std::nullopt;
    switch (*systemItem_) {
        case BarButtonSystemItem::Done:
            return "完成";
        case BarButtonSystemItem::Cancel:
            return "取消";
        case BarButtonSystemItem::Edit:
            return "编辑";
        case BarButtonSystemItem::Save:
            return "存储";
        default:
            return std::nullopt;
    }
}

// An empty optional equals neither value, so items made from a title, picture or custom view are
// not spaces.
bool BarButtonItem::isSpace() const {
    return systemItem_ == BarButtonSystemItem::FlexibleSpace ||
           systemItem_ == BarButtonSystemItem::FixedSpace;
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
    style_ = style;
    contentDidChange();
}

void BarButtonItem::setWidth(double width) {
    // A negative width becomes 0, which means that the content decides.
    width_ = std::max(0.0, width);
    contentDidChange();
}

void BarButtonItem::setEnabled(bool enabled) {
    // Kept in the item as well, because the view may not be made yet; view() passes the value on
    // when it makes one.
    enabled_ = enabled;
    if (itemView_) itemView_->setEnabled(enabled);
}

void BarButtonItem::setAccessibilityLabel(std::string label) {
    accessibilityLabel_ = std::move(label);
    if (itemView_) itemView_->setName(accessibilityLabel_);
    // A custom view that already has a name keeps it.
    if (customView_ && customView_->name().empty()) customView_->setName(accessibilityLabel_);
}

// The first rule that applies wins: a set width, then nothing for a space, then the content. A
// fixed space therefore takes up room only through setWidth.
double BarButtonItem::layoutWidth() const {
    if (width_ > 0) return width_;
    if (systemItem_ == BarButtonSystemItem::FlexibleSpace ||
        systemItem_ == BarButtonSystemItem::FixedSpace)
        return 0;
    if (customView_) return customView_->frame().width();
    if (image_) return image_->size().width;
    if (auto text = title()) return render::measureText(*text, titleFont(style_)).width;
    return kSymbolWidth;
}

// Made once and then reused, so the item stands for the same view at each layout. Settings made
// earlier are copied in here.
std::shared_ptr<View> BarButtonItem::view() {
    if (isSpace()) return nullptr;
    if (customView_) return customView_;
    if (!itemView_) {
        itemView_ = std::make_shared<ItemView>(weak_from_this());
        itemView_->setEnabled(enabled_);
        itemView_->setName(accessibilityLabel_);
    }
    return itemView_;
}

void BarButtonItem::contentDidChange() {
    // Null until a view has been asked for, and then there is no layout to renew. The superview is
    // marked rather than the view, because a new width moves the neighbours too.
    auto shown = customView_ ? customView_ : std::static_pointer_cast<View>(itemView_);
    if (auto bar = shown ? shown->superview() : nullptr) bar->setNeedsLayout();
}

Toolbar::Toolbar() : Toolbar(Rect(0, 0, 320, 44)) {}

Toolbar::Toolbar(const Rect& frame) : View(frame) {
    setOpaque(true);
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    // A view that has since moved to another parent is left there; only views still on this bar
    // are removed.
    for (const auto& view : itemViews_)
        if (view->superview().get() == this) view->removeFromSuperview();
    itemViews_.clear();
    items_ = std::move(items);
    for (const auto& item : items_) {
        // A null entry stays in items_ without a view, so indexes still match those of itemRects.
        if (!item) continue;
        if (auto view = item->view()) {
            addSubview(view);
            itemViews_.push_back(view);
        }
    }
    setNeedsLayout();
    // Laid out right away, so the views have their frames when setItems returns.
    layoutIfNeeded();
}

Color Toolbar::itemColor() const {
    return tintColor_ ? Color::white() : kSystemBlue;
}

// Works in two passes: the first adds up margins, fixed widths and gaps and counts the flexible
// spaces, the second places everything from left to right. On a bar 320 wide, a title of 40, a
// flexible space and a symbol of 22 use 24 + 40 + 22 = 86. The space gets 234, and the places
// start at 12, 52 and 286, ending at 308, one margin from the edge.
std::vector<Rect> Toolbar::itemRects() const {
    const Rect b = bounds();
    std::vector<double> widths;
    double used = 2 * kEdgeMargin;
    size_t flexible = 0;
    bool previousWasItem = false;
    for (const auto& item : items_) {
        const bool isFlexible = item && item->systemItem() == BarButtonSystemItem::FlexibleSpace;
        // A flexible space counts as 0 here even if a width was set on it; its share is known only
        // after this pass.
        const double width = item && !isFlexible ? item->layoutWidth() : 0;
        widths.push_back(width);
        used += width;
        if (isFlexible) ++flexible;
        const bool isItem = item && !item->isSpace();
        // The gap is added only between two direct neighbours that are not spaces. The second pass
        // must apply the same rule, or the shares would not fill the bar.
        if (isItem && previousWasItem) used += kItemSpacing;
        previousWasItem = isItem;
    }
    // When the items overflow, the share is held at 0 and the places run on past the right edge.
    const double share = flexible ? std::max(0.0, b.width() - used) / double(flexible) : 0;
    std::vector<Rect> rects;
    double x = b.minX() + kEdgeMargin;
    previousWasItem = false;
    for (size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        const bool isFlexible = item && item->systemItem() == BarButtonSystemItem::FlexibleSpace;
        const bool isItem = item && !item->isSpace();
        if (isItem && previousWasItem) x += kItemSpacing;
        const double width = isFlexible ? share : widths[i];
        // One rectangle for each entry, spaces and null entries included, because layoutSubviews
        // looks them up by index.
        rects.push_back(Rect(x, b.minY(), width, b.height()));
        x += width;
        previousWasItem = isItem;
    }
    return rects;
}

void Toolbar::layoutSubviews() {
    const auto rects = itemRects();
    for (size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        if (!item || item->isSpace()) continue;
        auto view = item->view();
        // An item's view may by now sit on another parent, whose layout must not be disturbed from
        // here.
        if (!view || view->superview().get() != this) continue;
        const Rect& place = rects[i];
        if (item->customView()) {
            // A custom view keeps its size, centred in its place.
            const Size size = view->frame().size;
            // A view 20 by 20 in a place 20 wide and 44 high keeps its x and gets y = 22 - 10 =
            // 12.
            view->setFrame(Rect(place.center().x - size.width / 2,
                                place.center().y - size.height / 2, size.width, size.height));
        } else {
            view->setFrame(place);
        }
    }
}

void Toolbar::draw(render::Canvas& canvas, const Rect& rect) {
    if (tintColor_) {
        Color top = *tintColor_;
        // The top of the gradient is the tint made lighter by 0.2 in each channel, capped at 1, so
        // 0.9 becomes 1 and not 1.1. It runs down to the plain tint at the bottom.
        top.red = std::min(1.0, top.red + 0.2);
        top.green = std::min(1.0, top.green + 0.2);
        top.blue = std::min(1.0, top.blue + 0.2);
        canvas.fillLinearGradient(rect, Point{0, rect.minY()}, Point{0, rect.maxY()},
                                  {{0, top}, {1, *tintColor_}});
    } else {
        canvas.fillRect(rect, kLightBar);
        // Drawn after the fill, which would otherwise cover this half point line along the top
        // edge.
        canvas.fillRect(Rect(rect.minX(), rect.minY(), rect.width(), 0.5), kHairline);
    }
}

}  // namespace platform::ui
