/*
 * Keeps a document's author style sheets in step with its tree, and answers what scripts ask about
 * styles, selectors and CSS rules. Changes to the tree only mark the sheets dirty; computer() then
 * walks the style and link elements in tree order, reuses the sheets whose source is unchanged and
 * starts the fetches still lacking. An answered fetch is stored in fetched_ and marks the sheets
 * dirty again, so the next walk finds it where the last one had to ask. Scripts name sheets and
 * rules by numbers that map to weak references, so a handle may outlive its object and then names
 * nothing. Holding back rendering starts with blockRenderingOnHeadSheets and ends when
 * renderBlocked finds no blocking fetch left.
 */
#include "platform/web/PageStyle.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/web/ExecutionLimit.h"
#include "platform/web/style/ComputedStyle.h"
#include "platform/web/style/DeclarationBlock.h"
#include "platform/web/style/MediaQuery.h"
#include "platform/web/style/PropertyID.h"
#include "platform/web/style/SelectorMatcher.h"
#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleSheet.h"
#include "platform/web/style/ValueParser.h"

namespace platform::web {

using style::CSSRule;
using style::StyleSheet;

namespace {

bool isSheetOwner(const dom::Node& node) {
    return node.isElement() && (node.localName() == "style" || node.localName() == "link");
}

// The node after `n` in tree order within `root`'s subtree (nullptr past its end): walked
// without recursion, as a page's tree may be deep.
dom::Node* nextInTreeOrder(const dom::Node* n, const dom::Node& root) {
    if (n->firstChild()) return n->firstChild();
    // Climbs to the nearest ancestor with a next sibling. The test for the root comes first, so a
    // walk of a subtree stops there and does not run on into the root's own siblings.
    while (n != &root && !n->nextSibling())
        n = n->parent();
    return n == &root ? nullptr : n->nextSibling();
}

// The root itself counts too, so a lone <style> is found as well as one deep inside an inserted
// <div>.
bool holdsSheetOwner(const dom::Node& root) {
    for (const dom::Node* n = &root; n; n = nextInTreeOrder(n, root))
        if (isSheetOwner(*n)) return true;
    return false;
}

std::string lower(std::string text) {
    // tolower is undefined for negative values, which a plain char may hold for bytes past 127,
    // hence the cast.
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether a white-space separated list holds the token in any letter case: "Alternate  StyleSheet"
// holds "stylesheet". Only the list is lowered, so the token must be given in lower case.
bool hasToken(const std::string& list, const std::string& token) {
    size_t i = 0;
    const std::string text = lower(list);
    while (i < text.size()) {
        while (i < text.size() && isspace(static_cast<unsigned char>(text[i])))
            ++i;
        size_t start = i;
        while (i < text.size() && !isspace(static_cast<unsigned char>(text[i])))
            ++i;
        // Trailing white space leaves an empty last token with start at the text's size, a
        // position compare still accepts; it equals no non-empty token.
        if (text.compare(start, i - start, token) == 0 && i - start == token.size()) return true;
    }
    return false;
}

// A missing or empty type counts as CSS. The comparison is exact, so "text/css; charset=utf-8"
// does not.
bool isCSSType(const std::string* type) {
    if (!type) return true;
    const std::string t = lower(*type);
    return t.empty() || t == "text/css";
}

std::string textOf(const dom::Node& element) {
    std::string text;
    // Only direct text children count; text inside a nested element is left out.
    for (dom::Node* n = element.firstChild(); n; n = n->nextSibling())
        if (n->isText()) text += n->data();
    return text;
}

// A link's crossorigin attribute: absent, "use-credentials", or any other value (anonymous).
SheetCORS corsModeOf(const dom::Node& link) {
    const std::string* value = link.attribute("crossorigin");
    if (!value) return SheetCORS::None;
    return lower(*value) == "use-credentials" ? SheetCORS::UseCredentials : SheetCORS::Anonymous;
}

// What fetched_ knows a request by: the same URL asked in another mode is another answer.
std::string fetchKey(const std::string& url, SheetCORS cors) {
    // The number holds no space, so the first space ends it and two different pairs cannot make
    // the same key.
    return std::to_string(int(cors)) + " " + url;
}

}  // namespace

// A <style> or <link> element's sheet, and what it was made from.
struct PageStyle::Owned {
    bool isLink = false;
    std::string source;  // the <style>'s text, or the <link>'s URL
    SheetCORS cors = SheetCORS::None;
    // Stays the same object across refreshes while the source and mode are unchanged, so rules a
    // script has inserted and the handles given out for it survive.
    std::shared_ptr<StyleSheet> sheet;
};

PageStyle::PageStyle(dom::Document& document,
                     std::string documentURL,
                     FetchSheet fetch,
                     Resolve resolve)
    : document_(document),
      documentURL_(std::move(documentURL)),
      fetch_(std::move(fetch)),
      resolve_(std::move(resolve)),
      computer_(std::make_unique<style::StyleComputer>(document)) {
    // The observer captures this, so the object must stay at its address while it is registered,
    // and the document must outlive it.
    document_.setObserver([this](const dom::Mutation& m) { mutated(m); });
}

PageStyle::~PageStyle() {
    *alive_ = false;
    // Taken off here because the observer would otherwise call into a destroyed object at the
    // document's next change.
    document_.setObserver(nullptr);
}

style::CSSParserMode PageStyle::parserMode() const {
    return document_.quirksMode() ? style::CSSParserMode::Quirks : style::CSSParserMode::Standards;
}

void PageStyle::setViewport(double width, double height, double scale) {
    const auto& old = computer_->viewport();
    // Compared exactly: a repeated report of the same viewport returns before the computer hears
    // of it.
    if (old.width == width && old.height == height && old.devicePixelRatio == scale) return;
    computer_->setViewport({width, height, scale});
}

void PageStyle::mutated(const dom::Mutation& m) {
    // The computer hears of the change before the listener, so a listener that asks for styles
    // meets a computer that already knows of it. Both are told even when the sheets are dirty
    // already; only the search for sheet owners below is skipped then, since it could add nothing.
    computer_->mutated(m);
    if (mutationListener_) mutationListener_(m);
    if (sheetsDirty_) return;
    switch (m.kind) {
        case dom::Mutation::Kind::ChildInserted:
        case dom::Mutation::Kind::ChildRemoved:
            // Two ways a child matters: it is text coming or going inside a <style>, or it is or
            // contains a sheet owner, as when a <div> with a <style> in it is inserted.
            if ((m.parent && isSheetOwner(*m.parent)) || holdsSheetOwner(*m.node))
                sheetsDirty_ = true;
            break;
        case dom::Mutation::Kind::Attribute:
            // These are the attributes refreshSheets reads from an owner. One that it starts to
            // read must be added here, or a change to it will not bring about a new walk.
            if (isSheetOwner(*m.node) &&
                (m.name == "rel" || m.name == "href" || m.name == "media" || m.name == "type" ||
                 m.name == "disabled" || m.name == "crossorigin"))
                sheetsDirty_ = true;
            break;
        case dom::Mutation::Kind::Data:
            if (m.parent && isSheetOwner(*m.parent)) sheetsDirty_ = true;
            break;
    }
}

// The way to an up-to-date computer: any number of changes since the last call cost one walk here.
// Code that needs current sheets must come through this method and not use computer_ directly.
style::StyleComputer& PageStyle::computer() {
    if (sheetsDirty_) refreshSheets();
    return *computer_;
}

void PageStyle::refreshSheets() {
    sheetsDirty_ = false;
    // Filled anew by each walk. A fetch answered since the last one is not entered again, which is
    // how renderBlocked learns that the waiting is over.
    blockingFetches_.clear();
    std::vector<std::shared_ptr<StyleSheet>> sheets;
    // Owners still in the tree move their entries from owned_ to here. What is left in owned_
    // belongs to elements that are gone and is dropped when the maps are exchanged at the end.
    std::map<uint32_t, std::unique_ptr<Owned>> kept;
    // The sheet owners in tree order.
    dom::Node* root = &document_.root();
    dom::Node* n = root->firstChild();
    while (n) {
        if (n->isElement() && isSheetOwner(*n)) {
            const bool blocking = renderBlocking_ && blockingOwners_.count(n->id());
            auto previous = owned_.find(n->id());
            // Moving the entry out leaves a null pointer under this id until owned_ is replaced,
            // so owned_ must not be read for elements already passed in this walk.
            std::unique_ptr<Owned> owned =
                previous != owned_.end() ? std::move(previous->second) : nullptr;
            std::shared_ptr<StyleSheet> sheet;
            if (n->localName() == "style") {
                if (isCSSType(n->attribute("type"))) {
                    std::string text = textOf(*n);
                    // Parsed again only when the text differs, so an unrelated change in the tree
                    // does not undo what scripts did to the sheet's rules.
                    if (!owned || owned->isLink || owned->source != text) {
                        owned = std::make_unique<Owned>();
                        owned->source = std::move(text);
                        owned->sheet =
                            StyleSheet::create(owned->source, documentURL_, parserMode());
                        // sheetHref finds the way back from a sheet to its element by this id.
                        owned->sheet->setOwnerNodeId(n->id());
                    }
                    sheet = owned->sheet;
                }
            } else if (const std::string* href = n->attribute("href");
                       href && n->attribute("rel") &&
                       hasToken(*n->attribute("rel"), "stylesheet") &&
                       !hasToken(*n->attribute("rel"), "alternate") &&
                       isCSSType(n->attribute("type"))) {
                if (auto url = resolve_(*href, documentURL_)) {
                    const SheetCORS cors = corsModeOf(*n);
                    if (!owned || !owned->isLink || owned->source != *url || owned->cors != cors) {
                        // The old sheet goes as soon as the URL or mode changes, so the link
                        // applies nothing until the new answer is there.
                        owned.reset();
                        auto done = fetched_.find(fetchKey(*url, cors));
                        // fetched_ tells three cases apart: no entry means no answer yet, so a
                        // fetch is started; an empty entry means it failed or was refused, and the
                        // link stays without a sheet and is not asked for again; otherwise there
                        // is text to parse.
                        if (done == fetched_.end()) {
                            startFetch(*url, cors);
                            if (blocking) blockingFetches_.insert(fetchKey(*url, cors));
                        } else if (done->second) {
                            owned = std::make_unique<Owned>();
                            owned->isLink = true;
                            owned->source = *url;
                            owned->cors = cors;
                            // Each link parses a sheet of its own, even when two links share one
                            // URL and so one fetched answer, because each has its own media, owner
                            // and rule changes.
                            owned->sheet =
                                StyleSheet::create(done->second->text, *url, parserMode());
                            // Remembers a sheet whose rules scripts may not read; it still takes
                            // part in styling like the others.
                            if (!done->second->readable) closed_[owned->sheet.get()] = owned->sheet;
                            owned->sheet->setOwnerNodeId(n->id());
                            if (n->hasAttribute("disabled")) owned->sheet->setDisabled(true);
                        }
                    }
                    if (owned) sheet = owned->sheet;
                }
            }
            if (sheet) {
                const std::string* media = n->attribute("media");
                // Set at each walk, as media is not part of the test for reuse: a changed media
                // attribute takes effect without parsing the sheet again.
                sheet->setMediaText(media ? *media : std::string());
                // Done for reused sheets too, since the text of an import may have arrived since
                // the last walk.
                attachImports(sheet, 0, blocking);
                sheets.push_back(sheet);
            }
            if (owned) kept[n->id()] = std::move(owned);
        }
        n = nextInTreeOrder(n, *root);
    }
    owned_ = std::move(kept);
    computer_->setAuthorStyleSheets(std::move(sheets));
    // Comes after owned_ and the computer's list are replaced, so that sheets dropped by this walk
    // can already count as expired.
    std::erase_if(closed_, [](const auto& entry) { return entry.second.expired(); });
}

void PageStyle::attachImports(const std::shared_ptr<StyleSheet>& sheet, int depth, bool blocking) {
    // This is what ends a cycle. If a.css imports b.css and b.css imports a.css, both texts are in
    // fetched_ and every level makes a new sheet from them, so nothing else would stop the
    // recursion.
    if (depth >= style::kMaxImportDepth) return;
    for (style::ImportRule* rule : sheet->importRules()) {
        // An import attached by an earlier walk is kept, but its own imports may have been
        // waiting, so the walk goes down into it.
        if (rule->styleSheet()) {
            attachImports(rule->styleSheet(), depth + 1, blocking);
            continue;
        }
        // An import's address is relative to the sheet that names it, not to the document.
        auto url = resolve_(rule->href(), sheet->baseURL());
        if (!url) continue;
        // Imports are asked without CORS, whatever their sheet's link says.
        auto done = fetched_.find(fetchKey(*url, SheetCORS::None));
        if (done == fetched_.end()) {
            startFetch(*url, SheetCORS::None);
            if (blocking) blockingFetches_.insert(fetchKey(*url, SheetCORS::None));
            continue;
        }
        // The import failed or was refused: the rule stays without a sheet and is not asked for
        // again.
        if (!done->second) continue;
        auto imported = StyleSheet::create(done->second->text, *url, parserMode());
        if (!done->second->readable) closed_[imported.get()] = imported;
        if (rule->setStyleSheet(imported)) attachImports(imported, depth + 1, blocking);
    }
}

void PageStyle::startFetch(const std::string& url, SheetCORS cors) {
    const std::string key = fetchKey(url, cors);
    // One request per key, however many elements name it. Walks made while it is out find nothing
    // in fetched_ and come here again, and this turns them away.
    if (fetching_.count(key)) return;
    fetching_[key] = true;
    // Counted before the call, so that fetchDone has something to take off even if the answer
    // comes before fetch_ returns.
    ++inFlight_;
    std::weak_ptr<bool> alive = alive_;
    fetch_(url, cors, [this, alive, url, key](std::optional<FetchedSheet> sheet) {
        // Must come before any use of a member: the answer may arrive after this object is gone,
        // and this then points to nothing.
        if (alive.expired()) return;
        // HTML's "fetch and process the linked resource": a sheet served as another type is
        // not applied; a quirks-mode document takes a readable one as CSS whatever its type.
        if (sheet && !sheet->mimeType.empty() && sheet->mimeType != "text/css" &&
            !(document_.quirksMode() && sheet->readable)) {
            platform::log("WebView console error: refused style sheet " + url + ": its type is " +
                          sheet->mimeType + ", not text/css");
            // From here on a refused sheet is the same as a failed one: an empty entry in
            // fetched_.
            sheet.reset();
        }
        // The answer must be stored and the sheets marked dirty before fetchDone, whose walk looks
        // for both.
        fetched_[key] = std::move(sheet);
        fetching_.erase(key);
        sheetsDirty_ = true;
        fetchDone();
    });
}

void PageStyle::fetchDone() {
    // Taken off before the walk, so that fetches the walk starts decide whether to go on waiting.
    // With a.css alone in flight and importing b.css, the count goes from 1 to 0, the walk raises
    // it to 1 and the waiters stay; b.css brings it to 0 and they run.
    --inFlight_;
    // A sheet that arrived may import others: they start before the waiters hear.
    computer();
    if (inFlight_ > 0) return;
    // The list is moved out first because a waiter may call whenSheetsLoaded again, and adding to
    // the vector being walked would invalidate the loop.
    auto waiting = std::move(whenLoaded_);
    // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
    whenLoaded_.clear();
    for (auto& done : waiting)
        done();
}

// Only sheet owners in the head at the time of this call hold rendering back; those inserted later
// are fetched without blocking.
void PageStyle::blockRenderingOnHeadSheets() {
    dom::Node* html = document_.root().firstChild();
    while (html && !(html->isElement() && html->localName() == "html"))
        html = html->nextSibling();
    dom::Node* head = html ? html->firstChild() : nullptr;
    while (head && !(head->isElement() && head->localName() == "head"))
        head = head->nextSibling();
    if (!head) return;
    for (dom::Node* n = head->firstChild(); n; n = nextInTreeOrder(n, *head)) {
        if (!isSheetOwner(*n)) continue;
        // A link for another medium (print, a wider screen) is fetched but holds nothing back.
        const std::string* media = n->attribute("media");
        // Judged once, against the viewport of this moment. An owner without a media attribute is
        // taken in.
        if (media && !style::evaluate(style::parseMediaQueryList(*media), computer_->viewport()))
            continue;
        blockingOwners_.insert(n->id());
    }
    renderBlocking_ = !blockingOwners_.empty();
    // Blocking fetches are recorded only during a walk, so one is forced. A request that is
    // already out is not sent twice, but its key is still entered.
    sheetsDirty_ = true;
}

bool PageStyle::renderBlocked() {
    if (!renderBlocking_) return false;
    // Brings blockingFetches_ up to date first, including the imports that blocking sheets turned
    // out to need.
    computer();
    if (blockingFetches_.empty()) {
        // Once nothing is awaited the block is lifted for good: the owners are forgotten, so later
        // fetches cannot bring it back unless blockRenderingOnHeadSheets is called again.
        renderBlocking_ = false;
        blockingOwners_.clear();
    }
    return renderBlocking_;
}

// Calls done once no fetch is in flight, which may be before this method returns. It waits for all
// fetches, also those begun after the call, and a failed one counts as finished.
void PageStyle::whenSheetsLoaded(std::function<void()> done) {
    computer();  // finds the sheets the document names now
    if (inFlight_ == 0) {
        done();
        return;
    }
    whenLoaded_.push_back(std::move(done));
}

bool PageStyle::isPropertyName(const std::string& name) {
    return style::isCustomPropertyName(name) || style::propertyIDFromName(name);
}

std::optional<std::string> PageStyle::computedValue(uint32_t element,
                                                    const std::string& pseudo,
                                                    const std::string& name) {
    const bool custom = style::isCustomPropertyName(name);
    const auto id = style::propertyIDFromName(name);
    // No value at all means the name is no property. An empty string stands for a known name
    // without an answer: the element is gone, the script's turn ran out, or a custom property is
    // not set.
    if (!custom && !id) return std::nullopt;
    dom::Node* node = document_.node(element);
    if (!node || !node->isElement()) return std::string();
    auto& styles = computer();
    // The restyle a script's question needs ends with the script's turn: no answer then.
    const std::function<bool()> turnOver = [] { return ScriptTurn::expired(); };
    if (custom) {
        const auto* properties = styles.customProperties(*node, turnOver);
        if (!properties) return std::string();
        auto it = properties->find(name);
        return it == properties->end() || !it->second ? std::string()
                                                      : style::serialize(*it->second);
    }
    // The names come without colons; other text, the empty string included, asks for the element
    // itself.
    const auto which = pseudo == "before"  ? style::PseudoElement::Before
                       : pseudo == "after" ? style::PseudoElement::After
                                           : style::PseudoElement::None;
    const auto computed = styles.styleForScript(*node, which, turnOver);
    if (!computed) return std::string();
    std::string text = style::serializeComputed(*computed, *id);
    // A browser answers an element's margins from its laid-out box: an auto margin of a box
    // that fills its line (the usual case) is 0.
    if (text == "auto" &&
        (*id == style::PropertyID::MarginTop || *id == style::PropertyID::MarginRight ||
         *id == style::PropertyID::MarginBottom || *id == style::PropertyID::MarginLeft))
        return std::string("0px");
    return text;
}

// Finds the declarations a script's block refers to, or null when the element or rule is gone or
// the block is a Computed one. element is set only for an inline style and tells the caller what
// to write back to. The pointer does not keep its owner alive, so it must be used at once and not
// stored.
style::DeclarationBlock* PageStyle::scriptBlock(const ScriptDeclarations& block,
                                                dom::Node** element) {
    if (block.kind == ScriptDeclarations::Inline) {
        dom::Node* node = document_.node(block.target);
        if (!node || !node->isElement()) return nullptr;
        if (element) *element = node;
        return computer().inlineStyle(*node);
    }
    if (block.kind == ScriptDeclarations::Rule) {
        auto it = ruleHandles_.find(block.target);
        auto rule = it == ruleHandles_.end() ? nullptr : it->second.lock();
        if (!rule) return nullptr;
        // The casts below are static, so the type must be tested before each.
        if (rule->type() == CSSRule::Type::Style)
            return &static_cast<style::StyleRule&>(*rule).style();
        if (rule->type() == CSSRule::Type::Keyframe)
            return &static_cast<style::KeyframeRule&>(*rule).style();
    }
    return nullptr;
}

void PageStyle::writeBack(dom::Node* element, const style::DeclarationBlock& block) {
    // An inline style changed by script is written back to its attribute, as a browser does.
    if (element) document_.setAttribute(element, "style", block.cssText());
}

std::optional<std::string> PageStyle::declarationValue(const ScriptDeclarations& block,
                                                       const std::string& name) {
    if (block.kind == ScriptDeclarations::Computed)
        return computedValue(block.target, block.pseudo, name);
    style::DeclarationBlock* declarations = scriptBlock(block);
    // No value covers both a block that is gone and a name that is no property.
    if (!declarations || !isPropertyName(name)) return std::nullopt;
    return declarations->getPropertyValue(name);
}

std::optional<std::string> PageStyle::declarationPriority(const ScriptDeclarations& block,
                                                          const std::string& name) {
    if (block.kind == ScriptDeclarations::Computed) return std::string();
    style::DeclarationBlock* declarations = scriptBlock(block);
    if (!declarations) return std::nullopt;
    return declarations->getPropertyPriority(name);
}

std::optional<std::string> PageStyle::declarationItem(const ScriptDeclarations& block,
                                                      size_t index) {
    if (block.kind == ScriptDeclarations::Computed) {
        // A computed style lists every longhand, numbered by PropertyID from 0 to kLonghandCount -
        // 1, the same count declarationLength gives. Past the end the answer is an empty string,
        // not a missing one.
        if (index >= style::kLonghandCount) return std::string();
        return std::string(style::propertyName(static_cast<style::PropertyID>(index)));
    }
    style::DeclarationBlock* declarations = scriptBlock(block);
    if (!declarations) return std::nullopt;
    return declarations->item(index);
}

size_t PageStyle::declarationLength(const ScriptDeclarations& block) {
    if (block.kind == ScriptDeclarations::Computed) return style::kLonghandCount;
    style::DeclarationBlock* declarations = scriptBlock(block);
    return declarations ? declarations->length() : 0;
}

std::optional<std::string> PageStyle::declarationText(const ScriptDeclarations& block) {
    if (block.kind == ScriptDeclarations::Computed) return std::string();
    style::DeclarationBlock* declarations = scriptBlock(block);
    if (!declarations) return std::nullopt;
    return declarations->cssText();
}

// Changes an inline or rule block. Computed blocks are read-only: scriptBlock gives null for them,
// so this and the other two changing methods do nothing.
void PageStyle::setDeclaration(const ScriptDeclarations& block,
                               const std::string& name,
                               const std::string& value,
                               const std::string& priority) {
    dom::Node* element = nullptr;
    style::DeclarationBlock* declarations = scriptBlock(block, &element);
    // The attribute is written only when setProperty answers true; otherwise it keeps its text.
    // For a rule's block element stays null and writeBack does nothing.
    if (declarations && declarations->setProperty(name, value, priority))
        writeBack(element, *declarations);
}

std::optional<std::string> PageStyle::removeDeclaration(const ScriptDeclarations& block,
                                                        const std::string& name) {
    dom::Node* element = nullptr;
    style::DeclarationBlock* declarations = scriptBlock(block, &element);
    if (!declarations) return std::nullopt;
    // The old value is taken before the attribute is rewritten, as it is what the script gets
    // back.
    std::string old = declarations->removeProperty(name);
    writeBack(element, *declarations);
    return old;
}

void PageStyle::setDeclarationText(const ScriptDeclarations& block, const std::string& text) {
    dom::Node* element = nullptr;
    style::DeclarationBlock* declarations = scriptBlock(block, &element);
    if (!declarations) return;
    declarations->setCssText(text);
    writeBack(element, *declarations);
}

std::optional<std::vector<uint32_t>> PageStyle::querySelectorAll(dom::Node& root,
                                                                 const std::string& selector,
                                                                 size_t limit) {
    auto list = style::parseSelectorList(std::string_view(selector));
    // No value means the selector does not parse; an empty list means that nothing matched. The
    // two must stay apart for the caller.
    if (!list) return std::nullopt;
    std::vector<uint32_t> ids;
    // A long walk ends with the script's turn (the bridge call then throws).
    for (const dom::Node* n :
         style::querySelectorAll(*list, root, limit, [] { return ScriptTurn::expired(); }))
        ids.push_back(n->id());
    return ids;
}

std::optional<bool> PageStyle::matchesSelector(dom::Node& element, const std::string& selector) {
    auto list = style::parseSelectorList(std::string_view(selector));
    if (!list) return std::nullopt;
    style::MatchContext context;
    // Makes :scope in the selector stand for the element asked about.
    context.scope = &element;
    // The selector was parsed first, so a bad one gives no value even for a node that is not an
    // element; with a good one such a node answers false.
    return element.isElement() && style::matches(*list, element, context);
}

std::optional<uint32_t> PageStyle::closestMatch(dom::Node& element, const std::string& selector) {
    auto list = style::parseSelectorList(std::string_view(selector));
    if (!list) return std::nullopt;
    const dom::Node* found = element.isElement() ? style::closest(*list, element) : nullptr;
    // 0 stands for no match, while a selector that does not parse gives no value.
    return found ? found->id() : 0;
}

// Gives the same number for the same sheet as long as it lives. handleOf_ is keyed by address, and
// a new object may get the address of a freed one, so a number is reused only if its weak
// reference still leads to this very sheet.
uint32_t PageStyle::handleFor(const std::shared_ptr<StyleSheet>& sheet) {
    auto it = handleOf_.find(sheet.get());
    if (it != handleOf_.end()) {
        auto known = sheetHandles_.find(it->second);
        if (known != sheetHandles_.end() && known->second.lock() == sheet) return it->second;
    }
    // Sheets and rules draw from one counter, so a number is in only one of the two handle maps;
    // childRules and insertRule rely on that when they try the sheets first.
    const uint32_t handle = nextHandle_++;
    sheetHandles_[handle] = sheet;
    handleOf_[sheet.get()] = handle;
    return handle;
}

uint32_t PageStyle::handleFor(const std::shared_ptr<CSSRule>& rule) {
    auto it = handleOf_.find(rule.get());
    if (it != handleOf_.end()) {
        auto known = ruleHandles_.find(it->second);
        // The same check against a reused address as for sheets.
        if (known != ruleHandles_.end() && known->second.lock() == rule) return it->second;
    }
    const uint32_t handle = nextHandle_++;
    ruleHandles_[handle] = rule;
    handleOf_[rule.get()] = handle;
    return handle;
}

std::vector<uint32_t> PageStyle::styleSheets() {
    computer();
    // In document order, as refreshSheets found them.
    std::vector<uint32_t> handles;
    const dom::Node& root = document_.root();
    // Links still waiting for their text have no entry in owned_ and are left out, as are imported
    // sheets, which belong to their import rule.
    for (dom::Node* n = root.firstChild(); n; n = nextInTreeOrder(n, root))
        if (auto it = owned_.find(n->id()); it != owned_.end() && it->second->sheet)
            handles.push_back(handleFor(it->second->sheet));
    return handles;
}

bool PageStyle::isClosed(const StyleSheet& sheet) const {
    auto it = closed_.find(&sheet);
    // The address alone is not enough, as it may have been reused since; the entry must still lead
    // to a living sheet that is this one.
    return it != closed_.end() && it->second.lock().get() == &sheet;
}

// Handles of the rules directly inside a sheet or rule. No value means the sheet is closed to
// scripts; an unknown or dead handle, or a rule without inner rules, gives an empty list.
std::optional<std::vector<uint32_t>> PageStyle::childRules(uint32_t handle) {
    std::vector<uint32_t> out;
    const style::CSSRuleList* list = nullptr;
    // These two keep the owner alive while list points into it.
    std::shared_ptr<StyleSheet> sheet;
    std::shared_ptr<CSSRule> rule;
    if (auto it = sheetHandles_.find(handle); it != sheetHandles_.end()) {
        sheet = it->second.lock();
        if (sheet && isClosed(*sheet)) return std::nullopt;
        if (sheet) list = &sheet->cssRules();
    } else if (auto r = ruleHandles_.find(handle); r != ruleHandles_.end()) {
        rule = r->second.lock();
        if (rule &&
            (rule->type() == CSSRule::Type::Media || rule->type() == CSSRule::Type::Supports))
            list = &static_cast<style::CSSGroupingRule&>(*rule).cssRules();
        // Keyframes are kept in a list of their own type, so they are converted one by one and
        // returned here without going through list.
        if (rule && rule->type() == CSSRule::Type::Keyframes) {
            for (const auto& k : static_cast<style::KeyframesRule&>(*rule).keyframes())
                out.push_back(handleFor(std::static_pointer_cast<CSSRule>(k)));
            return out;
        }
    }
    if (list)
        for (const auto& child : *list)
            out.push_back(handleFor(child));
    return out;
}

// Null both for a number that names no sheet and for a sheet that is gone.
std::shared_ptr<StyleSheet> PageStyle::sheet(uint32_t handle) const {
    auto it = sheetHandles_.find(handle);
    return it == sheetHandles_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<CSSRule> PageStyle::rule(uint32_t handle) const {
    auto it = ruleHandles_.find(handle);
    return it == ruleHandles_.end() ? nullptr : it->second.lock();
}

std::optional<std::string> PageStyle::sheetHref(const StyleSheet& sheet) const {
    // An imported sheet has no owner element; its base is the resolved URL that attachImports made
    // it with.
    if (sheet.ownerRule()) return sheet.baseURL();
    auto owner = owned_.find(sheet.ownerNodeId());
    // For a link this is the resolved URL, not the text of its href. A <style> sheet has no
    // address and gives no value.
    if (owner != owned_.end() && owner->second->isLink) return owner->second->source;
    return std::nullopt;
}

uint32_t PageStyle::parentSheetHandle(const CSSRule& rule) const {
    const StyleSheet* parent = rule.parentStyleSheet();
    if (!parent) return 0;
    // Searches the handles already given out and makes no new one, so a sheet that has not been
    // handed to a script yet gives 0.
    for (const auto& [handle, weak] : sheetHandles_)
        if (weak.lock().get() == parent) return handle;
    return 0;
}

namespace {

// The "!" sets an error name apart from the index insertRule answers on success.
std::string cssomErrorText(style::CSSOMError error) {
    if (error == style::CSSOMError::None) return std::string();
    // Appended rather than "!" + name: GCC's -O3 inlining warns (-Wrestrict) of the latter.
    std::string text = "!";
    text += style::errorName(error);
    return text;
}

// A script's rule index; out of range (negative, huge, not a number) reads as past any list.
size_t ruleIndex(double index) {
    // NaN fails both comparisons and so ends up past any list, as -1 does; 2.7 becomes 2. The
    // upper bound also keeps the cast defined, since converting a double too large for size_t is
    // not.
    return index >= 0 && index < 1e9 ? static_cast<size_t>(index) : size_t(-1);
}

// The rule list a handle's rule changes go to: a sheet's or a grouping rule's.
style::CSSGroupingRule* groupingRule(CSSRule* rule) {
    if (rule && (rule->type() == CSSRule::Type::Media || rule->type() == CSSRule::Type::Supports))
        return static_cast<style::CSSGroupingRule*>(rule);
    return nullptr;
}

}  // namespace

// Answers the index as text when the rule went in, such as "2", or "!" and an error name when it
// was refused. An empty string means the handle names neither a living sheet nor a rule that can
// hold others.
std::string PageStyle::insertRule(uint32_t handle, const std::string& text, double index) {
    const size_t at = ruleIndex(index);
    style::CSSOMError error = style::CSSOMError::None;
    if (auto owner = sheet(handle)) {
        // Another origin's rules are neither read nor changed.
        if (isClosed(*owner)) return "!SecurityError";
        error = owner->insertRule(text, at);
    } else if (auto* grouping = groupingRule(rule(handle).get())) {
        error = grouping->insertRule(text, at);
    } else {
        return std::string();
    }
    return error == style::CSSOMError::None ? std::to_string(at) : cssomErrorText(error);
}

std::string PageStyle::deleteRule(uint32_t handle, double index) {
    if (auto owner = sheet(handle)) {
        if (isClosed(*owner)) return "!SecurityError";
        return cssomErrorText(owner->deleteRule(ruleIndex(index)));
    }
    // Owns the rule while grouping points to it.
    auto kept = rule(handle);
    if (auto* grouping = groupingRule(kept.get()))
        return cssomErrorText(grouping->deleteRule(ruleIndex(index)));
    // Nothing to delete from. A successful deletion also answers an empty string, so the caller
    // cannot tell the two apart.
    return std::string();
}

}  // namespace platform::web
