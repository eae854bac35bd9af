#pragma once
// Layout by constraints, as far as this system's screens use it: equalities between an edge, the
// centre or a dimension of one item and that of another (or a constant), where an item is a view
// or a view controller's layout guide.
//
//   item1.attribute1 = item2.attribute2 * multiplier + constant
//
// A view holds the constraints that place its descendants (View::addConstraint); when it lays
// out, each descendant that does not turn its autoresizing mask into constraints is placed: on
// each axis, two of its edges, its centre and its size that the constraints give fix it; a size
// left open is its intrinsic content size, else its current size; a position left open stays.
// A constraint places its first item, and its second only when the first is not placed by
// constraints. Items on the other side are read as they stand (the holder's bounds, a guide, a
// sibling placed earlier in the same pass), so constraints must not form cycles. Inequalities and
// priorities are not offered.
//
// Main thread only, like the views.

#include <memory>
#include <type_traits>

#include "platform/ui/View.h"

namespace platform::ui {

// A strip of a view controller's view that content keeps clear of: the top guide covers the
// status bar (20 points while it is shown, else nothing), the bottom guide is an empty strip at
// the view's bottom (there are no bars at the bottom).
class LayoutGuide {
  public:
    enum class Edge { Top, Bottom };
    LayoutGuide(std::weak_ptr<View> owner, Edge edge) : owner_(std::move(owner)), edge_(edge) {}

    double length() const;
    // In the owner view's coordinates; empty without an owner.
    Rect frame() const;
    std::shared_ptr<View> owner() const { return owner_.lock(); }

  private:
    std::weak_ptr<View> owner_;
    Edge edge_;
};

// One side of a constraint: a view, a layout guide, or nothing (for a constant).
struct LayoutItem {
    LayoutItem() = default;
    template <class V, class = std::enable_if_t<std::is_base_of_v<View, V>>>
    LayoutItem(const std::shared_ptr<V>& v) : view(v) {}
    LayoutItem(std::shared_ptr<LayoutGuide> g) : guide(std::move(g)) {}
    std::weak_ptr<View> view;
    std::shared_ptr<LayoutGuide> guide;
    bool isEmpty() const { return !guide && view.expired(); }
};

class LayoutConstraint {
  public:
    enum class Attribute {
        NotAnAttribute,
        Left,
        Right,
        Top,
        Bottom,
        Leading,
        Trailing,
        Width,
        Height,
        CenterX,
        CenterY,
    };

    static std::shared_ptr<LayoutConstraint> constraintWithItem(LayoutItem first,
                                                                Attribute firstAttribute,
                                                                LayoutItem second,
                                                                Attribute secondAttribute,
                                                                double multiplier,
                                                                double constant);

    const LayoutItem& firstItem() const { return first_; }
    Attribute firstAttribute() const { return firstAttribute_; }
    const LayoutItem& secondItem() const { return second_; }
    Attribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }
    double constant() const { return constant_; }
    // Marks the holding view for layout.
    void setConstant(double constant);

  private:
    friend class View;
    LayoutConstraint() = default;

    LayoutItem first_;
    Attribute firstAttribute_ = Attribute::NotAnAttribute;
    LayoutItem second_;
    Attribute secondAttribute_ = Attribute::NotAnAttribute;
    double multiplier_ = 1;
    double constant_ = 0;
    std::weak_ptr<View> holder_;
};

// Places the descendants of `holder` that its constraints govern (called when it lays out).
void solveConstraints(View& holder);

// Tells the constraints that place `view` that its intrinsic content size changed: each
// ancestor holding a constraint on it is marked, so that its next layout reads the new size.
void invalidateIntrinsicContentSize(View& view);

}  // namespace platform::ui
