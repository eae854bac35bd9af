/*
 * Places views by linear equalities between edges, centres and sizes. Views hold the constraints,
 * and changing a held constraint marks its holder for layout. solveConstraints then visits the
 * governed views one at a time, turns the other side of each constraint into a number in the
 * holder's coordinates, collects these numbers per axis in ConstraintAxis and writes the resulting
 * frame. It is a single pass, not a simultaneous solution: a view reads the new frames of views
 * placed before it and the old frames of those still to come, so the order in which constraints
 * were added matters.
 */
#include "platform/ui/LayoutConstraint.h"

#include <cmath>
#include <optional>
#include <vector>

#include "platform/ui/Application.h"

namespace platform::ui {

double LayoutGuide::length() const {
    if (edge_ == Edge::Bottom) return 0;
    return Application::shared().isStatusBarHidden() ? 0 : 20;
}

Rect LayoutGuide::frame() const {
    auto owner = owner_.lock();
    if (!owner) return {};
    const Rect bounds = owner->bounds();
    const double h = length();
    if (edge_ == Edge::Top) return Rect(bounds.origin.x, bounds.origin.y, bounds.size.width, h);
    // The bottom strip has no height, so its top and bottom edges coincide at the owner's bottom
    // edge.
    return Rect(bounds.origin.x, bounds.origin.y + bounds.size.height - h, bounds.size.width, h);
}

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(LayoutItem first,
                                                                       Attribute firstAttribute,
                                                                       LayoutItem second,
                                                                       Attribute secondAttribute,
                                                                       double multiplier,
                                                                       double constant) {
    // The constructor is private, which std::make_shared could not reach. The new constraint has
    // no holder and places nothing until a view adds it.
    auto c = std::shared_ptr<LayoutConstraint>(new LayoutConstraint());
    c->first_ = std::move(first);
    c->firstAttribute_ = firstAttribute;
    c->second_ = std::move(second);
    c->secondAttribute_ = secondAttribute;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    return c;
}

void LayoutConstraint::setConstant(double constant) {
    constant_ = constant;
    // Without a holder the new constant is just stored.
    if (auto holder = holder_.lock()) holder->setNeedsLayout();
}

// ---- View's side ----

void View::addConstraint(std::shared_ptr<LayoutConstraint> constraint) {
    assertMainThread("View::addConstraint");
    if (!constraint) return;
    // A constraint has at most one holder, so adding it here takes it from its former one. This
    // must come before holder_ is set below, because removeConstraint clears holder_.
    if (auto former = constraint->holder_.lock(); former && former.get() != this)
        former->removeConstraint(constraint);
    // Adding a constraint this view already holds changes nothing and asks for no layout.
    for (const auto& c : constraints_)
        if (c == constraint) return;
    constraint->holder_ = weak_from_this();
    constraints_.push_back(std::move(constraint));
    setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        addConstraint(c);
}

// A constraint this view does not hold is ignored, and its real holder keeps it.
void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
    for (auto it = constraints_.begin(); it != constraints_.end(); ++it) {
        if (*it != constraint) continue;
        constraint->holder_.reset();
        constraints_.erase(it);
        setNeedsLayout();
        return;
    }
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        removeConstraint(c);
}

void invalidateIntrinsicContentSize(View& view) {
    assertMainThread("invalidateIntrinsicContentSize");
    // A view that keeps its own frame is placed by no constraint.
    if (view.translatesAutoresizingMaskIntoConstraints()) return;
    // Any ancestor may hold a constraint on the view, so the walk goes up to the root. The break
    // leaves only the inner loop: one match is enough to mark a holder, but those above it are
    // still checked.
    for (auto holder = view.superview(); holder; holder = holder->superview()) {
        for (const auto& c : holder->constraints()) {
            if (c->firstItem().view.lock().get() == &view ||
                c->secondItem().view.lock().get() == &view) {
                holder->setNeedsLayout();
                break;
            }
        }
    }
}

// ---- Solving ----

namespace {

using Attribute = LayoutConstraint::Attribute;

bool isHorizontalAttribute(Attribute a) {
    return a == Attribute::Left || a == Attribute::Right || a == Attribute::Leading ||
           a == Attribute::Trailing || a == Attribute::Width || a == Attribute::CenterX;
}

// An item's rectangle in the holder's bounds coordinates.
std::optional<Rect> constraintRectOf(const LayoutItem& item, View& holder) {
    // A guide takes precedence over a view. No rectangle results when the guide's owner or the
    // view is gone, or when a view other than the holder has no superview to give its frame a
    // coordinate system.
    if (item.guide) {
        auto owner = item.guide->owner();
        if (!owner) return std::nullopt;
        return owner.get() == &holder
                   ? item.guide->frame()
                   : holder.convertRectFromView(item.guide->frame(), owner.get());
    }
    auto view = item.view.lock();
    if (!view) return std::nullopt;
    // The holder's own frame is in its superview's coordinates, so its bounds stand for it here.
    if (view.get() == &holder) return holder.bounds();
    auto superview = view->superview();
    if (!superview) return std::nullopt;
    return superview.get() == &holder ? view->frame()
                                      : holder.convertRectFromView(view->frame(), superview.get());
}

double readAttribute(const Rect& r, Attribute a) {
    switch (a) {
        case Attribute::Left:
        case Attribute::Leading:
            return r.origin.x;
        case Attribute::Right:
        case Attribute::Trailing:
            return r.origin.x + r.size.width;
        case Attribute::CenterX:
            return r.origin.x + r.size.width / 2;
        case Attribute::Width:
            return r.size.width;
        case Attribute::Top:
            return r.origin.y;
        case Attribute::Bottom:
            return r.origin.y + r.size.height;
        case Attribute::CenterY:
            return r.origin.y + r.size.height / 2;
        case Attribute::Height:
            return r.size.height;
        case Attribute::NotAnAttribute:
            break;
    }
    return 0;
}

// What the constraints say of one axis of a view: its low edge, high edge, centre and size.
struct ConstraintAxis {
    // An empty slot means no constraint spoke of it. When two constraints give the same slot, the
    // later one wins.
    std::optional<double> low, high, centre, size;
    void set(Attribute a, double v) {
        switch (a) {
            case Attribute::Left:
            case Attribute::Leading:
            case Attribute::Top:
                low = v;
                break;
            case Attribute::Right:
            case Attribute::Trailing:
            case Attribute::Bottom:
                high = v;
                break;
            case Attribute::CenterX:
            case Attribute::CenterY:
                centre = v;
                break;
            case Attribute::Width:
            case Attribute::Height:
                size = v;
                break;
            case Attribute::NotAnAttribute:
                break;
        }
    }
    // Origin and size on this axis, from the current ones and the intrinsic size.
    void solve(double& origin, double& length, double intrinsic) const {
        double s = length;
        // An explicit size beats one derived from two positions. Low 20 and high 300 give 280, as
        // do low 20 and centre 160. A negative intrinsic size means there is none, and the current
        // length stays.
        if (size)
            s = *size;
        else if (low && high)
            s = *high - *low;
        else if (centre && low)
            s = 2 * (*centre - *low);
        else if (centre && high)
            s = 2 * (*high - *centre);
        else if (intrinsic >= 0)
            s = intrinsic;
        // The low edge decides first, then the high edge, then the centre. High 300 with size 80
        // puts the origin at 220. If low, high and size are all given, high has no effect.
        if (low)
            origin = *low;
        else if (high)
            origin = *high - s;
        else if (centre)
            origin = *centre - s / 2;
        // Crossed edges, such as low 200 and high 150, give a length of zero, not -50.
        length = std::max(s, 0.0);
    }
};

}  // namespace

void solveConstraints(View& holder) {
    // A copy of the list, so the loops below keep their footing if it changes while frames are
    // being set.
    const auto constraints = holder.constraints();
    if (constraints.empty()) return;
    // The governed views, in the order their constraints were added.
    std::vector<std::shared_ptr<View>> governed;
    // Governed views are descendants of the holder that do not keep their own frame. The holder
    // itself is never moved by its own constraints, and a view named in several is listed once.
    auto consider = [&](const LayoutItem& item) {
        auto view = item.view.lock();
        if (!view || view.get() == &holder || view->translatesAutoresizingMaskIntoConstraints() ||
            !view->superview() || !view->isDescendantOfView(&holder))
            return;
        for (const auto& g : governed)
            if (g == view) return;
        governed.push_back(view);
    };
    for (const auto& c : constraints) {
        consider(c->firstItem());
        consider(c->secondItem());
    }
    for (const auto& view : governed) {
        ConstraintAxis x, y;
        for (const auto& c : constraints) {
            const bool first = c->firstItem().view.lock() == view;
            bool second = !first && c->secondItem().view.lock() == view;
            // A constraint places its first item; its second only when the first is fixed.
            if (second) {
                // Between two governed views only the first item is placed, so the constraint is
                // not applied in both directions. A guide as first item has no view, matches
                // nothing here and leaves the second item to be placed.
                auto firstView = c->firstItem().view.lock();
                for (const auto& g : governed)
                    if (g == firstView) second = false;
            }
            if (!first && !second) continue;
            const LayoutItem& other = first ? c->secondItem() : c->firstItem();
            const Attribute mine = first ? c->firstAttribute() : c->secondAttribute();
            const Attribute theirs = first ? c->secondAttribute() : c->firstAttribute();
            if (mine == Attribute::NotAnAttribute) continue;
            double otherValue = 0;
            // With no attribute on the other side the value stays 0, so a first item's constraint
            // with constant 80 simply yields 80.
            if (!other.isEmpty() && theirs != Attribute::NotAnAttribute) {
                auto rect = constraintRectOf(other, holder);
                if (!rect) continue;
                otherValue = readAttribute(*rect, theirs);
            }
            double value;
            if (first) {
                value = otherValue * c->multiplier() + c->constant();
            } else {
                // For the second item the equation is solved backwards: a first value of 100 with
                // multiplier 2 and constant 20 gives 40. A zero multiplier says nothing about the
                // second item and cannot be divided by.
                if (c->multiplier() == 0) continue;
                value = (otherValue - c->constant()) / c->multiplier();
            }
            (isHorizontalAttribute(mine) ? x : y).set(mine, value);
        }
        auto superview = view->superview();
        // The constraint values are in the holder's coordinates, so a deeper descendant's frame is
        // converted to them before solving and back afterwards.
        Rect frame = superview.get() == &holder
                         ? view->frame()
                         : holder.convertRectFromView(view->frame(), superview.get());
        const Size intrinsic = view->intrinsicContentSize();
        x.solve(frame.origin.x, frame.size.width, intrinsic.width);
        y.solve(frame.origin.y, frame.size.height, intrinsic.height);
        if (superview.get() != &holder) frame = holder.convertRectToView(frame, superview.get());
        // A frame that comes out unchanged is not set again.
        if (frame != view->frame()) view->setFrame(frame);
    }
}

}  // namespace platform::ui
