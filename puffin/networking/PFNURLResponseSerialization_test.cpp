/*
 * Feeds hand-built HTTP replies to each response serializer and checks three results together: the
 * object, the error code, and any error chained beneath. Most tests run a table of replies through
 * one serializer, with code 0 standing for an untouched Error. A reply is a response from the
 * helper below plus a Data body, passed by pointer, so a null body and an empty one are separate
 * cases. The later tests combine serializers in a compound, then send them through an archive and
 * through copy(). The XML and image tests also compare the typed operation with the Value form,
 * which differ when no error slot is given.
 */
#include "puffin/networking/PFNURLResponseSerialization.h"

#include <gtest/gtest.h>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/PropertyList.h"
#include "platform/render/Bitmap.h"

namespace {

using platform::Data;
using platform::Dictionary;
using platform::Error;
using platform::Value;
using platform::net::HeaderFields;
using platform::net::HTTPURLResponse;

// An empty contentType leaves the header out altogether instead of sending an empty one. The
// parsed URL is dereferenced unchecked, so callers must pass text that URL::parse accepts. The
// default URL is the one the first test expects to find again in the error's user info.
HTTPURLResponse response(int64_t status,
                         const std::string& contentType,
                         const std::string& url = "https://api.example/api/install") {
    HeaderFields headers;
    if (!contentType.empty()) headers.set("Content-Type", contentType);
    return HTTPURLResponse(*platform::net::URL::parse(url), status, headers);
}

TEST(PFNHTTPResponseSerializer, ValidationByStatusAndContentType) {
    auto serializer = PFNHTTPResponseSerializer::serializer();
    const Data body = Data::fromString("raw bytes");
    // The default set holds 200 to 299 inclusive, which makes 100 codes; the unset content types
    // mean that any type passes.
    EXPECT_EQ(serializer->acceptableStatusCodes->size(), 100u);
    EXPECT_FALSE(serializer->acceptableContentTypes);

    // A new Error has code 0 and an empty domain, and a serializer writes to it only when it has
    // something to report. That is why the tests can read 0 as "no error", and why each check
    // needs an Error of its own.
    Error error;
    auto r404 = response(404, "text/plain");
    // The base class answers the body unchanged even when the status fails.
    EXPECT_EQ(serializer->responseObjectForResponseDataError(&r404, &body, &error), Value(body));
    EXPECT_EQ(error.code, -1011);
    EXPECT_EQ(error.domain, PFNURLResponseSerializationErrorDomain);
    // The text joins the wording for the status code with the code in brackets, so a change to the
    // status texts shows up here.
    EXPECT_EQ(error.localizedDescription(), "Request failed: not found (404)");
    EXPECT_EQ(error.userInfo.at(platform::net::kFailingURLKey).asString(),
              "https://api.example/api/install");
    EXPECT_EQ(error.userInfo.at(PFNNetworkingOperationFailingURLResponseDataErrorKey), Value(body));
    // The response is stored as a dictionary, not as the response object, so its status is looked
    // up by key.
    EXPECT_EQ(error.userInfo.at(PFNNetworkingOperationFailingURLResponseErrorKey)
                  .find("statusCode")
                  ->asInteger(),
              404);

    // No response and a response without a URL pass the status check.
    EXPECT_TRUE(serializer->validateResponseDataError(nullptr, &body, nullptr));
    // Status 500 lies outside 200 to 299 and would fail with an ordinary URL. Here it passes
    // because the URL is empty, and the error slot must stay untouched.
    auto noURL = HTTPURLResponse(*platform::net::URL::parse(""), 500, HeaderFields());
    Error none;
    EXPECT_TRUE(serializer->validateResponseDataError(&noURL, &body, &none));
    EXPECT_TRUE(none.domain.empty());

    // A wrong type under a wrong status: the status error with the type error beneath it.
    serializer->acceptableContentTypes = std::set<std::string>{"application/json"};
    // Both checks fail: 500 gives -1011 and text/html gives -1016. The status error ends up on
    // top, so chained.code alone would not reveal the type error; the helper has to look beneath
    // it.
    auto both = response(500, "text/html");
    Error chained;
    EXPECT_FALSE(serializer->validateResponseDataError(&both, &body, &chained));
    EXPECT_EQ(chained.code, -1011);
    EXPECT_TRUE(PFNErrorOrUnderlyingErrorHasCodeInDomain(chained, -1016,
                                                         PFNURLResponseSerializationErrorDomain));
    // The code is there but under another domain, so the search must compare both and not the
    // number alone.
    EXPECT_FALSE(PFNErrorOrUnderlyingErrorHasCodeInDomain(chained, -1016, "elsewhere"));
}

// One serializer serves every row, which also shows that a failed reply leaves nothing behind for
// the next one.
TEST(PFNJSONResponseSerializer, ParsesWhatItAcceptsAndReportsWhatItDoesNot) {
    auto json = PFNJSONResponseSerializer::serializer();
    struct Case {
        const char* name;
        int64_t status;
        std::string contentType;
        // nullopt makes the test pass a null body pointer, while an empty string passes a Data
        // with no bytes.
        std::optional<std::string> body;
        std::optional<Value> object;
        int64_t errorCode;  // 0: no error
    };
    // A content-type error ends the work, while a status error does not: the 500 row yields both
    // its parsed object and -1011. Blank, empty and absent bodies give neither object nor error.
    // Undecodable text is also silent: 0xff can't occur in UTF-8, so that row expects code 0,
    // whereas readable text that is not JSON gives the parser's code 1. In the last row the
    // charset decides: the byte 0xe9 is é in Latin-1 and comes back as the UTF-8 pair c3 a9.
    const Case cases[] = {
        {"valid reply", 200, "application/json", R"({"status":200})",
         Value(Dictionary{{"status", 200}}), 0},
        {"text/json with a charset", 200, "text/json; charset=utf-8", "[1]",
         Value(platform::Array{1}), 0},
        {"wrong type: no object", 200, "text/html", "<b>hi</b>", std::nullopt, -1016},
        // An empty reply of the wrong type fails too: the error is there to say so.
        {"wrong type, empty body", 200, "text/html", "", std::nullopt, -1016},
        {"server error still parses", 500, "application/json", R"({"code":500})",
         Value(Dictionary{{"code", 500}}), -1011},
        {"one space", 200, "application/json", " ", std::nullopt, 0},
        {"empty body", 200, "application/json", "", std::nullopt, 0},
        {"no body", 200, "application/json", std::nullopt, std::nullopt, 0},
        {"not JSON", 200, "application/json", "{nope", std::nullopt, 1},
        {"not UTF-8", 200, "application/json", std::string("\"\xff\""), std::nullopt, 0},
        {"Latin-1 by its charset", 200, "application/json; charset=iso-8859-1",
         std::string("\"caf\xe9\""), Value("caf\xc3\xa9"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = response(c.status, c.contentType);
        const Data body = Data::fromString(c.body.value_or(""));
        // Declared inside the loop so that a code left by one row can't be taken for the result of
        // the next.
        Error error;
        auto object =
            json->responseObjectForResponseDataError(&r, c.body ? &body : nullptr, &error);
        EXPECT_EQ(object, c.object);
        EXPECT_EQ(error.code, c.errorCode);
    }

    // The type error names the type, and keeps the body.
    auto html = response(200, "text/html");
    const Data page = Data::fromString("<b>hi</b>");
    Error error;
    json->responseObjectForResponseDataError(&html, &page, &error);
    EXPECT_EQ(error.localizedDescription(), "Request failed: unacceptable content-type: text/html");
    EXPECT_EQ(error.userInfo.at(PFNNetworkingOperationFailingURLResponseDataErrorKey), Value(page));

    // A parse error sits over the status error.
    auto bad = response(500, "application/json");
    const Data broken = Data::fromString("{nope");
    Error both;
    // Two errors arise here, and the later one goes on top: the parser's error is what the caller
    // sees, with the -1011 from validation beneath it. In the base-class test the status error was
    // the outer one.
    EXPECT_FALSE(json->responseObjectForResponseDataError(&bad, &broken, &both));
    EXPECT_EQ(both.domain, "platform.json");
    EXPECT_TRUE(PFNErrorOrUnderlyingErrorHasCodeInDomain(both, -1011,
                                                         PFNURLResponseSerializationErrorDomain));
}

TEST(PFNJSONResponseSerializer, RemovesKeysWithNullValuesWhenAsked) {
    auto json = PFNJSONResponseSerializer::serializer();
    json->removesKeysWithNullValues = true;
    auto r = response(200, "application/json");
    // Traced through: "a" disappears. The array under "b" keeps its null element, since dropping
    // it would shift the indexes, but the dictionary beside it loses "c" and becomes {"d":1}. "e"
    // loses "f" and stays as an empty dictionary, because emptiness is not null.
    const Data body = Data::fromString(R"({"a":null,"b":[null,{"c":null,"d":1}],"e":{"f":null}})");
    auto object = json->responseObjectForResponseDataError(&r, &body, nullptr);
    ASSERT_TRUE(object);
    EXPECT_EQ(*object, Value(Dictionary{{"b", platform::Array{Value(), Dictionary{{"d", 1}}}},
                                        {"e", Dictionary{}}}));

    // A copy starts from the class defaults and keeps its own fields.
    json->acceptableContentTypes = std::set<std::string>{"text/plain"};
    // copy() is declared to return the base type, so the cast also proves that the copy is of the
    // JSON class.
    auto copy = std::dynamic_pointer_cast<PFNJSONResponseSerializer>(json->copy());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->removesKeysWithNullValues);
    // The original now accepts text/plain only. Finding application/json in the copy shows that
    // the changed set was not carried over, so callers who alter it must set it again on a copy.
    EXPECT_EQ(copy->acceptableContentTypes->count("application/json"), 1u);
}

TEST(PFNResponseSerializers, PropertyListAndCompound) {
    auto plist = PFNPropertyListResponseSerializer::serializer();
    EXPECT_EQ(plist->format, 100u);
    // Serializing the expected value first gives the test real property-list bytes, so the next
    // check is a round trip.
    auto bytes =
        platform::plist::serialize(Value(Dictionary{{"k", "v"}}), platform::plist::Format::XML);
    ASSERT_TRUE(bytes);
    auto r = response(200, "application/x-plist");
    EXPECT_EQ(plist->responseObjectForResponseDataError(&r, &*bytes, nullptr),
              Value(Dictionary{{"k", "v"}}));
    // An accepted type without a body gives no object, and nothing is written because there is no
    // error slot.
    EXPECT_FALSE(plist->responseObjectForResponseDataError(&r, nullptr, nullptr));

    // The first member with an object wins; with none, the raw body comes back.
    auto compound = PFNCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
        {PFNJSONResponseSerializer::serializer(), plist});
    // The JSON member comes first but does not accept application/x-plist, so the answer comes
    // from the second member. In the next check the JSON member answers at once.
    EXPECT_EQ(compound->responseObjectForResponseDataError(&r, &*bytes, nullptr),
              Value(Dictionary{{"k", "v"}}));
    auto jsonReply = response(200, "application/json");
    const Data json = Data::fromString("[true]");
    EXPECT_EQ(compound->responseObjectForResponseDataError(&jsonReply, &json, nullptr),
              Value(platform::Array{true}));
    auto text = response(200, "text/plain");
    const Data raw = Data::fromString("plain");
    // Neither member makes an object from text/plain, so the compound falls back to the base class
    // and answers the body itself.
    EXPECT_EQ(compound->responseObjectForResponseDataError(&text, &raw, nullptr), Value(raw));
}

// Records what an XML parser reports, as one line per event.
struct XMLEvents : PFNXMLParser::Delegate {
    // No line is ever empty: an element line starts with '<' and a text line with a quote.
    // parserFoundCharacters relies on this when it looks at the first character of the last line.
    std::vector<std::string> lines;
    void parserDidStartElement(PFNXMLParser&,
                               const std::string& name,
                               const Dictionary& attributes) override {
        std::string line = "<" + name;
        // Attributes come out in the dictionary's own order, not necessarily the document's. The
        // elements in these tests have at most one, so the expected lines don't depend on it.
        for (const auto& [key, value] : attributes)
            line += " " + key + "=" + value.asString();
        lines.push_back(line + ">");
    }
    void parserDidEndElement(PFNXMLParser&, const std::string& name) override {
        lines.push_back("</" + name + ">");
    }
    void parserFoundCharacters(PFNXMLParser&, const std::string& text) override {
        // A parser may deliver one run of text in several calls, for instance around an entity
        // such as &amp;. Text that follows text is therefore inserted just before the closing
        // quote, at size() - 1: "one " then "&" then " two" becomes a single line "one & two". An
        // element event in between starts a new line.
        if (!lines.empty() && lines.back().front() == '"')
            lines.back().insert(lines.back().size() - 1, text);
        else
            lines.push_back('"' + text + '"');
    }
};

TEST(PFNXMLParserResponseSerializer, TableOfReplies) {
    struct Case {
        const char* name;
        int64_t status;
        const char* contentType;
        std::optional<std::string> body;  // nullopt: no body at all
        bool parser;                      // a parser comes back
        bool parses;                      // and the document is well-formed
        int64_t errorCode;                // 0: no error
    };
    // The parser is handed out before anything is parsed, so a malformed document still gives a
    // parser and code 0; the failure shows only in parse(). An empty body also gives a parser,
    // which then fails, while a null body gives none. As with JSON, a wrong type stops everything
    // and a 500 does not.
    const Case cases[] = {
        {"valid", 200, "application/xml", "<a x=\"1\"><b>hi</b></a>", true, true, 0},
        {"text/xml", 200, "text/xml; charset=utf-8", "<a/>", true, true, 0},
        {"invalid", 200, "application/xml", "<a><b></a>", true, false, 0},
        {"not XML at all", 200, "text/xml", "{\"json\": 1}", true, false, 0},
        {"wrong type", 200, "application/json", "<a/>", false, false, -1016},
        {"wrong type, empty body", 200, "text/html", "", false, false, -1016},
        {"empty body", 200, "application/xml", "", true, false, 0},
        {"no body", 200, "application/xml", std::nullopt, false, false, 0},
        {"server error still parsed", 500, "application/xml", "<e/>", true, true, -1011},
    };
    auto serializer = PFNXMLParserResponseSerializer::serializer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = response(c.status, c.contentType);
        // Kept in a local because both serializer calls take a pointer to it and the parser's data
        // is compared with it afterwards.
        std::optional<Data> body;
        if (c.body) body = Data::fromString(*c.body);
        Error error;
        auto parser =
            serializer->xmlParserForResponseDataError(&r, body ? &*body : nullptr, &error);
        EXPECT_EQ(static_cast<bool>(parser), c.parser);
        EXPECT_EQ(error.code, c.errorCode);
        auto object =
            serializer->responseObjectForResponseDataError(&r, body ? &*body : nullptr, nullptr);
        // This call passes no error slot, and then any validation failure makes the serializer
        // give up. The 500 row therefore has a parser from the call above but no object here.
        EXPECT_EQ(static_cast<bool>(object), c.parser && c.errorCode == 0);
        if (!parser) continue;
        EXPECT_EQ(parser->data(), *body);
        EXPECT_EQ(parser->parse(), c.parses);
        // parserError() has to agree with parse(): set exactly when the document did not parse to
        // its end.
        EXPECT_EQ(static_cast<bool>(parser->parserError()), !c.parses);
        if (!c.parses) {
            EXPECT_EQ(parser->parserError()->domain, PFNXMLParserErrorDomain);
        }
    }
}

TEST(PFNXMLParser, ReportsElementsAttributesAndTextAndNeverExpandsEntities) {
    auto parser = std::make_shared<PFNXMLParser>(
        Data::fromString("<?xml version=\"1.0\"?><feed v=\"2\"><item id=\"a\">one &amp; two</item>"
                         "<![CDATA[raw <text>]]></feed>"));
    // The parser holds its delegate weakly, so the test must own the recorder for as long as
    // parse() runs; a temporary would be gone before the first event.
    auto events = std::make_shared<XMLEvents>();
    parser->delegate = events;
    ASSERT_TRUE(parser->parse());
    // The &amp; arrives as a plain ampersand, and the CDATA text keeps its angle brackets as
    // characters instead of starting an element. It gets its own line because "</item>" came just
    // before it.
    EXPECT_EQ(events->lines, (std::vector<std::string>{"<feed v=2>", "<item id=a>", "\"one & two\"",
                                                       "</item>", "\"raw <text>\"", "</feed>"}));

    // An external entity is neither fetched nor read from disk.
    auto hostile = std::make_shared<PFNXMLParser>(
        Data::fromString("<!DOCTYPE d [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><d>&x;</d>"));
    auto seen = std::make_shared<XMLEvents>();
    hostile->delegate = seen;
    // The result of parse() is left unchecked: what counts is that no text from the named file
    // reached the delegate, whether or not the document is accepted.
    hostile->parse();
    for (const auto& line : seen->lines)
        EXPECT_EQ(line.find("root"), std::string::npos) << line;

    // Broken documents report where they broke; events before the break stay reported.
    auto broken = std::make_shared<PFNXMLParser>(Data::fromString("<a><b>t</b>\n<c></a>"));
    auto partial = std::make_shared<XMLEvents>();
    broken->delegate = partial;
    EXPECT_FALSE(broken->parse());
    ASSERT_TRUE(broken->parserError());
    // The newline puts "<c></a>" on the second line, and the break is there: </a> arrives while c
    // is still open. The start of a had been reported by then, so it stays first in the list.
    EXPECT_EQ(broken->parserError()->userInfo.at("line"), Value(2));
    EXPECT_FALSE(broken->parserError()->localizedDescription().empty());
    EXPECT_EQ(partial->lines.front(), "<a>");
}

// Nothing is drawn into the bitmap; the tests use only its dimensions, and expect one pixel per
// unit of size.
Data picturePNG(int width, int height) {
    platform::render::Bitmap bitmap(platform::render::Size{double(width), double(height)});
    return bitmap.pngData();
}

// An 8 x 8 JPEG in CMYK (Adobe's inverted inks), all cyan.
const unsigned char kCyanCMYKJPEG[] = {
    0xff, 0xd8, 0xff, 0xee, 0x00, 0x0e, 0x41, 0x64, 0x6f, 0x62, 0x65, 0x00, 0x64, 0x00, 0x00, 0x00,
    0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03, 0x03, 0x03,
    0x03, 0x04, 0x03, 0x03, 0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0a, 0x07, 0x07, 0x06,
    0x08, 0x0c, 0x0a, 0x0c, 0x0c, 0x0b, 0x0a, 0x0b, 0x0b, 0x0d, 0x0e, 0x12, 0x10, 0x0d, 0x0e, 0x11,
    0x0e, 0x0b, 0x0b, 0x10, 0x16, 0x10, 0x11, 0x13, 0x14, 0x15, 0x15, 0x15, 0x0c, 0x0f, 0x17, 0x18,
    0x16, 0x14, 0x18, 0x12, 0x14, 0x15, 0x14, 0xff, 0xc0, 0x00, 0x14, 0x08, 0x00, 0x08, 0x00, 0x08,
    0x04, 0x43, 0x11, 0x00, 0x4d, 0x11, 0x00, 0x59, 0x11, 0x00, 0x4b, 0x11, 0x00, 0xff, 0xc4, 0x00,
    0x1f, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0xff, 0xc4,
    0x00, 0xb5, 0x10, 0x00, 0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00,
    0x00, 0x01, 0x7d, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13,
    0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15,
    0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46,
    0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66,
    0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86,
    0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4,
    0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2,
    0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9,
    0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5,
    0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xff, 0xda, 0x00, 0x0e, 0x04, 0x43, 0x00, 0x4d, 0x00, 0x59, 0x00,
    0x4b, 0x00, 0x00, 0x3f, 0x00, 0xfc, 0xaa, 0xaf, 0xd5, 0x3a, 0xfd, 0x53, 0xaf, 0xd5, 0x3a, 0xff,
    0xd9};

// A GIF of two 1 x 1 frames: red, then blue.
const unsigned char kRedThenBlueGIF[] = {
    'G',  'I',  'F', '8', '9', 'a',  1, 0, 1, 0, 0x80, 0, 0,              // screen, 2-colour table
    0xff, 0,    0,   0,   0,   0xff,                                      // red, blue
    0x21, 0xf9, 4,   0,   10,  0,    0, 0,                                // 0.1 s per frame
    0x2c, 0,    0,   0,   0,   1,    0, 1, 0, 0, 2,    2, 0x44, 0x01, 0,  // frame 1: colour 0
    0x21, 0xf9, 4,   0,   10,  0,    0, 0,                                //
    0x2c, 0,    0,   0,   0,   1,    0, 1, 0, 0, 2,    2, 0x4c, 0x01, 0,  // frame 2: colour 1
    0x3b};

TEST(PFNImageResponseSerializer, TableOfReplies) {
    const Data png = picturePNG(4, 2);
    const Data big = picturePNG(2048, 2048);
    // The JPEG is made by decoding the PNG and encoding it again, so it has the same 4 x 2 pixels.
    // The asserts around it stop the test early if that preparation fails, before a table row
    // could be blamed for it.
    auto jpegImage = platform::render::Image::fromData(png, 1);
    ASSERT_TRUE(jpegImage);
    const Data jpeg = jpegImage->jpegData(0.9);
    ASSERT_FALSE(jpeg.empty());
    const Data cmyk(kCyanCMYKJPEG, sizeof kCyanCMYKJPEG);
    const Data gif(kRedThenBlueGIF, sizeof kRedThenBlueGIF);
    struct Case {
        const char* name;
        int64_t status;
        const char* contentType;
        // Points to one of the locals above, which outlive the loop; nullptr stands for a reply
        // with no body, as opposed to the empty Data.
        const Data* body;
        bool inflates;
        int pixelWidth;  // 0: no image
        int64_t errorCode;
        std::optional<uint32_t> rgb = std::nullopt;  // of the top-left pixel
    };
    const Data garbage = Data::fromString("not a picture");
    const Data empty;
    // Bytes that are no image, an empty body and a null body all give no image and no error, so
    // callers can't rely on an error to notice them. A wrong type gives -1016 even over a good
    // PNG, and a 503 gives its image together with -1011. The colour is checked only where
    // decoding could go wrong unnoticed: the CMYK pictures must come out cyan, and the GIF must
    // show its red first frame, not the blue second.
    const Case cases[] = {
        {"png", 200, "image/png", &png, true, 4, 0},
        {"jpeg", 200, "image/jpeg", &jpeg, true, 4, 0},
        {"png without inflation", 200, "image/png", &png, false, 4, 0},
        {"too large to inflate, still an image", 200, "image/png", &big, true, 2048, 0},
        {"cmyk jpeg, in colour", 200, "image/jpeg", &cmyk, true, 8, 0, 0x00FFFF},
        {"cmyk jpeg without inflation", 200, "image/jpeg", &cmyk, false, 8, 0, 0x00FFFF},
        {"animated gif: its first frame", 200, "image/gif", &gif, true, 1, 0, 0xFF0000},
        {"invalid bytes", 200, "image/png", &garbage, true, 0, 0},
        {"invalid bytes without inflation", 200, "image/png", &garbage, false, 0, 0},
        {"wrong type", 200, "text/html", &png, true, 0, -1016},
        {"wrong type, empty body", 200, "text/html", &empty, true, 0, -1016},
        {"empty body", 200, "image/png", &empty, true, 0, 0},
        {"no body", 200, "image/png", nullptr, true, 0, 0},
        {"server error still decoded", 503, "image/png", &png, true, 4, -1011},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto serializer = PFNImageResponseSerializer::serializer();
        serializer->automaticallyInflatesResponseImage = c.inflates;
        auto r = response(c.status, c.contentType);
        Error error;
        auto image = serializer->imageForResponseDataError(&r, c.body, &error);
        EXPECT_EQ(error.code, c.errorCode);
        // An assert, not an expectation, because the lines below dereference the image.
        ASSERT_EQ(static_cast<bool>(image), c.pixelWidth != 0);
        auto object = serializer->responseObjectForResponseDataError(&r, c.body, nullptr);
        // Without an error slot the status failure is enough to give up, so the 503 row has an
        // image above but no value here.
        EXPECT_EQ(static_cast<bool>(object), c.pixelWidth != 0 && c.errorCode == 0);
        // The image beside the value: the same picture, and the body it came from.
        Error besideError;
        auto beside =
            serializer->responseObjectAndImageForResponseDataError(&r, c.body, &besideError);
        EXPECT_EQ(besideError.code, c.errorCode);
        ASSERT_EQ(static_cast<bool>(beside.image), c.pixelWidth != 0);
        // Value and image come together or not at all, also for the 503 row, since this call did
        // pass an error slot.
        EXPECT_EQ(static_cast<bool>(beside.value), c.pixelWidth != 0);
        if (!image) continue;
        EXPECT_EQ(beside.value, Value(*c.body));
        EXPECT_EQ(beside.image->pixelWidth(), c.pixelWidth);
        EXPECT_EQ(image->pixelWidth(), c.pixelWidth);
        // Drawn at the main screen's scale: two pixels per point.
        EXPECT_EQ(image->scale(), 2);
        // Size is in points, pixels divided by scale: the 4-pixel picture is 2 points wide and the
        // 1-pixel GIF half a point.
        EXPECT_EQ(image->size().width, c.pixelWidth / 2.0);
        if (c.rgb) {
            // pixelAt gives components from 0 to 1, and rgb packs them as 0xRRGGBB. For 0x00FFFF
            // the shifts give 0, 255 and 255. The tolerance of 12 allows for the losses of JPEG
            // and of the conversion from CMYK.
            const auto pixel = image->pixelAt(0, 0);
            EXPECT_NEAR(pixel.red * 255, (*c.rgb >> 16) & 0xff, 12);
            EXPECT_NEAR(pixel.green * 255, (*c.rgb >> 8) & 0xff, 12);
            EXPECT_NEAR(pixel.blue * 255, *c.rgb & 0xff, 12);
            EXPECT_EQ(pixel.alpha, 1);
        }
    }
}

TEST(PFNCompoundResponseSerializer, TheWinningMembersImageComesWithItsValue) {
    auto compound = PFNCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
        {PFNJSONResponseSerializer::serializer(), PFNImageResponseSerializer::serializer()});
    const Data png = picturePNG(6, 3);
    auto pictureReply = response(200, "image/png");
    Error error;
    auto object = compound->responseObjectAndImageForResponseDataError(&pictureReply, &png, &error);
    // The JSON member was asked first and does not take image/png, but once the image member wins
    // no error may reach the caller.
    EXPECT_TRUE(error.domain.empty());
    EXPECT_EQ(object.value, Value(png));
    ASSERT_TRUE(object.image);
    EXPECT_EQ(object.image->pixelWidth(), 6);

    const Data json = Data::fromString("{\"a\":1}");
    auto jsonReply = response(200, "application/json");
    object = compound->responseObjectAndImageForResponseDataError(&jsonReply, &json, &error);
    EXPECT_EQ(object.value, Value(Dictionary{{"a", 1}}));
    // The same variable held a picture a moment ago; the JSON member's answer must replace it
    // whole, leaving no image beside the new value.
    EXPECT_FALSE(object.image);

    // Neither member: the raw body, no image; a serializer of other objects gives none either.
    const Data text = Data::fromString("plain");
    auto textReply = response(200, "text/plain");
    object = compound->responseObjectAndImageForResponseDataError(&textReply, &text, nullptr);
    EXPECT_EQ(object.value, Value(text));
    EXPECT_FALSE(object.image);
    // The reply and bytes are those that gave a picture above. The base class accepts them too but
    // does not decode, so only the body comes back.
    object = PFNHTTPResponseSerializer::serializer()->responseObjectAndImageForResponseDataError(
        &pictureReply, &png, nullptr);
    EXPECT_EQ(object.value, Value(png));
    EXPECT_FALSE(object.image);
}

TEST(PFNResponseSerializers, XMLAndImageSerializersComeBackFromArchivesAndCopies) {
    auto image = PFNImageResponseSerializer::serializer();
    // Each setting is moved away from its default (scale 2, inflation on, ten types), so a decoder
    // that forgot a key would be caught by the checks below.
    image->imageScale = 3;
    image->automaticallyInflatesResponseImage = false;
    image->acceptableContentTypes = std::set<std::string>{"image/png"};
    auto xml = PFNXMLParserResponseSerializer::serializer();
    xml->acceptableStatusCodes = std::set<int64_t>{200};
    auto compound =
        PFNCompoundResponseSerializer::compoundSerializerWithResponseSerializers({xml, image});

    // The whole way is walked: settings to a dictionary, to bytes, back to a value, then to a
    // serializer whose class is picked by the archived name. The members travel nested inside the
    // compound and must come back in order, because the order decides which one wins.
    auto bytes = platform::archive::archive(Value(compound->encodeWithCoder()));
    auto back = std::dynamic_pointer_cast<PFNCompoundResponseSerializer>(
        PFNHTTPResponseSerializer::serializerWithCoder(*platform::archive::unarchive(bytes)));
    ASSERT_TRUE(back);
    // Asserted before the members are indexed, since an index past the end of the vector would be
    // undefined behaviour.
    ASSERT_EQ(back->responseSerializers.size(), 2u);
    auto xmlBack =
        std::dynamic_pointer_cast<PFNXMLParserResponseSerializer>(back->responseSerializers[0]);
    auto imageBack =
        std::dynamic_pointer_cast<PFNImageResponseSerializer>(back->responseSerializers[1]);
    ASSERT_TRUE(xmlBack);
    ASSERT_TRUE(imageBack);
    EXPECT_EQ(xmlBack->acceptableStatusCodes, (std::set<int64_t>{200}));
    EXPECT_EQ(xmlBack->acceptableContentTypes, xml->acceptableContentTypes);
    EXPECT_EQ(imageBack->imageScale, 3);
    EXPECT_FALSE(imageBack->automaticallyInflatesResponseImage);
    EXPECT_EQ(imageBack->acceptableContentTypes, (std::set<std::string>{"image/png"}));

    // Copies: the XML one keeps its sets; the image one starts from its class's defaults with
    // its own settings.
    auto xmlCopy = std::dynamic_pointer_cast<PFNXMLParserResponseSerializer>(xml->copy());
    ASSERT_TRUE(xmlCopy);
    EXPECT_EQ(xmlCopy->acceptableStatusCodes, (std::set<int64_t>{200}));
    auto imageCopy = std::dynamic_pointer_cast<PFNImageResponseSerializer>(image->copy());
    ASSERT_TRUE(imageCopy);
    EXPECT_EQ(imageCopy->imageScale, 3);
    EXPECT_FALSE(imageCopy->automaticallyInflatesResponseImage);
    // Ten is the size of the class's default set; the original was narrowed to image/png alone, so
    // a carried-over set would have size 1. The archive behaves differently: there the narrowed
    // set did come back.
    EXPECT_EQ(imageCopy->acceptableContentTypes->size(), 10u);
}

}  // namespace
