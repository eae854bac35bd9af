/*
 * Builds the entrance, exit and layer animations of ad views and puts them on the view. A type
 * number and a direction go into build, which looks up the animation framework by name, reads the
 * view's transform and size and returns a basic or keyframe animation. addTo then lets the
 * caller's block change it and adds it under a key. Layer transitions take a separate path, with
 * type numbers of their own. Where the framework is missing the animation is null, and addTo turns
 * that into false.
 */
#include "puffin/views/PFAnimationManager.h"

#include <cmath>

#include "puffin/core/PFDynamicallyLoadedDependencies.h"
#include "puffin/core/Puffin.h"

using platform::render::Transform3D;
using platform::ui::AnimationValue;
using platform::ui::BasicAnimation;
using platform::ui::FillMode;
using platform::ui::KeyframeAnimation;
using platform::ui::Point;

namespace {

constexpr const char* kFramework = "QuartzCore";

using Rotate = std::function<Transform3D(const Transform3D&, double, double, double, double)>;
using Triple = std::function<Transform3D(const Transform3D&, double, double, double)>;

// What the animation framework offers by name; null members when it is missing.
struct Framework {
    // The three pointers are borrowed from the loader and not freed here.
    const Rotate* rotate = nullptr;
    const Triple* scale = nullptr;
    const Triple* translate = nullptr;
    bool basic = false;
    bool keyframe = false;
    // Left out of usable(), because only layerTransition needs it and checks it by itself.
    bool transition = false;

    // R, S and T call through the pointers without a check, so this must be true before they are
    // used; build returns early when it is not.
    bool usable() const { return rotate && scale && translate && basic && keyframe; }
    Transform3D R(const Transform3D& t, double a, double x, double y, double z) const {
        return (*rotate)(t, a, x, y, z);
    }
    Transform3D S(const Transform3D& t, double x, double y, double z) const {
        return (*scale)(t, x, y, z);
    }
    Transform3D T(const Transform3D& t, double x, double y, double z) const {
        return (*translate)(t, x, y, z);
    }
};

Framework framework() {
    Framework f;
    f.rotate = PFDynamicallyLoadedDependencies::loadSymbolWithFramework<Rotate>(
        "CATransform3DRotate", kFramework);
    f.scale = PFDynamicallyLoadedDependencies::loadSymbolWithFramework<Triple>("CATransform3DScale",
                                                                               kFramework);
    f.translate = PFDynamicallyLoadedDependencies::loadSymbolWithFramework<Triple>(
        "CATransform3DTranslate", kFramework);
    // For the classes only their presence counts: the animations themselves are made from the
    // platform::ui types.
    f.basic =
        PFDynamicallyLoadedDependencies::loadClassWithFramework("CABasicAnimation", kFramework)
            .has_value();
    f.keyframe =
        PFDynamicallyLoadedDependencies::loadClassWithFramework("CAKeyframeAnimation", kFramework)
            .has_value();
    f.transition =
        PFDynamicallyLoadedDependencies::loadClassWithFramework("CATransition", kFramework)
            .has_value();
    return f;
}

// The view's transform seen from 1500 points away.
Transform3D perspective(const platform::ui::View* layer) {
    // Without a view the matrix is all zeros and not the identity, so m34 is the only entry that
    // ends up set.
    Transform3D t =
        layer ? layer->transform() : Transform3D{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // This entry makes depth visible: parts turned towards the viewer are drawn larger, so a turn
    // about the x or y axis does not look like a mere squeeze. It replaces whatever the view's own
    // transform had there.
    t.m34 = -1.0 / 1500;
    return t;
}

// The side that the type number names, before edgePoint takes the interface orientation into
// account.
enum class Edge { Top, Bottom, Left, Right };

// Where a slide starts (in) or ends (out): a whole width or height off its place, by side, turned
// with the interface on systems before iOS 8.
Point edgePoint(Edge edge, Point c, double w, double h) {
    // Without a shared Puffin the orientation counts as 1, which leaves each edge as named.
    auto pf = Puffin::sharedPuffin();
    const int64_t o = pf ? pf->orientation() : 1;
    const bool pre = PFUsesPreIOS8Layout();
    // Centres one full size away on each side, with y growing downwards. For a 320 by 480 view c
    // is (160, 240), so up is (160, -240) and right is (480, 240).
    const Point up{c.x, c.y - h}, down{c.x, c.y + h}, left{c.x - w, c.y}, right{c.x + w, c.y};
    // Orientation 2 swaps each edge for the opposite one on old and new systems alike. 3 and 4
    // matter only with the layout before iOS 8: a slide from the top then comes from the right in
    // 3 and from the left in 4. Other values keep the named side.
    switch (edge) {
        case Edge::Top:
            if (o == 2) return down;
            if (o == 3) return pre ? right : up;
            if (o == 4) return pre ? left : up;
            return up;
        case Edge::Bottom:
            if (o == 2) return up;
            if (o == 3) return pre ? left : down;
            if (o == 4) return pre ? right : down;
            return down;
        case Edge::Left:
            if (o == 2) return right;
            if (o == 3) return pre ? up : left;
            if (o == 4) return pre ? down : left;
            return left;
        case Edge::Right:
            if (o == 2) return left;
            if (o == 3) return pre ? down : right;
            if (o == 4) return pre ? up : right;
            return right;
    }
    // The four cases all return, so this only gives a value for an Edge outside them.
    return c;
}

// Picks out the four slides. build asks this first, so its later branches deal only with types 1,
// 2, 3, 6 and 7.
std::optional<Edge> edgeOf(int type) {
    switch (type) {
        case 4:
            return Edge::Top;
        case 5:
            return Edge::Bottom;
        case 8:
            return Edge::Left;
        case 9:
            return Edge::Right;
        default:
            return std::nullopt;
    }
}

std::shared_ptr<platform::ui::Animation> build(int type,
                                               const platform::ui::View* layer,
                                               double d,
                                               bool in) {
    const Framework f = framework();
    // Has to come before the branches, which call the transform functions without a further check.
    if (!f.usable()) return nullptr;
    // Numbers out of range become 2 before a branch is chosen, so 0 and 42 both bounce.
    if (type < 1 || type > 9) type = 2;
    const Transform3D t = perspective(layer);
    const double w = layer ? layer->frame().size.width : 0;
    const double h = layer ? layer->frame().size.height : 0;
    // The middle of the view's own size: the presenters lay their ad views out from the origin.
    const Point c{w / 2, h / 2};
    std::shared_ptr<platform::ui::Animation> made;
    auto basic = [&](const char* keyPath, AnimationValue from, AnimationValue to, double duration) {
        auto a = std::make_shared<BasicAnimation>(BasicAnimation::withKeyPath(keyPath));
        a->fromValue = from;
        a->toValue = to;
        a->duration = duration;
        return a;
    };
    if (auto edge = edgeOf(type)) {
        // The exit swaps the two ends. With the edges as named, type 9 in a 320 by 480 view comes
        // in from (480, 240) to (160, 240) and goes out the same way back.
        const Point away = edgePoint(*edge, c, w, h);
        made = in ? basic("position", away, c, d) : basic("position", c, away, d);
    } else if (type == 1) {
        // A turn of 60 degrees about the vertical axis with a shift of 500. It comes in from -60
        // degrees and -500 but goes out to +60 and +500, so the exit is not the entrance played
        // backwards.
        const Transform3D turned = in ? f.T(f.R(t, -M_PI / 3, 0, 1, 0), -500, 0, 0)
                                      : f.T(f.R(t, M_PI / 3, 0, 1, 0), 500, 0, 0);
        made = in ? basic("transform", turned, t, d) : basic("transform", t, turned, d);
    } else if (type == 2) {
        if (in) {
            auto a = std::make_shared<KeyframeAnimation>(
                KeyframeAnimation::withKeyPath("transform.scale"));
            // The scale overshoots to 1.1, dips to 0.9 and rests at 1. With the standard duration
            // of 0.2555 the peak is at about 0.153 seconds and the dip at about 0.204.
            // double(0.6f) keeps the float's value, which is not quite the double 0.6.
            a->values = {double(0.6f), double(1.1f), double(0.9f), 1.0};
            a->keyTimes = {0, double(0.6f), double(0.8f), 1.0};
            a->duration = d;
            made = a;
        } else {
            // A plain shrink without the bounce, on the entrance's key path so that addTo can put
            // it in the entrance's place.
            made = basic("transform.scale", 1.0, 0.0, d);
        }
    } else if (type == 3) {
        auto a = std::make_shared<KeyframeAnimation>(KeyframeAnimation::withKeyPath("transform"));
        if (in) {
            // Falls from 300 points above at 0.3 of the size, tilted by 60 degrees, passes its
            // place by 10 points at 1.1 with a tilt of 10 degrees the other way, and settles on t.
            // Ending on t matters because the entrance is removed when done and the view then
            // shows its own transform.
            a->values = {f.R(f.S(f.T(t, 0, -300, 0), 0.3f, 0.3f, 1), -M_PI / 3, 1, 0, 0),
                         f.R(f.S(f.T(t, 0, 10, 0), 1.1f, 1.1f, 1), M_PI / 18, 1, 0, 0), t};
            // One time for each value, running from 0 to 1: the fall takes nine tenths of the
            // duration and the settling the last tenth.
            a->keyTimes = {0, double(0.9f), 1.0};
        } else {
            // For the first 15 percent the view shrinks to 0.9 and tilts by 10 degrees, then it
            // drops 500 points while growing to 1.3 and tilting 30 degrees the other way.
            a->values = {t, f.R(f.S(f.T(t, 0, 10, 0), 0.9f, 0.9f, 1), -M_PI / 18, 1, 0, 0),
                         f.R(f.S(f.T(t, 0, 500, 0), 1.3f, 1.3f, 1), M_PI / 6, 1, 0, 0)};
            a->keyTimes = {0, double(0.15f), 1.0};
        }
        // Type 3 runs half as long again as asked: 0.3 gives 0.45 seconds. A caller that times its
        // own work by the duration it passed has to allow for this.
        a->duration = 1.5 * d;
        made = a;
    } else if (type == 6) {
        made = in ? basic("opacity", 0.0, 1.0, d) : basic("opacity", 1.0, 0.0, d);
    } else {  // 7: at once
        // Ignores the duration passed in. It is still an animation on "opacity", so it is
        // configured and added like the others.
        made = in ? basic("opacity", 0.0, 1.0, double(0.001f))
                  : basic("opacity", 1.0, 0.0, double(0.001f));
    }
    // A finished exit stays on the view and the forward fill holds its last value; if it were
    // removed, the view would snap back into sight. An entrance ends at rest and needs no such
    // hold.
    made->removedOnCompletion = in;
    made->fillMode = FillMode::Forwards;
    return made;
}

// Added under its key path, so an exit replaces the entrance still running on the same property.
bool addTo(const std::shared_ptr<platform::ui::View>& layer,
           std::shared_ptr<platform::ui::Animation> animation,
           const PFAnimationManager::ConfigurationBlock& block,
           const char* key = nullptr) {
    // Checked before the block is called, so the block's side effects happen only when there is
    // something to add.
    if (!layer || !animation) return false;
    // Runs before addAnimation so that the changes are in what the view receives, and before the
    // key path is read below.
    if (block) block(*animation);
    std::string name = key ? key : "";
    // A property animation goes under its key path even when a key is given; the key serves the
    // layer transition, which has no key path.
    if (auto property = std::dynamic_pointer_cast<platform::ui::PropertyAnimation>(animation))
        name = property->keyPath;
    layer->addAnimation(*animation, name);
    return true;
}

}  // namespace

std::shared_ptr<platform::ui::Animation> PFAnimationManager::transitionInAnimation(
    int type,
    const platform::ui::View* layer,
    double duration) {
    return build(type, layer, duration, true);
}

std::shared_ptr<platform::ui::Animation> PFAnimationManager::transitionOutAnimation(
    int type,
    const platform::ui::View* layer,
    double duration) {
    return build(type, layer, duration, false);
}

std::shared_ptr<platform::ui::Animation> PFAnimationManager::layerTransition(int type,
                                                                             double duration) {
    if (!framework().transition) return nullptr;
    using namespace platform::ui;
    auto transition = std::make_shared<Transition>();
    transition->duration = duration;
    // The index arithmetic below depends on this order: 4 and 5 give 0 and 1, 8 and 9 give 2 and
    // 3, and the runs 10..13 and 14..17 give 0 to 3 each.
    static const char* const sides[] = {kTransitionFromTop, kTransitionFromBottom,
                                        kTransitionFromLeft, kTransitionFromRight};
    switch (type) {
        case 4:
        case 5:
            transition->type = kTransitionMoveIn;
            transition->subtype = sides[type - 4];
            break;
        case 6:
            // No side is set for a fade, so the subtype keeps its default.
            transition->type = kTransitionFade;
            break;
        case 7:
            transition->type = kTransitionFade;
            transition->subtype = kTransitionFromBottom;
            // Replaces the caller's duration, as type 7 does in build.
            transition->duration = double(0.001f);
            break;
        case 8:
        case 9:
            transition->type = kTransitionMoveIn;
            transition->subtype = sides[type - 6];
            break;
        default:
            // 12 gives sides[2], a push from the left, and 17 gives sides[3], a reveal from the
            // right. Other numbers move in from the left, 1 to 3 included, which mean something
            // else in build.
            if (type >= 10 && type <= 13) {
                transition->type = kTransitionPush;
                transition->subtype = sides[type - 10];
            } else if (type >= 14 && type <= 17) {
                transition->type = kTransitionReveal;
                transition->subtype = sides[type - 14];
            } else {
                transition->type = kTransitionMoveIn;
                transition->subtype = kTransitionFromLeft;
            }
    }
    return transition;
}

bool PFAnimationManager::transitionInWithAnimationTypeLayerDurationAnimationConfigurationBlock(
    int type,
    const std::shared_ptr<platform::ui::View>& layer,
    double duration,
    const ConfigurationBlock& block) {
    // With no view an animation is still built, from a zero size, and addTo then drops it and
    // returns false.
    return addTo(layer, transitionInAnimation(type, layer.get(), duration), block);
}

bool PFAnimationManager::transitionOutWithAnimationTypeLayerDurationAnimationConfigurationBlock(
    int type,
    const std::shared_ptr<platform::ui::View>& layer,
    double duration,
    const ConfigurationBlock& block) {
    return addTo(layer, transitionOutAnimation(type, layer.get(), duration), block);
}

bool PFAnimationManager::transitionWithAnimationTypeLayerDurationAnimationConfigurationBlock(
    int type,
    const std::shared_ptr<platform::ui::View>& layer,
    double duration,
    const ConfigurationBlock& block) {
    // The fixed key lets a new transition replace an earlier one whatever their types. No view is
    // passed to layerTransition, as its sides do not follow the interface orientation.
    return addTo(layer, layerTransition(type, duration), block, "transition");
}

bool PFAnimationManager::transitionInWithAnimationTypeLayer(
    int type,
    const std::shared_ptr<platform::ui::View>& layer) {
    return transitionInWithAnimationTypeLayerDurationAnimationConfigurationBlock(
        type, layer, kDuration, nullptr);
}

bool PFAnimationManager::transitionOutWithAnimationTypeLayer(
    int type,
    const std::shared_ptr<platform::ui::View>& layer) {
    return transitionOutWithAnimationTypeLayerDurationAnimationConfigurationBlock(
        type, layer, kDuration, nullptr);
}

bool PFAnimationManager::transitionWithAnimationTypeLayer(
    int type,
    const std::shared_ptr<platform::ui::View>& layer) {
    return transitionWithAnimationTypeLayerDurationAnimationConfigurationBlock(type, layer,
                                                                               kDuration, nullptr);
}

std::shared_ptr<PFAnimationDidStopDelegate>
PFAnimationManager::animationDidStopDelegateWithCallback(
    PFAnimationDidStopDelegate::Callback callback) {
    auto made = std::make_shared<PFAnimationDidStopDelegate>();
    // The delegate now owns what the callback captured; things captured by reference must live
    // until the animation has stopped.
    made->callback = std::move(callback);
    return made;
}
