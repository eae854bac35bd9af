/*
 * Checks the property-list and JSON coders with GoogleTest by writing values, reading them back
 * and comparing whole values, and by feeding in input that must be refused with a filled Error.
 * The property-list tests mostly share one sample dictionary, which is rebuilt at each use so that
 * no test depends on another's changes. Damaged, truncated and very deeply nested inputs are made
 * from that sample or assembled by hand. Since a round trip cannot reveal a mistake that reader
 * and writer share, other tests compare with plistutil, Python's plistlib and json modules, and
 * the nlohmann-json library. Tests that need files work on scratch paths.
 */
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/foundation/Files.h"
#include "platform/foundation/TestSupport_test.h"

namespace platform {
namespace {

using testing::run;
using testing::scratch;

// The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
Data allBytes() {
    Data d;
    for (int i = 0; i < 256; ++i) {
        uint8_t b = static_cast<uint8_t>(i);
        d.append(&b, 1);
    }
    return d;
}

// One of every kind a property list carries, with the awkward corners of each.
Value everyType() {
    // The keys say what each entry tries. There are 19 of them, and 256 bytes of data, so both
    // counts are above 14, the largest that fits in a binary marker byte, and the longer count
    // form is used too.
    Dictionary d;
    d["true"] = true;
    d["false"] = false;
    d["zero"] = 0;
    d["negative"] = -5;
    d["int64 min"] = std::numeric_limits<int64_t>::min();
    d["int64 max"] = std::numeric_limits<int64_t>::max();
    // 256 is the first value that needs a second byte (0x0100), so a reader that mixes up integer
    // widths or byte order fails here.
    d["byte edge"] = 256;
    d["real"] = 0.1;
    d["real whole"] = 2.0;
    // Reals without a short exact binary form, such as 0.1 and -1.5e-7, come back equal only if
    // the XML text carries enough digits.
    d["real negative"] = -1.5e-7;
    d["real huge"] = 1e300;
    // Two- and three-byte UTF-8 characters, together with the markup characters that XML has to
    // escape.
    d["text"] = "h\xc3\xa9llo \xe4\xb8\xad <&> \"q\"";
    d["empty text"] = "";
    d["data"] = allBytes();
    d["empty data"] = Data();
    // Both dates are whole seconds on purpose: XML drops fractions, and the same value must
    // compare equal after either format.
    d["date"] = Date{1700000000};
    // One day after 1970 lies before 2001, the point binary property lists count from, so the
    // stored number is negative: 86400 - 978307200 = -978220800.
    d["date before 2001"] = Date{86400};
    d["array"] = Array{Value(1), Value("two"), Value(Array{}), Value(Dictionary{})};
    d["nested"] = Dictionary{{"inner", Value(Dictionary{{"deep", Value(Array{Value(true)})}})}};
    return Value(std::move(d));
}

// Adding an entry to everyType() extends this test and the others that use the sample, so an entry
// must survive both formats unchanged.
TEST(PropertyList, EveryTypeRoundTripsInBothFormats) {
    for (plist::Format format : {plist::Format::XML, plist::Format::Binary}) {
        SCOPED_TRACE(format == plist::Format::XML ? "XML" : "binary");
        Error error;
        auto bytes = plist::serialize(everyType(), format, &error);
        ASSERT_TRUE(bytes) << error.localizedDescription();
        auto back = plist::parse(*bytes, &error);
        ASSERT_TRUE(back) << error.localizedDescription();
        EXPECT_EQ(*back, everyType());
        // Scalars at the top level too.
        for (const Value& scalar : {Value(42), Value("x"), Value(3.25), Value(false)}) {
            // The parsed optional is compared directly with the value; an empty one equals no
            // Value, so a failed parse fails the check.
            EXPECT_EQ(plist::parse(*plist::serialize(scalar, format)), scalar);
        }
    }
}

// Looks at the raw bytes because parse() accepts either format, so a round trip would still pass
// if serialize() ignored the format it was asked for.
TEST(PropertyList, FormatsAreRecognisable) {
    auto xml = plist::serialize(everyType(), plist::Format::XML);
    auto binary = plist::serialize(everyType(), plist::Format::Binary);
    ASSERT_TRUE(xml && binary);
    EXPECT_NE(xml->toString().find("<plist"), std::string::npos);
    EXPECT_EQ(binary->toString().substr(0, 8), "bplist00");
}

TEST(PropertyList, BinaryKeepsFractionsOfSecondsInDates) {
    // A quarter of a second is exact in binary floating point, so any difference comes from the
    // coder and not from this literal. Only the binary format is tried, as XML keeps whole
    // seconds.
    Value date(Date{1700000000.25});
    auto back = plist::parse(*plist::serialize(date, plist::Format::Binary));
    ASSERT_TRUE(back && back->asDate());
    // Doubles of this size are about 2.4e-7 apart, so the tolerance allows roughly four steps of
    // rounding.
    EXPECT_NEAR(back->asDate()->secondsSince1970, 1700000000.25, 1e-6);
}

TEST(PropertyList, RefusesWhatItCannotCarry) {
    struct Case {
        const char* what;
        Value value;
    };
    // Null appears at the top, inside an array and two dictionaries down, so the refusal has to
    // reach nested values. Strings with a NUL are built with an explicit length, since a plain
    // literal would end at the NUL. 5e9 seconds falls in 2128, past the last year that can be
    // written.
    const Case cases[] = {
        {"null", Value()},
        {"null in an array", Value(Array{Value(1), Value()})},
        {"null in a dictionary", Value(Dictionary{{"a", Value(Dictionary{{"b", Value()}})}})},
        {"text that is not UTF-8", Value("a\xff")},
        {"text with a NUL", Value(std::string("a\0b", 3))},
        {"key with a NUL", Value(Dictionary{{std::string("k\0", 2), Value(1)}})},
        {"date past the range", Value(Date{5e9})},
        {"date that is not finite", Value(Date{std::numeric_limits<double>::infinity()})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (plist::Format format : {plist::Format::XML, plist::Format::Binary}) {
            // A fresh Error for each format, so a message left by the first cannot satisfy the
            // checks for the second.
            Error error;
            EXPECT_FALSE(plist::serialize(c.value, format, &error));
            EXPECT_FALSE(error.domain.empty());
            EXPECT_FALSE(error.localizedDescription().empty());
        }
    }
}

TEST(PropertyList, MalformedBytesGiveAnError) {
    // The bare "bplist00" has no room for the 32-byte trailer. The longer text has room, but its
    // last 32 bytes are letters, so the sizes and offsets read from them make no sense.
    const std::string cases[] = {
        "",
        "hello",
        "bplist00",
        "bplist00 and then nothing sensible at all, long enough for a trailer....",
        "<plist version=\"1.0\"><array><string>x</string>",
        "<plist><dict><string>not a key</string></dict></plist>",
        std::string("\0\0\0\0", 4),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        Error error;
        EXPECT_FALSE(plist::parse(Data::fromString(bytes), &error));
        EXPECT_EQ(error.domain, "platform.plist");
    }
}

TEST(PropertyList, TruncatedInputGivesAnErrorAtEveryLength) {
    auto binary = plist::serialize(everyType(), plist::Format::Binary);
    ASSERT_TRUE(binary);
    // Stops one byte short of the full size, because the whole buffer is valid. The trailer sits
    // at the end of a binary list, so every shorter prefix makes the reader take the wrong bytes
    // for it.
    for (size_t n = 0; n < binary->size(); ++n) {
        Error error;
        EXPECT_FALSE(plist::parse(Data(binary->data(), n), &error)) << "binary prefix " << n;
    }
    auto xml = plist::serialize(everyType(), plist::Format::XML);
    ASSERT_TRUE(xml);
    // Up to the end of the top-level element; after it only the closing </plist> is missing.
    size_t rootEnd = xml->toString().rfind("</dict>");
    // The search runs from the back because inner dictionaries also write a closing tag; the last
    // one belongs to the root. The longest prefix tried ends just before that tag, so the root is
    // open in each of them.
    for (size_t n = 0; n < rootEnd; ++n) {
        EXPECT_FALSE(plist::parse(Data(xml->data(), n))) << "XML prefix " << n;
    }
}

TEST(PropertyList, DamagedBinaryNeverCrashes) {
    auto binary = plist::serialize(everyType(), plist::Format::Binary);
    ASSERT_TRUE(binary);
    // The fixed seed gives the same sequence on every run, so a failing round can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        Data damaged = *binary;
        // One to four single-bit flips. Two flips can hit the same bit and cancel out, so a round
        // may end with the original bytes.
        int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f) {
            damaged.bytes()[random() % damaged.size()] ^=
                static_cast<uint8_t>(1u << (random() % 8));
        }
        Error error;
        // Either outcome is accepted, since a flip inside text or a number can leave a valid list
        // with other contents. Only a failure has a further duty: it must explain itself.
        auto value = plist::parse(damaged, &error);
        if (!value) {
            EXPECT_FALSE(error.localizedDescription().empty());
        }
    }
}

// A binary property list of `depth` arrays, each holding the next.
Data nestedBinary(uint32_t depth) {
    // Assembled by hand because serialize() refuses nesting beyond its limit and so cannot produce
    // the deep input.
    Data out = Data::fromString("bplist00");
    std::vector<uint32_t> offsets;
    // Numbers in a binary property list are big-endian, so the highest byte goes first.
    auto be32 = [&](uint32_t v) {
        uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        out.append(b, 4);
    };
    // Writes depth + 1 objects: marker 0xA1 is an array of one item, followed by a four-byte
    // reference to the next object's number, and 0xA0 is the empty array that ends the chain. With
    // depth 50, object i starts at 8 + 5i, so the last is at 258 and the offset table at 259.
    for (uint32_t i = 0; i <= depth; ++i) {
        offsets.push_back(static_cast<uint32_t>(out.size()));
        uint8_t marker = i < depth ? 0xA1 : 0xA0;
        out.append(&marker, 1);
        if (i < depth) be32(i + 1);
    }
    uint32_t table = static_cast<uint32_t>(out.size());
    for (uint32_t o : offsets)
        be32(o);
    uint8_t trailer[32] = {};
    // Bytes 6 and 7 give the width of a table offset and of an object reference. Both must stay 4
    // to match what be32 writes above.
    trailer[6] = 4;
    trailer[7] = 4;
    // Fills eight bytes from the last to the first, taking the low byte of v each time, which
    // gives big-endian order.
    auto put64 = [&](int at, uint64_t v) {
        for (int k = 7; k >= 0; --k, v >>= 8)
            trailer[at + k] = uint8_t(v);
    };
    // Object count, number of the root object and position of the offset table. For depth 50 these
    // are 51, 0 and 259, and the whole list is 259 + 204 + 32 = 495 bytes.
    put64(8, depth + 1);
    put64(16, 0);
    put64(24, table);
    out.append(trailer, 32);
    return out;
}

TEST(PropertyList, HostileNestingIsRefusedNotACrash) {
    // Shallow nesting reads; deep nesting is refused before libplist recurses into it.
    auto shallow = plist::parse(nestedBinary(50));
    ASSERT_TRUE(shallow);
    EXPECT_TRUE(shallow->isArray());
    EXPECT_FALSE(plist::parse(nestedBinary(200000)));

    std::string xml = "<plist version=\"1.0\">";
    for (int i = 0; i < 200000; ++i)
        xml += "<array>";
    // Tried first with every array left open, then again below with all of them closed, so that
    // the refusal of the second text is due to its depth and not to missing tags.
    EXPECT_FALSE(plist::parse(Data::fromString(xml)));
    for (int i = 0; i < 200000; ++i)
        xml += "</array>";
    xml += "</plist>";
    EXPECT_FALSE(plist::parse(Data::fromString(xml)));

    // The limit holds for writing as well: the loop leaves 1001 arrays inside one another, above
    // the 512 of kMaxDepth.
    Value deep = Array{};
    for (int i = 0; i < 1000; ++i)
        deep = Value(Array{std::move(deep)});
    EXPECT_FALSE(plist::serialize(deep, plist::Format::Binary));
}

TEST(PropertyList, ReadsWhatPlistutilWritesAndTheOtherWayRound) {
    // GTEST_SKIP leaves the test at once, so the conversions below run only where the tool exists.
    if (!run("command -v plistutil >/dev/null")) GTEST_SKIP() << "plistutil is not installed";
    const auto ours = scratch("ours.xml"), converted = scratch("converted.bin");
    ASSERT_TRUE(plist::writeFile(ours, everyType(), plist::Format::XML));
    ASSERT_TRUE(run("plistutil -i " + ours.string() + " -o " + converted.string() + " -f bin"));
    // Equality here needs two things: plistutil understood our XML, and our reader understands
    // binary bytes that our writer did not make. The second half swaps the formats.
    auto back = plist::readFile(converted);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, everyType());

    const auto oursBinary = scratch("ours.bin"), convertedXml = scratch("converted.xml");
    ASSERT_TRUE(plist::writeFile(oursBinary, everyType(), plist::Format::Binary));
    ASSERT_TRUE(
        run("plistutil -i " + oursBinary.string() + " -o " + convertedXml.string() + " -f xml"));
    auto xmlBack = plist::readFile(convertedXml);
    ASSERT_TRUE(xmlBack);
    EXPECT_EQ(*xmlBack, everyType());
}

// Python's plistlib is an independent reader and writer of both formats.
TEST(PropertyList, AgreesWithPythonPlistlib) {
    const auto fromPython = scratch("python.bin");
    ASSERT_TRUE(
        run("python3 -c '"
            "import plistlib, datetime, sys\n"
            "v = {\"i\": -3, \"big\": 2**62, \"r\": 0.5, \"s\": \"\\u00e9\\u4e2d\", "
            "\"b\": True, \"d\": bytes(range(5)), "
            "\"t\": datetime.datetime(2023, 11, 14, 22, 13, 20), \"a\": [1, [], {}]}\n"
            "open(sys.argv[1], \"wb\").write(plistlib.dumps(v, fmt=plistlib.FMT_BINARY))' " +
            fromPython.string()));
    auto read = plist::readFile(fromPython);
    ASSERT_TRUE(read);
    // What the script's dictionary must become. The data has an explicit length because its first
    // byte is NUL, and the date 2023-11-14 22:13:20, taken as UTC, is 1700000000 seconds after
    // 1970.
    Value expected = Dictionary{
        {"i", Value(-3)},
        {"big", Value(int64_t{1} << 62)},
        {"r", Value(0.5)},
        {"s", Value("\xc3\xa9\xe4\xb8\xad")},
        {"b", Value(true)},
        {"d", Value(Data("\x00\x01\x02\x03\x04", 5))},
        {"t", Value(Date{1700000000})},
        {"a", Value(Array{Value(1), Value(Array{}), Value(Dictionary{})})},
    };
    EXPECT_EQ(*read, expected);

    for (plist::Format format : {plist::Format::XML, plist::Format::Binary}) {
        const auto forPython = scratch("for-python.plist");
        ASSERT_TRUE(plist::writeFile(forPython, expected, format));
        // Printing repr() of each value shows its Python type as well, so True is told from 1, and
        // sorting makes the text independent of dictionary order.
        auto printed =
            run("python3 -c 'import plistlib, sys\n"
                "v = plistlib.load(open(sys.argv[1], \"rb\"))\n"
                "print(sorted((k, repr(x)) for k, x in v.items()))' " +
                forPython.string());
        ASSERT_TRUE(printed);
        // The backslashes are doubled twice: printing the list shows the repr of a repr, so \x00
        // appears as \\x00, and the C++ literal doubles that again.
        EXPECT_EQ(*printed,
                  "[('a', '[1, [], {}]'), ('b', 'True'), ('big', '4611686018427387904'), "
                  "('d', \"b'\\\\x00\\\\x01\\\\x02\\\\x03\\\\x04'\"), ('i', '-3'), ('r', '0.5'), "
                  "('s', \"'\xc3\xa9\xe4\xb8\xad'\"), "
                  "('t', 'datetime.datetime(2023, 11, 14, 22, 13, 20)')]\n");
    }
}

TEST(PropertyList, FileForms) {
    const auto path = scratch("sub/dir/file.plist");
    Error error;
    EXPECT_FALSE(plist::readFile(path, &error));
    EXPECT_FALSE(error.localizedDescription().empty());
    EXPECT_FALSE(files::exists(path));  // reading creates nothing

    ASSERT_TRUE(plist::writeFile(path, everyType(), plist::Format::Binary));
    // An empty optional differs from any Value, so a failed read is reported here without being
    // dereferenced.
    EXPECT_EQ(plist::readFile(path), everyType());

    // A refused value leaves the old file as it was.
    EXPECT_FALSE(plist::writeFile(path, Value(Array{Value()}), plist::Format::XML, &error));
    EXPECT_EQ(plist::readFile(path), everyType());
}

TEST(Json, ParsesFragmentsAndKeepsNumberKinds) {
    struct Case {
        std::string text;
        Value expected;
    };
    // A fraction or an exponent makes a number real, so 1e2 is 100.0. 18446744073709551615 is
    // above the int64 maximum and becomes the nearest double, 2^64. The pair d83d, de00 combines
    // into U+1F600, which takes four UTF-8 bytes. When a key is repeated the last value wins: "a"
    // ends as 2.
    const Case cases[] = {
        {"3", Value(3)},
        {" -12 ", Value(-12)},
        {"1.0", Value(1.0)},
        {"1e2", Value(100.0)},
        {"-0.5", Value(-0.5)},
        {"9223372036854775807", Value(std::numeric_limits<int64_t>::max())},
        {"-9223372036854775808", Value(std::numeric_limits<int64_t>::min())},
        {"18446744073709551615", Value(18446744073709551615.0)},
        {"true", Value(true)},
        {"false", Value(false)},
        {"null", Value()},
        {"\"a\\u00e9\\n\"", Value("a\xc3\xa9\n")},
        {"\"\\ud83d\\ude00\"", Value("\xf0\x9f\x98\x80")},
        {"[]", Value(Array{})},
        {"{}", Value(Dictionary{})},
        {"[1, 1.5, \"x\", null, true]",
         Value(Array{Value(1), Value(1.5), Value("x"), Value(), Value(true)})},
        {"{\"b\": {\"c\": [0]}, \"a\": 1, \"a\": 2}",
         Value(
             Dictionary{{"a", Value(2)}, {"b", Value(Dictionary{{"c", Value(Array{Value(0)})}})}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Error error;
        auto value = json::parse(c.text, &error);
        ASSERT_TRUE(value) << error.localizedDescription();
        EXPECT_EQ(*value, c.expected);
    }
}

TEST(Json, MalformedInputGivesAnError) {
    // Covers unfinished text, trailing commas, extra content after a complete value, and bytes
    // that are not allowed in strings. The overlong pair c0 af would decode to "/", which must be
    // written as one byte. "[\0]" is given its length so that the NUL stays inside the text.
    const std::string cases[] = {
        "",
        " ",
        "{",
        "[1,]",
        "{\"a\" 1}",
        "nul",
        "'a'",
        "1 2",
        "[1] x",
        "{\"a\":1,}",
        "\"a\xff\"",      // not UTF-8
        "\"\xc0\xaf\"",   // overlong
        "\"\\ud800\"",    // lone surrogate
        "\"tab\there\"",  // raw control character
        std::string("[\0]", 3),
        std::string(100000, '['),  // nesting bomb
    };
    for (const std::string& text : cases) {
        // Cut to 20 characters so that the case of 100000 brackets does not flood the failure
        // output.
        SCOPED_TRACE(text.substr(0, 20));
        Error error;
        EXPECT_FALSE(json::parse(text, &error));
        EXPECT_EQ(error.domain, "platform.json");
        EXPECT_FALSE(error.localizedDescription().empty());
    }
}

TEST(Json, SerializesCompactAndPretty) {
    // The keys are given out of order to show that the output is sorted. 1.0 keeps its ".0",
    // without which it would read back as an integer.
    Value v = Dictionary{{"b", Value(Array{Value(1), Value(2.5), Value()})},
                         {"a", Value("x\"/\n")},
                         {"c", Value(true)},
                         {"d", Value(1.0)}};
    EXPECT_EQ(json::serialize(v), "{\"a\":\"x\\\"/\\n\",\"b\":[1,2.5,null],\"c\":true,\"d\":1.0}");
    EXPECT_EQ(json::serialize(v, true),
              "{\n"
              "  \"a\": \"x\\\"/\\n\",\n"
              "  \"b\": [\n"
              "    1,\n"
              "    2.5,\n"
              "    null\n"
              "  ],\n"
              "  \"c\": true,\n"
              "  \"d\": 1.0\n"
              "}");
    EXPECT_EQ(json::serialize(Value("fragment")), "\"fragment\"");
    EXPECT_EQ(json::serialize(Value(-7)), "-7");
}

// The text as nlohmann-json's dump writes it, which is what the writer wrote before it wrote
// JSON itself: what the ad server's pages and stored files were given.
nlohmann::json libraryTree(const Value& value) {
    switch (value.type()) {
        case Value::Type::Bool:
            return value.asBool();
        case Value::Type::Integer:
            return value.asInteger();
        case Value::Type::Real:
            return value.asReal();
        case Value::Type::String:
            return *value.string();
        case Value::Type::Array: {
            // Starts from an explicit empty array, because a default-constructed library value is
            // null and an empty Array would be dumped as "null". The dictionary case does the same
            // with object().
            auto out = nlohmann::json::array();
            for (const Value& item : *value.array())
                out.push_back(libraryTree(item));
            return out;
        }
        case Value::Type::Dictionary: {
            auto out = nlohmann::json::object();
            for (const auto& [key, item] : *value.dictionary())
                out[key] = libraryTree(item);
            return out;
        }
        // Data and dates would end up here along with null, whereas the writer refuses them, so
        // trees compared through this function must not hold either.
        default:
            return nullptr;
    }
}

TEST(Json, WritesTheTextTheLibraryWrote) {
    // An ad request's parameters, and the corners of text and numbers.
    std::string controls;
    // Collects all 32 control characters, NUL included. Appending to a std::string keeps the NUL,
    // which a literal would end at.
    for (char c = 0; c < 0x20; ++c)
        controls += c;
    // The expected text comes from the library and not from literals, so entries can be added
    // freely as long as they hold no data or dates. The numbers run from the smallest to the
    // largest double and include sizes where a writer may switch between plain digits and an
    // exponent; -0.0 must keep its sign.
    const Value parameters = Dictionary{
        {"js", Value("hsdk-i-v3.1.0")},
        {"request_origin", Value("pub")},
        {"correlation_id", Value(int64_t{4611686018427387904})},
        {"ad_frame",
         Value(Dictionary{
             {"x", Value(0.0)}, {"y", Value(-0.0)}, {"w", Value(320.0)}, {"h", Value(50.5)}})},
        {"kw", Value(Array{Value("a,b"), Value(""), Value(Array{}), Value(Dictionary{})})},
        {"quality_signals",
         Value(Dictionary{{"slots", Value(Dictionary{{"", Value(1)}, {"seq", Value(-3)}})},
                          {"ads", Value(Array{Value(Dictionary{{"ts", Value(1.5e9)}})})}})},
        {"text", Value(controls + "\x7f \"quoted\" \\ / \xc3\xa9 \xe2\x80\xa8 \xf0\x9f\x98\x80")},
        {"key \"with\" \n escapes", Value()},
        {"numbers",
         Value(Array{Value(0.1), Value(1e-7), Value(1e-5), Value(1e21), Value(1e15), Value(1e16),
                     Value(123456789.123), Value(5e-324), Value(1.7976931348623157e308),
                     Value(std::numeric_limits<int64_t>::min()),
                     Value(std::numeric_limits<int64_t>::max()), Value(0), Value(true),
                     Value(false), Value()})},
    };
    const nlohmann::json tree = libraryTree(parameters);
    EXPECT_EQ(json::serialize(parameters), tree.dump());
    // An indent of 2 in the library corresponds to the pretty form, and empty arrays and
    // dictionaries inside the tree are compared in that form too.
    EXPECT_EQ(json::serialize(parameters, true), tree.dump(2));
    for (const Value& alone :
         {Value(), Value(2.0), Value("x"), Value(Array{}), Value(Dictionary{})})
        EXPECT_EQ(json::serialize(alone), libraryTree(alone).dump());
}

TEST(Json, RefusesWhatItCannotCarry) {
    // NaN and infinity have no JSON spelling, and bad UTF-8 is refused in keys as well as in
    // values. Some cases sit inside a container, so the refusal must come back up from a nested
    // value.
    const Value cases[] = {
        Value(Data::fromString("x")),
        Value(Array{Value(Date{1})}),
        Value(std::numeric_limits<double>::quiet_NaN()),
        Value(Dictionary{{"inf", Value(std::numeric_limits<double>::infinity())}}),
        Value("a\xff"),
        Value(Dictionary{{"k\xfe", Value(1)}}),
    };
    for (const Value& v : cases) {
        Error error;
        EXPECT_FALSE(json::serialize(v, false, &error));
        EXPECT_EQ(error.domain, "platform.json");
    }
}

TEST(Json, RoundTripsAndAgreesWithPython) {
    Value v = Dictionary{
        {"int", Value(-42)},
        {"big", Value(std::numeric_limits<int64_t>::max())},
        {"real", Value(0.1)},
        {"whole real", Value(3.0)},
        {"tiny", Value(5e-324)},
        {"text", Value("\xc3\xa9\xe4\xb8\xad \"quoted\" \\ \x01")},
        {"list", Value(Array{Value(true), Value(false), Value(), Value(Array{})})},
        {"object", Value(Dictionary{{"z", Value(Dictionary{})}, {"a", Value(1)}})},
    };
    for (bool pretty : {false, true}) {
        auto text = json::serialize(v, pretty);
        ASSERT_TRUE(text);
        EXPECT_EQ(json::parse(*text), v);
    }

    // Python reads our output and writes it back the same way: same numbers, same kinds.
    const auto path = scratch("sample.json");
    auto compact = json::serialize(v);
    ASSERT_TRUE(compact);
    ASSERT_TRUE(files::writeAtomically(path, *compact));
    // Sorted keys, separators without spaces and unescaped non-ASCII text make Python produce the
    // same layout as our compact form. Writing encoded bytes to the stdout buffer avoids the
    // locale's encoding and a trailing newline, either of which could break the exact comparison
    // below.
    auto python =
        run("python3 -c 'import json, sys\n"
            "v = json.load(open(sys.argv[1], encoding=\"utf-8\"))\n"
            "assert type(v[\"int\"]) is int and type(v[\"whole real\"]) is float\n"
            "sys.stdout.buffer.write(json.dumps(v, sort_keys=True, separators=(\",\", \":\"), "
            "ensure_ascii=False).encode())' " +
            path.string());
    ASSERT_TRUE(python);
    EXPECT_EQ(*python, *compact);
    EXPECT_EQ(json::parse(*python), v);
}

}  // namespace
}  // namespace platform
