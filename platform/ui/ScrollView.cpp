/*
 * Keeps the scroll offset within the content and tells the observers when the content size
 * changes.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

bool ScrollView::scrollBy(Point delta) {
    assertMainThread("ScrollView::scrollBy");
    if (!scrollEnabled_) return false;
    const Size view = bounds().size;
    auto along = [](double offset, double by, double content, double shown) {
        // Content smaller than the view would give a negative end, and std::clamp needs its upper
        // bound not below the lower one.
        const double most = std::max(0.0, content - shown);
        return std::clamp(offset + (std::isfinite(by) ? by : 0.0), 0.0, most);
    };
    const Point next{along(contentOffset_.x, delta.x, contentSize_.width, view.width),
                     along(contentOffset_.y, delta.y, contentSize_.height, view.height)};
    if (next == contentOffset_) return false;
    contentOffset_ = next;
    return true;
}

void ScrollView::setContentSize(Size size) {
    assertMainThread("ScrollView::setContentSize");
    if (size == contentSize_) return;
    contentSize_ = size;
    // Taken first: an observer may remove itself or another.
    const auto observers = observers_;
    // The copy is walked, but the live map decides: an observer removed during the round is
    // skipped, and one added during it waits for the next change.
    for (const auto& [id, observer] : observers)
        if (observers_.count(id)) observer(size);
}

int ScrollView::addContentSizeObserver(ContentSizeObserver observer) {
    // Identifiers only grow, so the map's key order is the order of adding.
    const int id = nextObserverID_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void ScrollView::removeContentSizeObserver(int id) {
    observers_.erase(id);
}

}  // namespace platform::ui
