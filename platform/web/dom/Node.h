#pragma once
// The native side's copy of a page's document tree. The page's script keeps the document (the
// DOM prelude); each change it makes to the tree, an attribute or a text reaches this copy
// through the bridge, so that the style engine (and the layout after it) reads the tree
// natively, without calling into the script engine. Nodes carry the ids the script side knows
// them by. Main thread only, as the page.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::web::style {
struct ElementStyle;
}

namespace platform::web::dom {

class Document;

// The HTML Standard's ASCII whitespace, which separates the tokens of class lists and of
// attributes such as rel, and surrounds the numbers and colours attributes hold.
inline bool isHTMLWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The HTML Standard's rules for parsing integers, as attributes such as start, span and a
// canvas's width hold them: leading whitespace, a sign, digits, whatever follows ignored. nullopt
// when there are no digits or the value leaves int's range, as browsers then ignore the attribute.
std::optional<int> parseHTMLInteger(std::string_view value);
// The rules for non-negative integers: the same, refusing a negative value ("-0" is 0).
std::optional<int> parseHTMLNonNegativeInteger(std::string_view value);

class Node {
  public:
    enum class Type : uint8_t { Element = 1, Text = 3, Comment = 8, Document = 9, Fragment = 11 };

    Node(Document& document, Type type, uint32_t id) : document_(document), type_(type), id_(id) {}
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    Type type() const { return type_; }
    uint32_t id() const { return id_; }
    bool isElement() const { return type_ == Type::Element; }
    bool isText() const { return type_ == Type::Text; }
    Document& document() const { return document_; }

    // Elements: the lower-case local name, attributes in the order set (names lower-case),
    // the id and the class list read from them.
    const std::string& localName() const { return localName_; }
    const std::vector<std::pair<std::string, std::string>>& attributes() const {
        return attributes_;
    }
    const std::string* attribute(std::string_view name) const;  // nullptr when absent
    bool hasAttribute(std::string_view name) const { return attribute(name) != nullptr; }
    const std::string& idAttribute() const { return id_attr_; }
    const std::vector<std::string>& classes() const { return classes_; }
    bool hasClass(std::string_view name) const;

    // Texts and comments: their data.
    const std::string& data() const { return data_; }

    Node* parent() const { return parent_; }
    Node* firstChild() const { return firstChild_; }
    Node* lastChild() const { return lastChild_; }
    Node* previousSibling() const { return previous_; }
    Node* nextSibling() const { return next_; }
    Node* parentElement() const { return parent_ && parent_->isElement() ? parent_ : nullptr; }
    Node* previousElementSibling() const;
    Node* nextElementSibling() const;
    Node* firstElementChild() const;
    Node* lastElementChild() const;
    // Whether the node is in the document (its root reaches the Document node).
    bool isConnected() const;
    // Nesting depth below the document (the document is 0).
    int depth() const;

    // The style engine's data for an element (its computed style and what restyling needs);
    // made and read by the style engine only. Shared so that this library needs not know it.
    std::shared_ptr<style::ElementStyle> style;

  private:
    friend class Document;
    Document& document_;
    Type type_;
    uint32_t id_;
    std::string localName_;
    std::string data_;
    std::vector<std::pair<std::string, std::string>> attributes_;
    std::string id_attr_;
    std::vector<std::string> classes_;
    Node* parent_ = nullptr;
    Node* firstChild_ = nullptr;
    Node* lastChild_ = nullptr;
    Node* previous_ = nullptr;
    Node* next_ = nullptr;
};

// What a change did, for whoever keeps derived data (the style engine's invalidation).
struct Mutation {
    enum class Kind : uint8_t { ChildInserted, ChildRemoved, Attribute, Data };
    Kind kind;
    Node* node;        // the inserted or removed child, the element or the text
    Node* parent;      // the parent it was inserted into or removed from
    std::string name;  // the attribute's name
    const std::string* oldValue = nullptr;  // the attribute's earlier value (nullptr: none)
};

// The tree: owns every node the page made, by id, connected or not. Node ids come from the
// script side (createNode), 0 is no node. Operations on unknown ids do nothing and answer
// false, so a page's script can never make the native side fail.
class Document {
  public:
    Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    Node& root() { return *root_; }  // the Document node, id 0 is never used for it
    Node* node(uint32_t id) const;
    Node* documentElement() const { return root_->firstElementChild(); }
    Node* body() const;
    Node* head() const;

    // Makes a node of the given id (which must be new and not 0; otherwise nullptr).
    Node* createNode(uint32_t id, Node::Type type, std::string_view nameOrData);
    // Inserts `child` into `parent` before `before` (nullptr: at the end), taking it from
    // where it was. Refused (false) when it would make a cycle or `before` is not a child.
    bool insertBefore(Node* parent, Node* child, Node* before);
    bool remove(Node* child);
    void setAttribute(Node* element, std::string_view name, std::string_view value);
    void removeAttribute(Node* element, std::string_view name);
    void setData(Node* text, std::string_view data);
    // Forgets a node the script side let go of (never a connected one): it leaves its parent,
    // its children are detached.
    void release(uint32_t id);

    size_t nodeCount() const { return nodes_.size(); }

    // A document without a doctype (or with an old one) is in quirks mode: its style sheets
    // take unitless lengths and its class and id selectors ignore case, as browsers do.
    bool quirksMode() const { return quirksMode_; }
    void setQuirksMode(bool quirks) { quirksMode_ = quirks; }

    // Whether an element was ever given a lang attribute: without one, every text is in the
    // system's language, and layout needs not look for one up each text's ancestors.
    bool everHadLangAttribute() const { return everHadLang_; }

    // A frame's document: the marginwidth and marginheight its iframe gives its body, in px.
    std::optional<int> frameMarginWidth, frameMarginHeight;

    // Heard after each change, on the main thread.
    void setObserver(std::function<void(const Mutation&)> observer) {
        observer_ = std::move(observer);
    }

  private:
    void notify(const Mutation& mutation);
    std::unordered_map<uint32_t, std::unique_ptr<Node>> nodes_;
    std::unique_ptr<Node> root_;
    std::function<void(const Mutation&)> observer_;
    bool quirksMode_ = false;
    bool everHadLang_ = false;
};

}  // namespace platform::web::dom
