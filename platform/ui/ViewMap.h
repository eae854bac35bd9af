#pragma once
// ViewMap: values kept for views that someone else owns, such as the asset views a publisher
// registers with an ad. The map holds each view weakly: a view that goes away leaves the map by
// itself, and the map never keeps a view alive. Entries are listed in the order they were first
// set. Main thread only, like the views.

#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

template <typename Value>
class ViewMap {
  public:
    // Sets the view's value (an existing entry keeps its place). A null view is ignored.
    void set(const std::shared_ptr<View>& view, Value value) {
        if (!view) return;
        prune();
        for (auto& entry : entries_)
            if (entry.first.lock() == view) {
                entry.second = std::move(value);
                return;
            }
        entries_.emplace_back(view, std::move(value));
    }
    void remove(const View* view) {
        prune();
        std::erase_if(entries_,
                      [&](const auto& entry) { return entry.first.lock().get() == view; });
    }
    // The view's value, or null.
    const Value* find(const View* view) const {
        for (const auto& entry : entries_)
            if (entry.first.lock().get() == view && view) return &entry.second;
        return nullptr;
    }
    // The live entries, in order.
    std::vector<std::pair<std::shared_ptr<View>, Value>> entries() const {
        std::vector<std::pair<std::shared_ptr<View>, Value>> live;
        for (const auto& entry : entries_)
            if (auto view = entry.first.lock()) live.emplace_back(std::move(view), entry.second);
        return live;
    }
    size_t size() const { return entries().size(); }

  private:
    void prune() {
        std::erase_if(entries_, [](const auto& entry) { return entry.first.expired(); });
    }

    std::vector<std::pair<std::weak_ptr<View>, Value>> entries_;
};

}  // namespace platform::ui
