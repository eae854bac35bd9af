// The style stage on an ad-sized page: a 20 KB document (38 product cards, about 550 elements)
// and a 200-rule sheet of the kind ad templates carry (a reset, components, descendant and
// sibling selectors, :nth-child, custom properties, media queries). Measured: parsing the
// sheet, styling the whole page, and restyling after one class change; and one style pass of
// each of a few hostile pages (rules that scan long attributes, count positions in long lists,
// or search long sibling lists or deeply nested blocks with :has()).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/web/dom/Node.h"
#include "platform/web/style/StyleComputer.h"
#include "platform/web/style/StyleSheet.h"

namespace {

using platform::web::dom::Document;
using platform::web::dom::Node;
using platform::web::style::StyleComputer;
using platform::web::style::StyleSheet;

// Joins a fixed base of 34 rules with generated ones: 66 variants of two rules each, 32 rules in
// the narrow media block and one in the wide block, 199 in all. The class names have to agree with
// those Page gives its elements, or the rules would be parsed but match nothing.
std::string adSheet() {
    std::string css = R"css(
        *, *::before, *::after { box-sizing: border-box }
        :root { --brand: #ff6600; --ink: #333; --pad: 8px; --radius: 4px }
        html, body { margin: 0; padding: 0 }
        body { font-family: "Helvetica Neue", Arial, sans-serif; font-size: 14px; color: var(--ink);
               line-height: 1.4; background: #fafafa }
        a { color: inherit; text-decoration: none }
        img { max-width: 100%; display: block; border: 0 }
        ul { list-style: none; margin: 0; padding: 0 }
        h1, h2, h3 { margin: 0 0 var(--pad); font-weight: 600 }
        #hero { padding: 24px 16px; background: linear-gradient(#fff, #eee); text-align: center }
        #hero h1 { font-size: 24px }
        #hero .cta { display: inline-block; margin-top: 12px }
        .grid { display: flex; flex-wrap: wrap; gap: 8px; padding: var(--pad) }
        .card { flex: 1 1 45%; background: #fff; border-radius: var(--radius);
                box-shadow: 0 1px 3px rgba(0, 0, 0, 0.2); overflow: hidden }
        .card + .card { margin-top: 0 }
        .grid > .card:nth-child(2n) { background: #fcfcfc }
        .card.active { outline: 2px solid var(--brand) }
        .card.active .title { color: var(--brand) }
        .card .thumb { width: 100%; height: 120px; object-fit: cover }
        .card .body { padding: var(--pad) }
        .card .title { font-size: 16px; white-space: nowrap; text-overflow: ellipsis }
        .card .desc { color: #666; font-size: 12px; margin: 4px 0 }
        .meta { display: flex; align-items: center; justify-content: space-between }
        .price { color: #e4393c; font-weight: bold; font-size: 18px }
        .old-price { color: #999; text-decoration: line-through; margin-left: 4px }
        .badge { background: var(--brand); color: #fff; padding: 0 4px; border-radius: 2px }
        .btn { display: block; padding: var(--pad) calc(var(--pad) * 2); background: var(--brand);
               color: #fff; text-align: center; border-radius: var(--radius); cursor: pointer }
        .btn:hover { opacity: 0.9 }
        .btn.buy { margin-top: var(--pad) }
        .tags { display: flex; gap: 4px; padding: 0 var(--pad) var(--pad) }
        .tags li { font-size: 11px; border: 1px solid #ddd; padding: 0 4px }
        .tags li:first-child { border-color: var(--brand) }
        [data-role=item] { position: relative }
        footer { padding: 16px; font-size: 12px; color: #999; text-align: center }
        footer a { margin: 0 4px; text-decoration: underline }
    )css";
    // Component variants, as template sheets repeat them.
    for (int i = 0; i < 66; ++i) {
        // For i = 7 this gives ".v7" and ".v7 .title". The page has 38 cards, v0 to v37, so the
        // rules for v38 to v65 match no element and cost only the work of ruling them out.
        std::string n = std::to_string(i);
        css += ".v" + n + " { margin-top: " + n + "px; color: rgb(" + n + ", 0, 0) }\n";
        css += ".v" + n + " .title { letter-spacing: " + n + "px }\n";
    }
    // Applies at the 360-pixel viewport the benchmarks set, while the 1024-pixel block below does
    // not. Since it comes after the base rules at equal specificity, its "#hero h1" size of 20px
    // wins over 24px.
    css += "@media (max-width: 480px) {\n";
    for (int i = 0; i < 30; ++i)
        css += "  .m" + std::to_string(i) + " { padding: " + std::to_string(i) + "px }\n";
    css += "  .card { flex-basis: 100% }\n  #hero h1 { font-size: 20px }\n}\n";
    css += "@media (min-width: 1024px) { .grid { max-width: 960px; margin: 0 auto } }\n";
    return css;
}

// A document built in the constructor, with the card nodes kept aside so a benchmark can change
// one without searching the tree. The cards are plain pointers into the document, so use them only
// while the page lives.
struct Page {
    Document document;
    uint32_t nextId = 1;
    size_t htmlBytes = 0;
    std::vector<Node*> cards;

    // Creates an element, sets its attributes and then adds it as the parent's last child, which
    // is what a null reference node means to insertBefore. An empty class or id leaves the
    // attribute off altogether.
    Node* element(Node* parent,
                  std::string_view tag,
                  std::string_view classes = {},
                  std::string_view id = {}) {
        Node* node = document.createNode(nextId++, Node::Type::Element, tag);
        if (!classes.empty()) document.setAttribute(node, "class", classes);
        if (!id.empty()) document.setAttribute(node, "id", id);
        document.insertBefore(parent, node, nullptr);
        // Estimates the size of the page as HTML. The 5 covers the brackets and slash of an
        // opening and a closing tag, the 9 covers a space and class="", and the 6 a space and
        // id="". For an article of class "card v0 m0" that is 2 * 7 + 5 + 10 + 9 = 38.
        htmlBytes += 2 * tag.size() + 5 + (classes.empty() ? 0 : classes.size() + 9) +
                     (id.empty() ? 0 : id.size() + 6);
        return node;
    }
    void text(Node* parent, std::string_view data) {
        Node* node = document.createNode(nextId++, Node::Type::Text, data);
        document.insertBefore(parent, node, nullptr);
        htmlBytes += data.size();
    }

    // Builds 9 elements down to the grid, 14 for each of the 38 cards and 5 for the footer: 9 +
    // 532 + 5 = 546. Nesting matters as well as the count, since the descendant, sibling and
    // :nth-child rules depend on it.
    Page() {
        Node* html = element(&document.root(), "html");
        Node* head = element(html, "head");
        text(element(head, "title"), "Summer sale");
        Node* body = element(html, "body");
        Node* hero = element(body, "header", {}, "hero");
        text(element(hero, "h1"), "Everything half price this weekend only");
        text(element(hero, "p"), "Free delivery on orders over 99, returns within 30 days.");
        text(element(hero, "a", "cta btn"), "Shop now");
        Node* grid = element(body, "main", "grid");
        for (int i = 0; i < 38; ++i) {
            // Each card has its own v class but shares the 30 m classes: card 31 gets "card v31
            // m1".
            std::string variant = "card v" + std::to_string(i) + " m" + std::to_string(i % 30);
            Node* card = element(grid, "article", variant);
            document.setAttribute(card, "data-role", "item");
            cards.push_back(card);
            Node* img = element(card, "img", "thumb");
            document.setAttribute(img, "src",
                                  "https://cdn.ad.test/p/" + std::to_string(i) + ".jpg");
            // The two attributes set directly on the document bypass the count in element(), so a
            // flat amount is added for each card.
            htmlBytes += 40;
            Node* cardBody = element(card, "div", "body");
            text(element(cardBody, "h2", "title"), "Wireless earbuds with charging case");
            text(element(cardBody, "p", "desc"),
                 "Twelve hours of music, fast charging, splash proof, three sizes of tips included "
                 "in the box, one year warranty.");
            Node* meta = element(cardBody, "div", "meta");
            text(element(meta, "span", "price"), "59.90");
            text(element(meta, "span", "old-price"), "119.00");
            text(element(meta, "span", "badge"), "-50%");
            text(element(cardBody, "a", "btn buy"), "Buy now");
            Node* tags = element(card, "ul", "tags");
            for (const char* tag : {"audio", "sale", "new"})
                text(element(tags, "li"), tag);
        }
        Node* footer = element(body, "footer");
        text(element(footer, "p"), "Prices include VAT. Offer valid while stocks last.");
        for (const char* link : {"Terms", "Privacy", "Unsubscribe"})
            text(element(footer, "a"), link);
    }
};

void BM_ParseAdSheet(benchmark::State& state) {
    std::string css = adSheet();
    for (auto _ : state) {
        auto sheet = StyleSheet::create(css, "https://ad.test/");
        benchmark::DoNotOptimize(sheet.get());
    }
    // A separate parse after the loop supplies the counter, so it adds nothing to the measured
    // time.
    state.counters["rules"] = static_cast<double>(StyleSheet::create(css, "x")->ruleCount());
}
BENCHMARK(BM_ParseAdSheet)->Unit(benchmark::kMicrosecond);

void BM_StyleWholePage(benchmark::State& state) {
    Page page;
    auto sheet = StyleSheet::create(adSheet(), "https://ad.test/");
    for (auto _ : state) {
        // A new computer each time keeps styles from an earlier pass from shortening this one. Its
        // set-up is part of the time; parsing is not, since one sheet is shared by all the
        // iterations.
        StyleComputer computer(page.document);
        computer.setViewport({360, 640, 3});
        computer.setAuthorStyleSheets({sheet});
        computer.updateStyle();
        benchmark::DoNotOptimize(computer.restyledElementCount());
    }
    // The counters come from one more full pass outside the timing. On a new computer the restyled
    // count is the number of elements styled.
    StyleComputer computer(page.document);
    computer.setAuthorStyleSheets({sheet});
    computer.updateStyle();
    state.counters["elements"] = static_cast<double>(computer.restyledElementCount());
    state.counters["html_bytes"] = static_cast<double>(page.htmlBytes);
    state.counters["rules"] = static_cast<double>(sheet->ruleCount());
}
BENCHMARK(BM_StyleWholePage)->Unit(benchmark::kMicrosecond);

void BM_RestyleAfterClassChange(benchmark::State& state) {
    Page page;
    auto sheet = StyleSheet::create(adSheet(), "https://ad.test/");
    StyleComputer computer(page.document);
    // This is how the computer learns of changes: setAttribute reports a mutation, the observer
    // hands it to mutated(), and the next updateStyle() acts on it. It must be in place before the
    // loop, or the class changes would go unnoticed.
    page.document.setObserver([&](const auto& mutation) { computer.mutated(mutation); });
    computer.setViewport({360, 640, 3});
    computer.setAuthorStyleSheets({sheet});
    // The full first pass happens here, so the loop times only the work that follows a change.
    computer.updateStyle();
    Node* card = page.cards[7];
    // A copy, because the loop replaces the attribute it is read from.
    std::string plain = *card->attribute("class");
    // "card v7 m7" becomes "card v7 m7 active". That brings in ".card.active" for the card and
    // ".card.active .title" for a descendant, so the change reaches below the element that was
    // touched.
    std::string active = plain + " active";
    bool on = false;
    // Clears the count left by the first full pass; otherwise the average per change would include
    // the whole page.
    computer.resetRestyledElementCount();
    for (auto _ : state) {
        // Flipping the class makes each iteration a real change: odd ones add "active", even ones
        // take it away.
        on = !on;
        page.document.setAttribute(card, "class", on ? active : plain);
        computer.updateStyle();
    }
    state.counters["restyled_per_change"] = static_cast<double>(computer.restyledElementCount()) /
                                            static_cast<double>(state.iterations());
}
BENCHMARK(BM_RestyleAfterClassChange)->Unit(benchmark::kMicrosecond);

// Hostile pages: a sheet of many rules against a page shaped to make each rule costly. One
// style pass of each, from a fresh computer (counters: the matcher's steps, in millions).
struct HostilePage {
    Document document;
    uint32_t nextId = 1;
    Node* body = nullptr;

    // Leaves an html element with an empty body, which each benchmark fills with its own costly
    // shape.
    HostilePage() {
        Node* html = element(&document.root(), "html");
        body = element(html, "body");
    }
    Node* element(Node* parent, std::string_view tag) {
        Node* node = document.createNode(nextId++, Node::Type::Element, tag);
        document.insertBefore(parent, node, nullptr);
        return node;
    }
};

// Shared by the hostile benchmarks: the caller builds the page and the rules, and this parses the
// sheet once and times full passes over it. Each pass uses a new computer, so none gains from the
// one before.
void styleHostilePage(benchmark::State& state, HostilePage& page, const std::string& css) {
    auto sheet = StyleSheet::create(css, "https://ad.test/");
    double steps = 0;
    for (auto _ : state) {
        StyleComputer computer(page.document);
        computer.setViewport({360, 640, 3});
        computer.setAuthorStyleSheets({sheet});
        computer.updateStyle();
        // Overwritten on each pass, so the counter shows the last pass and not a sum. The page and
        // sheet do not change between passes.
        steps = static_cast<double>(computer.lastPassMatchStats().steps);
    }
    state.counters["rules"] = static_cast<double>(sheet->ruleCount());
    state.counters["Msteps"] = steps / 1e6;
}

// 8,192 [x~=word] rules and one attribute of `state.range(0)` KB of words.
void BM_HostileIncludesRules(benchmark::State& state) {
    // The attribute holds the words "w0 w1 w2 ..." and the rules ask for q0 to q8191, so none
    // matches and no search can stop early. Scanning the text once per rule would read 8,192 *
    // 102,400, about 839 million characters, at 100 KB. The last word may take the value slightly
    // past the requested size.
    HostilePage page;
    std::string value;
    for (int i = 0; value.size() < static_cast<size_t>(state.range(0)) * 1024; ++i)
        value.append("w").append(std::to_string(i)).append(" ");
    page.document.setAttribute(page.element(page.body, "div"), "x", value);
    std::string css;
    for (int i = 0; i < 8192; ++i)
        css += "[x~=q" + std::to_string(i) + "] { color: red }\n";
    styleHostilePage(state, page, css);
}
// The two sizes differ about tenfold, which shows whether the time grows with the attribute's
// length.
BENCHMARK(BM_HostileIncludesRules)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond);

// The same with [x*=...]: no index helps; the matcher's budget ends the pass.
void BM_HostileSubstringRules(benchmark::State& state) {
    HostilePage page;
    page.document.setAttribute(page.element(page.body, "div"), "x", std::string(100 * 1024, 'a'));
    std::string css;
    // Each needle is a run of a's ending in digits, while the attribute is a's alone. A plain
    // search therefore agrees along the whole run at nearly every position before the digit fails.
    for (int i = 0; i < 8192; ++i)
        css += "[x*=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" + std::to_string(i) + "] { color: red }\n";
    styleHostilePage(state, page, css);
}
BENCHMARK(BM_HostileSubstringRules)->Unit(benchmark::kMillisecond);

// 20,000 <li> and eight li:nth-child(Nn) rules.
void BM_HostileNthRules(benchmark::State& state) {
    // All the items share one parent, so finding each position by walking back over the siblings
    // would take about 200 million steps for one rule.
    HostilePage page;
    Node* list = page.element(page.body, "ul");
    for (int i = 0; i < 20'000; ++i)
        page.element(list, "li");
    std::string css;
    // n runs from 2 to 9. Item 12 matches the rules for 2, 3, 4 and 6, and with equal specificity
    // the last one gives it z-index 6.
    for (int n = 2; n < 10; ++n)
        css += "li:nth-child(" + std::to_string(n) + "n) { z-index: " + std::to_string(n) + " }\n";
    styleHostilePage(state, page, css);
}
BENCHMARK(BM_HostileNthRules)->Unit(benchmark::kMillisecond);

// `state.range(0)` sibling <div class=nK> and `state.range(1)` div:has(~ * ~ .nK) rules.
void BM_HostileHasSiblingRules(benchmark::State& state) {
    HostilePage page;
    int divs = static_cast<int>(state.range(0));
    for (int i = 0; i < divs; ++i)
        page.document.setAttribute(page.element(page.body, "div"), "class",
                                   std::string("n").append(std::to_string(i)));
    std::string css;
    for (int k = 0; k < state.range(1); ++k)
        css += "div:has(~ * ~ .n" + std::to_string(k % divs) + ") { z-index: 1 }\n";
    styleHostilePage(state, page, css);
}
BENCHMARK(BM_HostileHasSiblingRules)
    ->Args({3000, 1})
    ->Args({2000, 8192})
    ->Unit(benchmark::kMillisecond);

// `state.range(0)` nested blocks, <div><div class=nK><p></p><div>... one a level, and
// `state.range(1)` div:has(.nK) rules for the even K (the shape of a hostile page that took
// half a second of a load).
void BM_HostileHasNestedRules(benchmark::State& state) {
    HostilePage page;
    Node* parent = page.body;
    for (int k = 0; k < state.range(0); ++k) {
        // Each level adds an outer div, a classed div within it and an empty p, then goes on
        // inside the classed div. 500 levels are therefore 1,000 divs deep.
        Node* classed = page.element(page.element(parent, "div"), "div");
        std::string name = "n";
        name += std::to_string(k);
        page.document.setAttribute(classed, "class", name);
        page.element(classed, "p");
        parent = classed;
    }
    std::string css;
    for (int k = 0; k < state.range(1); ++k)
        css += "div:has(.n" + std::to_string(2 * k % state.range(0)) + ") { z-index: 1 }\n";
    styleHostilePage(state, page, css);
}
// The rule count stays at 510 while the depth grows fourfold, so the difference between the two
// cases comes from nesting.
BENCHMARK(BM_HostileHasNestedRules)
    ->Args({500, 510})
    ->Args({2000, 510})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
