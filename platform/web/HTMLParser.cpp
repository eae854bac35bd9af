/*
 * Turns HTML text into a tree of HTMLNode that owns all its strings. Both entry points go through
 * parse(), which first has boundNesting() limit the depth, then runs gumbo and, if asked, measures
 * what gumbo built. convert() then copies the gumbo tree, after which the gumbo output is
 * destroyed. Until that copy is done the source text must stay alive, because gumbo's tree points
 * into it; this is why each entry point owns the `shaped` string that parse() may fill.
 */
#include "platform/web/HTMLParser.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/web/HTMLNestingBound.h"

namespace platform::web {
namespace {

// Copies one gumbo node and its subtree, recursing once per level, so the depth check below also
// bounds the call stack. Node types with no counterpart in HTMLNode give null, and the caller
// leaves them out.
std::unique_ptr<HTMLNode> convert(const GumboNode* node, int depth) {
    auto out = std::make_unique<HTMLNode>();
    switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            out->kind = HTMLNode::Kind::Text;
            out->text = node->v.text.text;
            return out;
        case GUMBO_NODE_COMMENT:
            out->kind = HTMLNode::Kind::Comment;
            out->text = node->v.text.text;
            return out;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            break;
        default:
            return nullptr;
    }
    const GumboElement& element = node->v.element;
    // Gumbo has no name for a tag it does not know, so the name is cut out of the source text:
    // <My-Tag a=1> gives "My-Tag", then "my-tag". This reads the parsed input itself.
    if (element.tag == GUMBO_TAG_UNKNOWN) {
        GumboStringPiece piece = element.original_tag;
        gumbo_tag_from_original_text(&piece);
        out->name.assign(piece.data, piece.length);
        for (char& c : out->name)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    } else {
        out->name = gumbo_normalized_tagname(element.tag);
    }
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        out->attributes.emplace_back(attr->name, attr->value);
    }
    // An element at the limit is kept but loses its children, text included.
    if (depth >= kMaxElementDepth) return out;
    for (unsigned i = 0; i < element.children.length; ++i) {
        auto child = convert(static_cast<const GumboNode*>(element.children.data[i]), depth + 1);
        if (child) out->children.push_back(std::move(child));
    }
    return out;
}

// What gumbo built, counted without recursion.
void measure(const GumboNode* root, HTMLParseWork& work) {
    // An explicit stack, because this tree has not been cut by convert() yet. Text and comments
    // are skipped and do not add to the depth.
    std::vector<std::pair<const GumboNode*, size_t>> pending{{root, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        ++work.elements;
        work.depth = std::max(work.depth, depth);
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            pending.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    }
}

// `shaped` keeps what gumbo parsed when it is not the page: the tree points into it.
GumboOutput* parse(const std::string& html,
                   GumboTag context,
                   std::string& shaped,
                   HTMLParseWork* work) {
    size_t dropped = 0;
    std::optional<std::string> bounded = boundNesting(html, dropped);
    if (bounded) shaped = std::move(*bounded);
    // A page that passes unchanged is parsed in place, without a copy.
    const std::string& input = bounded ? shaped : html;
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = context;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    // gumbo copies the whole stack of open elements into every parse error it records; nothing
    // here reads them.
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, input.data(), input.size());
    // The counts are reset first, so a caller can reuse one HTMLParseWork for several parses.
    if (work) {
        *work = HTMLParseWork{};
        work->bytesParsed = input.size();
        work->tagsDropped = dropped;
        measure(output->root, *work);
    }
    return output;
}

}  // namespace

std::unique_ptr<HTMLNode> parseHTMLDocument(const std::string& html,
                                            bool* quirks,
                                            HTMLParseWork* work) {
    std::string shaped;
    // GUMBO_TAG_LAST as the context means no fragment: gumbo parses a whole document.
    GumboOutput* output = parse(html, GUMBO_TAG_LAST, shaped, work);
    // Has to be read before the output is destroyed. Limited quirks mode answers false.
    if (quirks) *quirks = output->document->v.document.doc_type_quirks_mode == GUMBO_DOCTYPE_QUIRKS;
    auto root = convert(output->root, 0);
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return root;
}

std::vector<std::unique_ptr<HTMLNode>> parseHTMLFragment(const std::string& html,
                                                         HTMLParseWork* work) {
    std::string shaped;
    GumboOutput* output = parse(html, GUMBO_TAG_DIV, shaped, work);
    std::vector<std::unique_ptr<HTMLNode>> nodes;
    // A fragment parses under a synthetic <html> root.
    auto root = convert(output->root, 0);
    // The nodes hold copies, so they outlive this. The default options fit because parse() changes
    // no allocator.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    if (root) nodes = std::move(root->children);
    return nodes;
}

}  // namespace platform::web
