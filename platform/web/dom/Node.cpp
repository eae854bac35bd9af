/*
 * Keeps a native tree of nodes in which the map from id to node owns them and the parent, child
 * and sibling links are plain pointers. Changes go through Document, which first mends the links,
 * or the id and class list derived from attributes, and then tells the observer, so a listener
 * reads a consistent tree. A node comes from createNode detached and silent, and becomes part of
 * the page once insertBefore links it under the root. The two integer parsers at the end stand
 * apart from the tree.
 */
#include "platform/web/dom/Node.h"

#include <climits>

namespace platform::web::dom {
namespace {

// Each round skips whitespace, then takes the run up to the next whitespace. Trailing whitespace
// leaves an empty run, which the length check drops: "  x\ty  z " gives x, y, z. Repeated names
// are kept.
std::vector<std::string> splitClasses(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isHTMLWhitespace(text[i]))
            ++i;
        size_t start = i;
        while (i < text.size() && !isHTMLWhitespace(text[i]))
            ++i;
        if (i > start) out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

}  // namespace

Node::~Node() = default;

// The pointer leads into the node's own attribute list, so adding or removing an attribute may
// invalidate it. The comparison is exact, which relies on names arriving in lower case.
const std::string* Node::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes_)
        if (key == name) return &value;
    return nullptr;
}

bool Node::hasClass(std::string_view name) const {
    for (const auto& c : classes_)
        if (c == name) return true;
    return false;
}

Node* Node::previousElementSibling() const {
    for (Node* n = previous_; n; n = n->previous_)
        if (n->isElement()) return n;
    return nullptr;
}

Node* Node::nextElementSibling() const {
    for (Node* n = next_; n; n = n->next_)
        if (n->isElement()) return n;
    return nullptr;
}

Node* Node::firstElementChild() const {
    for (Node* n = firstChild_; n; n = n->next_)
        if (n->isElement()) return n;
    return nullptr;
}

Node* Node::lastElementChild() const {
    for (Node* n = lastChild_; n; n = n->previous_)
        if (n->isElement()) return n;
    return nullptr;
}

// Climbs to the topmost ancestor and looks at its type. That suffices because createNode refuses
// to make Document nodes, so the root is the tree's one node of that type.
bool Node::isConnected() const {
    const Node* n = this;
    while (n->parent_)
        n = n->parent_;
    return n->type_ == Type::Document;
}

int Node::depth() const {
    int d = 0;
    for (const Node* n = parent_; n; n = n->parent_)
        ++d;
    return d;
}

// The root is held outside the id map, so node(0) gives null and nodeCount() leaves it out.
Document::Document() : root_(std::make_unique<Node>(*this, Node::Type::Document, 0)) {}

Node* Document::node(uint32_t id) const {
    if (id == 0) return nullptr;
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second.get();
}

namespace {
// Looks at direct children alone and takes the first match. A null parent is accepted because a
// document may have no element yet.
Node* childNamed(const Node* parent, std::string_view name) {
    if (!parent) return nullptr;
    for (Node* n = parent->firstChild(); n; n = n->nextSibling())
        if (n->isElement() && n->localName() == name) return n;
    return nullptr;
}
}  // namespace

Node* Document::body() const {
    return childNamed(documentElement(), "body");
}

Node* Document::head() const {
    return childNamed(documentElement(), "head");
}

// A fragment gets neither a name nor data, so nameOrData is ignored for it.
Node* Document::createNode(uint32_t id, Node::Type type, std::string_view nameOrData) {
    if (id == 0 || nodes_.count(id) || type == Node::Type::Document) return nullptr;
    auto node = std::make_unique<Node>(*this, type, id);
    if (type == Node::Type::Element)
        node->localName_ = nameOrData;
    else if (type == Node::Type::Text || type == Node::Type::Comment)
        node->data_ = nameOrData;
    Node* raw = node.get();
    nodes_.emplace(id, std::move(node));
    return raw;
}

bool Document::insertBefore(Node* parent, Node* child, Node* before) {
    if (!parent || !child || child == root_.get() || child == before) return false;
    if (parent->isText() || parent->type() == Node::Type::Comment) return false;
    if (before && before->parent_ != parent) return false;
    // Walking up from the parent catches both a node put into itself and one put into its own
    // descendant.
    for (Node* n = parent; n; n = n->parent_)
        if (n == child) return false;
    // Unlinking has to come before the new links are worked out. With children a, b, c, moving b
    // before c first makes c's previous sibling a; read earlier, it would be b, and b would point
    // to itself. The observer therefore hears a move as a removal followed by an insertion.
    if (child->parent_) remove(child);
    child->parent_ = parent;
    child->next_ = before;
    child->previous_ = before ? before->previous_ : parent->lastChild_;
    if (child->previous_)
        child->previous_->next_ = child;
    else
        parent->firstChild_ = child;
    if (before)
        before->previous_ = child;
    else
        parent->lastChild_ = child;
    notify({Mutation::Kind::ChildInserted, child, parent, {}, nullptr});
    return true;
}

// Unlinks the child with its subtree intact. The id map still owns it, so it can be inserted
// again. The former parent is passed in the mutation since the child no longer knows it.
bool Document::remove(Node* child) {
    if (!child || !child->parent_) return false;
    Node* parent = child->parent_;
    if (child->previous_)
        child->previous_->next_ = child->next_;
    else
        parent->firstChild_ = child->next_;
    if (child->next_)
        child->next_->previous_ = child->previous_;
    else
        parent->lastChild_ = child->previous_;
    child->parent_ = child->previous_ = child->next_ = nullptr;
    notify({Mutation::Kind::ChildRemoved, child, parent, {}, nullptr});
    return true;
}

// An existing attribute is overwritten in place, keeping its position. The observer is told even
// when the value is unchanged, and gets a null old value only if the attribute was absent, not if
// it was empty.
void Document::setAttribute(Node* element, std::string_view name, std::string_view value) {
    if (!element || !element->isElement()) return;
    std::string old;
    bool had = false;
    bool found = false;
    for (auto& [key, v] : element->attributes_) {
        if (key == name) {
            old = std::move(v);
            had = true;
            v = value;
            found = true;
            break;
        }
    }
    if (!found) element->attributes_.emplace_back(std::string(name), std::string(value));
    // The derived copies are refreshed before notify, so that a listener matching ids or classes
    // sees the new ones. The lang flag is never reset, not even when the attribute is removed.
    if (name == "id") element->id_attr_ = value;
    if (name == "class") element->classes_ = splitClasses(value);
    if (name == "lang") everHadLang_ = true;
    notify({Mutation::Kind::Attribute, element, element->parent_, std::string(name),
            had ? &old : nullptr});
}

void Document::removeAttribute(Node* element, std::string_view name) {
    if (!element || !element->isElement()) return;
    auto& attrs = element->attributes_;
    for (auto it = attrs.begin(); it != attrs.end(); ++it) {
        if (it->first == name) {
            // The value is moved out before the erase destroys it, as the mutation points to it.
            // The erase also invalidates the iterator, hence the return inside the loop.
            std::string old = std::move(it->second);
            attrs.erase(it);
            if (name == "id") element->id_attr_.clear();
            if (name == "class") element->classes_.clear();
            notify({Mutation::Kind::Attribute, element, element->parent_, std::string(name), &old});
            return;
        }
    }
}

void Document::setData(Node* text, std::string_view data) {
    if (!text || (text->type_ != Node::Type::Text && text->type_ != Node::Type::Comment)) return;
    text->data_ = data;
    notify({Mutation::Kind::Data, text, text->parent_, {}, nullptr});
}

void Document::release(uint32_t id) {
    Node* n = node(id);
    // A node the script can no longer reach: its parent, if any, is out of its reach too.
    // Its children stay known by their own ids until they are released in turn.
    if (!n || n->isConnected()) return;
    if (n->parent_) remove(n);
    // Children must be detached before the node is destroyed, or their parent pointers would
    // dangle. Each removal moves firstChild_ on, which ends the loop.
    while (Node* c = n->firstChild_)
        remove(c);
    nodes_.erase(id);
}

// Runs the observer synchronously. The mutation and the old value it points to are the caller's
// locals, so a listener that needs them later must copy them.
void Document::notify(const Mutation& mutation) {
    if (observer_) observer_(mutation);
}

std::optional<int> parseHTMLInteger(std::string_view value) {
    size_t i = 0;
    while (i < value.size() && isHTMLWhitespace(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    long long n = 0;
    size_t digits = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i, ++digits) {
        n = n * 10 + (value[i] - '0');
        // The limit is one above INT_MAX so that the digits of -2147483648 get through. Stopping
        // here also keeps n far from overflowing, however many digits follow.
        if (n > 1LL + INT_MAX) return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    if (negative) n = -n;
    // Refuses 2147483648 without a minus sign, which the looser limit in the loop let pass.
    if (n < INT_MIN || n > INT_MAX) return std::nullopt;
    return int(n);
}

std::optional<int> parseHTMLNonNegativeInteger(std::string_view value) {
    std::optional<int> n = parseHTMLInteger(value);
    if (!n || *n < 0) return std::nullopt;
    return n;
}

}  // namespace platform::web::dom
