#pragma once
// The style of one page: the style sheets its document names (<style> elements, <link
// rel="stylesheet"> and their @imports, fetched through the page), the cascade over the
// document's native copy, and what the page's script asks of them (getComputedStyle, el.style,
// document.styleSheets, selector queries). Main thread only, as the page.
//
// Sheets follow the document: a <style> whose text changes, a <link> inserted, removed or given
// another href, a media or disabled attribute, all reach the cascade at the next read. Fetches
// go through the page (its local-file rule and size limit); one that fails is logged and
// skipped. The page's load waits for the sheets in flight (whenSheetsLoaded), and its first
// drawing for the sheets its head names when it is parsed (renderBlocked).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/web/dom/Node.h"

namespace platform::web::style {
enum class CSSParserMode : uint8_t;
class StyleComputer;
class StyleSheet;
class CSSRule;
class DeclarationBlock;
}  // namespace platform::web::style

namespace platform::web {

// How a sheet is asked for. A <link> with a crossorigin attribute asks in CORS mode
// ("use-credentials": with cookies wherever it goes; any other value: cookies to the page's own
// origin only), and another origin's answer must allow the page or the sheet fails. Without it
// (and for @import) the request carries cookies and another origin's sheet applies, but its
// rules stay closed to script.
enum class SheetCORS : uint8_t { None, Anonymous, UseCredentials };

// A sheet as it arrived.
struct FetchedSheet {
    std::string text;
    // Same origin, or another that CORS let in: script may read and change its rules
    // (CSSOM's origin-clean flag).
    bool readable = true;
    // The answer's Content-Type (lower case, no parameters); empty when it names none or the
    // answer is not HTTP (a file of the view's folder).
    std::string mimeType;
};

class PageStyle {
  public:
    // Fetches a sheet: done(sheet) on the main thread, std::nullopt when it failed (the fetcher
    // logs why). A sheet whose type is not text/css is refused here, but in a quirks-mode
    // document when it is readable, as browsers refuse it.
    using FetchSheet = std::function<void(const std::string& url,
                                          SheetCORS cors,
                                          std::function<void(std::optional<FetchedSheet>)> done)>;
    // Resolves a reference against a base URL; std::nullopt when it does not resolve.
    using Resolve =
        std::function<std::optional<std::string>(const std::string& ref, const std::string& base)>;

    PageStyle(dom::Document& document, std::string documentURL, FetchSheet fetch, Resolve resolve);
    ~PageStyle();
    PageStyle(const PageStyle&) = delete;
    PageStyle& operator=(const PageStyle&) = delete;

    // The document's URL, the base of its <style> sheets.
    const std::string& documentURL() const { return documentURL_; }
    // The view's size in CSS px and its device pixel ratio.
    void setViewport(double width, double height, double scale);
    // Calls `done` once no sheet is being fetched (at once when none is).
    void whenSheetsLoaded(std::function<void()> done);
    // Whether sheets the document names now are still being fetched (starting what is new).
    bool sheetsPending() {
        computer();
        return inFlight_ > 0;
    }

    // Render-blocking sheets (HTML's "render-blocking" element set): the sheets the document's
    // head names when it is parsed (its <link rel="stylesheet"> elements whose media match the
    // view, and the @imports of those and of its <style> elements) hold back the page's first
    // drawing until each has arrived or failed, as a browser paints nothing of a page before
    // them. Sheets named later, or in the body, do not. Called once, when the document is built.
    void blockRenderingOnHeadSheets();
    // Whether such a sheet is still being fetched (starting what the document names now). Once
    // none is (arrived, failed, or its element gone), never again.
    bool renderBlocked();

    // The cascade, its sheets brought up to date with the document.
    style::StyleComputer& computer();
    // Heard after each change of the document (what the page's layout judges).
    void setMutationListener(std::function<void(const dom::Mutation&)> listener) {
        mutationListener_ = std::move(listener);
    }

    // The declaration blocks the script's CSSStyleDeclaration objects stand for: an element's
    // inline style, its computed style (read-only; `pseudo` "", "before" or "after") or a
    // rule's declarations (`target` the rule's handle, else the element's id).
    struct ScriptDeclarations {
        enum Kind { Inline = 0, Computed = 1, Rule = 2 } kind = Inline;
        uint32_t target = 0;
        std::string pseudo;
    };
    // What the script asks of one. std::nullopt answers undefined: a block that is gone, or a
    // value asked by a name that is no property.
    std::optional<std::string> declarationValue(const ScriptDeclarations& block,
                                                const std::string& name);
    std::optional<std::string> declarationPriority(const ScriptDeclarations& block,
                                                   const std::string& name);
    std::optional<std::string> declarationItem(const ScriptDeclarations& block, size_t index);
    size_t declarationLength(const ScriptDeclarations& block);
    std::optional<std::string> declarationText(const ScriptDeclarations& block);
    // Changes (none to a computed style); an inline style's are written to its attribute.
    void setDeclaration(const ScriptDeclarations& block,
                        const std::string& name,
                        const std::string& value,
                        const std::string& priority);
    // Answers the value removed.
    std::optional<std::string> removeDeclaration(const ScriptDeclarations& block,
                                                 const std::string& name);
    void setDeclarationText(const ScriptDeclarations& block, const std::string& text);
    // Whether `name` is a CSS property (or a custom property's name).
    static bool isPropertyName(const std::string& name);

    // Selector queries from `root` (an element, fragment or the document); nullopt when the
    // selector does not parse. The matches in tree order, at most `limit` of them.
    std::optional<std::vector<uint32_t>> querySelectorAll(dom::Node& root,
                                                          const std::string& selector,
                                                          size_t limit);
    std::optional<bool> matchesSelector(dom::Node& element, const std::string& selector);
    // The nearest inclusive ancestor of `element` that matches (0: none).
    std::optional<uint32_t> closestMatch(dom::Node& element, const std::string& selector);

    // document.styleSheets: the document's sheets in order, as handles the script keeps.
    std::vector<uint32_t> styleSheets();
    // The sheet or rule a handle names; null for an unknown handle or one that is gone.
    std::shared_ptr<style::StyleSheet> sheet(uint32_t handle) const;
    std::shared_ptr<style::CSSRule> rule(uint32_t handle) const;
    // A sheet's URL: its link's, or its import's; nullopt for a <style> element's.
    std::optional<std::string> sheetHref(const style::StyleSheet& sheet) const;
    // The handle of the sheet a rule is in (0: none).
    uint32_t parentSheetHandle(const style::CSSRule& rule) const;
    uint32_t handleFor(const std::shared_ptr<style::StyleSheet>& sheet);
    // A rule inserted into (or removed from) a sheet or a grouping rule: the index it went to
    // (empty for a removal), or "!" and the DOMException's name.
    std::string insertRule(uint32_t handle, const std::string& text, double index);
    std::string deleteRule(uint32_t handle, double index);
    // The handles of a sheet's or a grouping rule's rules; std::nullopt for a sheet whose
    // rules script may not read (the page's SecurityError).
    std::optional<std::vector<uint32_t>> childRules(uint32_t handle);

  private:
    std::optional<std::string> computedValue(uint32_t element,
                                             const std::string& pseudo,
                                             const std::string& name);
    // An inline style's or a rule's block; `element` is the inline style's element.
    style::DeclarationBlock* scriptBlock(const ScriptDeclarations& block,
                                         dom::Node** element = nullptr);
    void writeBack(dom::Node* element, const style::DeclarationBlock& block);
    struct Owned;
    // Quirks for a document in quirks mode: its sheets take unitless lengths, as browsers do.
    style::CSSParserMode parserMode() const;
    void mutated(const dom::Mutation& mutation);
    void refreshSheets();
    // `blocking`: the sheet holds back the first drawing, and so do its imports in flight.
    void attachImports(const std::shared_ptr<style::StyleSheet>& sheet, int depth, bool blocking);
    void startFetch(const std::string& url, SheetCORS cors);
    bool isClosed(const style::StyleSheet& sheet) const;
    void fetchDone();
    uint32_t handleFor(const std::shared_ptr<style::CSSRule>& rule);

    dom::Document& document_;
    std::string documentURL_;
    FetchSheet fetch_;
    Resolve resolve_;
    std::unique_ptr<style::StyleComputer> computer_;
    std::function<void(const dom::Mutation&)> mutationListener_;
    bool sheetsDirty_ = true;
    // The sheets of the document's <style> and <link> elements, by element id.
    std::map<uint32_t, std::unique_ptr<Owned>> owned_;
    // Fetched sheets by request (the CORS mode and URL; nullopt: failed or refused); in
    // flight while absent from here.
    std::map<std::string, std::optional<FetchedSheet>> fetched_;
    std::map<std::string, bool> fetching_;
    int inFlight_ = 0;
    // Render blocking: the head's sheet owners when the document was built, and the fetches of
    // theirs still in flight (found again at each refresh).
    bool renderBlocking_ = false;
    std::set<uint32_t> blockingOwners_;
    std::set<std::string> blockingFetches_;
    std::vector<std::function<void()>> whenLoaded_;
    // Script handles of sheets and rules (weakly held: a rule the page deleted answers nothing).
    std::map<uint32_t, std::weak_ptr<style::StyleSheet>> sheetHandles_;
    std::map<uint32_t, std::weak_ptr<style::CSSRule>> ruleHandles_;
    std::map<const void*, uint32_t> handleOf_;
    // Sheets of other origins whose rules script may not read.
    std::map<const style::StyleSheet*, std::weak_ptr<style::StyleSheet>> closed_;
    uint32_t nextHandle_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::web
