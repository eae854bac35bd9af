/*
 * Reads a page's HTML once and takes out the tags that would nest elements deeper than
 * kMaxElementDepth allows, so that what gumbo gets stays within it. The run method cuts the page
 * into text and markup, and each tag goes to a small model of the tree builder made of a stack of
 * open elements and the list of active formatting elements. Before a start tag is acted on, the
 * depth the model could reach is compared with kMaxOpen, and a tag that would pass it is cut from
 * the output. Its end tag is remembered and cut too. Output is copied lazily, so a page that loses
 * nothing is never copied.
 */
#include "platform/web/HTMLNestingBound.h"

#include <gumbo.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/web/dom/Node.h"

namespace platform::web {
namespace {

// Elements the page may hold open at once, as NestingBound counts them: html and body take the
// first two levels of kMaxElementDepth, so the deepest element's text still fits under it.
constexpr size_t kMaxOpen = kMaxElementDepth - 2;

using TagSet = std::bitset<GUMBO_TAG_LAST + 1>;

// Builds a set with one bit per tag number. The bitset reaches GUMBO_TAG_LAST inclusive, so a tag
// value from gumbo, the unknown tag among them, can index it directly.
TagSet tagSet(std::initializer_list<GumboTag> tags) {
    TagSet set;
    for (GumboTag tag : tags)
        set.set(tag);
    return set;
}

// The tree builder's sets of HTML elements (HTML Standard 13.2.4.2 and 13.2.6), as the gumbo
// Debian ships knows them (it predates search, dialog and noscript as raw text).
const TagSet kVoid = tagSet(
    {GUMBO_TAG_AREA,   GUMBO_TAG_BASE,  GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_BR,
     GUMBO_TAG_COL,    GUMBO_TAG_EMBED, GUMBO_TAG_FRAME,    GUMBO_TAG_HR,      GUMBO_TAG_IMAGE,
     GUMBO_TAG_IMG,    GUMBO_TAG_INPUT, GUMBO_TAG_KEYGEN,   GUMBO_TAG_LINK,    GUMBO_TAG_MENUITEM,
     GUMBO_TAG_META,   GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE,   GUMBO_TAG_TRACK,   GUMBO_TAG_WBR,
     GUMBO_TAG_ISINDEX});
// These elements are entered on list_ when they open, have their attributes hashed by readTag, and
// have their end tags go through adoption.
const TagSet kFormatting =
    tagSet({GUMBO_TAG_A, GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_CODE, GUMBO_TAG_EM, GUMBO_TAG_FONT,
            GUMBO_TAG_I, GUMBO_TAG_NOBR, GUMBO_TAG_S, GUMBO_TAG_SMALL, GUMBO_TAG_STRIKE,
            GUMBO_TAG_STRONG, GUMBO_TAG_TT, GUMBO_TAG_U});
// An open element of this set stops the search of an ordinary end tag and the search for an
// earlier li, dd or dt, and it can be the block that adoption moves a formatting element under. As
// a start tag, a member does not bring closed formatting elements back unless htmlStart names it
// as an exception.
const TagSet kSpecial =
    tagSet({GUMBO_TAG_ADDRESS,    GUMBO_TAG_APPLET,     GUMBO_TAG_AREA,     GUMBO_TAG_ARTICLE,
            GUMBO_TAG_ASIDE,      GUMBO_TAG_BASE,       GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND,
            GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY,       GUMBO_TAG_BR,       GUMBO_TAG_BUTTON,
            GUMBO_TAG_CAPTION,    GUMBO_TAG_CENTER,     GUMBO_TAG_COL,      GUMBO_TAG_COLGROUP,
            GUMBO_TAG_MENUITEM,   GUMBO_TAG_DD,         GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,
            GUMBO_TAG_DIV,        GUMBO_TAG_DL,         GUMBO_TAG_DT,       GUMBO_TAG_EMBED,
            GUMBO_TAG_FIELDSET,   GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,   GUMBO_TAG_FOOTER,
            GUMBO_TAG_FORM,       GUMBO_TAG_FRAME,      GUMBO_TAG_FRAMESET, GUMBO_TAG_H1,
            GUMBO_TAG_H2,         GUMBO_TAG_H3,         GUMBO_TAG_H4,       GUMBO_TAG_H5,
            GUMBO_TAG_H6,         GUMBO_TAG_HEAD,       GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,
            GUMBO_TAG_HR,         GUMBO_TAG_HTML,       GUMBO_TAG_IFRAME,   GUMBO_TAG_IMG,
            GUMBO_TAG_INPUT,      GUMBO_TAG_ISINDEX,    GUMBO_TAG_LI,       GUMBO_TAG_LINK,
            GUMBO_TAG_LISTING,    GUMBO_TAG_MAIN,       GUMBO_TAG_MARQUEE,  GUMBO_TAG_MENU,
            GUMBO_TAG_META,       GUMBO_TAG_NAV,        GUMBO_TAG_NOEMBED,  GUMBO_TAG_NOFRAMES,
            GUMBO_TAG_NOSCRIPT,   GUMBO_TAG_OBJECT,     GUMBO_TAG_OL,       GUMBO_TAG_P,
            GUMBO_TAG_PARAM,      GUMBO_TAG_PLAINTEXT,  GUMBO_TAG_PRE,      GUMBO_TAG_SCRIPT,
            GUMBO_TAG_SECTION,    GUMBO_TAG_SELECT,     GUMBO_TAG_SOURCE,   GUMBO_TAG_STYLE,
            GUMBO_TAG_SUMMARY,    GUMBO_TAG_TABLE,      GUMBO_TAG_TBODY,    GUMBO_TAG_TD,
            GUMBO_TAG_TEMPLATE,   GUMBO_TAG_TEXTAREA,   GUMBO_TAG_TFOOT,    GUMBO_TAG_TH,
            GUMBO_TAG_THEAD,      GUMBO_TAG_TITLE,      GUMBO_TAG_TR,       GUMBO_TAG_TRACK,
            GUMBO_TAG_UL,         GUMBO_TAG_WBR,        GUMBO_TAG_XMP});
// Start tags that close an open p first ("in body").
const TagSet kClosesP =
    tagSet({GUMBO_TAG_ADDRESS,   GUMBO_TAG_ARTICLE,  GUMBO_TAG_ASIDE,      GUMBO_TAG_BLOCKQUOTE,
            GUMBO_TAG_CENTER,    GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,        GUMBO_TAG_DIV,
            GUMBO_TAG_DL,        GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,
            GUMBO_TAG_FOOTER,    GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,     GUMBO_TAG_MAIN,
            GUMBO_TAG_MENU,      GUMBO_TAG_NAV,      GUMBO_TAG_OL,         GUMBO_TAG_P,
            GUMBO_TAG_SECTION,   GUMBO_TAG_SUMMARY,  GUMBO_TAG_UL,         GUMBO_TAG_H1,
            GUMBO_TAG_H2,        GUMBO_TAG_H3,       GUMBO_TAG_H4,         GUMBO_TAG_H5,
            GUMBO_TAG_H6,        GUMBO_TAG_PRE,      GUMBO_TAG_LISTING,    GUMBO_TAG_FORM,
            GUMBO_TAG_PLAINTEXT, GUMBO_TAG_LI,       GUMBO_TAG_DD,         GUMBO_TAG_DT,
            GUMBO_TAG_XMP,       GUMBO_TAG_HR});
// End tags that close their element when it is in scope, with whatever is open inside it.
const TagSet kBlockEnd =
    tagSet({GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE,    GUMBO_TAG_BLOCKQUOTE,
            GUMBO_TAG_BUTTON,  GUMBO_TAG_CENTER,  GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,
            GUMBO_TAG_DIV,     GUMBO_TAG_DL,      GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION,
            GUMBO_TAG_FIGURE,  GUMBO_TAG_FOOTER,  GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,
            GUMBO_TAG_LISTING, GUMBO_TAG_MAIN,    GUMBO_TAG_MENU,     GUMBO_TAG_NAV,
            GUMBO_TAG_OL,      GUMBO_TAG_PRE,     GUMBO_TAG_SECTION,  GUMBO_TAG_SUMMARY,
            GUMBO_TAG_UL,      GUMBO_TAG_APPLET,  GUMBO_TAG_MARQUEE,  GUMBO_TAG_OBJECT,
            GUMBO_TAG_DD,      GUMBO_TAG_DT});
// One set for all six levels, because the end tag of one heading closes an open heading of another
// level, and a heading's start tag closes a heading that is the innermost element.
const TagSet kHeadings =
    tagSet({GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6});
// Elements that put a marker on the list of active formatting elements.
const TagSet kMarkers = tagSet({GUMBO_TAG_APPLET, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TD,
                                GUMBO_TAG_TH, GUMBO_TAG_CAPTION, GUMBO_TAG_TEMPLATE});
// HTML elements that stop inScope in every scope but the table one. A p outside a table cell, for
// example, cannot be closed by an end tag inside that cell.
const TagSet kScope =
    tagSet({GUMBO_TAG_APPLET, GUMBO_TAG_CAPTION, GUMBO_TAG_HTML, GUMBO_TAG_TABLE, GUMBO_TAG_TD,
            GUMBO_TAG_TH, GUMBO_TAG_MARQUEE, GUMBO_TAG_OBJECT, GUMBO_TAG_TEMPLATE});
// Whitespace directly inside one of these does not bring formatting elements back, while other
// text does.
const TagSet kTableRows =
    tagSet({GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT, GUMBO_TAG_TR});
// Parts that belong to a table. Inside a cell, caption, row or section such a start tag first
// closes what is in its way; outside tables htmlStart ignores it, except in a template.
const TagSet kTableParts =
    tagSet({GUMBO_TAG_CAPTION, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_TBODY, GUMBO_TAG_TD,
            GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TR});
// Start tags that leave foreign content for HTML.
const TagSet kBreakout = tagSet(
    {GUMBO_TAG_B,      GUMBO_TAG_BIG,    GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY,  GUMBO_TAG_BR,
     GUMBO_TAG_CENTER, GUMBO_TAG_CODE,   GUMBO_TAG_DD,         GUMBO_TAG_DIV,   GUMBO_TAG_DL,
     GUMBO_TAG_DT,     GUMBO_TAG_EM,     GUMBO_TAG_EMBED,      GUMBO_TAG_H1,    GUMBO_TAG_H2,
     GUMBO_TAG_H3,     GUMBO_TAG_H4,     GUMBO_TAG_H5,         GUMBO_TAG_H6,    GUMBO_TAG_HEAD,
     GUMBO_TAG_HR,     GUMBO_TAG_I,      GUMBO_TAG_IMG,        GUMBO_TAG_LI,    GUMBO_TAG_LISTING,
     GUMBO_TAG_MENU,   GUMBO_TAG_META,   GUMBO_TAG_NOBR,       GUMBO_TAG_OL,    GUMBO_TAG_P,
     GUMBO_TAG_PRE,    GUMBO_TAG_RUBY,   GUMBO_TAG_S,          GUMBO_TAG_SMALL, GUMBO_TAG_SPAN,
     GUMBO_TAG_STRONG, GUMBO_TAG_STRIKE, GUMBO_TAG_SUB,        GUMBO_TAG_SUP,   GUMBO_TAG_TABLE,
     GUMBO_TAG_TT,     GUMBO_TAG_U,      GUMBO_TAG_UL,         GUMBO_TAG_VAR});

// ASCII letters alone may begin a tag name, so the test is written out instead of asking the
// locale.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Folds ASCII letters and passes other bytes through unchanged, so a UTF-8 name keeps its bytes.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
// Stands in for the name of an element that gumbo has no number for, so the stack need not hold
// strings. Two unknown names with the same hash count as the same element.
uint32_t hashName(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

// The bound (boundNesting): the tree builder followed as far as the depth goes (implied end
// tags, scopes, tables, select, foreign content, and the list of active formatting elements,
// whose elements come back when text follows).
class NestingBound {
  public:
    // Keeps a view of the page and no copy, so the page's characters must outlive this object.
    explicit NestingBound(std::string_view html) : in_(html) {}

    // Reads the page; true when something was taken out (then text() is what gumbo gets).
    bool run() {
        // Each pass consumes the text up to the next '<' and then the markup there. Either markup
        // moves pos_ forward or the '<' is stepped over as text, so the loop makes progress.
        while (pos_ < in_.size()) {
            const size_t lt = in_.find('<', pos_);
            if (lt == std::string_view::npos) {
                text(in_.substr(pos_));
                break;
            }
            text(in_.substr(pos_, lt - pos_));
            pos_ = lt;
            if (!markup()) {
                // A '<' that opens nothing is text.
                text(in_.substr(lt, 1));
                pos_ = lt + 1;
            }
        }
        // Without a removal out_ is still empty, and the caller goes on with its own page.
        // Otherwise the tail since the last cut is still to be copied.
        if (!changed_) return false;
        out_.append(in_.substr(copied_));
        return true;
    }

    // Shares its name with the private method that takes characters: this one hands out the
    // rewritten page, which is complete once run has returned true.
    std::string& text() { return out_; }
    size_t dropped() const { return dropped_; }

  private:
    // The namespace decides which rules a tag meets: an HTML title and an SVG title have the same
    // gumbo tag but different effects on scopes and raw text.
    enum Ns : uint8_t { kHTML, kSVG, kMathML };
    // One start or end tag as readTag found it. The range from begin to end_ runs from the '<' to
    // one past the '>', which is exactly what drop cuts out.
    struct Tag {
        GumboTag tag = GUMBO_TAG_UNKNOWN;
        uint32_t name = 0;  // the name's hash, for elements gumbo has no tag for
        bool end = false;
        bool selfClosing = false;
        bool htmlEncoding = false;   // annotation-xml with encoding text/html
        bool fontBreaksOut = false;  // font with color, face or size
        uint64_t attributes = 0;     // a hash of the attributes, for formatting elements
        size_t begin = 0, end_ = 0;  // where the tag is in the page
    };
    // An element on the modelled stack. The id ties it to its entry in list_, since indexes in
    // both vectors shift when something is erased from the middle.
    struct Open {
        GumboTag tag;
        uint32_t name;
        Ns ns;
        bool integration;  // an HTML integration point
        bool listed;       // on the list of active formatting elements
        uint32_t id;
    };
    // An entry of the list of active formatting elements. While open is true, id names the element
    // on the stack; when the element closes the entry stays, so that reconstruct can open it again
    // under a new id. Markers have id 0, which push gives to no element.
    struct Formatting {
        GumboTag tag;
        uint64_t key;
        bool marker;
        bool open;  // its element is on the stack
        uint32_t id;
    };

    std::string_view in_;
    size_t pos_ = 0;
    std::string out_;
    // Everything before this position in the page has either been copied to out_ or been cut. It
    // moves when something is dropped, so kept stretches are appended in one piece.
    size_t copied_ = 0;
    bool changed_ = false;
    // Counts cuts: a start tag and its end tag are two, a raw-text element removed with its
    // content is one.
    size_t dropped_ = 0;

    std::vector<Open> stack_;
    std::vector<Formatting> list_;
    // Must change with every change of an entry's open flag and every removal of a closed entry,
    // because the depth check adds it to the stack's size.
    size_t closedFormatting_ = 0;  // entries of list_ whose elements are not on the stack
    uint32_t nextId_ = 1;
    // Set by a form's start tag and cleared by any form end tag handled outside a select. While it
    // is set, further form start tags open nothing.
    bool formOpen_ = false;
    // A page with a doctype has a table close an open p; without one the table opens inside the p.
    bool doctype_ = false;
    // Elements taken out, innermost last, and how many of each, so that their end tags go too.
    std::vector<std::pair<GumboTag, uint32_t>> droppedOpen_;
    // Lets endTag tell at once whether an end tag belongs to something in droppedOpen_, without
    // searching it. Counts that fall to zero stay in the map, so a found entry must still be
    // tested for being above zero.
    std::unordered_map<uint64_t, size_t> droppedCount_;

    // Packs the tag number above the 32 bits of the name hash. Known tags have name 0, so their
    // keys differ by number alone.
    static uint64_t key(GumboTag tag, uint32_t name) { return (uint64_t(tag) << 32) | name; }

    // Copies the page up to begin, leaves out everything to end, and then looks at the end of what
    // was copied. Calls must come in page order, as copied_ does not move back.
    void drop(size_t begin, size_t end) {
        changed_ = true;
        out_.append(in_.substr(copied_, begin - copied_));
        copied_ = end;
        ++dropped_;
        // Text before the tag must not join with what follows it into markup ("<" and a name)
        // or a character reference ("&am" and "p;"): written as references, it stays the text
        // it was.
        if (!out_.empty() && out_.back() == '<') {
            out_.back() = '&';
            out_ += "lt;";
            return;
        }
        // Looks back through at most 32 characters of letters, digits and '#' for an '&' that
        // could begin a reference. With "&am" before the tag and "p;" after it, the output becomes
        // "&amp;am" followed by "p;", which still reads as the five characters the page showed. A
        // second cut at the same place stops at the ';' just written, so nothing is escaped twice.
        for (size_t i = out_.size(); i-- > 0 && out_.size() - i <= 32;) {
            const char c = out_[i];
            if (c == '&') {
                out_.insert(i + 1, "amp;");
                return;
            }
            if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '#') return;
        }
    }

    // ---- tokenizing ----

    // Markup at pos_ ('<'), consumed; false when the '<' starts no markup.
    bool markup() {
        // Every branch that returns true has moved pos_ beyond the markup; those that return false
        // leave it at the '<' for run to treat as text.
        const size_t begin = pos_;
        if (begin + 1 >= in_.size()) return false;
        const char c = in_[begin + 1];
        if (c == '!') {
            // A CDATA section exists in foreign content alone. Elsewhere the same characters fall
            // to the last branch and end at the first '>'.
            if (in_.substr(begin, 4) == "<!--") {
                comment(begin + 4);
            } else if (in_.substr(begin, 9) == "<![CDATA[" && foreign()) {
                const size_t end = in_.find("]]>", begin + 9);
                cdata(end);
            } else {
                // Nine characters are needed for "<!" and the seven letters of the word, which is
                // compared without regard to case.
                if (in_.size() - begin >= 9) {
                    std::string head;
                    for (char ch : in_.substr(begin + 2, 7))
                        head += lower(ch);
                    if (head == "doctype") doctype_ = true;
                }
                skipTo('>', begin + 2);
            }
            return true;
        }
        if (c == '?') {
            skipTo('>', begin + 2);
            return true;
        }
        if (c == '/') {
            if (begin + 2 >= in_.size()) return false;
            const char d = in_[begin + 2];
            // An end tag without a name disappears, and one that begins with something other than
            // a letter is skipped up to its '>' like a comment.
            if (d == '>') {
                pos_ = begin + 3;
                return true;
            }
            if (!isAlpha(d)) {
                skipTo('>', begin + 2);
                return true;
            }
            Tag tag;
            // When the page ends inside the tag, readTag has moved pos_ to the end, so run stops
            // there and the unfinished tag stays in the page as it was.
            if (!readTag(begin + 2, tag)) return true;
            tag.end = true;
            // The start tag of this element was cut, so its end tag must go as well. Left in, it
            // could close an element further out that happens to have the same name.
            if (!endTag(tag)) drop(tag.begin, tag.end_);
            return true;
        }
        if (!isAlpha(c)) return false;
        Tag tag;
        if (!readTag(begin + 1, tag)) return true;
        startTag(tag);
        return true;
    }

    void cdata(size_t end) {
        // Here pos_ is still at the '<', and nine is the length of the section's opening. An
        // unclosed section runs to the end of the page.
        const size_t to = end == std::string_view::npos ? in_.size() : end + 3;
        text(in_.substr(pos_ + 9, std::min(to, in_.size()) - pos_ - 9));
        pos_ = to;
    }

    // Moves past the next such character, or to the end of the page when there is none.
    void skipTo(char c, size_t from) {
        const size_t end = in_.find(c, from);
        pos_ = end == std::string_view::npos ? in_.size() : end + 1;
    }

    // A comment after "<!--": it ends at "-->" or "--!>", or at once with ">" or "->".
    void comment(size_t from) {
        // These two short forms must be tested before the loop, which looks for two dashes after
        // the opening and would run on past them.
        if (in_.substr(from, 1) == ">") {
            pos_ = from + 1;
            return;
        }
        if (in_.substr(from, 2) == "->") {
            pos_ = from + 2;
            return;
        }
        for (size_t i = from; i < in_.size(); ++i) {
            // Two dashes that are not followed by the end move the search on by one character, so
            // in "--->" the second and third dash still close the comment.
            if (in_[i] != '-' || i + 1 >= in_.size() || in_[i + 1] != '-') continue;
            size_t j = i + 2;
            if (j < in_.size() && in_[j] == '!') ++j;
            if (j < in_.size() && in_[j] == '>') {
                pos_ = j + 1;
                return;
            }
        }
        pos_ = in_.size();
    }

    // A tag's name and attributes from `from` (its name's first letter); false when the page
    // ends inside the tag, which then is no tag at all.
    bool readTag(size_t from, Tag& tag) {
        tag.begin = pos_;
        size_t i = from;
        std::string name;
        // A '/' ends the name, so "br/" yields br, and the attribute loop then sees the '/' and
        // the '>' behind it.
        while (i < in_.size() && !dom::isHTMLWhitespace(in_[i]) && in_[i] != '/' && in_[i] != '>')
            name += lower(in_[i++]);
        tag.tag = gumbo_tagn_enum(name.data(), unsigned(name.size()));
        // The hash is taken for unknown names alone. The method named is compares names as well as
        // tags, and a known element is looked up with name 0.
        if (tag.tag == GUMBO_TAG_UNKNOWN) tag.name = hashName(name);
        uint64_t attributes = 1469598103934665603ull;
        std::string attribute;
        while (i < in_.size()) {
            const char c = in_[i];
            if (dom::isHTMLWhitespace(c)) {
                ++i;
            } else if (c == '>') {
                // The one successful way out. The tag's end and the reading position are set
                // together, so raw text that follows starts exactly at pos_.
                tag.end_ = pos_ = i + 1;
                tag.attributes = attributes;
                return true;
            } else if (c == '/') {
                ++i;
                // The '/' counts when the '>' follows directly. In an unquoted value it belongs to
                // the value: href=x/ before the '>' gives the value "x/" and no self-closing flag.
                if (i < in_.size() && in_[i] == '>') tag.selfClosing = true;
            } else {
                attribute.clear();
                // The first character is taken whatever it is, so a stray '=' begins a name and
                // the loop cannot stall on it.
                do
                    attribute += lower(in_[i++]);
                while (i < in_.size() && !dom::isHTMLWhitespace(in_[i]) && in_[i] != '/' &&
                       in_[i] != '>' && in_[i] != '=');
                while (i < in_.size() && dom::isHTMLWhitespace(in_[i]))
                    ++i;
                std::string_view value;
                if (i < in_.size() && in_[i] == '=') {
                    ++i;
                    while (i < in_.size() && dom::isHTMLWhitespace(in_[i]))
                        ++i;
                    // A page that ends after the '=' or inside a quoted value has no complete tag
                    // here, and the whole rest is given up.
                    if (i >= in_.size()) return fail();
                    const char quote = in_[i];
                    if (quote == '"' || quote == '\'') {
                        // A '>' inside quotes does not end the tag. The search is for the same
                        // kind of quote that opened the value.
                        const size_t end = in_.find(quote, i + 1);
                        if (end == std::string_view::npos) return fail();
                        value = in_.substr(i + 1, end - i - 1);
                        i = end + 1;
                    } else {
                        const size_t start = i;
                        while (i < in_.size() && !dom::isHTMLWhitespace(in_[i]) && in_[i] != '>')
                            ++i;
                        value = in_.substr(start, i - start);
                    }
                }
                if (tag.tag == GUMBO_TAG_FONT &&
                    (attribute == "color" || attribute == "face" || attribute == "size"))
                    tag.fontBreaksOut = true;
                // With one of these two encodings the element takes HTML content, so tags inside
                // it are handled by the HTML rules.
                if (tag.tag == GUMBO_TAG_ANNOTATION_XML && attribute == "encoding") {
                    std::string encoding;
                    for (char ch : value)
                        encoding += lower(ch);
                    tag.htmlEncoding =
                        encoding == "text/html" || encoding == "application/xhtml+xml";
                }
                // Only formatting elements are compared by their attributes. The '=' keeps name
                // and value apart, so a with value "bc" and ab with value "c" are hashed as
                // different sequences.
                if (kFormatting[tag.tag]) {
                    for (char ch : attribute)
                        attributes = (attributes ^ uint8_t(ch)) * 1099511628211ull;
                    attributes = (attributes ^ '=') * 1099511628211ull;
                    for (char ch : value)
                        attributes = (attributes ^ uint8_t(ch)) * 1099511628211ull;
                    attributes = (attributes ^ 0) * 1099511628211ull;
                }
            }
        }
        return fail();
    }
    // Gives up the rest of the page and returns false, so that callers can end with it in one
    // statement. Nothing is cut by this.
    bool fail() {
        pos_ = in_.size();
        return false;
    }

    // After an inserted raw-text or RCDATA element: its text runs to "</name" and a delimiter.
    void rawText(std::string_view name, bool script) {
        // Leaves pos_ at the '<' of the end tag rather than after it: markup then reads that tag
        // in the usual way, and htmlEnd pops the element.
        const size_t end = script ? scriptEnd() : rawEnd(pos_, name);
        pos_ = end;
    }
    // The name must be given in lower case, since only the page's characters are folded. A
    // delimiter has to follow, so "</styles" does not end a style, while the end of the page
    // counts as one.
    bool endsRaw(size_t i, std::string_view name) const {
        if (i + 2 + name.size() > in_.size() || in_[i] != '<' || in_[i + 1] != '/') return false;
        for (size_t k = 0; k < name.size(); ++k)
            if (lower(in_[i + 2 + k]) != name[k]) return false;
        const size_t after = i + 2 + name.size();
        return after == in_.size() || dom::isHTMLWhitespace(in_[after]) || in_[after] == '/' ||
               in_[after] == '>';
    }
    size_t rawEnd(size_t from, std::string_view name) const {
        for (size_t i = in_.find('<', from); i != std::string_view::npos; i = in_.find('<', i + 1))
            if (endsRaw(i, name)) return i;
        return in_.size();
    }
    // Unlike endsRaw, this needs a delimiter that is really there: the name at the very end of the
    // page does not count.
    bool opensScript(size_t i) const {
        static constexpr std::string_view kScript = "script";
        if (i + 7 >= in_.size()) return false;
        for (size_t k = 0; k < kScript.size(); ++k)
            if (lower(in_[i + 1 + k]) != kScript[k]) return false;
        const char after = in_[i + 7];
        return dom::isHTMLWhitespace(after) || after == '/' || after == '>';
    }
    // Script data, with its escaped ("<!--") and double-escaped ("<!--<script>") states, in
    // which "</script>" does not end the script.
    size_t scriptEnd() const {
        // In a script holding "<!--", a nested script start tag and two script end tags, the
        // states go from Data to Escaped to DoubleEscaped. The first end tag leads back to
        // Escaped, and the second ends the script. Cutting at the first would expose script text
        // as page markup.
        enum { Data, Escaped, DoubleEscaped } state = Data;
        int dashes = 0;
        for (size_t i = pos_; i < in_.size(); ++i) {
            const char c = in_[i];
            if (c == '-') {
                ++dashes;
                continue;
            }
            // Two or more dashes and a '>' lead back to plain script data from either escaped
            // state.
            if (c == '>' && dashes >= 2 && state != Data) {
                state = Data;
            } else if (c == '<') {
                if (state != DoubleEscaped && endsRaw(i, "script")) return i;
                if (state == DoubleEscaped && endsRaw(i, "script")) {
                    state = Escaped;
                } else if (state == Data && in_.substr(i, 4) == "<!--") {
                    state = Escaped;
                    // Skips the rest of the opening but counts its two dashes, so that "<!-->"
                    // opens and closes the escaped part at once.
                    i += 3;
                    dashes = 2;
                    continue;
                } else if (state == Escaped && opensScript(i)) {
                    state = DoubleEscaped;
                }
            }
            dashes = 0;
        }
        return in_.size();
    }

    // ---- the tree builder, as far as the depth goes ----

    size_t potential() const { return stack_.size() + closedFormatting_; }
    // Asks about the innermost element alone, so it is false again inside HTML content that was
    // opened within an svg.
    bool foreign() const { return !stack_.empty() && stack_.back().ns != kHTML; }
    // Matches HTML elements and nothing else: an SVG element with the same tag number is no match.
    // For unknown elements the name must be passed, or the default 0 is compared with their hash.
    static bool is(const Open& open, GumboTag tag, uint32_t name = 0) {
        return open.ns == kHTML && open.tag == tag && open.name == name;
    }
    // Outside HTML the elements that bound a scope are also the special ones, so one test serves
    // for both.
    static bool special(const Open& open) {
        if (open.ns == kHTML) return kSpecial[open.tag];
        return scopeBoundary(open);
    }
    // In foreign content these are the elements that can hold HTML or text inside MathML or SVG.
    // An end tag in that inner content therefore does not reach past them.
    static bool scopeBoundary(const Open& open) {
        if (open.ns == kHTML) return kScope[open.tag];
        if (open.ns == kMathML)
            return open.tag == GUMBO_TAG_MI || open.tag == GUMBO_TAG_MO ||
                   open.tag == GUMBO_TAG_MN || open.tag == GUMBO_TAG_MS ||
                   open.tag == GUMBO_TAG_MTEXT || open.tag == GUMBO_TAG_ANNOTATION_XML;
        return open.tag == GUMBO_TAG_FOREIGNOBJECT || open.tag == GUMBO_TAG_DESC ||
               open.tag == GUMBO_TAG_TITLE;
    }

    // Button scope adds button to the default boundaries and list scope adds ol and ul. Table
    // scope replaces them all: it stops at a table or template and looks through everything else.
    enum class Scope { Default, Button, ListItem, Table };
    // The index of the innermost open `tag` in the given scope, or -1.
    long inScope(GumboTag tag, Scope scope = Scope::Default, uint32_t name = 0) const {
        // The match is tested before the boundaries, so a table or cell can be found although it
        // is a boundary itself. The result is signed because -1 means not found, and it must be
        // checked before use as an index.
        for (size_t i = stack_.size(); i-- > 0;) {
            const Open& open = stack_[i];
            if (is(open, tag, name)) return long(i);
            if (scope == Scope::Table) {
                if (is(open, GUMBO_TAG_TABLE) || is(open, GUMBO_TAG_TEMPLATE)) return -1;
                continue;
            }
            if (scopeBoundary(open)) return -1;
            if (scope == Scope::Button && is(open, GUMBO_TAG_BUTTON)) return -1;
            if (scope == Scope::ListItem && (is(open, GUMBO_TAG_OL) || is(open, GUMBO_TAG_UL)))
                return -1;
        }
        return -1;
    }

    // Returns the list's size when no entry has this id, as after the entry was removed while its
    // element stayed open. Callers compare with the size before they index.
    size_t formattingIndex(uint32_t id) const {
        for (size_t i = list_.size(); i-- > 0;)
            if (!list_[i].marker && list_[i].id == id) return i;
        return list_.size();
    }

    // Pops the stack down to `size` elements.
    void popTo(size_t size) {
        // Each closed formatting element leaves the stack but keeps its list entry, so the stack
        // shrinks by one while closedFormatting_ grows by one. The depth that may come back is
        // unchanged until the entry is removed. A size at or above the present one does nothing.
        while (stack_.size() > size) {
            const Open open = stack_.back();
            stack_.pop_back();
            if (open.listed) {
                const size_t i = formattingIndex(open.id);
                if (i < list_.size()) {
                    list_[i].open = false;
                    ++closedFormatting_;
                }
            }
            // Closing a cell, caption, template or the like also forgets the formatting elements
            // opened inside it, so they do not come back outside.
            if (open.ns == kHTML && kMarkers[open.tag]) clearToMarker();
        }
    }

    // Keeps both sides in step: a closed entry is taken off closedFormatting_, and an open one has
    // its element marked as unlisted, so that popping it later looks for no entry.
    void removeFromList(size_t i) {
        if (!list_[i].marker && !list_[i].open) --closedFormatting_;
        if (!list_[i].marker && list_[i].open)
            for (size_t k = stack_.size(); k-- > 0;)
                if (stack_[k].id == list_[i].id) {
                    stack_[k].listed = false;
                    break;
                }
        list_.erase(list_.begin() + long(i));
    }

    // Removes the entries back to the last marker and the marker with them. Without a marker the
    // list ends up empty.
    void clearToMarker() {
        while (!list_.empty()) {
            const bool marker = list_.back().marker;
            removeFromList(list_.size() - 1);
            if (marker) break;
        }
    }

    // Every modelled element enters the stack here, apart from the one that adoption moves. It
    // does not test the depth, as startTag has done so before.
    void push(GumboTag tag, uint32_t name = 0, Ns ns = kHTML, bool integration = false) {
        stack_.push_back({tag, name, ns, integration, false, nextId_++});
        if (ns == kHTML && kMarkers[tag]) list_.push_back({tag, 0, true, true, 0});
    }

    void pushFormatting(const Tag& tag) {
        // At most three of the same element and attributes after the last marker.
        const uint64_t k = tag.attributes ^ (uint64_t(tag.tag) << 56);
        // With four equal b elements in a p, the fourth finds three entries and removes the
        // earliest, whose element stays on the stack. After the p closes, three of the four come
        // back.
        int same = 0;
        size_t earliest = list_.size();
        for (size_t i = list_.size(); i-- > 0 && !list_[i].marker;)
            if (list_[i].key == k) {
                ++same;
                earliest = i;
            }
        if (same >= 3) removeFromList(earliest);
        push(tag.tag);
        stack_.back().listed = true;
        list_.push_back({tag.tag, k, false, true, stack_.back().id});
    }

    // The elements of the list closed since they opened come back (as new elements) when text
    // or an inline element follows.
    void reconstruct() {
        // Nothing is to be done when the newest entry is a marker or still open. Otherwise the
        // walk goes back to the oldest of the closed entries at the end and opens them again in
        // their first order.
        if (list_.empty() || list_.back().marker || list_.back().open) return;
        size_t i = list_.size() - 1;
        while (i > 0 && !list_[i - 1].marker && !list_[i - 1].open)
            --i;
        for (; i < list_.size(); ++i) {
            push(list_[i].tag);
            stack_.back().listed = true;
            list_[i].open = true;
            list_[i].id = stack_.back().id;
            // The stack has grown by one, so the depth counted by potential is the same as before.
            // That is why text may reconstruct elements without a depth check.
            --closedFormatting_;
        }
    }

    // Also closes whatever is open inside the p. A p outside an open button is out of reach and
    // stays.
    void closeP() {
        const long p = inScope(GUMBO_TAG_P, Scope::Button);
        if (p >= 0) popTo(size_t(p));
    }

    // The insertion mode, as far as it matters here: the innermost table part, cell or select.
    GumboTag mode() const {
        // Derived from the stack on every call, so no separate mode can fall out of step with it.
        // Foreign elements are passed over, and a page with no table part, select or template open
        // answers with body.
        for (size_t i = stack_.size(); i-- > 0;) {
            const Open& open = stack_[i];
            if (open.ns != kHTML) continue;
            switch (open.tag) {
                case GUMBO_TAG_TABLE:
                case GUMBO_TAG_TBODY:
                case GUMBO_TAG_THEAD:
                case GUMBO_TAG_TFOOT:
                case GUMBO_TAG_TR:
                case GUMBO_TAG_TD:
                case GUMBO_TAG_TH:
                case GUMBO_TAG_CAPTION:
                case GUMBO_TAG_COLGROUP:
                case GUMBO_TAG_SELECT:
                case GUMBO_TAG_TEMPLATE:
                    return open.tag;
                default:
                    break;
            }
        }
        return GUMBO_TAG_BODY;
    }

    // How many elements a start tag may open at most (implied table parts included).
    static size_t opens(const Tag& tag, bool foreign) {
        // The name foreign is the parameter here and hides the method. A self-closing tag leaves
        // nothing open in foreign content, whereas HTML elements ignore the '/'.
        if (foreign) return tag.selfClosing ? 0 : 1;
        // A col opens nothing itself but may imply a colgroup, so it falls through to the default
        // of one.
        if (kVoid[tag.tag] && tag.tag != GUMBO_TAG_COL) return 0;
        switch (tag.tag) {
            case GUMBO_TAG_HTML:
            case GUMBO_TAG_HEAD:
            case GUMBO_TAG_BODY:
                return 0;
            case GUMBO_TAG_TD:
            case GUMBO_TAG_TH:
                // A td directly in a table implies a tbody and a tr, which makes three elements.
                // The highest number is used even where the parts are already open.
                return 3;
            case GUMBO_TAG_TR:
                return 2;
            default:
                return 1;
        }
    }

    void text(std::string_view chars) {
        // Only text after formatting elements that were closed matters here.
        if (chars.empty() || list_.empty() || list_.back().marker || list_.back().open ||
            foreign() || mode() == GUMBO_TAG_SELECT)
            return;
        for (char c : chars)
            if (!dom::isHTMLWhitespace(c)) {
                // One character other than whitespace settles it, so the scan stops there. The
                // elements come back once for the whole run of text.
                reconstruct();
                return;
            }
        if (stack_.empty() || !(stack_.back().ns == kHTML && kTableRows[stack_.back().tag]))
            reconstruct();
    }

    // Tells whether a tag is handled as HTML although the innermost element may be foreign, as it
    // is inside an integration point. An empty stack stands for the body.
    bool htmlRules(const Tag& tag) const {
        if (stack_.empty()) return true;
        const Open& top = stack_.back();
        if (top.ns == kHTML || top.integration) return true;
        if (top.ns == kMathML && top.tag != GUMBO_TAG_ANNOTATION_XML && scopeBoundary(top))
            return tag.end || (tag.tag != GUMBO_TAG_MGLYPH && tag.tag != GUMBO_TAG_MALIGNMARK);
        if (top.ns == kMathML && top.tag == GUMBO_TAG_ANNOTATION_XML && !tag.end)
            return tag.tag == GUMBO_TAG_SVG;
        return false;
    }

    void startTag(const Tag& tag) {
        const bool inForeign =
            !htmlRules(tag) &&
            !(kBreakout[tag.tag] && (tag.tag != GUMBO_TAG_FONT || tag.fontBreaksOut));
        // The check counts closed formatting elements as if they were open, because they can all
        // come back with the next text. It is made before implied end tags, so a tag that would
        // first close something is judged as though it closed nothing. At exactly kMaxOpen a br
        // still passes, as it opens none.
        if (potential() + opens(tag, inForeign) > kMaxOpen) {
            dropStart(tag, inForeign);
            return;
        }
        if (inForeign) {
            if (tag.selfClosing) return;
            const Ns ns = stack_.back().ns;  // an <svg> in MathML is MathML
            // Records at opening time whether HTML content may follow inside, as the attributes
            // are not kept on the stack.
            push(tag.tag, tag.name, ns, ns == kSVG ? svgIntegration(tag) : tag.htmlEncoding);
            return;
        }
        if (!htmlRules(tag)) {
            // A breakout tag: back to the innermost HTML element or integration point.
            size_t size = stack_.size();
            // Stops below the first element that takes HTML rules, which then is the parent of the
            // new one. An integration point itself stays open.
            while (size > 0 && stack_[size - 1].ns != kHTML && !stack_[size - 1].integration)
                --size;
            popTo(size);
        }
        htmlStart(tag);
    }

    static bool svgIntegration(const Tag& tag) {
        return tag.tag == GUMBO_TAG_FOREIGNOBJECT || tag.tag == GUMBO_TAG_DESC ||
               tag.tag == GUMBO_TAG_TITLE;
    }

    void dropStart(const Tag& tag, bool inForeign) {
        // The tag goes, but its content stays and is read on as content of the element that is
        // open now. The model's stack is left untouched.
        drop(tag.begin, tag.end_);
        if (inForeign) {
            // Remembered so that endTag can cut the matching end tag; a self-closing foreign tag
            // has none.
            if (!tag.selfClosing) {
                droppedOpen_.emplace_back(tag.tag, tag.name);
                ++droppedCount_[key(tag.tag, tag.name)];
            }
            return;
        }
        if (kVoid[tag.tag]) return;
        if (const char* raw = rawName(tag.tag)) {
            // A raw-text element goes whole, end tag included: its text is not the page's.
            const size_t end = tag.tag == GUMBO_TAG_SCRIPT ? scriptEnd() : rawEnd(pos_, raw);
            if (end < in_.size())
                skipTo('>', end);
            else
                pos_ = end;
            // Extends the cut over the raw text and its end tag, which drop did not know about.
            // Without this the script or style source would be copied into the page as text.
            copied_ = pos_;
            return;
        }
        if (tag.tag == GUMBO_TAG_PLAINTEXT) return;  // the rest of the page is markup then
        droppedOpen_.emplace_back(tag.tag, tag.name);
        ++droppedCount_[key(tag.tag, tag.name)];
    }

    // The names are in lower case, as endsRaw requires. Null means the element's content is
    // ordinary markup.
    static const char* rawName(GumboTag tag) {
        switch (tag) {
            case GUMBO_TAG_SCRIPT:
                return "script";
            case GUMBO_TAG_STYLE:
                return "style";
            case GUMBO_TAG_XMP:
                return "xmp";
            case GUMBO_TAG_IFRAME:
                return "iframe";
            case GUMBO_TAG_NOEMBED:
                return "noembed";
            case GUMBO_TAG_NOFRAMES:
                return "noframes";
            case GUMBO_TAG_TITLE:
                return "title";
            case GUMBO_TAG_TEXTAREA:
                return "textarea";
            default:
                return nullptr;
        }
    }

    // An element whose text is raw: it is open until its end tag, which pops it.
    void insertRaw(GumboTag tag) {
        push(tag);
        // No end tag can close a plaintext, so the rest of the page is its text and the reading
        // ends.
        if (tag == GUMBO_TAG_PLAINTEXT) {
            pos_ = in_.size();
            return;
        }
        rawText(rawName(tag), tag == GUMBO_TAG_SCRIPT);
    }

    // Applies a start tag to the stack by the HTML rules. Where an implied end comes first, the
    // element is closed and the same tag is handled again in the mode that results, which ends
    // because each such round has shortened the stack or moved to an inner table part.
    void htmlStart(const Tag& tag) {
        const GumboTag t = tag.tag;
        const GumboTag m = mode();
        if (m == GUMBO_TAG_SELECT) {
            switch (t) {
                case GUMBO_TAG_OPTION:
                    // The stack cannot be empty here: this mode means that a select is on it, and
                    // popping an option or optgroup leaves that select in place.
                    if (is(stack_.back(), GUMBO_TAG_OPTION)) popTo(stack_.size() - 1);
                    push(t);
                    return;
                case GUMBO_TAG_OPTGROUP:
                    if (is(stack_.back(), GUMBO_TAG_OPTION)) popTo(stack_.size() - 1);
                    if (is(stack_.back(), GUMBO_TAG_OPTGROUP)) popTo(stack_.size() - 1);
                    push(t);
                    return;
                case GUMBO_TAG_SCRIPT:
                    insertRaw(t);
                    return;
                case GUMBO_TAG_TEMPLATE:
                    push(t);
                    return;
                case GUMBO_TAG_SELECT:
                    // A select start tag inside a select acts as its end tag and opens nothing.
                    closeSelect();
                    return;
                case GUMBO_TAG_INPUT:
                case GUMBO_TAG_KEYGEN:
                case GUMBO_TAG_TEXTAREA:
                    closeSelect();
                    htmlStart(tag);
                    return;
                case GUMBO_TAG_CAPTION:
                case GUMBO_TAG_TABLE:
                case GUMBO_TAG_TBODY:
                case GUMBO_TAG_TFOOT:
                case GUMBO_TAG_THEAD:
                case GUMBO_TAG_TR:
                case GUMBO_TAG_TD:
                case GUMBO_TAG_TH:
                    // A select in a table closes at the table's tags.
                    if (selectInTable()) {
                        closeSelect();
                        htmlStart(tag);
                    }
                    return;
                default:
                    return;  // ignored
            }
        }
        if (tableStart(tag, m)) return;
        // The model does not put these on its stack; kMaxOpen already leaves out the levels that
        // html and body take.
        if (t == GUMBO_TAG_HTML || t == GUMBO_TAG_HEAD || t == GUMBO_TAG_BODY) return;
        // A frameset opens only at the start of a page, or in another frameset.
        if (t == GUMBO_TAG_FRAMESET && !stack_.empty() && !is(stack_.back(), GUMBO_TAG_FRAMESET))
            return;
        if (kTableParts[t]) {
            // A template holds table parts of its own; outside tables they are ignored.
            if (m == GUMBO_TAG_TEMPLATE && t != GUMBO_TAG_COL) push(t);
            return;
        }
        // An xmp is left for later, because it must first close an open p and bring formatting
        // elements back.
        if (const char* raw = rawName(t); raw && t != GUMBO_TAG_XMP) {
            insertRaw(t);
            return;
        }
        // After a b is closed together with its p, a div does not reopen the b, and the first text
        // in the div does. An inline element such as span reopens it at once.
        const bool reconstructs =
            !kSpecial[t] || t == GUMBO_TAG_APPLET || t == GUMBO_TAG_MARQUEE ||
            t == GUMBO_TAG_OBJECT || t == GUMBO_TAG_AREA || t == GUMBO_TAG_BR ||
            t == GUMBO_TAG_EMBED || t == GUMBO_TAG_IMG || t == GUMBO_TAG_KEYGEN ||
            t == GUMBO_TAG_WBR || t == GUMBO_TAG_INPUT || t == GUMBO_TAG_BUTTON ||
            t == GUMBO_TAG_SELECT || t == GUMBO_TAG_XMP || t == GUMBO_TAG_IMAGE;
        if (t == GUMBO_TAG_LI || t == GUMBO_TAG_DD || t == GUMBO_TAG_DT) {
            // Closes an earlier item that was left open. A ul between the two ends the search, so
            // an item of a nested list leaves the outer item open, while address, div and p are
            // looked through.
            for (size_t i = stack_.size(); i-- > 0;) {
                const Open& open = stack_[i];
                const bool match = t == GUMBO_TAG_LI
                                       ? is(open, GUMBO_TAG_LI)
                                       : is(open, GUMBO_TAG_DD) || is(open, GUMBO_TAG_DT);
                if (match) {
                    popTo(i);
                    break;
                }
                if (special(open) && !is(open, GUMBO_TAG_ADDRESS) && !is(open, GUMBO_TAG_DIV) &&
                    !is(open, GUMBO_TAG_P))
                    break;
            }
        }
        if (t == GUMBO_TAG_FORM && formOpen_) return;
        if (kClosesP[t]) closeP();
        if (t == GUMBO_TAG_TABLE && doctype_) closeP();
        if (kHeadings[t] && !stack_.empty() && stack_.back().ns == kHTML &&
            kHeadings[stack_.back().tag])
            popTo(stack_.size() - 1);
        if (t == GUMBO_TAG_A) {
            for (size_t i = list_.size(); i-- > 0 && !list_[i].marker;)
                if (list_[i].tag == GUMBO_TAG_A) {
                    // The open <a> closes, and goes from the list and the stack.
                    const uint32_t id = list_[i].id;
                    // Adoption can stop at a scope boundary with the element still open, so what
                    // is left is removed here. It is looked up by id, because adoption may have
                    // shifted the indexes or removed the entry.
                    adoption(GUMBO_TAG_A);
                    for (size_t s = stack_.size(); s-- > 0;)
                        if (stack_[s].id == id) {
                            eraseOpen(s);
                            break;
                        }
                    const size_t k = formattingIndex(id);
                    if (k < list_.size()) removeFromList(k);
                    break;
                }
        }
        if (t == GUMBO_TAG_NOBR && inScope(GUMBO_TAG_NOBR) >= 0) adoption(GUMBO_TAG_NOBR);
        if (t == GUMBO_TAG_BUTTON) {
            const long b = inScope(GUMBO_TAG_BUTTON);
            if (b >= 0) popTo(size_t(b));
        }
        if (t == GUMBO_TAG_OPTION || t == GUMBO_TAG_OPTGROUP) {
            if (!stack_.empty() && is(stack_.back(), GUMBO_TAG_OPTION)) popTo(stack_.size() - 1);
        }
        if ((t == GUMBO_TAG_RB || t == GUMBO_TAG_RP || t == GUMBO_TAG_RT || t == GUMBO_TAG_RTC) &&
            inScope(GUMBO_TAG_RUBY) >= 0) {
            // Implied end tags (rt and rp leave an rtc open).
            static const TagSet kImplied = tagSet(
                {GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_LI, GUMBO_TAG_OPTION, GUMBO_TAG_OPTGROUP,
                 GUMBO_TAG_P, GUMBO_TAG_RB, GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RTC});
            // An rt or rp may stand inside an rtc, so the closing stops there; an rb or a new rtc
            // closes it.
            const bool keepRtc = t == GUMBO_TAG_RT || t == GUMBO_TAG_RP;
            while (!stack_.empty() && stack_.back().ns == kHTML && kImplied[stack_.back().tag] &&
                   !(keepRtc && stack_.back().tag == GUMBO_TAG_RTC))
                popTo(stack_.size() - 1);
        }
        // Comes after the implied end tags and before the new element is pushed, so that the
        // reopened elements lie inside the remaining parent and around the new one.
        if (reconstructs) reconstruct();
        if (t == GUMBO_TAG_MATH || t == GUMBO_TAG_SVG) {
            if (!tag.selfClosing) push(t, 0, t == GUMBO_TAG_SVG ? kSVG : kMathML);
            return;
        }
        // A void element leaves nothing open, but it had to pass the steps above: a br brings
        // formatting elements back and an hr closes a p.
        if (kVoid[t]) return;
        if (t == GUMBO_TAG_FORM) formOpen_ = true;
        if (t == GUMBO_TAG_XMP || t == GUMBO_TAG_PLAINTEXT) {
            insertRaw(t);
            return;
        }
        if (kFormatting[t]) {
            pushFormatting(tag);
            return;
        }
        // The name hash goes along so that the end tag of an unknown element can find it again.
        push(t, tag.name);
    }

    // Looks for a select with a table somewhere outside it. A table found before any select does
    // not count.
    bool selectInTable() const {
        bool select = false;
        for (size_t i = stack_.size(); i-- > 0;) {
            if (is(stack_[i], GUMBO_TAG_SELECT)) select = true;
            if (select && is(stack_[i], GUMBO_TAG_TABLE)) return true;
        }
        return false;
    }

    // Closes the innermost select and all that is open inside it, and does nothing when there is
    // none.
    void closeSelect() {
        for (size_t i = stack_.size(); i-- > 0;)
            if (is(stack_[i], GUMBO_TAG_SELECT)) {
                popTo(i);
                return;
            }
    }

    // Pops back to the innermost table element (or table part `part`, when given).
    void clearTo(const TagSet& context) {
        // The element found stays open and what lies inside it is closed. If none of the set is
        // open, the whole stack is popped, so callers test for an empty stack before they take one
        // more off.
        size_t size = stack_.size();
        while (size > 0 && !(stack_[size - 1].ns == kHTML && context[stack_[size - 1].tag]))
            --size;
        popTo(size);
    }

    // Start tags of the table modes; false for those handled as in body.
    bool tableStart(const Tag& tag, GumboTag m) {
        // Each context set holds template too, so that table parts inside a template do not close
        // elements outside it.
        static const TagSet kTableContext = tagSet({GUMBO_TAG_TABLE, GUMBO_TAG_TEMPLATE});
        static const TagSet kBodyContext =
            tagSet({GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT, GUMBO_TAG_TEMPLATE});
        static const TagSet kRowContext = tagSet({GUMBO_TAG_TR, GUMBO_TAG_TEMPLATE});
        const GumboTag t = tag.tag;
        switch (m) {
            case GUMBO_TAG_TD:
            case GUMBO_TAG_TH:
            case GUMBO_TAG_CAPTION:
                if (!kTableParts[t] && t != GUMBO_TAG_TABLE) return false;
                // A table within a td or th nests there as ordinary content and leaves the cell
                // open.
                if (t == GUMBO_TAG_TABLE && m != GUMBO_TAG_CAPTION) return false;
                // The cell or caption closes; the tag goes to the row or table.
                for (size_t i = stack_.size(); i-- > 0;)
                    if (is(stack_[i], m)) {
                        popTo(i);
                        break;
                    }
                htmlStart(tag);
                return true;
            case GUMBO_TAG_TR:
                if (t == GUMBO_TAG_TD || t == GUMBO_TAG_TH) {
                    clearTo(kRowContext);
                    push(t);
                    return true;
                }
                if (kTableParts[t] || t == GUMBO_TAG_TABLE) {
                    clearTo(kRowContext);
                    // The row closes as well, and the tag is then handled in the mode of the
                    // section around it. The test for an empty stack keeps the unsigned size from
                    // wrapping.
                    popTo(stack_.size() - (stack_.empty() ? 0 : 1));
                    htmlStart(tag);
                    return true;
                }
                break;
            case GUMBO_TAG_TBODY:
            case GUMBO_TAG_THEAD:
            case GUMBO_TAG_TFOOT:
                if (t == GUMBO_TAG_TR || t == GUMBO_TAG_TD || t == GUMBO_TAG_TH) {
                    clearTo(kBodyContext);
                    // A cell directly in a section gets its implied row.
                    if (t != GUMBO_TAG_TR) push(GUMBO_TAG_TR);
                    push(t);
                    return true;
                }
                if (kTableParts[t] || t == GUMBO_TAG_TABLE) {
                    clearTo(kBodyContext);
                    popTo(stack_.size() - (stack_.empty() ? 0 : 1));
                    htmlStart(tag);
                    return true;
                }
                break;
            case GUMBO_TAG_COLGROUP:
                if (t == GUMBO_TAG_COL) return true;
                // Whatever is no col ends the colgroup and is handled again as a tag of the table.
                clearTo(tagSet({GUMBO_TAG_COLGROUP}));
                popTo(stack_.size() - (stack_.empty() ? 0 : 1));
                htmlStart(tag);
                return true;
            case GUMBO_TAG_TABLE:
                break;
            default:
                return false;
        }
        switch (t) {
            case GUMBO_TAG_CAPTION:
            case GUMBO_TAG_COLGROUP:
            case GUMBO_TAG_TBODY:
            case GUMBO_TAG_THEAD:
            case GUMBO_TAG_TFOOT:
                clearTo(kTableContext);
                push(t);
                return true;
            case GUMBO_TAG_COL:
                clearTo(kTableContext);
                push(GUMBO_TAG_COLGROUP);
                return true;
            case GUMBO_TAG_TR:
            case GUMBO_TAG_TD:
            case GUMBO_TAG_TH:
                clearTo(kTableContext);
                // For a td directly in a table this pushes the tbody, and the repeated call then
                // adds the tr and the td: the three elements that opens allows for.
                push(GUMBO_TAG_TBODY);
                htmlStart(tag);
                return true;
            case GUMBO_TAG_TABLE: {
                // A table directly inside a table, and not in a cell, closes the first one and
                // opens beside it.
                const long table = inScope(GUMBO_TAG_TABLE, Scope::Table);
                if (table < 0) return true;
                popTo(size_t(table));
                htmlStart(tag);
                return true;
            }
            case GUMBO_TAG_INPUT:
                return true;
            case GUMBO_TAG_FORM:
                return true;  // inserted and closed at once (or ignored)
            default:
                return false;  // style, script, and the rest as in body (fostered)
        }
    }

    // Removes one element from the middle of the stack.
    void eraseOpen(size_t i) {
        // The element goes, but its list entry stays as a closed one and can come back. Elements
        // inside it remain on the stack and move down one place.
        if (stack_[i].listed) {
            const size_t k = formattingIndex(stack_[i].id);
            if (k < list_.size()) {
                list_[k].open = false;
                ++closedFormatting_;
            }
        }
        stack_.erase(stack_.begin() + long(i));
    }

    // The adoption agency algorithm for an end tag of a formatting element (or a nested <a>,
    // <nobr>): as far as what is left open goes.
    // Returns false when the tag is to be handled as any other end tag.
    bool adoption(GumboTag tag) {
        // An element that is no longer on the list, as after a fourth equal one opened, is simply
        // closed.
        if (!stack_.empty() && is(stack_.back(), tag) && !stack_.back().listed) {
            popTo(stack_.size() - 1);
            return true;
        }
        for (int outer = 0; outer < 8; ++outer) {
            size_t f = list_.size();
            for (size_t i = list_.size(); i-- > 0 && !list_[i].marker;)
                if (list_[i].tag == tag) {
                    f = i;
                    break;
                }
            // With no entry in the first round the caller treats the tag as an ordinary end tag.
            // In a later round it means that the work is finished.
            if (f == list_.size()) return outer > 0;
            if (!list_[f].open) {
                removeFromList(f);
                return true;
            }
            size_t s = stack_.size();
            for (size_t i = stack_.size(); i-- > 0;)
                if (stack_[i].id == list_[f].id) {
                    s = i;
                    break;
                }
            if (s == stack_.size()) return true;
            // A boundary opened inside the formatting element puts it out of scope, and the end
            // tag has no effect.
            for (size_t i = s + 1; i < stack_.size(); ++i)
                if (scopeBoundary(stack_[i])) return true;
            size_t block = s + 1;
            while (block < stack_.size() && !special(stack_[block]))
                ++block;
            // No block lies inside, so the element closes with all that is in it. For a b holding
            // an i, the end tag of b closes both and removes the entry of b; the i stays listed
            // and comes back with the next text.
            if (block == stack_.size()) {
                popTo(s);
                const size_t k = formattingIndex(list_[f].id);
                if (k < list_.size()) removeFromList(k);
                return true;
            }
            // Between the formatting element and the furthest block, elements not on the list
            // go, and the list keeps the three nearest the block; the formatting element moves
            // under the block.
            int counter = 0;
            for (size_t i = block - 1; i > s; --i) {
                ++counter;
                if (stack_[i].listed && counter > 3) {
                    const size_t k = formattingIndex(stack_[i].id);
                    if (k < list_.size()) removeFromList(k);
                }
                if (!stack_[i].listed) {
                    // The loop runs downwards, so erasing at i does not disturb the places still
                    // to be visited, and block is lowered to keep pointing at the same element.
                    stack_.erase(stack_.begin() + long(i));
                    --block;
                }
            }
            // With a b holding a p, the stack goes from b, p to p, b: the block moves to index 0
            // and the b is put in at 1. The next round finds no block inside the b, closes it and
            // leaves the p open. The depth does not grow on the way.
            Open moved = stack_[s];
            stack_.erase(stack_.begin() + long(s));
            --block;
            moved.id = nextId_++;
            stack_.insert(stack_.begin() + long(block) + 1, moved);
            const size_t k = formattingIndex(list_[f].id);
            // The entry must follow the new id, or the next round would not find the element on
            // the stack.
            if (k < list_.size()) list_[k].id = moved.id;
        }
        return true;
    }

    // An end tag; false when it goes with a start tag taken out.
    bool endTag(const Tag& tag) {
        if (!droppedOpen_.empty()) {
            auto count = droppedCount_.find(key(tag.tag, tag.name));
            if (count != droppedCount_.end() && count->second > 0) {
                // Takes the cut elements off from the innermost up to the match. After a div and a
                // span were cut, the end tag of the div removes both from the record, and an end
                // tag of the span that comes later is no longer paired with it.
                while (true) {
                    const auto [t, n] = droppedOpen_.back();
                    droppedOpen_.pop_back();
                    --droppedCount_[key(t, n)];
                    if (t == tag.tag && n == tag.name) break;
                }
                return false;
            }
            // The open elements close: those taken out inside them with them.
            droppedOpen_.clear();
            droppedCount_.clear();
        }
        if (stack_.empty()) return true;
        if (!htmlRules(tag)) {
            // In foreign content an end tag closes the nearest foreign element of its name. The
            // search ends at the first HTML element, from where the HTML rules take over.
            for (size_t i = stack_.size(); i-- > 0;) {
                const Open& open = stack_[i];
                if (open.ns == kHTML) break;
                if (open.tag == tag.tag && open.name == tag.name) {
                    popTo(i);
                    return true;
                }
            }
        }
        htmlEnd(tag);
        return true;
    }

    // Takes the result of inScope as it is: -1 means that nothing is in scope and the end tag is
    // ignored.
    void popToTag(long i) {
        if (i >= 0) popTo(size_t(i));
    }

    // Expects a stack that is not empty, which endTag has checked, as several branches look at the
    // innermost element without asking.
    void htmlEnd(const Tag& tag) {
        const GumboTag t = tag.tag;
        const GumboTag m = mode();
        if (m == GUMBO_TAG_SELECT) {
            if (t == GUMBO_TAG_OPTION && is(stack_.back(), GUMBO_TAG_OPTION))
                popTo(stack_.size() - 1);
            if (t == GUMBO_TAG_OPTGROUP) {
                // An option directly in an optgroup closes first, so that the optgroup becomes the
                // innermost element and can close next.
                if (stack_.size() >= 2 && is(stack_.back(), GUMBO_TAG_OPTION) &&
                    is(stack_[stack_.size() - 2], GUMBO_TAG_OPTGROUP))
                    popTo(stack_.size() - 1);
                if (is(stack_.back(), GUMBO_TAG_OPTGROUP)) popTo(stack_.size() - 1);
            }
            if (t == GUMBO_TAG_SELECT) closeSelect();
            if (t == GUMBO_TAG_SCRIPT && is(stack_.back(), GUMBO_TAG_SCRIPT))
                popTo(stack_.size() - 1);
            if (t == GUMBO_TAG_TEMPLATE) popToTag(inScope(t, Scope::Table));
            // A table end tag closes the select only if its own element is open in the table
            // around it. It is then handled again, now outside the select.
            if ((kTableParts[t] || t == GUMBO_TAG_TABLE) && selectInTable() &&
                inScope(t, Scope::Table) >= 0) {
                closeSelect();
                htmlEnd(tag);
            }
            return;
        }
        // Raw text ends before its end tag, so the raw element is still the innermost one when
        // that tag arrives.
        if (rawName(t) && is(stack_.back(), t)) {
            popTo(stack_.size() - 1);
            return;
        }
        switch (t) {
            case GUMBO_TAG_BODY:
            case GUMBO_TAG_HTML:
            case GUMBO_TAG_HEAD:
            case GUMBO_TAG_BR:
                // Content after these end tags still belongs to the body, so nothing closes.
                return;
            case GUMBO_TAG_TABLE:
                popToTag(inScope(t, Scope::Table));
                return;
            case GUMBO_TAG_TD:
            case GUMBO_TAG_TH:
            case GUMBO_TAG_TR:
            case GUMBO_TAG_TBODY:
            case GUMBO_TAG_THEAD:
            case GUMBO_TAG_TFOOT:
            case GUMBO_TAG_CAPTION:
            case GUMBO_TAG_COLGROUP:
                popToTag(inScope(t, Scope::Table));
                return;
            case GUMBO_TAG_TEMPLATE:
                popToTag(inScope(t, Scope::Table));
                return;
            case GUMBO_TAG_P:
                popToTag(inScope(t, Scope::Button));
                return;
            case GUMBO_TAG_LI:
                popToTag(inScope(t, Scope::ListItem));
                return;
            case GUMBO_TAG_FORM: {
                formOpen_ = false;
                const long form = inScope(t);
                // Takes the form alone out of the stack. Elements opened inside it stay open and
                // still count towards the depth, which popping to the form would lose.
                if (form >= 0) eraseOpen(size_t(form));
                return;
            }
            default:
                break;
        }
        if (kHeadings[t]) {
            // Closes the nearest heading of whatever level, so the end tag of an h2 ends an open
            // h1. A scope boundary in between makes the tag ineffective.
            for (size_t i = stack_.size(); i-- > 0;) {
                if (stack_[i].ns == kHTML && kHeadings[stack_[i].tag]) {
                    popTo(i);
                    return;
                }
                if (scopeBoundary(stack_[i])) return;
            }
            return;
        }
        if (kBlockEnd[t]) {
            popToTag(inScope(t));
            return;
        }
        if (kFormatting[t] && adoption(t)) return;
        // Any other end tag: closes the innermost open element of its name unless a special
        // element comes first.
        for (size_t i = stack_.size(); i-- > 0;) {
            if (is(stack_[i], t, tag.name)) {
                popTo(i);
                return;
            }
            if (special(stack_[i])) return;
        }
    }
};

}  // namespace

// Returns the rewritten page, or nothing when no tag had to go and the page can be used as it is.
// The number of cuts is stored in dropped either way, so an earlier value there is overwritten.
std::optional<std::string> boundNesting(std::string_view html, size_t& dropped) {
    NestingBound bound(html);
    const bool changed = bound.run();
    dropped = bound.dropped();
    if (!changed) return std::nullopt;
    // The text is moved out of the local object, so the rewritten page is not copied a second
    // time.
    return std::move(bound.text());
}

}  // namespace platform::web
