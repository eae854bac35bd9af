// Style invalidation: what a change of the document (an attribute, a class, an id, a child
// list, a style attribute) can restyle, told from what the rules mention (Features), so that
// an update restyles only the elements a change can affect, their subtrees or siblings when a
// combinator or a structural pseudo-class says so, and the subjects of :has() above them.

#include <algorithm>

#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleComputerInternals.h"

namespace platform::web::style {

namespace cascade_detail {

// Classes in a class attribute's text.
std::vector<std::string_view> splitClassList(std::string_view text) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && dom::isHTMLWhitespace(text[i]))
            ++i;
        size_t start = i;
        while (i < text.size() && !dom::isHTMLWhitespace(text[i]))
            ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

// What a change of the name `key` restyles, added to `flags` and `below` from the rules
// naming it: `named` (its flags) and `keysBelow` (what of the subtree, when it restyles one).
void addInvalidation(const std::unordered_map<std::string, uint8_t>& named,
                     const std::unordered_map<std::string, DescendantKeys>& keysBelow,
                     const std::string& key,
                     uint8_t& flags,
                     std::vector<const DescendantKeys*>& below) {
    auto it = named.find(key);
    if (it == named.end()) return;
    flags |= it->second;
    if (!(it->second & kInvalidateSubtree)) return;
    auto keys = keysBelow.find(key);
    below.push_back(keys == keysBelow.end() ? nullptr : &keys->second);
}

}  // namespace cascade_detail

void StyleComputer::markNeedsStyle(dom::Node& element, bool subtree) {
    ElementStyle& style = ensureStyle(element);
    style.needsStyle = true;
    if (subtree) style.subtreeNeedsStyle = true;
    for (dom::Node* ancestor = element.parent(); ancestor; ancestor = ancestor->parent()) {
        ElementStyle& above = ensureStyle(*ancestor);
        if (above.childNeedsStyle) break;
        above.childNeedsStyle = true;
    }
}

void StyleComputer::markSiblings(dom::Node& element, bool followingOnly) {
    dom::Node* parent = element.parent();
    dom::Node* first = followingOnly ? element.nextElementSibling()
                                     : (parent ? parent->firstElementChild() : nullptr);
    for (dom::Node* sibling = first; sibling; sibling = sibling->nextElementSibling())
        markNeedsStyle(*sibling, true);
}

void StyleComputer::invalidateFor(dom::Node& element,
                                  uint8_t flags,
                                  const std::vector<const cascade_detail::DescendantKeys*>& below) {
    if (flags == 0) return;
    // Named inside :has(): the elements holding such a :has(), found at the next update.
    if (flags & cascade_detail::kInvalidateDocument) hasSubjectsNeedStyle_ = true;
    if (flags & cascade_detail::kInvalidateSubtree) {
        const bool all = below.empty() || std::any_of(below.begin(), below.end(), [](auto* keys) {
                             return !keys || keys->all;
                         });
        markNeedsStyle(element, all);
        if (!all) markBelow(element, below);
    } else if (flags & cascade_detail::kInvalidateSelf) {
        markNeedsStyle(element, false);
    }
    if (flags & cascade_detail::kInvalidateAllSiblings)
        markSiblings(element, false);
    else if (flags & cascade_detail::kInvalidateFollowingSiblings)
        markSiblings(element, true);
}

// The elements below `element` that one of `below`'s keys matches, without recursion. A
// subtree too large to look through at each change is restyled whole instead.
void StyleComputer::markBelow(dom::Node& element,
                              const std::vector<const cascade_detail::DescendantKeys*>& below) {
    constexpr size_t kMaxLookedAt = 4096;
    if (element.style && element.style->subtreeNeedsStyle) return;
    const bool foldCase = features_->foldCase;
    size_t lookedAt = 0;
    dom::Node* node = element.firstElementChild();
    while (node) {
        if (++lookedAt > kMaxLookedAt) {
            markNeedsStyle(element, true);
            return;
        }
        const bool matches = std::any_of(below.begin(), below.end(), [&](auto* keys) {
            return std::any_of(keys->keys.begin(), keys->keys.end(),
                               [&](const auto& key) { return key.matches(*node, foldCase); });
        });
        if (matches) markNeedsStyle(*node, false);
        if (dom::Node* child = node->firstElementChild()) {
            node = child;
            continue;
        }
        while (node != &element && !node->nextElementSibling())
            node = node->parentElement();
        node = node == &element ? nullptr : node->nextElementSibling();
    }
}

void StyleComputer::invalidateClasses(dom::Node& element, const std::string* oldValue) {
    // Only the classes that came or went matter.
    std::vector<std::string_view> before =
        oldValue ? cascade_detail::splitClassList(*oldValue) : std::vector<std::string_view>();
    const auto& after = element.classes();
    uint8_t flags = 0;
    std::vector<const cascade_detail::DescendantKeys*> below;
    auto lookup = [&](std::string_view name) {
        cascade_detail::addInvalidation(features_->classes, features_->classesBelow,
                                        features_->name(name), flags, below);
    };
    for (std::string_view name : before)
        if (std::find(after.begin(), after.end(), name) == after.end()) lookup(name);
    for (const std::string& name : after)
        if (std::find(before.begin(), before.end(), name) == before.end()) lookup(name);
    invalidateFor(element, flags, below);
}

void StyleComputer::childListChanged(dom::Node& parent, bool elementsChanged) {
    // Whatever :has() reads above the parent, even when the parent itself restyles anyway.
    if (features_->dependsOnDescendants && !hasSubjectsNeedStyle_ && parent.isConnected())
        hasSubjectsNeedStyle_ = true;
    // A parent never styled, or restyling all below it, has nothing more to mark (this keeps
    // a page's initial build linear).
    if (!parent.style || !parent.style->computed || parent.style->subtreeNeedsStyle) return;
    bool foldCase = features_->foldCase;
    // :empty on the parent.
    for (const auto& key : features_->childrenKeys)
        if (key.matches(parent, foldCase)) markNeedsStyle(parent, key.subtree);
    if (!elementsChanged || features_->siblingKeys.empty()) return;
    // Children whose position among their siblings a rule reads.
    for (dom::Node* child = parent.firstElementChild(); child;
         child = child->nextElementSibling()) {
        bool any = false;
        bool subtree = false;
        for (const auto& key : features_->siblingKeys) {
            if (!key.matches(*child, foldCase)) continue;
            any = true;
            subtree = subtree || key.subtree;
        }
        if (any) markNeedsStyle(*child, subtree);
    }
}

void StyleComputer::invalidateHasSubjects() {
    hasSubjectsNeedStyle_ = false;
    if (features_->hasSubjectsOverflow) {
        restyleAll_ = true;
        return;
    }
    bool foldCase = features_->foldCase;
    // Every element in tree order, without recursion.
    dom::Node& root = document_.root();
    dom::Node* node = root.firstElementChild();
    while (node) {
        uint8_t flags = 0;
        for (const auto& subject : features_->hasSubjects)
            if (subject.key.matches(*node, foldCase)) flags |= subject.flags;
        invalidateFor(*node, flags);
        if (dom::Node* child = node->firstElementChild()) {
            node = child;
            continue;
        }
        while (node && !node->nextElementSibling()) {
            node = node->parent();
            if (node == &root) node = nullptr;
        }
        if (node) node = node->nextElementSibling();
    }
}

void StyleComputer::textChangedUnder(dom::Node* parent) {
    constexpr int kMaxAncestors = 256;
    int walked = 0;
    for (dom::Node* n = parent; n && n->isElement() && walked < kMaxAncestors;
         n = n->parentElement(), ++walked) {
        const std::string* dir = n->attribute("dir");
        const bool bdi = n->localName() == "bdi";
        if (!dir && !bdi) continue;
        const std::string_view value =
            dir ? cascade_detail::trimHTMLSpace(*dir) : std::string_view("auto");
        if (equalsIgnoringASCIICase(value, "auto")) {
            if (n->style) n->style->hintsValid = false;
            markNeedsStyle(*n, false);
        }
        // An element with a direction of its own hides its text from those around it.
        if (bdi || equalsIgnoringASCIICase(value, "auto") ||
            equalsIgnoringASCIICase(value, "ltr") || equalsIgnoringASCIICase(value, "rtl"))
            return;
    }
}

void StyleComputer::mutated(const dom::Mutation& mutation) {
    if (!mutation.node) return;
    dom::Node& node = *mutation.node;
    if (sheetsChanged()) rebuildRuleSets();
    if (restyleAll_) {
        // Everything restyles anyway: only keep the element's own derived data current.
        if (mutation.kind == dom::Mutation::Kind::Attribute && node.isElement() && node.style) {
            if (mutation.name == "style") node.style->inlineStyleParsed = false;
            if (cascade_detail::isHintAttribute(mutation.name)) node.style->hintsValid = false;
        }
        if (mutation.kind != dom::Mutation::Kind::Attribute) textChangedUnder(mutation.parent);
        return;
    }
    switch (mutation.kind) {
        case dom::Mutation::Kind::ChildInserted:
        case dom::Mutation::Kind::ChildRemoved: {
            if (node.isElement() && mutation.kind == dom::Mutation::Kind::ChildInserted)
                markNeedsStyle(node, true);
            dom::Node* parent = mutation.parent;
            if (!parent || !parent->isElement()) {
                if (node.isElement()) restyleAll_ = true;  // a new document element
                return;
            }
            childListChanged(*parent, node.isElement());
            textChangedUnder(parent);
            return;
        }
        case dom::Mutation::Kind::Data:
            if (mutation.parent && mutation.parent->isElement()) {
                childListChanged(*mutation.parent, false);
                textChangedUnder(mutation.parent);
            }
            return;
        case dom::Mutation::Kind::Attribute:
            break;
    }
    if (!node.isElement()) return;
    const std::string& name = mutation.name;
    ElementStyle& style = ensureStyle(node);
    if (style.readsAttributes) markNeedsStyle(node, false);
    if (name == "style") {
        if (style.inlineStyleParsed) {
            const std::string* text = node.attribute("style");
            if (!style.inlineStyle)
                style.inlineStyle = std::make_unique<DeclarationBlock>(parserMode());
            style.inlineStyle->setCssText(text ? *text : std::string());
        }
        markNeedsStyle(node, false);
    } else if (name == "class") {
        invalidateClasses(node, mutation.oldValue);
    } else if (name == "id") {
        uint8_t flags = 0;
        std::vector<const cascade_detail::DescendantKeys*> below;
        for (const std::string* id : {mutation.oldValue, &node.idAttribute()}) {
            if (id && !id->empty())
                cascade_detail::addInvalidation(features_->ids, features_->idsBelow,
                                                features_->name(*id), flags, below);
        }
        invalidateFor(node, flags, below);
    }
    if (cascade_detail::isHintAttribute(name)) {
        style.hintsValid = false;
        // A table's border and cellpadding reach its cells.
        markNeedsStyle(node,
                       node.localName() == "table" && (name == "border" || name == "cellpadding"));
    }
    uint8_t flags = 0;
    std::vector<const cascade_detail::DescendantKeys*> below;
    cascade_detail::addInvalidation(features_->attributes, features_->attributesBelow, name, flags,
                                    below);
    invalidateFor(node, flags, below);
}

}  // namespace platform::web::style
