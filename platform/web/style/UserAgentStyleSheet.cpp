// The defaults follow the HTML Standard's rendering section (15.3, "Non-replaced elements", and
// 15.4/15.5 for replaced elements and widgets); where a desktop browser reports other values
// through getComputedStyle (form controls' fonts, colours and borders, text-align keywords),
// the sheet says what the browser reports. Scripting is on, so noscript makes no box, yet a
// browser's sheet leaves it an inline element, as getComputedStyle reports it. The `hidden`
// attribute and the other presentational attributes are hints made by the cascade.

#include "platform/web/style/UserAgentStyleSheet.h"

#include "platform/web/style/StyleSheet.h"

namespace platform::web::style {

namespace {

// Default rules for HTML elements, held as one literal that is handed out as text and also parsed
// into a shared sheet. At equal specificity the later rule wins, so order carries meaning: button
// and textarea set overflow after the shared overflow: clip rule, and textarea replaces the shared
// Arial with monospace. The ltr list rules must follow the rtl ones, since both weigh one
// attribute and one type: a ul with dir=ltr inside a dir=rtl div matches both and gets its 40px
// back on the left. Em margins use the element's own font: under 16px text an h1 is 32px with
// 21.44px margins.
constexpr std::string_view kUserAgentCSS = R"css(
area, base, basefont, datalist, head, link, meta, noembed, noframes, param, rp, script,
style, template, title {
  display: none;
}

html, body, address, blockquote, center, div, figure, figcaption, footer, form, header, hr,
legend, listing, main, p, plaintext, pre, search, xmp, article, aside, h1, h2, h3, h4, h5, h6,
hgroup, nav, section, dir, dd, dl, dt, menu, ol, ul, fieldset, details, summary, optgroup,
option, dialog {
  display: block;
}

address, blockquote, center, div, figure, figcaption, footer, form, header, hr, legend, listing,
main, p, plaintext, pre, search, summary, xmp, article, aside, h1, h2, h3, h4, h5, h6, hgroup,
nav, section {
  unicode-bidi: isolate;
}

body {
  margin: 8px;
}

p {
  margin-top: 1em;
  margin-bottom: 1em;
}

blockquote, figure {
  margin: 1em 40px;
}

address, cite, dfn, em, i, var {
  font-style: italic;
}

h1 {
  font-size: 2em;
  margin-top: 0.67em;
  margin-bottom: 0.67em;
}

h2 {
  font-size: 1.5em;
  margin-top: 0.83em;
  margin-bottom: 0.83em;
}

h3 {
  font-size: 1.17em;
  margin-top: 1em;
  margin-bottom: 1em;
}

h4 {
  margin-top: 1.33em;
  margin-bottom: 1.33em;
}

h5 {
  font-size: 0.83em;
  margin-top: 1.67em;
  margin-bottom: 1.67em;
}

h6 {
  font-size: 0.67em;
  margin-top: 2.33em;
  margin-bottom: 2.33em;
}

h1, h2, h3, h4, h5, h6, th, optgroup {
  font-weight: bold;
}

b, strong {
  font-weight: bolder;
}

dir, dl, menu, ol, ul {
  margin-top: 1em;
  margin-bottom: 1em;
}

dir dir, dir dl, dir menu, dir ol, dir ul, dl dir, dl dl, dl menu, dl ol, dl ul, menu dir,
menu dl, menu menu, menu ol, menu ul, ol dir, ol dl, ol menu, ol ol, ol ul, ul dir, ul dl,
ul menu, ul ol, ul ul {
  margin-top: 0;
  margin-bottom: 0;
}

dd {
  margin-left: 40px;
}

dir, menu, ol, ul {
  padding-left: 40px;
}

/* The start side is the right one under a right-to-left dir. */
[dir="rtl" i] dir, [dir="rtl" i] menu, [dir="rtl" i] ol, [dir="rtl" i] ul,
dir[dir="rtl" i], menu[dir="rtl" i], ol[dir="rtl" i], ul[dir="rtl" i] {
  padding-left: 0;
  padding-right: 40px;
}

dir[dir="ltr" i], menu[dir="ltr" i], ol[dir="ltr" i], ul[dir="ltr" i] {
  padding-left: 40px;
  padding-right: 0;
}

dir, menu, ul {
  list-style-type: disc;
}

ol {
  list-style-type: decimal;
}

dir dir, dir menu, dir ul, menu dir, menu menu, menu ul, ol dir, ol menu, ol ul, ul dir,
ul menu, ul ul {
  list-style-type: circle;
}

dir dir dir, dir dir menu, dir dir ul, dir menu dir, dir menu menu, dir menu ul, dir ol dir,
dir ol menu, dir ol ul, dir ul dir, dir ul menu, dir ul ul, menu dir dir, menu dir menu,
menu dir ul, menu menu dir, menu menu menu, menu menu ul, menu ol dir, menu ol menu, menu ol ul,
menu ul dir, menu ul menu, menu ul ul, ol dir dir, ol dir menu, ol dir ul, ol menu dir,
ol menu menu, ol menu ul, ol ol dir, ol ol menu, ol ol ul, ol ul dir, ol ul menu, ol ul ul,
ul dir dir, ul dir menu, ul dir ul, ul menu dir, ul menu menu, ul menu ul, ul ol dir,
ul ol menu, ul ol ul, ul ul dir, ul ul menu, ul ul ul {
  list-style-type: square;
}

li {
  display: list-item;
}

pre, listing, plaintext, xmp {
  font-family: monospace;
  white-space: pre;
  margin-top: 1em;
  margin-bottom: 1em;
}

code, kbd, samp, tt {
  font-family: monospace;
}

a:any-link {
  color: rgb(0, 0, 238);
  text-decoration: underline;
  cursor: pointer;
}

u, ins {
  text-decoration: underline;
}

abbr[title], acronym[title] {
  text-decoration: underline dotted;
}

s, strike, del {
  text-decoration: line-through;
}

center {
  text-align: -webkit-center;
}

small {
  font-size: smaller;
}

big {
  font-size: larger;
}

sub {
  vertical-align: sub;
  font-size: smaller;
}

sup {
  vertical-align: super;
  font-size: smaller;
}

mark {
  background-color: yellow;
  color: black;
}

nobr {
  white-space: nowrap;
}

q::before {
  content: open-quote;
}

q::after {
  content: close-quote;
}

rt {
  font-size: 50%;
}

bdo {
  unicode-bidi: isolate-override;
}

[dir="rtl" i] {
  direction: rtl;
}

[dir="ltr" i] {
  direction: ltr;
}

bdi, output, [dir="ltr" i], [dir="rtl" i], [dir="auto" i] {
  unicode-bidi: isolate;
}

bdo[dir] {
  unicode-bidi: isolate-override;
}

pre[dir="auto" i], textarea[dir="auto" i] {
  unicode-bidi: plaintext;
}

hr {
  color: gray;
  border-style: inset;
  border-width: 1px;
  margin: 0.5em auto;
  overflow: hidden;
}

table {
  display: table;
  box-sizing: border-box;
  border-collapse: separate;
  border-spacing: 2px;
  text-indent: initial;
}

caption {
  display: table-caption;
  text-align: -webkit-center;
}

colgroup {
  display: table-column-group;
}

col {
  display: table-column;
}

thead {
  display: table-header-group;
  vertical-align: middle;
}

tbody {
  display: table-row-group;
  vertical-align: middle;
}

tfoot {
  display: table-footer-group;
  vertical-align: middle;
}

tr {
  display: table-row;
  vertical-align: inherit;
}

td, th {
  display: table-cell;
  vertical-align: inherit;
  padding: 1px;
}

th {
  text-align: center;
}

fieldset {
  margin-left: 2px;
  margin-right: 2px;
  padding: 0.35em 0.75em 0.625em;
  border: 2px groove rgb(239, 239, 239);
}

legend {
  padding-left: 2px;
  padding-right: 2px;
}

summary {
  display: block;
}

details > summary:first-of-type {
  display: list-item;
  list-style-type: disclosure-closed;
}

dialog:not([open]) {
  display: none;
}

dialog {
  position: absolute;
  left: 0;
  right: 0;
  width: fit-content;
  height: fit-content;
  margin: auto;
  border: solid;
  padding: 1em;
  background-color: white;
  color: black;
}

iframe {
  border: 2px inset;
}

img, video, canvas, iframe, embed, object, input, select, textarea, button {
  overflow: clip;
}

svg:not(:root) {
  overflow: hidden;
}

video {
  object-fit: contain;
}

input, select, textarea, button {
  display: inline-block;
  margin: 0;
  font-size: 13.333333px;
  font-family: Arial;
  font-style: normal;
  font-weight: normal;
  letter-spacing: normal;
  word-spacing: normal;
  line-height: normal;
  text-transform: none;
  text-indent: 0;
  text-shadow: none;
  text-align: start;
  color: black;
}

input {
  padding: 1px 2px;
  border: 2px inset rgb(118, 118, 118);
  background-color: white;
  cursor: text;
}

input[type=hidden i] {
  display: none !important;
  padding: 0;
  border: none;
  background-color: transparent;
  cursor: default;
}

input[type=checkbox i], input[type=radio i] {
  padding: 0;
  border: none;
  background-color: transparent;
  box-sizing: border-box;
  cursor: default;
  margin: 3px 3px 3px 4px;
}

input[type=radio i] {
  margin: 3px 3px 0 5px;
}

button, input[type=submit i], input[type=button i], input[type=reset i] {
  padding: 1px 6px;
  border: 2px outset black;
  background-color: rgb(239, 239, 239);
  text-align: center;
  box-sizing: border-box;
  cursor: default;
}

button {
  overflow: visible;
}

input[type=submit i], input[type=button i], input[type=reset i] {
  white-space: pre;
  user-select: none;
}

select {
  border: 1px solid rgb(118, 118, 118);
  background-color: rgb(239, 239, 239);
  white-space: pre;
  box-sizing: border-box;
  cursor: default;
  align-items: center;
}

option {
  padding: 0 2px 1px;
  white-space: nowrap;
}

textarea {
  padding: 2px;
  border: 1px solid rgb(118, 118, 118);
  background-color: white;
  font-family: monospace;
  white-space: pre-wrap;
  overflow-wrap: break-word;
  cursor: text;
  overflow: auto;
  resize: both;
}

input:disabled, textarea:disabled {
  color: rgb(84, 84, 84);
  border-color: rgba(118, 118, 118, 0.3);
  background-color: rgba(239, 239, 239, 0.3);
  cursor: default;
}

button:disabled, input[type=submit i]:disabled, input[type=button i]:disabled,
input[type=reset i]:disabled {
  color: rgba(16, 16, 16, 0.3);
  border-color: rgba(118, 118, 118, 0.3);
  background-color: rgba(239, 239, 239, 0.3);
}

select:disabled {
  color: rgb(128, 128, 128);
  border-color: rgba(118, 118, 118, 0.3);
}

label {
  cursor: default;
}

progress, meter {
  display: inline-block;
  box-sizing: border-box;
  vertical-align: -0.2em;
}
)css";

}  // namespace

// The returned view points straight into the string literal, which has static storage, so it stays
// valid for the whole run and the caller has nothing to free. It can be called from any thread and
// before the sheet is parsed, because it does not touch the parsed sheet. The text begins with a
// line break, as the raw literal opens just before one, and it still holds its CSS comment.
std::string_view userAgentStyleSheetText() {
    // Both functions read this one constant, so the text seen here and the rules in the parsed
    // sheet cannot drift apart. An edit to the literal changes both at the next build.
    return kUserAgentCSS;
}

// Hands out a reference to the one shared pointer, not a new pointer, so a call costs no reference
// count change. A caller that keeps the sheet beyond the current use should copy the pointer and
// so share ownership. The sheet is const through this pointer, which is what lets many documents
// read it at once: a document that needs different defaults has to add a sheet of its own and
// leave this one as it is.
const std::shared_ptr<const StyleSheet>& userAgentStyleSheet() {
    // The initialiser runs on the first call only; threads that arrive meanwhile wait until it is
    // done and then see the finished sheet. For that reason nothing called from StyleSheet::create
    // may call userAgentStyleSheet() again, since re-entering the initialisation of a
    // function-local static is undefined behaviour. If create throws, the static stays
    // uninitialised and the next call tries again. Parsing happens at run time, so an error in the
    // CSS text is not caught by the build.
    static const std::shared_ptr<const StyleSheet> sheet =
        StyleSheet::create(kUserAgentCSS, "about:user-agent-sheet");
    // The reference is good until static objects are destroyed at exit. Code that runs in the
    // destructor of another static should hold its own copy of the pointer if it still needs the
    // sheet then.
    return sheet;
}

}  // namespace platform::web::style
