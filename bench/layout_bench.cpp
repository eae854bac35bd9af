// The layout stage on its bounds and on ad-sized pages:
// - 4,000 nested blocks (the box tree stops at its depth bound; building and laying out what is
//   left);
// - a 20 KB styled page (a hero, a flex grid of 38 product cards with pictures, lists and
//   buttons, a footer) styled and laid out from scratch, then laid out again with its styles
//   kept;
// - a 20 KB article page with an ad (a <style> block of 150 rules, flex rows, a table, Chinese
//   and English text, some 400 elements), from its HTML text to pixels in a 320 x 568 bitmap,
//   and laid out and drawn again with its styles kept; the same page through another HTML/CSS
//   layout library (litehtml, drawing with cairo and pango into a same-size surface) as the
//   yardstick, in the same run;
// - a script's change plus a geometry read on that page: natively (a class change, restyle,
//   relayout, getBoundingClientRect) and through a web view (stringByEvaluatingJavaScript);
//   a class change that moves one absolutely positioned box; a frame of 20 boxes pulsing by
//   transform and opacity; natively each with the whole tree built again after every change
//   (Arg 0) and as the web view keeps it (Arg 1);
// - a hostile page's 64 blurred shadows painted, first and again;
// - a right-to-left card of bidirectional paragraphs laid out again.
// Run pinned (taskset -c 0,1) with --benchmark_repetitions=9 --benchmark_report_aggregates_only.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <litehtml/litehtml.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/render/Bitmap.h"
#include "platform/render/Canvas.h"
#include "platform/web/HTMLParser.h"
#include "platform/web/WebView.h"
#include "platform/web/layout/LayoutTestPage.h"
#include "platform/web/painting/Painter.h"
#include "platform/web/style/ValueParser.h"

namespace {

using platform::web::dom::Node;
using platform::web::layout::LayoutTestPage;
using platform::web::layout::Size;
using platform::web::style::StyleSheet;
namespace dom = platform::web::dom;
namespace layout = platform::web::layout;
namespace painting = platform::web::painting;
namespace render = platform::render;
namespace style = platform::web::style;

// The selectors here match the tags and classes that layoutBenchPage writes, so the two change
// together. A card's flex basis of 45% puts two on a line: two take 90% and leave room for the 8px
// gap, a third would need 135%. The 38 cards therefore make 19 rows. The text is used both as the
// test page's own sheet and as the sheet that BM_StyleAndLayoutAdPage sets again.
const char* kLayoutBenchSheet = R"css(
    *, *::before, *::after { box-sizing: border-box }
    html, body { margin: 0; padding: 0 }
    body { font-family: Arial, sans-serif; font-size: 14px; color: #333; line-height: 1.4 }
    img { max-width: 100%; display: block }
    ul { list-style: none; margin: 0; padding: 0 }
    h1, h2 { margin: 0 0 8px; font-weight: 600 }
    #hero { padding: 24px 16px; text-align: center }
    #hero .cta { display: inline-block; margin-top: 12px; padding: 8px 16px }
    .grid { display: flex; flex-wrap: wrap; gap: 8px; padding: 8px }
    .card { flex: 1 1 45%; background: #fff; border-radius: 4px; overflow: hidden }
    .card .thumb { width: 100%; height: 120px; object-fit: cover }
    .card .body { padding: 8px }
    .card .title { font-size: 16px; white-space: nowrap; text-overflow: ellipsis; overflow: hidden }
    .card .desc { color: #666; font-size: 12px; margin: 4px 0 }
    .meta { display: flex; align-items: center; justify-content: space-between }
    .price { color: #e4393c; font-weight: bold; font-size: 18px }
    .old-price { color: #999; text-decoration: line-through; margin-left: 4px }
    .badge { position: absolute; top: 4px; right: 4px; padding: 0 4px }
    .btn { display: block; padding: 8px 16px; text-align: center; border-radius: 4px }
    .tags { display: flex; gap: 4px; padding: 0 8px 8px }
    .tags li { font-size: 11px; border: 1px solid #ddd; padding: 0 4px }
    [data-role=item] { position: relative }
    .float { float: left; width: 40px; height: 40px; margin-right: 8px }
    footer { padding: 16px; font-size: 12px; text-align: center; clear: both }
)css";

// Builds a body fragment without a head or a style block; callers pass kLayoutBenchSheet beside
// it. The text is the same on each call, so the box and byte counters can be compared between
// runs. Attribute values stand without quotes where they hold no space, which HTML allows.
std::string layoutBenchPage() {
    std::string html =
        "<header id=hero><h1>Everything half price this weekend only</h1>"
        "<p>Free delivery on orders over 99, returns within 30 days.</p>"
        "<a class='cta btn'>Shop now</a></header><main class=grid>";
    for (int i = 0; i < 38; ++i) {
        std::string n = std::to_string(i);
        // The class value is quoted because it holds a space. Each card gets a class and a picture
        // address of its own (card 7 has v7 and 7.jpg); no rule of the sheet names the v classes,
        // so they add to the matching work without changing the layout.
        html += "<article class='card v" + n +
                "' data-role=item>"
                "<img class=thumb src='https://cdn.ad.test/p/" +
                n +
                ".jpg'>"
                "<div class=body><span class=float></span><h2 class=title>Wireless earbuds with "
                "charging case</h2><p class=desc>Twelve hours of music, fast charging, splash "
                "proof, three sizes of tips included in the box, one year warranty.</p>"
                "<div class=meta><span class=price>59.90</span><span class=old-price>119.00"
                "</span><span class=badge>-50%</span></div><a class='btn buy'>Buy now</a></div>"
                "<ul class=tags><li>audio</li><li>sale</li><li>new</li></ul></article>";
    }
    html +=
        "</main><footer><p>Prices include VAT. Offer valid while stocks last.</p>"
        "<a>Terms</a> <a>Privacy</a> <a>Unsubscribe</a></footer>";
    return html;
}

// The page's pictures (its img elements) 300 x 200; its text in the installed fonts, as a
// page's without web fonts (the test pages' fixed test fonts are for their numbers).
platform::web::layout::TestDocumentHost layoutBenchHost() {
    platform::web::layout::TestDocumentHost host =
        platform::web::layout::TestDocumentHost::withInstalledFonts();
    // The size is kept by tag name, so the 38 pictures share one entry although their addresses
    // differ.
    host.naturalByTag["img"] = {300, 200};
    return host;
}

// Times the box tree's build and layout at extreme depth. The chain of elements is made once
// before the loop, so the DOM calls are not in the measured time.
void BM_LayoutNestedBoxes(benchmark::State& state) {
    // Nested in the document, deeper than the parser nests (and than the box tree's bound).
    LayoutTestPage page("", {}, layoutBenchHost());
    // Each pass adds a div inside the one before it, so parent ends as the innermost of 4,000
    // nested elements and not as the last of 4,000 siblings.
    dom::Node* parent = page.body;
    for (int i = 0; i < 4000; ++i) {
        parent = page.add(parent, "div");
        // One pixel of padding at the top and the left gives each level its own place and width:
        // the box at level 100 starts 100 px further right and down than the outermost one's
        // parent content, and an auto width loses a pixel per level.
        page.document.setAttribute(parent, "style", "padding:1px 0 0 1px");
    }
    for (auto _ : state) {
        // Drops the kept layout so that the update does the whole work again. Without it the
        // passes after the first would time an update that has nothing to do.
        page.layout.invalidate();
        page.layout.update();
        benchmark::DoNotOptimize(page.layout.root());
    }
    // Read after the loop, from the last tree built. A count below 4,000 shows where the depth
    // bound cut the chain.
    state.counters["boxes"] = static_cast<double>(page.layout.boxCount());
}
BENCHMARK(BM_LayoutNestedBoxes)->Unit(benchmark::kMillisecond);

// Restyles and lays out the card page on each pass. HTML parsing and the DOM's making happen once,
// in the page's constructor, and stay out of the time; the difference from BM_LayoutAdPage is what
// the restyle costs.
void BM_StyleAndLayoutAdPage(benchmark::State& state) {
    std::string html = layoutBenchPage();
    LayoutTestPage page(html, kLayoutBenchSheet, layoutBenchHost());
    // Parsed ahead of the loop, so setting the sheet again measures matching and computing styles,
    // not CSS parsing.
    auto sheet = StyleSheet::create(kLayoutBenchSheet, "https://ad.test/");
    for (auto _ : state) {
        page.computer.setAuthorStyleSheets({sheet});  // restyles everything
        page.layout.invalidate();
        page.layout.update();
        benchmark::DoNotOptimize(page.layout.root());
    }
    state.counters["html_bytes"] = static_cast<double>(html.size());
    state.counters["boxes"] = static_cast<double>(page.layout.boxCount());
}
BENCHMARK(BM_StyleAndLayoutAdPage)->Unit(benchmark::kMicrosecond);

// The same page as in BM_StyleAndLayoutAdPage with its sheets left alone: only the box tree and
// the layout are made again, from styles already computed.
void BM_LayoutAdPage(benchmark::State& state) {
    LayoutTestPage page(layoutBenchPage(), kLayoutBenchSheet, layoutBenchHost());
    for (auto _ : state) {
        page.layout.invalidate();
        page.layout.update();
        benchmark::DoNotOptimize(page.layout.root());
    }
}
BENCHMARK(BM_LayoutAdPage)->Unit(benchmark::kMicrosecond);

// A right-to-left card laid out again: 40 paragraphs mixing Arabic and Hebrew words in inline
// elements with Latin and numbers among them (every line's pieces reordered, boxes split).
void BM_LayoutBidiPage(benchmark::State& state) {
    std::string html;
    // The counter goes into the text as a percentage, so the 40 paragraphs differ, and it puts
    // European digits inside a right-to-left run. Chinese text and Latin words sit between the
    // Arabic and Hebrew ones, so one paragraph changes direction and script several times, often
    // at an element's edge.
    for (int i = 0; i < 40; ++i) {
        html += "<p dir=rtl>عرض <b>خاص " + std::to_string(i) +
                "%</b> على <i>كل shop items الآن</i> <span>מבצע <em>sale</em> היום</span> "
                "立即购买 <a>اضغط هنا now</a></p>";
    }
    // The fixed width keeps the line breaks, and so the pieces to reorder, independent of the
    // viewport's width.
    LayoutTestPage page(html, "p { width: 280px; font: 14px sans-serif; }", layoutBenchHost());
    for (auto _ : state) {
        page.layout.invalidate();
        page.layout.update();
        benchmark::DoNotOptimize(page.layout.root());
    }
    state.counters["boxes"] = static_cast<double>(page.layout.boxCount());
}
BENCHMARK(BM_LayoutBidiPage)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// The article page with an ad, whole: its HTML text with the <style> block.

const char* kArticleSheet = R"css(
*, *::before, *::after { box-sizing: border-box }
html { font-size: 16px; -webkit-text-size-adjust: 100% }
body { margin: 0; padding: 0; font-family: "Noto Sans CJK SC", Arial, sans-serif; font-size: 14px; line-height: 1.5; color: #222; background: #f4f4f4 }
a { color: #0a66c2; text-decoration: none }
a:hover { text-decoration: underline }
img { display: block; max-width: 100%; border: 0 }
ul, ol { margin: 0; padding: 0; list-style: none }
h1, h2, h3, h4 { margin: 0; font-weight: 600; line-height: 1.3 }
p { margin: 0 0 10px }
button { font: inherit; border: 0; background: none; padding: 0 }
.hidden { display: none }
.clearfix::after { content: ""; display: table; clear: both }
.container { max-width: 320px; margin: 0 auto; padding: 0 12px }
.topbar { display: flex; align-items: center; justify-content: space-between; height: 44px; padding: 0 12px; background: #c62f2f; color: #fff }
.topbar .logo { font-size: 18px; font-weight: bold; letter-spacing: 1px }
.topbar .logo span { color: #ffd54f }
.topbar .actions { display: flex; gap: 8px }
.topbar .actions a { color: #fff; font-size: 12px; padding: 2px 6px; border: 1px solid rgba(255,255,255,0.6); border-radius: 10px }
.nav { display: flex; overflow: hidden; white-space: nowrap; background: #fff; border-bottom: 1px solid #e5e5e5 }
.nav li { flex: none; padding: 8px 10px; font-size: 13px; color: #555 }
.nav li.active { color: #c62f2f; border-bottom: 2px solid #c62f2f; font-weight: 600 }
.breadcrumb { font-size: 12px; color: #999; padding: 8px 12px }
.breadcrumb a { color: #666 }
.breadcrumb a::after { content: " / "; color: #ccc }
.article { background: #fff; padding: 12px; margin-bottom: 8px }
.article-title { font-size: 20px; margin-bottom: 8px; color: #111 }
.article-meta { display: flex; align-items: center; gap: 6px; font-size: 12px; color: #888; margin-bottom: 12px }
.article-meta .avatar { width: 24px; height: 24px; border-radius: 50%; background: #ddd }
.article-meta .author { color: #333; font-weight: 600 }
.article-meta .tag { padding: 0 4px; border: 1px solid #c62f2f; color: #c62f2f; border-radius: 2px; font-size: 10px }
.article-body p { font-size: 15px; line-height: 1.7; text-align: justify }
.article-body p.lead { font-size: 16px; color: #333; font-weight: 500 }
.article-body blockquote { margin: 12px 0; padding: 8px 12px; border-left: 3px solid #c62f2f; background: #fafafa; color: #555 }
.article-body figure { margin: 12px 0 }
.article-body figcaption { font-size: 12px; color: #999; text-align: center; margin-top: 4px }
.article-body .pic { width: 100%; height: 160px; background: linear-gradient(135deg, #ffcdd2, #c62f2f) }
.article-body em { color: #c62f2f; font-style: normal }
.article-body strong { font-weight: 700 }
.article-body ul.points li { position: relative; padding-left: 14px; margin-bottom: 6px }
.article-body ul.points li::before { content: ""; position: absolute; left: 2px; top: 9px; width: 5px; height: 5px; border-radius: 50%; background: #c62f2f }
.ad-slot { margin: 12px 0; border: 1px solid #eee; border-radius: 6px; overflow: hidden; background: #fff; position: relative }
.ad-slot .ad-label { position: absolute; top: 4px; right: 4px; font-size: 10px; color: #fff; background: rgba(0,0,0,0.4); padding: 0 4px; border-radius: 2px }
.ad-banner { display: flex; align-items: center; padding: 10px; gap: 10px }
.ad-banner .icon { flex: none; width: 56px; height: 56px; border-radius: 12px; background: #ff7043 }
.ad-banner .info { flex: 1; min-width: 0 }
.ad-banner .name { font-size: 15px; font-weight: 600; white-space: nowrap; overflow: hidden; text-overflow: ellipsis }
.ad-banner .desc { font-size: 12px; color: #777; overflow: hidden; height: 36px }
.ad-banner .stars { color: #ffa000; font-size: 11px; letter-spacing: 1px }
.ad-banner .install { flex: none; padding: 6px 12px; border-radius: 14px; background: #0a66c2; color: #fff; font-size: 13px }
.ad-banner .install:active { background: #084d93 }
.ad-hero { height: 120px; background: radial-gradient(circle at 30% 40%, #fff59d, #ff8f00); display: flex; flex-direction: column; justify-content: center; padding: 0 16px; color: #4e2600 }
.ad-hero h3 { font-size: 22px }
.ad-hero p { margin: 4px 0 0; font-size: 13px }
.ad-buttons { display: flex; gap: 8px; padding: 10px }
.ad-buttons a { flex: 1; text-align: center; padding: 8px 0; border-radius: 4px; font-size: 14px }
.ad-buttons .primary { background: #c62f2f; color: #fff }
.ad-buttons .secondary { background: #f0f0f0; color: #333 }
.section-title { display: flex; align-items: baseline; justify-content: space-between; padding: 12px 12px 6px; background: #fff }
.section-title h2 { font-size: 17px }
.section-title h2::before { content: ""; display: inline-block; width: 3px; height: 14px; margin-right: 6px; background: #c62f2f; vertical-align: -1px }
.section-title .more { font-size: 12px; color: #999 }
.products { display: flex; flex-wrap: wrap; justify-content: space-between; padding: 0 12px 12px; background: #fff }
.product { width: 48%; margin-top: 10px; border-radius: 6px; overflow: hidden; background: #fafafa; position: relative }
.product .thumb { height: 100px; background: #e0e0e0 }
.product .thumb.t0 { background: #ffe0b2 }
.product .thumb.t1 { background: #c8e6c9 }
.product .thumb.t2 { background: #bbdefb }
.product .thumb.t3 { background: #f8bbd0 }
.product .body { padding: 6px 8px 8px }
.product .title { font-size: 13px; line-height: 18px; height: 36px; overflow: hidden }
.product .price-row { display: flex; align-items: baseline; gap: 4px; margin-top: 4px }
.product .price { color: #e4393c; font-size: 16px; font-weight: 700 }
.product .price::before { content: "¥"; font-size: 11px }
.product .old { color: #aaa; font-size: 11px; text-decoration: line-through }
.product .sold { margin-left: auto; color: #999; font-size: 10px }
.product .badge { position: absolute; top: 6px; left: 6px; padding: 0 4px; background: #e4393c; color: #fff; font-size: 10px; border-radius: 2px }
.product .badge.new { background: #43a047 }
.product .buy { display: block; margin-top: 6px; text-align: center; padding: 4px 0; border: 1px solid #e4393c; color: #e4393c; border-radius: 12px; font-size: 12px }
.list { background: #fff; margin-top: 8px }
.list-item { display: flex; padding: 10px 12px; border-bottom: 1px solid #f0f0f0; gap: 10px }
.list-item:last-child { border-bottom: 0 }
.list-item .cover { flex: none; width: 96px; height: 64px; border-radius: 4px; background: #cfd8dc }
.list-item .text { flex: 1; display: flex; flex-direction: column; justify-content: space-between; min-width: 0 }
.list-item .headline { font-size: 15px; line-height: 20px; max-height: 40px; overflow: hidden }
.list-item .sub { display: flex; gap: 8px; font-size: 11px; color: #999 }
.list-item .sub .hot { color: #e4393c }
.list-item.big { flex-direction: column }
.list-item.big .cover { width: 100%; height: 140px }
.comments { background: #fff; margin-top: 8px; padding: 0 12px 12px }
.comment { display: flex; gap: 8px; padding: 10px 0; border-top: 1px solid #f3f3f3 }
.comment:first-child { border-top: 0 }
.comment .face { flex: none; width: 32px; height: 32px; border-radius: 50%; background: #b0bec5 }
.comment .main { flex: 1; min-width: 0 }
.comment .who { display: flex; justify-content: space-between; font-size: 12px; color: #666 }
.comment .who .likes { color: #999 }
.comment .who .likes::before { content: "♥ "; color: #e57373 }
.comment .said { font-size: 14px; margin: 4px 0 0; word-wrap: break-word }
.comment .reply { margin-top: 6px; padding: 6px 8px; background: #f7f7f7; border-radius: 4px; font-size: 12px; color: #555 }
.comment .reply b { color: #0a66c2; font-weight: 500 }
.tags-row { display: flex; flex-wrap: wrap; gap: 6px; padding: 10px 12px; background: #fff; margin-top: 8px }
.tags-row a { padding: 2px 8px; background: #f2f2f2; color: #555; border-radius: 12px; font-size: 12px }
.tags-row a.hot { background: #fdecea; color: #c62f2f }
.table-wrap { background: #fff; margin-top: 8px; padding: 12px }
.rank { width: 100%; border-collapse: collapse; font-size: 13px }
.rank th { text-align: left; color: #999; font-weight: normal; padding: 4px; border-bottom: 1px solid #eee }
.rank td { padding: 6px 4px; border-bottom: 1px solid #f5f5f5 }
.rank td.num { width: 24px; color: #fff; text-align: center }
.rank tr:nth-child(2) td.num { color: #e4393c }
.rank td.up { color: #e4393c; text-align: right }
.rank td.down { color: #43a047; text-align: right }
.share { display: flex; justify-content: space-around; padding: 12px; background: #fff; margin-top: 8px }
.share a { display: flex; flex-direction: column; align-items: center; font-size: 11px; color: #666 }
.share a i { display: block; width: 36px; height: 36px; border-radius: 50%; margin-bottom: 4px; background: #4caf50 }
.share a.wb i { background: #e53935 }
.share a.qq i { background: #1e88e5 }
.share a.link i { background: #757575 }
.float-box { float: right; width: 90px; height: 60px; margin: 0 0 6px 8px; background: #eceff1; border-radius: 4px }
.notice { margin: 8px 12px; padding: 8px 10px; background: #fff8e1; border: 1px dashed #ffb300; color: #8d6e00; font-size: 12px; border-radius: 4px }
.notice strong { color: #e65100 }
.footer { padding: 16px 12px 24px; text-align: center; font-size: 11px; color: #999; background: #f0f0f0 }
.footer .links { display: flex; justify-content: center; flex-wrap: wrap; gap: 10px; margin-bottom: 8px }
.footer .links a { color: #777 }
.footer p { margin: 2px 0 }
.fixed-bar { position: fixed; left: 0; right: 0; bottom: 0; height: 48px; display: flex; align-items: center; background: rgba(255,255,255,0.96); border-top: 1px solid #ddd; padding: 0 12px; gap: 10px }
.fixed-bar .input { flex: 1; height: 32px; border-radius: 16px; background: #f2f2f2; color: #aaa; font-size: 13px; line-height: 32px; padding: 0 12px }
.fixed-bar .icon { width: 24px; height: 24px; border-radius: 4px; background: #bdbdbd }
.fixed-bar .count { position: relative }
.fixed-bar .count sup { position: absolute; top: -6px; right: -8px; font-size: 9px; background: #e4393c; color: #fff; border-radius: 6px; padding: 0 3px; line-height: 12px }
.x { height: 40px }
.highlight { background: #fffde7 }
.muted { color: #aaa }
.small { font-size: 11px }
.bold { font-weight: 700 }
.center { text-align: center }
.right { text-align: right }
.mt8 { margin-top: 8px }
.mb8 { margin-bottom: 8px }
.p12 { padding: 12px }
.round { border-radius: 8px }
.shadow { box-shadow: 0 1px 3px rgba(0,0,0,0.12) }
.fade { opacity: 0.85 }
.ellipsis { white-space: nowrap; overflow: hidden; text-overflow: ellipsis }
.upper { text-transform: uppercase }
.red { color: #e4393c }
.green { color: #43a047 }
.blue { color: #0a66c2 }
.gray-bg { background: #fafafa }
@media (max-width: 360px) { .article-title { font-size: 19px } .product .title { font-size: 12px } }
@media (min-width: 768px) { .container { max-width: 720px } .product { width: 31% } }
)css";

// Four entries, Chinese at the even indexes and English at the odd ones; neighbouring literals
// join into one entry and only the commas divide them. articleBenchPage reads indexes 0 to 3, so
// an entry lost by dropping a comma would make it read past the end.
const char* kArticleParagraphs[] = {
    "国家统计局今天发布的数据显示，上个月全国社会消费品零售总额同比增长百分之五点六，其中网上零售额"
    "增长"
    "明显，<em>实物商品网上零售额</em>占社会消费品零售总额的比重继续提高。",
    "Retail sales rose faster than economists expected last month, as shoppers returned to malls "
    "and spent more online during the holiday season. <strong>Online sales of goods</strong> grew "
    "by more than ten percent compared with a year earlier.",
    "分析人士认为，随着促消费政策持续发力，居民消费意愿有所恢复，<a "
    "href='#'>汽车、家电和通讯器材</a>"
    "等大宗商品销售回暖，服务消费也保持较快增长。",
    "The figures also showed that spending on services, from travel to dining out, kept growing, "
    "while prices of some daily goods stayed flat. Analysts said the trend would likely continue "
    "into the next quarter.",
};

// Builds the whole document as UTF-8 text, the same on each call, so that both layout engines get
// identical bytes. Benchmarks depend on details of it: the id "ad" on the ad slot, a class
// attribute that is exactly "ad-label" on its label, and enough li, p and a elements to choose 20
// from.
std::string articleBenchPage() {
    std::string h = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>新闻</title><style>";
    // The sheet travels inside the page's text, so the benchmarks that start from the text time
    // its parsing in both engines. OurPage::copy finds it again as the style element's first
    // child.
    h += kArticleSheet;
    h += "</style></head><body>";
    h += "<div class=topbar><div class=logo>快讯<span>新闻</span></div><div class=actions>"
         "<a href='#'>登录</a><a href='#'>下载APP</a></div></div><ul class=nav>";
    const char* tabs[] = {"推荐", "要闻", "财经", "科技", "体育", "娱乐", "汽车", "视频"};
    // The third tab, 财经, is the active one, the same section the breadcrumb below names.
    for (int i = 0; i < 8; ++i)
        h += std::string("<li") + (i == 2 ? " class=active" : "") + ">" + tabs[i] + "</li>";
    h += "</ul><div class=breadcrumb><a href='#'>首页</a><a href='#'>财经</a>正文</div>";
    h += "<div class=article><h1 class=article-title>消费市场持续回暖 Retail sales beat forecasts "
         "as shoppers return</h1><div class=article-meta><span class=avatar></span><span "
         "class=author>财经记者 Li Wei</span><span>2小时前</span><span class=tag>原创</span>"
         "</div><div class=article-body><p class=lead>" +
         std::string(kArticleParagraphs[0]) + "</p>";
    // The float stands before the paragraphs that follow, so their justified lines must be
    // shortened beside its 90 x 60 box and its margins.
    h += "<div class=float-box></div>";
    // Starts at 1 because entry 0 has already been written as the lead paragraph.
    for (int i = 1; i < 4; ++i)
        h += "<p>" + std::string(kArticleParagraphs[i]) + "</p>";
    h += "<blockquote>“消费是经济增长的主引擎。” Consumption remains the main engine of "
         "growth.</blockquote><figure><div class=pic></div><figcaption>图为某商场内的顾客 "
         "Shoppers at a mall</figcaption></figure><ul class=points>";
    // The four points take paragraphs 2, 3, 2, 3, so Chinese and English items alternate. Each
    // also gets an absolutely positioned dot from the sheet's ::before rule.
    for (int i = 0; i < 4; ++i)
        h +=
            "<li>要点" + std::to_string(i + 1) + "：" + kArticleParagraphs[i % 2 ? 3 : 2] + "</li>";
    h += "</ul>";
    // The ad: an app banner with its install button, a hero and a row of two buttons.
    h += "<div class='ad-slot shadow' id=ad><span class=ad-label>广告</span><div class=ad-hero>"
         "<h3>新春限时特惠</h3><p>Spring sale: up to 70% off, free delivery</p></div>"
         "<div class=ad-banner><div class=icon></div><div class=info><div class=name>超级购物 - "
         "Super Shopping Mall for everything you need</div><div class=stars>★★★★★ 4.8</div>"
         "<div class=desc>百万商品，正品保障，极速送达。Millions of genuine goods delivered "
         "fast.</div></div><a class=install id=install href='#'>安装</a></div><div "
         "class=ad-buttons><a class=secondary href='#'>以后再说</a><a class=primary "
         "href='#'>立即下载</a></div></div>";
    h += "<p>" + std::string(kArticleParagraphs[1]) + "</p></div></div>";
    h += "<div class=notice><strong>提示：</strong>本文内容仅供参考，不构成投资建议。This article "
         "is for information only.</div>";
    h += "<div class=section-title><h2>猜你喜欢</h2><a class=more href='#'>更多 &gt;</a></div>"
         "<div class=products>";
    const char* goods[] = {
        "无线蓝牙耳机 降噪 长续航 Wireless earbuds", "智能手表 心率血氧监测 Smart watch",
        "保温杯 316不锈钢 大容量 Vacuum flask", "机械键盘 RGB背光 Mechanical keyboard"};
    // Eight products make four rows of two. In a 320 px viewport the padding leaves 296 px, 48% of
    // it is 142.08 px, and the remaining 11.84 px falls between the two by space-between; a third
    // product would not fit on the line.
    for (int i = 0; i < 8; ++i) {
        h += "<div class=product><div class='thumb t" + std::to_string(i % 4) + "'></div>";
        // Products 0, 3 and 6 carry a badge. The inner choice goes by parity: 3 is odd and gets
        // the "new" badge, 0 and 6 get the plain one.
        if (i % 3 == 0)
            h += i % 2 ? "<span class='badge new'>新品</span>"
                       : "<span class=badge>"
                         "热卖</span>";
        // The numbers derive from the index so that their widths vary: product 0 costs 59.00, was
        // 99 and sold 1000; product 7 costs 269.00, was 379 and sold 3219. The four titles are
        // each used twice.
        h += "<div class=body><div class=title>" + std::string(goods[i % 4]) +
             "</div><div class=price-row><span class=price>" + std::to_string(59 + i * 30) +
             ".00</span><span class=old>" + std::to_string(99 + i * 40) +
             "</span><span class=sold>已售" + std::to_string(1000 + i * 317) +
             "</span></div><a class=buy href='#'>立即购买</a></div></div>";
    }
    h += "</div><div class=list>";
    const char* heads[] = {"央行宣布降准0.5个百分点 释放长期资金约1万亿元",
                           "Markets rally as investors cheer strong earnings from tech giants",
                           "新能源汽车销量再创新高 多家车企交付量翻倍",
                           "Oil prices slip on signs of weaker demand in Europe and Asia",
                           "多地出台政策支持住房消费 公积金贷款额度提高",
                           "Smartphone makers bet on foldable screens to revive sales"};
    // Item 3 is the "big" one, whose cover stands above its text and not beside it. Even items
    // have a Chinese headline and a hot mark, odd ones an English headline and a source name.
    for (int i = 0; i < 6; ++i) {
        // The std::string around the first literal is needed: adding two plain literals or char
        // pointers does not compile, and the choice after it yields a pointer.
        h += std::string("<div class='list-item") + (i == 3 ? " big" : "") +
             "'><div class=cover></div><div class=text><div class=headline>" + heads[i] +
             "</div><div class=sub><span" + (i % 2 ? "" : " class=hot") + ">" +
             (i % 2 ? "Reuters" : "热") + "</span><span>" + std::to_string(100 + i * 57) +
             "评论</span><span>" + std::to_string(i + 1) + "小时前</span></div></div></div>";
    }
    h += "</div><div class=table-wrap><table class=rank><thead><tr><th>#</th><th>指数 "
         "Index</th><th>最新</th><th>涨跌</th></tr></thead><tbody>";
    const char* indexes[] = {"上证指数", "深证成指", "创业板指", "恒生指数", "Dow Jones", "Nasdaq"};
    // The class and the sign come from one literal that also closes the tag. Row 0 reads 3000.52
    // and is up +0.2%, row 1 reads 4234.52 and is down -1.2%.
    for (int i = 0; i < 6; ++i) {
        h += std::string("<tr><td class=num>") + std::to_string(i + 1) + "</td><td>" + indexes[i] +
             "</td><td>" + std::to_string(3000 + i * 1234) +
             ".52</td><td class=" + (i % 2 ? "down>-" : "up>+") + std::to_string(i) +
             ".2%</td></tr>";
    }
    h += "</tbody></table></div><div class=tags-row>";
    const char* tags[] = {"消费", "零售", "电商", "Retail", "经济", "GDP", "双十一", "China"};
    for (int i = 0; i < 8; ++i)
        h += std::string("<a href='#'") + (i < 2 ? " class=hot" : "") + ">" + tags[i] + "</a>";
    h += "</div><div class=comments><div class=section-title><h2>热门评论</h2></div>";
    const char* said[] = {"数据不错，希望继续保持！", "Good news for the economy, finally.",
                          "我家附近的商场最近人确实多了很多，周末停车都难。",
                          "Online shopping is just so convenient, I rarely go to shops now."};
    // Comments 1, 4 and 7 carry an author's reply, so the comments' heights differ. The four texts
    // repeat in order.
    for (int i = 0; i < 8; ++i) {
        h += "<div class=comment><div class=face></div><div class=main><div class=who><span>用户" +
             std::to_string(1000 + i * 77) + "</span><span class=likes>" +
             std::to_string(12 + i * 9) + "</span></div><p class=said>" + said[i % 4] + "</p>";
        if (i % 3 == 1) h += "<div class=reply><b>作者回复：</b>谢谢支持 Thanks!</div>";
        h += "</div></div>";
    }
    // The bar at the end is fixed to the viewport's bottom: at 48 px high in a 568 px viewport it
    // covers y 520 to 568. It is thus painted on the first screen although it comes last in the
    // document.
    h += "</div><div class=share><a class=wx href='#'><i></i>微信</a><a class=wb "
         "href='#'><i></i>微博</a><a class=qq href='#'><i></i>QQ</a><a class=link "
         "href='#'><i></i>复制链接</a></div><div class=footer><div class=links><a "
         "href='#'>关于我们</a><a href='#'>About</a><a href='#'>隐私政策</a><a "
         "href='#'>联系我们</a></div><p>Copyright 2024 快讯新闻 版权所有</p><p>"
         "互联网新闻信息服务许可证</p></div><div class=fixed-bar><div class=input>写评论...</div>"
         "<span class='icon count'><sup>99</sup></span><span class=icon></span></div>";
    h += "</body></html>";
    return h;
}

// Our whole road from the page's text: parsed as the web view parses it, copied into the native
// document, its <style> texts as the author sheets.
struct OurPage {
    // The order of these members matters. They are constructed from top to bottom and destroyed in
    // reverse: computer takes a reference to document, and layout takes references to document,
    // computer and host, so those must stand before it.
    layout::TestDocumentHost host;
    dom::Document document;
    style::StyleComputer computer{document};
    layout::PageLayout layout{document, computer, host};
    // The element nodes in document order, without text nodes. byId and the benchmarks that choose
    // elements by tag or class walk this list. The pointers come from document, and the list is
    // filled only by copy, so later insertions or removals would not show in it.
    std::vector<Node*> elements;
    // The author sheets in cascade order. addSheet appends to the list and hands it over whole.
    std::vector<std::shared_ptr<StyleSheet>> sheets;
    // The id for the next node. Text and element nodes draw from the same counter, so an id names
    // one node of the document, which document.node(id) relies on when animated elements are
    // looked up.
    uint32_t next = 1;

    // `keepTree`: changes reach the layout as they do in the web view (the box tree kept where
    // a change allows); otherwise every change builds and lays out the whole tree again.
    explicit OurPage(const std::string& html, bool keepTree = false) {
        // Set before copy runs, so the inserts and attributes of the first build are reported as
        // well. The lambda holds this, so an OurPage must stay at its address: a copied or moved
        // one would report changes to the old object. The style computer is told in both modes;
        // the modes differ only in what the layout is told.
        document.setObserver([this, keepTree](const dom::Mutation& m) {
            computer.mutated(m);
            if (keepTree)
                layout.mutated(m);
            else
                layout.invalidate();
        });
        // The parser reports through this flag whether the text calls for quirks mode, and the
        // document gets it before any node is added. The article page's doctype selects the
        // standard mode.
        bool quirks = false;
        auto tree = platform::web::parseHTMLDocument(html, &quirks);
        document.setQuirksMode(quirks);
        copy(*tree, &document.root(), sheets);
        computer.setAuthorStyleSheets(sheets);
        // The style computer and the layout are told the same size, since media queries and box
        // widths both depend on it. At 320 px the max-width: 360px block applies, so the article
        // title is 19px and not 20px, and the min-width: 768px block does not.
        computer.setViewport({320, 568, 1});
        layout.setViewport(320, 568);
    }
    // Copies one parsed node and, by recursion, what is below it, in document order. Comments are
    // dropped, and text nodes end the recursion. Style elements add their sheet to the list on the
    // way, which leaves the sheets in source order. The stack depth follows the tree's nesting.
    // The constructor passes the member sheets for the parameter of the same name.
    void copy(const platform::web::HTMLNode& from,
              Node* parent,
              std::vector<std::shared_ptr<StyleSheet>>& sheets) {
        using Kind = platform::web::HTMLNode::Kind;
        if (from.kind == Kind::Comment) return;
        if (from.kind == Kind::Text) {
            // A null reference node appends, which keeps the children in their source order.
            document.insertBefore(parent, document.createNode(next++, Node::Type::Text, from.text),
                                  nullptr);
            return;
        }
        Node* element = document.createNode(next++, Node::Type::Element, from.name);
        // The element is put in the tree before its attributes are set, so each attribute reaches
        // the observer as a change to a node already in the document.
        document.insertBefore(parent, element, nullptr);
        elements.push_back(element);
        for (const auto& [name, value] : from.attributes)
            document.setAttribute(element, name, value);
        // Style content is raw text to an HTML parser, so it stands in the first child. An empty
        // style element has no child to read, and the check keeps children[0] within bounds.
        if (from.name == "style" && !from.children.empty())
            sheets.push_back(StyleSheet::create(from.children[0]->text, "https://news.test/"));
        // A style element's text is copied like any other child, so the document also holds it as
        // a text node.
        for (const auto& child : from.children)
            copy(*child, element, sheets);
    }
    // The new sheet goes last and so wins over the page's own rules at equal specificity. Setting
    // the list again hands over the earlier sheets too; the benchmarks here call this before their
    // first layout, outside the timed loop.
    void addSheet(const char* css) {
        sheets.push_back(StyleSheet::create(css, "https://news.test/"));
        computer.setAuthorStyleSheets(sheets);
    }
    // Searches linearly and returns the first match in document order, or null when there is none.
    // Callers do it once, before their loop.
    Node* byId(std::string_view id) const {
        for (Node* n : elements) {
            if (n->idAttribute() == id) return n;
        }
        return nullptr;
    }
    // Needs a layout.update() before it, since the root box is dereferenced without a check. The
    // canvas lives for this one call, while the bitmap belongs to the caller and can be painted
    // again.
    void paint(render::Bitmap& bitmap) {
        render::Canvas canvas(bitmap);
        painting::paintPage(canvas, *layout.root(), host);
    }
};

// One pass is the whole road: parse, copy into the document, style, lay out, allocate a bitmap and
// paint. The page and the bitmap are made inside the loop, so releasing them is timed as well.
// BM_ArticlePageFromText_Litehtml does the corresponding steps and also makes a new surface each
// time.
void BM_ArticlePageFromText_Ours(benchmark::State& state) {
    const std::string html = articleBenchPage();
    size_t boxes = 0;
    for (auto _ : state) {
        OurPage page(html);
        page.layout.update();
        render::Bitmap bitmap({320, 568}, 1);
        page.paint(bitmap);
        // Copied out here because the page ends with the pass, before the counters are set.
        boxes = page.layout.boxCount();
        benchmark::DoNotOptimize(bitmap.data());
    }
    state.counters["html_bytes"] = static_cast<double>(html.size());
    state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(BM_ArticlePageFromText_Ours)->Unit(benchmark::kMicrosecond);

// Hostile pages of 1 MB as an ad server could send them: nested as deep as their length
// allows, or flat shapes that repeat one tag. Parsing only, as the page's load does it.
std::string hostilePage(int64_t shape) {
    // The shape number is the index here, 0 to 6; shape 7 is made apart, below. The units mostly
    // open elements and leave them open, so repeating one nests deeper; "<b><div></b>" closes a
    // formatting element across a block, which the HTML standard repairs by rebuilding that part
    // of the tree.
    static const char* const kUnits[] = {
        "<div>", "<table><tr><td>", "<b><i>",           "<b><div></b>",
        "<a>x",  "<table>",         "<select><option>x"};
    std::string page = "<!doctype html><body>";
    // The size is tested before each append, so a page reaches 1,048,576 bytes and passes it by
    // less than one unit. For shape 0 the 21 bytes of the prefix and 209,711 times the 5 bytes of
    // "<div>" give exactly that size.
    for (size_t i = 0; page.size() < 1024 * 1024; ++i) {
        // By the HTML standard a b left open when its paragraph closes is opened again before the
        // next text, here the "x". Identical elements are limited to three in that list; the
        // changing attribute makes each one different, so the limit does not apply and the list to
        // reopen grows with each unit.
        if (shape == 7)  // formatting elements that differ, closed by paragraphs
            page += "<p><b x=" + std::to_string(i) + "></p>x";
        else
            page += kUnits[shape];
    }
    return page;
}

// The text is built before the loop. The returned tree is a temporary that dies at the end of its
// statement, so freeing a very deep or wide tree is part of the measured time.
void BM_ParseHostilePage(benchmark::State& state) {
    const std::string html = hostilePage(state.range(0));
    for (auto _ : state) {
        bool quirks = false;
        benchmark::DoNotOptimize(platform::web::parseHTMLDocument(html, &quirks));
    }
}
// DenseRange includes both ends, which gives the seven units of hostilePage and its special shape
// 7. A new unit in that table would take index 7, so the special shape's number and this range
// would have to move with it.
BENCHMARK(BM_ParseHostilePage)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// Parsing, styling and the bitmap's allocation are done before the loop. Each pass builds the box
// tree again from the kept styles, lays it out and paints over the same bitmap.
void BM_ArticlePageLayoutAndPaint_Ours(benchmark::State& state) {
    OurPage page(articleBenchPage());
    page.layout.update();
    render::Bitmap bitmap({320, 568}, 1);
    for (auto _ : state) {
        page.layout.invalidate();
        page.layout.update();
        page.paint(bitmap);
        benchmark::DoNotOptimize(bitmap.data());
    }
}
BENCHMARK(BM_ArticlePageLayoutAndPaint_Ours)->Unit(benchmark::kMicrosecond);

// Painting alone, the layout kept: the article page's first screen, and the 38-card page
// (some 5,000 px tall) at its top and scrolled to its end. What lies outside the viewport
// should cost next to nothing.
void BM_ArticlePagePaint_Ours(benchmark::State& state) {
    // The page is laid out once and not changed again, so the loop holds nothing but the canvas
    // and the paint. Subtracting this from BM_ArticlePageLayoutAndPaint_Ours gives roughly the
    // layout's share.
    OurPage page(articleBenchPage());
    page.layout.update();
    render::Bitmap bitmap({320, 568}, 1);
    for (auto _ : state) {
        page.paint(bitmap);
        benchmark::DoNotOptimize(bitmap.data());
    }
}
BENCHMARK(BM_ArticlePagePaint_Ours)->Unit(benchmark::kMicrosecond);

void BM_LongPagePaint(benchmark::State& state) {
    LayoutTestPage page(layoutBenchPage(), kLayoutBenchSheet, layoutBenchHost());
    // The reference stays good because nothing in this benchmark invalidates or updates the layout
    // after it is taken.
    const layout::Box& root = *page.layout.root();
    const float height = root.scrollableOverflow.height;
    // Arg 1 scrolls until the page's last 568 px fill the viewport: a page 5,000 px high is
    // painted from 4,432. The max keeps the offset at 0 for a page shorter than the viewport,
    // which would otherwise scroll to a negative place.
    const float scrollY = state.range(0) ? std::max(0.f, height - 568) : 0;
    render::Bitmap bitmap({320, 568}, 1);
    for (auto _ : state) {
        render::Canvas canvas(bitmap);
        painting::paintPage(canvas, root, page.host, 0, scrollY);
        benchmark::DoNotOptimize(bitmap.data());
    }
    state.counters["page_height"] = height;
}
BENCHMARK(BM_LongPagePaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A hostile ad page: one card with 64 large blurred shadows, painted at scale 2, the first
// time (no mask kept from before) and again.
std::string hostileShadowPage() {
    std::string page =
        "<!doctype html><html><head><style>body{margin:0;background:#eee} .card{width:280px;"
        "height:420px;margin:40px 20px;border-radius:18px;background:#fff;box-shadow:";
    // Room for one shadow at a time. The longest text the loop makes is under 50 characters, so
    // snprintf does not cut it; a cut one would spoil the whole box-shadow declaration.
    char shadow[96];
    // The offsets walk an 8 x 8 grid from -20 to 22 px, and the blur grows from 40 to 1048 px. For
    // i = 9 the text is ",-14px -14px 184px 2px rgba(36,219,128,.3) inset". Every fifth shadow,
    // from i = 4 on, is inset, 12 in all, and only the first has no comma before it. The colours
    // stay within 0 to 255: at i = 63 they are 252 and 3.
    for (int i = 0; i < 64; ++i) {
        std::snprintf(shadow, sizeof shadow, "%s%dpx %dpx %dpx %dpx rgba(%d,%d,128,.3)%s",
                      i ? "," : "", i % 8 * 6 - 20, i / 8 * 6 - 20, 40 + i * 16, i % 7, i * 4,
                      255 - i * 4, i % 5 == 4 ? " inset" : "");
        page += shadow;
    }
    page += "}</style></head><body><div class=card>Play now</div></body></html>";
    return page;
}

void BM_HostileShadowPagePaint(benchmark::State& state) {
    OurPage page(hostileShadowPage());
    page.layout.update();
    // At scale 2 the 320 x 568 viewport is 640 x 1136 pixels, so a blur radius covers twice as
    // many pixels each way as at scale 1.
    render::Bitmap bitmap({320, 568}, 2);
    painting::PaintCounts counts;
    for (auto _ : state) {
        // Arg 0 drops what the root box kept from the last paint, so each pass blurs as a first
        // paint does. With Arg 1 the kept masks stay, and only the first paint starts without
        // them.
        if (state.range(0) == 0) page.layout.root()->paintCache.reset();
        render::Canvas canvas(bitmap);
        painting::paintPage(canvas, *page.layout.root(), page.host, 0, 0, &counts);
        benchmark::DoNotOptimize(bitmap.data());
    }
    // The one counts object goes through all the paints, so its sum is divided by the passes to
    // give a figure per paint. The max avoids a division by zero when no pass ran.
    state.counters["pixels_blurred"] =
        double(counts.shadowPixelsBlurred) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_HostileShadowPagePaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A script's change and a geometry read, natively: what the web view does for
// `el.className = 'x'; el.getBoundingClientRect().height`. Arg 0: the whole tree built and laid
// out after the change; 1: the web view's way (the tree kept where the change allows).
void BM_ArticlePageClassChangeAndRead_Ours(benchmark::State& state) {
    OurPage page(articleBenchPage(), state.range(0) == 1);
    page.layout.update();
    // Used below without a null check: the benchmark relies on the article page having an element
    // with the id "ad".
    Node* ad = page.byId("ad");
    bool on = false;
    for (auto _ : state) {
        // The class alternates so that each pass is a real change. The added class matches the
        // rule .x { height: 40px }: the ad slot shrinks to 40 px and grows back, and what follows
        // it in the flow moves with it.
        on = !on;
        // The attribute change reaches the style computer and the layout through the observer set
        // in OurPage's constructor; there is no separate call to restyle here.
        page.document.setAttribute(ad, "class", on ? "ad-slot shadow x" : "ad-slot shadow");
        page.layout.update();
        benchmark::DoNotOptimize(page.layout.boundingClientRect(*ad).height);
    }
}
BENCHMARK(BM_ArticlePageClassChangeAndRead_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A class change that moves one absolutely positioned box (the ad's label) and a read of its
// place. Args as above; `bounded`: the share of changes laid out as the moved box's subtree
// alone.
void BM_ArticlePageMoveAbsoluteBox(benchmark::State& state) {
    OurPage page(articleBenchPage(), state.range(0) == 1);
    // Three classes in the selector outrank the two of ".ad-slot .ad-label", so the label's top
    // goes from 4px to 30px and its right from 4px to 40px. The box is out of the flow, so its
    // siblings keep their places.
    page.addSheet(".ad-slot .ad-label.moved { top: 30px; right: 40px }");
    page.layout.update();
    Node* label = nullptr;
    for (Node* n : page.elements) {
        // Compares the whole attribute and not one class among several, so it finds the label only
        // as articleBenchPage writes it, with no other class.
        const std::string* c = n->attribute("class");
        if (c && *c == "ad-label") label = n;
    }
    if (!label) {
        state.SkipWithError("no ad label");
        return;
    }
    bool on = false;
    // Taken after the first layout, so the setup does not count towards the share reported below.
    const size_t bounded = page.layout.boundedLayoutCount();
    for (auto _ : state) {
        on = !on;
        page.document.setAttribute(label, "class", on ? "ad-label moved" : "ad-label");
        page.layout.update();
        // Reading the position after each change makes the result depend on the finished layout.
        // The y should differ by 26 px between passes, the step from 4px to 30px.
        benchmark::DoNotOptimize(page.layout.boundingClientRect(*label).y);
    }
    state.counters["boxes"] = double(page.layout.boxCount());
    // A value of 1 means that each change was laid out within the moved box's subtree; 0 means
    // that none was. The max guards the division when no pass ran.
    state.counters["bounded"] = double(page.layout.boundedLayoutCount() - bounded) /
                                double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ArticlePageMoveAbsoluteBox)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One frame of 20 boxes of the page pulsing by transform and opacity: the timeline moved, the
// moving elements restyled, the layout brought up to date. Arg 0: the whole tree built and laid
// out each frame; 1: the web view's way (the kept boxes take their new styles).
void BM_ArticlePageTransformFrame(benchmark::State& state) {
    const bool keep = state.range(0) == 1;
    OurPage page(articleBenchPage(), keep);
    page.addSheet(
        "@keyframes pulse { 0%, 100% { transform: scale(1); opacity: 1 }"
        " 50% { transform: scale(1.1) rotate(5deg); opacity: 0.6 } }"
        ".pulse { animation: pulse 1.2s ease-in-out infinite }");
    int pulsing = 0;
    // Takes the first 20 li, p and a elements in document order: two links of the top bar, eight
    // tabs, two breadcrumb links, the lead, three paragraphs with the link in one of them, and the
    // first two points with the link in the first. Some therefore pulse inside a parent that
    // pulses too. After the twentieth, the remaining elements are passed over.
    for (Node* n : page.elements) {
        const std::string& name = n->localName();
        if (pulsing == 20 || (name != "li" && name != "p" && name != "a")) continue;
        const std::string* c = n->attribute("class");
        // The old classes are kept in front of the new one, so the elements hold their layout
        // rules: "lead" becomes "lead pulse", and an element without a class gets just "pulse".
        page.document.setAttribute(n, "class", (c ? *c + " " : std::string()) + "pulse");
        ++pulsing;
    }
    double now = 0;
    // One frame, in an order that matters: the time is set first, then the elements moving at that
    // time are marked, then the marked ones are restyled, and the layout comes last so that it
    // sees the new styles. At 60 frames a second a 1.2 s cycle takes 72 frames and reaches its
    // widest point, scale(1.1), at the 36th.
    auto frame = [&] {
        now += 1.0 / 60;
        style::DocumentAnimations& animations = page.computer.animations();
        animations.setTime(now);
        // The animations name their elements by id, and the document turns the id back into the
        // node. An element left unmarked would keep the style of an earlier frame.
        for (uint32_t id : animations.movingElements())
            page.computer.markAnimated(*page.document.node(id));
        page.computer.updateStyle();
        // An animation changes no attribute, so the document's observer does not run. The mode
        // that builds the whole tree must therefore ask for it here.
        if (!keep) page.layout.invalidate();
        page.layout.update();
        benchmark::DoNotOptimize(page.layout.root());
    };
    // The first layout and two frames run untimed, so the loop does not measure the styling of the
    // new sheet or the animations' start.
    page.layout.update();
    frame();
    frame();
    for (auto _ : state)
        frame();
    state.counters["boxes"] = double(page.layout.boxCount());
}
BENCHMARK(BM_ArticlePageTransformFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The article page loaded in a phone-sized web view.
std::shared_ptr<platform::web::WebView> articlePageInWebView() {
    // Success and failure both set done, so a failed load ends the wait at once instead of using
    // up the 30 seconds.
    struct Finished : platform::web::WebViewDelegate {
        void webViewDidFinishLoad(platform::web::WebView&) override { done = true; }
        void didFailLoadWithError(platform::web::WebView&, const platform::Error&) override {
            done = true;
        }
        bool done = false;
    };
    auto view = std::make_shared<platform::web::WebView>(platform::ui::Rect(0, 0, 320, 568));
    auto delegate = std::make_shared<Finished>();
    // Set before the load starts, so its answer cannot be missed. The local shared pointer keeps
    // the delegate alive through the wait.
    view->setDelegate(delegate);
    view->loadHTMLString(articleBenchPage(), std::nullopt);
    platform::RunLoop::main().runUntil([&] { return delegate->done; }, 30);
    return view;
}

// The same through a web view, as an ad's script would do it.
void BM_ArticlePageClassChangeAndRead_WebView(benchmark::State& state) {
    auto view = articlePageInWebView();
    // Declares el as a global of the page, so the timed scripts use it without looking the element
    // up again. The read at the end settles the layout before timing starts.
    view->stringByEvaluatingJavaScriptFromString(
        "var el = document.getElementById('ad'); el.getBoundingClientRect().height");
    bool on = false;
    for (auto _ : state) {
        on = !on;
        // The time covers handing the script over, running it and returning the height as a
        // string, on top of the restyle and layout that the native benchmark measures. The class
        // values are the same as there, so the two can be compared.
        benchmark::DoNotOptimize(view->stringByEvaluatingJavaScriptFromString(
            on ? "el.className = 'ad-slot shadow x'; el.getBoundingClientRect().height"
               : "el.className = 'ad-slot shadow'; el.getBoundingClientRect().height"));
    }
}
BENCHMARK(BM_ArticlePageClassChangeAndRead_WebView)->Unit(benchmark::kMicrosecond);

// A page that polls its layout without changing it, as a sticky ad or a lazy loader does: 100
// reads of each of an element's offset, client and scroll sizes, its bounding and client rects
// and the page's scroll, each a bridge call answered from the kept layout.
void BM_ArticlePageGeometryPoll_WebView(benchmark::State& state) {
    auto view = articlePageInWebView();
    // Defines poll and runs it once untimed. One round makes eight reads: five sizes or offsets,
    // the bounding rect, the client rects and the page's scroll, so a call makes 800. Summing them
    // gives each read a use. Nothing in poll changes the page.
    view->stringByEvaluatingJavaScriptFromString(
        "var el = document.getElementById('ad');"
        "function poll() { var s = 0; for (var i = 0; i < 100; ++i) {"
        " s += el.offsetTop + el.offsetWidth + el.clientHeight + el.scrollHeight + el.scrollTop;"
        " var r = el.getBoundingClientRect(); s += r.top + r.height;"
        " s += el.getClientRects().length + window.scrollY; } return s; } poll()");
    for (auto _ : state)
        benchmark::DoNotOptimize(view->stringByEvaluatingJavaScriptFromString("poll()"));
}
BENCHMARK(BM_ArticlePageGeometryPoll_WebView)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// The yardstick: litehtml with a small cairo and pango container.

// litehtml brings no user-agent sheet: the part of one this page needs.
const char* kLitehtmlMasterSheet = R"css(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3,
h4, h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, article, section,
nav, main, aside, figure, figcaption { display: block }
head, style, script, title, meta, link { display: none }
li { display: list-item }
table { display: table; border-spacing: 2px }
thead { display: table-header-group } tbody { display: table-row-group }
tr { display: table-row } td, th { display: table-cell; padding: 1px }
th { font-weight: bold }
body { margin: 8px }
h1 { font-size: 2em; margin: .67em 0 } h2 { font-size: 1.5em; margin: .75em 0 }
h3 { font-size: 1.17em; margin: .83em 0 }
p, blockquote, ul, ol, figure { margin: 1em 0 }
blockquote, figure { margin-left: 40px; margin-right: 40px }
ul, ol { padding-left: 40px }
b, strong { font-weight: bold } i, em { font-style: italic }
sup { vertical-align: super; font-size: smaller }
a { color: #00e; text-decoration: underline }
)css";

// The callbacks through which litehtml asks for fonts and text widths and has the page painted.
// Measuring works on a private 1 x 1 surface and can happen at any time; the drawing and clipping
// calls use cr and ignore the handle litehtml passes, so they need litehtmlDraw to have set cr
// first. Images, gradients and dashed borders are not drawn.
class CairoContainer : public litehtml::document_container {
  public:
    cairo_t* cr = nullptr;  // what draw() paints into

    // Frees the fonts litehtml has not deleted, then the measuring objects in the reverse of the
    // order ensureLayout made them. The null checks cover a container that never measured
    // anything.
    ~CairoContainer() {
        for (auto& [key, font] : fonts_) {
            (void)key;
            pango_font_description_free(font.description);
        }
        if (layout_) g_object_unref(layout_);
        if (measureCr_) cairo_destroy(measureCr_);
        if (measureSurface_) cairo_surface_destroy(measureSurface_);
    }

    // Makes a font and returns the id by which litehtml names it later. The unnamed argument is
    // the text decoration, so underlines are not drawn. Ids start at 1 and are not used again, so
    // 0 never stands for a font.
    litehtml::uint_ptr create_font(const char* face,
                                   int size,
                                   int weight,
                                   litehtml::font_style italic,
                                   unsigned int,
                                   litehtml::font_metrics* fm) override {
        ensureLayout();
        PangoFontDescription* d = pango_font_description_from_string(face);
        // Pango counts in units of 1/1024, so 14 px becomes 14,336. An absolute size is in device
        // units and is not scaled by a screen resolution as a size in points would be.
        pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
        // The cast works because Pango's weights use the CSS scale: 400 is normal and 700 is bold.
        pango_font_description_set_weight(d, static_cast<PangoWeight>(weight));
        pango_font_description_set_style(
            d, italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        PangoContext* context = pango_layout_get_context(layout_);
        PangoFontMetrics* m = pango_context_get_metrics(context, d, nullptr);
        // From here the Font holds the description, which is freed in delete_font or the
        // destructor and not in this method. The metrics come in Pango units; the integer division
        // cuts them to whole pixels, so 15.9 becomes 15.
        Font font{d, pango_font_metrics_get_ascent(m) / PANGO_SCALE,
                  pango_font_metrics_get_descent(m) / PANGO_SCALE};
        pango_font_metrics_unref(m);
        if (fm) {
            fm->ascent = font.ascent;
            fm->descent = font.descent;
            fm->height = font.ascent + font.descent;
            // An estimate, not a measured value: half the size, rounded down, so 7 for a 15 px
            // font.
            fm->x_height = size / 2;
        }
        litehtml::uint_ptr id = ++nextFont_;
        fonts_[id] = font;
        return id;
    }
    // An unknown id is ignored. The entry is erased along with its description, so the destructor
    // does not free it a second time.
    void delete_font(litehtml::uint_ptr id) override {
        auto it = fonts_.find(id);
        if (it == fonts_.end()) return;
        pango_font_description_free(it->second.description);
        fonts_.erase(it);
    }
    // Measures with the one shared layout, so the font must be set on each call: the last call may
    // have left another. The id must come from create_font, because indexing the map with an
    // unknown one adds an empty entry. The -1 tells Pango that the text ends at its null byte.
    int text_width(const char* text, litehtml::uint_ptr id) override {
        ensureLayout();
        pango_layout_set_font_description(layout_, fonts_[id].description);
        pango_layout_set_text(layout_, text, -1);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout_, &w, &h);
        return w;
    }
    void draw_text(litehtml::uint_ptr,
                   const char* text,
                   litehtml::uint_ptr id,
                   litehtml::web_color color,
                   const litehtml::position& pos) override {
        // A layout made from the painting context, since the shared one is bound to the measuring
        // surface. It is made and released for each piece of text, which is part of the drawing
        // time.
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, fonts_[id].description);
        pango_layout_set_text(layout, text, -1);
        setColor(color);
        // Pango puts the layout's top left corner at the current point, so pos needs no shift to
        // the baseline.
        cairo_move_to(cr, pos.x, pos.y);
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }
    // Multiplies before it divides, as 96 / 72 alone would be 1 in integers. 12 pt gives 16 px,
    // and 10 pt gives 13, with the fraction dropped.
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const char* get_default_font_name() const override { return "sans-serif"; }
    // Draws a filled disc for each marker type; its radius is half the marker's width.
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) override {
        setColor(marker.color);
        cairo_arc(cr, marker.pos.x + marker.pos.width / 2.0, marker.pos.y + marker.pos.height / 2.0,
                  marker.pos.width / 2.0, 0, 2 * G_PI);
        cairo_fill(cr);
    }
    void load_image(const char*, const char*, bool) override {}
    // Reports no size for any picture. The article page has no img element, its pictures being
    // coloured boxes, so its layout does not depend on this.
    void get_image_size(const char*, const char*, litehtml::size& sz) override {
        sz.width = sz.height = 0;
    }
    // Paints the background colour only, within the rounded clip box. A fully transparent colour
    // returns at once, which spares building a path for the many elements without a background.
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) override {
        if (bg.color.alpha == 0) return;
        cairo_save(cr);
        roundedRect(bg.clip_box, bg.border_radius);
        setColor(bg.color);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    void draw_borders(litehtml::uint_ptr,
                      const litehtml::borders& b,
                      const litehtml::position& p,
                      bool) override {
        // Strokes one side as a straight solid line, whatever visible style it has. Cairo centres
        // a stroke on its path, so the callers move the line inwards by half the border's width: a
        // 2 px top border of a box at y 10 runs along y 11 and covers 10 to 12.
        auto side = [&](const litehtml::border& border, double x0, double y0, double x1,
                        double y1) {
            if (border.width <= 0 || border.style == litehtml::border_style_none ||
                border.style == litehtml::border_style_hidden)
                return;
            setColor(border.color);
            cairo_set_line_width(cr, border.width);
            cairo_move_to(cr, x0, y0);
            cairo_line_to(cr, x1, y1);
            cairo_stroke(cr);
        };
        side(b.top, p.left(), p.top() + b.top.width / 2.0, p.right(), p.top() + b.top.width / 2.0);
        side(b.bottom, p.left(), p.bottom() - b.bottom.width / 2.0, p.right(),
             p.bottom() - b.bottom.width / 2.0);
        side(b.left, p.left() + b.left.width / 2.0, p.top(), p.left() + b.left.width / 2.0,
             p.bottom());
        side(b.right, p.right() - b.right.width / 2.0, p.top(), p.right() - b.right.width / 2.0,
             p.bottom());
    }
    // These callbacks do nothing: the benchmark has no window title, links to follow or cursor,
    // and the article's sheet has no @import.
    void set_caption(const char*) override {}
    void set_base_url(const char*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const char*, const litehtml::element::ptr&) override {}
    void set_cursor(const char*) override {}
    void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
    // Saves the state before clipping, so that del_clip can return to the clip that was there.
    // Cairo intersects a new clip with the current one, so nested calls narrow the area step by
    // step.
    void set_clip(const litehtml::position& pos,
                  const litehtml::border_radiuses& radius,
                  bool,
                  bool) override {
        cairo_save(cr);
        roundedRect(pos, radius);
        cairo_clip(cr);
        ++clips_;
    }
    void del_clip() override {
        // Restoring without a matching save puts a cairo context into an error state, after which
        // it draws nothing more. The count keeps the two paired.
        if (clips_ > 0) {
            cairo_restore(cr);
            --clips_;
        }
    }
    // The same viewport as OurPage and the bitmaps have. It must agree with them, or the two
    // engines would lay out different pages.
    void get_client_rect(litehtml::position& client) const override {
        client = litehtml::position(0, 0, 320, 568);
    }
    std::shared_ptr<litehtml::element> create_element(
        const char*,
        const litehtml::string_map&,
        const std::shared_ptr<litehtml::document>&) override {
        // Null leaves the making of each element to litehtml.
        return nullptr;
    }
    // With a width of 320 the sheet's max-width: 360px block applies here as it does in OurPage,
    // so both engines use the same rules for the title sizes.
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = 320;
        media.height = media.device_height = 568;
        media.color = 8;
        media.resolution = 96;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "zh";
        culture = "CN";
    }

  private:
    // A plain holder without a destructor. Copying it copies the pointer, so only the entry in
    // fonts_ counts as the owner. The metrics are in whole pixels.
    struct Font {
        PangoFontDescription* description = nullptr;
        int ascent = 0, descent = 0;
    };
    // Makes the measuring objects at first use. The 1 x 1 surface exists only because a Pango
    // layout needs a cairo context; nothing is drawn on it.
    void ensureLayout() {
        if (layout_) return;
        measureSurface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        measureCr_ = cairo_create(measureSurface_);
        layout_ = pango_cairo_create_layout(measureCr_);
    }
    void setColor(const litehtml::web_color& c) {
        cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
    }
    // Only adds a path to cr; the caller fills it or clips to it. The top left corner's horizontal
    // radius serves for all four corners, limited to half the shorter side: a radius of 14 on a
    // box 20 px high becomes 10. Without a radius it is a plain rectangle.
    void roundedRect(const litehtml::position& p, const litehtml::border_radiuses& r) {
        double x = p.x, y = p.y, w = p.width, h = p.height;
        double radius = std::min({double(r.top_left_x), w / 2, h / 2});
        if (radius <= 0) {
            cairo_rectangle(cr, x, y, w, h);
            return;
        }
        // Starts a path of its own, so that cairo does not draw a line from an earlier current
        // point to the first arc. The arcs then go clockwise from the top right corner, and cairo
        // joins them with the straight sides.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - radius, y + radius, radius, -G_PI / 2, 0);
        cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, G_PI / 2);
        cairo_arc(cr, x + radius, y + h - radius, radius, G_PI / 2, G_PI);
        cairo_arc(cr, x + radius, y + radius, radius, G_PI, 3 * G_PI / 2);
        cairo_close_path(cr);
    }

    // Keyed by the ids given to litehtml. Each entry owns its description.
    std::map<litehtml::uint_ptr, Font> fonts_;
    litehtml::uint_ptr nextFont_ = 0;
    cairo_surface_t* measureSurface_ = nullptr;
    cairo_t* measureCr_ = nullptr;
    PangoLayout* layout_ = nullptr;
    int clips_ = 0;
};

// Paints the document's first screen on a new surface, which makes the surface's allocation and
// release part of both litehtml benchmarks. The document must have been rendered before, and
// container must be the one it was created with, because the callbacks paint into container.cr.
void litehtmlDraw(litehtml::document& document, CairoContainer& container) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 568);
    container.cr = cairo_create(surface);
    litehtml::position clip(0, 0, 320, 568);
    document.draw(reinterpret_cast<litehtml::uint_ptr>(container.cr), 0, 0, &clip);
    // Cairo asks for a flush before the pixels are read directly, so that pending drawing is
    // finished.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_destroy(container.cr);
    // Cleared because the context is gone; the container outlives this call, and the next draw
    // sets a new one.
    container.cr = nullptr;
    cairo_surface_destroy(surface);
}

void BM_ArticlePageFromText_Litehtml(benchmark::State& state) {
    const std::string html = articleBenchPage();
    litehtml::context context;
    // Parsed once, ahead of the loop: the defaults are the engine's own part, while the page's
    // sheet is parsed anew with each document.
    context.load_master_stylesheet(kLitehtmlMasterSheet);
    CairoContainer container;
    for (auto _ : state) {
        // The document keeps using the container, so the container is declared outside the loop
        // and outlives it. Creating the document parses the text and computes the styles; render
        // then lays it out at a width of 320.
        auto document = litehtml::document::createFromUTF8(html.c_str(), &container, &context);
        document->render(320);
        litehtmlDraw(*document, container);
    }
}
BENCHMARK(BM_ArticlePageFromText_Litehtml)->Unit(benchmark::kMicrosecond);

void BM_ArticlePageLayoutAndPaint_Litehtml(benchmark::State& state) {
    const std::string html = articleBenchPage();
    litehtml::context context;
    context.load_master_stylesheet(kLitehtmlMasterSheet);
    // Declared before the document and so destroyed after it, which leaves the container in place
    // for the fonts the document gives back at its end.
    CairoContainer container;
    auto document = litehtml::document::createFromUTF8(html.c_str(), &container, &context);
    for (auto _ : state) {
        // Lays the same document out again with the styles it already has, the counterpart of
        // invalidate and update in BM_ArticlePageLayoutAndPaint_Ours.
        document->render(320);
        litehtmlDraw(*document, container);
    }
    // The page height litehtml arrived at, a quick sign of whether a change to the page or the
    // container altered its layout.
    state.counters["height"] = document->height();
}
BENCHMARK(BM_ArticlePageLayoutAndPaint_Litehtml)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
