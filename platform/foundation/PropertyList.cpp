/*
 * Converts Values to and from property lists through libplist, and to and from JSON with
 * nlohmann's parser and a writer of its own. A property list is read in three steps: the nesting
 * of the raw bytes is measured, libplist builds a node tree, and the tree becomes a Value; writing
 * goes from Value to tree to bytes. JSON has no tree in between: parser events build the Value
 * directly, and the writer appends text as it walks the Value. Failures are reported through the
 * Error argument, with a domain for each format.
 */
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyListNodes.h"
#include "platform/foundation/Text.h"

namespace platform::plist {

namespace detail {

namespace {

constexpr const char* kDomain = "platform.plist";
constexpr int64_t kMalformed = 1;
constexpr int64_t kUnstorable = 2;
constexpr int64_t kFile = 3;

// Property-list dates count from 1 January 2001 UTC.
constexpr double kReferenceDate = 978307200.0;

void fail(Error* error, int64_t code, const std::string& why) {
    setError(error, Error::withDescription(kDomain, code, why));
}

// Builds the libplist tree for a value recursively, with depth 0 for the outermost. A null Node
// means failure with the error already set, so callers just pass it on.
Node toNodeAt(const Value& value, NullMode mode, Error* error, int depth) {
    if (depth > kMaxDepth) {
        fail(error, kUnstorable, "value nested too deeply");
        return nullptr;
    }
    switch (value.type()) {
        case Value::Type::Null:
            // In archives a null travels as the reference 0, which fromNodeAt() turns back into
            // null.
            if (mode == NullMode::AsUid) return Node(plist_new_uid(0));
            fail(error, kUnstorable, "null cannot be stored in a property list");
            return nullptr;
        case Value::Type::Bool:
            return Node(plist_new_bool(value.asBool() ? 1 : 0));
        case Value::Type::Integer:
            // libplist keeps integers as 64 bits and writes them back signed.
            return Node(plist_new_uint(static_cast<uint64_t>(value.asInteger())));
        case Value::Type::Real:
            return Node(plist_new_real(value.asReal()));
        case Value::Type::String:
            // Must come before plist_new_string(), which takes a C string and would end the text
            // at the first NUL byte.
            if (!isStorableText(*value.string())) {
                fail(error, kUnstorable, "text is not valid UTF-8 or holds a NUL byte");
                return nullptr;
            }
            return Node(plist_new_string(value.string()->c_str()));
        case Value::Type::Data: {
            const Data& d = *value.data();
            return Node(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        case Value::Type::Date: {
            double since = value.asDate()->secondsSince1970 - kReferenceDate;
            if (!std::isfinite(since)) {
                fail(error, kUnstorable, "date is not finite");
                return nullptr;
            }
            // Rounding down keeps the microseconds from going negative: -0.5 seconds becomes -1
            // whole second and 500000 microseconds.
            double whole = std::floor(since);
            auto usec = static_cast<int64_t>(std::llround((since - whole) * 1e6));
            // A fraction such as 0.9999999 rounds to 1000000 microseconds, which has to be carried
            // into the seconds.
            if (usec >= 1000000) {
                whole += 1;
                usec -= 1000000;
            }
            // Tested after the carry, which can push the seconds over the limit. The cast below is
            // undefined for a double that does not fit in 32 bits.
            if (whole < std::numeric_limits<int32_t>::min() ||
                whole > std::numeric_limits<int32_t>::max()) {
                fail(error, kUnstorable, "date out of the storable range (1933 to 2069)");
                return nullptr;
            }
            return Node(plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(usec)));
        }
        case Value::Type::Array: {
            Node array(plist_new_array());
            for (const Value& item : *value.array()) {
                Node child = toNodeAt(item, mode, error, depth + 1);
                if (!child) return nullptr;
                // The array owns an appended node and frees it with itself, so the child must be
                // released here to avoid a double free.
                plist_array_append_item(array.get(), child.release());
            }
            return array;
        }
        case Value::Type::Dictionary: {
            Node dict(plist_new_dict());
            for (const auto& [key, item] : *value.dictionary()) {
                if (!isStorableText(key)) {
                    fail(error, kUnstorable, "key is not valid UTF-8 or holds a NUL byte");
                    return nullptr;
                }
                Node child = toNodeAt(item, mode, error, depth + 1);
                if (!child) return nullptr;
                // The dictionary takes over the item in the same way as an array does, hence
                // release().
                plist_dict_set_item(dict.get(), key.c_str(), child.release());
            }
            return dict;
        }
    }
    return nullptr;
}

// Reads a borrowed tree into a Value; the caller keeps ownership of the nodes. One bad node makes
// the whole conversion fail, with no partial result.
std::optional<Value> fromNodeAt(plist_t node, NullMode mode, Error* error, int depth) {
    if (!node) {
        fail(error, kMalformed, "property list has a missing value");
        return std::nullopt;
    }
    if (depth > kMaxDepth) {
        fail(error, kMalformed, "property list nested too deeply");
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return Value(static_cast<int64_t>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            // Uses the length libplist reports and not the first NUL byte. A null pointer gives an
            // empty string.
            return Value(std::string(s ? s : "", s ? length : 0));
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char* p = plist_get_data_ptr(node, &length);
            return Value(p ? Data(p, length) : Data());
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // The reverse of toNodeAt(): 721692800 seconds and 500000 microseconds become
            // 1700000000.5 since 1970.
            return Value(Date{kReferenceDate + sec + usec / 1e6});
        }
        case PLIST_UID: {
            uint64_t uid = 0;
            plist_get_uid_val(node, &uid);
            if (mode == NullMode::AsUid) {
                // Archives use no reference but 0, so another number means the bytes are not from
                // archive().
                if (uid == 0) return Value();
                fail(error, kMalformed, "unexpected reference in archive");
                return std::nullopt;
            }
            // The usual XML spelling of a reference.
            Dictionary ref;
            ref.emplace("CF$UID", Value(static_cast<int64_t>(uid)));
            return Value(std::move(ref));
        }
        case PLIST_ARRAY: {
            Array array;
            uint32_t count = plist_array_get_size(node);
            array.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                auto item = fromNodeAt(plist_array_get_item(node, i), mode, error, depth + 1);
                if (!item) return std::nullopt;
                array.push_back(std::move(*item));
            }
            return Value(std::move(array));
        }
        case PLIST_DICT: {
            Dictionary dict;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            if (!it) {
                fail(error, kMalformed, "unreadable dictionary");
                return std::nullopt;
            }
            // Stays empty if an item fails, so that the failing path also leaves through the
            // free() of the iterator below.
            std::optional<Value> result;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                // A null key marks the end of the iteration.
                if (!key) {
                    result = Value(std::move(dict));
                    break;
                }
                // libplist hands out the key as an allocation the caller must free. It is copied
                // and freed before the recursion, so no early exit can leak it.
                std::string k(key);
                std::free(key);
                auto v = fromNodeAt(item, mode, error, depth + 1);
                if (!v) break;
                dict.insert_or_assign(std::move(k), std::move(*v));
            }
            std::free(it);
            return result;
        }
        default:
            fail(error, kMalformed, "unsupported property list node");
            return std::nullopt;
    }
}

// libplist's readers recurse once per nesting level and overflow the stack on hostile input,
// so the nesting depth is measured before the bytes reach them.

// XML: counts open <array> and <dict> elements; comments, CDATA and declarations are skipped.
// Conservative: it may refuse, never under-count.
bool xmlDepthWithin(std::string_view text, int limit) {
    int depth = 0;
    size_t i = 0;
    // Moves i behind the next occurrence of end, or to the end of the text when there is none, so
    // the outer loop finishes on an unterminated construct.
    auto skipPast = [&](std::string_view end) {
        size_t at = text.find(end, i);
        i = at == std::string_view::npos ? text.size() : at + end.size();
    };
    // Compares a whole tag name: "<dict>", "<dict/>" and "<dict " match, while "<dictionary>" does
    // not. The end of the text also counts as the end of a name.
    auto startsWithTag = [&](std::string_view name) {
        if (text.compare(i, name.size(), name) != 0) return false;
        size_t next = i + name.size();
        return next >= text.size() || text[next] == '>' || text[next] == '/' ||
               std::isspace(static_cast<unsigned char>(text[next]));
    };
    while (i < text.size()) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        // Comments and CDATA are tested before the general "<!" case. That one stops at the first
        // '>', which may lie inside a comment, and tags quoted there would then be counted.
        if (text.compare(i, 4, "<!--") == 0) {
            skipPast("-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            skipPast("]]>");
        } else if (text.compare(i, 2, "<?") == 0 || text.compare(i, 2, "<!") == 0) {
            skipPast(">");
        } else if (startsWithTag("</array") || startsWithTag("</dict")) {
            --depth;
            skipPast(">");
        } else if (startsWithTag("<array") || startsWithTag("<dict")) {
            size_t close = text.find('>', i);
            bool selfClosing = close != std::string_view::npos && text[close - 1] == '/';
            // A self-closing tag such as <array/> has no closing tag to lower the depth again, so
            // it must not raise it.
            if (!selfClosing && ++depth > limit) return false;
            skipPast(">");
        } else {
            ++i;
        }
    }
    return true;
}

// Binary: walks the object table from the top object, measuring the longest chain of
// containers without recursion. Malformed tables and cycles are refused here too.
bool binaryDepthWithin(const uint8_t* p, size_t size, int limit) {
    constexpr size_t kHeader = 8, kTrailer = 32;
    // Below 40 bytes the trailer would start inside or before the header, so nothing may be read
    // yet.
    if (size < kHeader + kTrailer) return false;
    auto readBE = [](const uint8_t* at, size_t n) {
        uint64_t v = 0;
        for (size_t k = 0; k < n; ++k)
            v = (v << 8) | at[k];
        return v;
    };
    const uint8_t* trailer = p + size - kTrailer;
    // These sizes and positions come from the file and steer each later read, so they are checked
    // before use.
    const size_t offsetSize = trailer[6], refSize = trailer[7];
    const uint64_t count = readBE(trailer + 8, 8), top = readBE(trailer + 16, 8),
                   tableOffset = readBE(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
    const size_t tableEnd = size - kTrailer;
    // The division avoids an overflow in count times offsetSize: with 8 table bytes and 2-byte
    // offsets, at most 4 objects are accepted. It also ties count to the file size, which bounds
    // the vectors allocated below.
    if (count == 0 || top >= count || tableOffset < kHeader || tableOffset > tableEnd ||
        count > (tableEnd - tableOffset) / offsetSize) {
        return false;
    }
    // Needs object < count; the bounds above then keep the read inside the offset table. The
    // result is raw and must be checked by the caller.
    auto offsetOf = [&](uint64_t object) {
        return readBE(p + tableOffset + object * offsetSize, offsetSize);
    };
    // Keys must be text without NUL bytes: libplist asserts on a key that holds one.
    std::vector<uint8_t> keyChecked(count, 0);
    auto keyIsText = [&](uint64_t object) {
        if (object >= count) return false;
        if (keyChecked[object]) return true;
        uint64_t at = offsetOf(object);
        // Objects lie between the header and the offset table; a position outside that range is
        // refused.
        if (at < kHeader || at >= tableOffset) return false;
        uint8_t kind = p[at] >> 4;
        if (kind != 0x5 && kind != 0x6) return false;
        uint64_t n = p[at] & 0x0F;
        size_t pos = at + 1;
        // A low nibble of 15 means that the length follows as an integer. For bytes 5F 10 14 the
        // width is 1 << 0 = 1, the length is 0x14 = 20, and the text starts at at + 3.
        if (n == 0x0F) {
            if (pos >= tableOffset || (p[pos] >> 4) != 0x1) return false;
            size_t width = size_t{1} << (p[pos] & 0x0F);
            if (width > 8 || pos + 1 + width > tableOffset) return false;
            n = readBE(p + pos + 1, width);
            pos += 1 + width;
        }
        const size_t unit = kind == 0x5 ? 1 : 2;
        // Dividing the room left keeps a huge n from overflowing. pos is at most tableOffset here,
        // so the subtraction cannot wrap.
        if (n > (tableOffset - pos) / unit) return false;
        for (uint64_t k = 0; k < n; ++k) {
            // In two-byte text only a unit with both bytes zero is a NUL; 00 41 is an ordinary
            // character.
            if (unit == 1 ? p[pos + k] == 0 : (p[pos + 2 * k] | p[pos + 2 * k + 1]) == 0) {
                return false;
            }
        }
        keyChecked[object] = 1;
        return true;
    };
    // Where a container's child refs start and how many there are.
    enum class Kind { Scalar, Container, Bad };
    // Sets refs and n only when it returns Container. Kinds other than the three container markers
    // count as Scalar, and their contents are not examined here.
    auto children = [&](uint64_t object, size_t& refs, uint64_t& n) {
        uint64_t at = offsetOf(object);
        if (at < kHeader || at >= tableOffset) return Kind::Bad;
        uint8_t marker = p[at];
        uint8_t kind = marker >> 4;
        if (kind != 0xA && kind != 0xC && kind != 0xD) return Kind::Scalar;
        n = marker & 0x0F;
        size_t pos = at + 1;
        if (n == 0x0F) {
            if (pos >= tableOffset || (p[pos] >> 4) != 0x1) return Kind::Bad;
            size_t width = size_t{1} << (p[pos] & 0x0F);
            if (width > 8 || pos + 1 + width > tableOffset) return Kind::Bad;
            n = readBE(p + pos + 1, width);
            pos += 1 + width;
        }
        if (kind == 0xD) {
            // A dictionary stores n key refs followed by n value refs, so both halves must fit
            // before the table.
            if (n > (tableOffset - pos) / (2 * refSize)) return Kind::Bad;
            for (uint64_t k = 0; k < n; ++k) {
                if (!keyIsText(readBE(p + pos + k * refSize, refSize))) return Kind::Bad;
            }
            pos += n * refSize;  // keys are text, never containers
        } else if (n > (tableOffset - pos) / refSize) {
            return Kind::Bad;
        }
        refs = pos;
        return Kind::Container;
    };
    // kNew has not been reached, kOpen is on the stack now, and kDone has its final height.
    enum : uint8_t { kNew, kOpen, kDone };
    std::vector<uint8_t> state(count, kNew);
    // The longest chain of containers from an object downwards: 0 for scalars, 1 for a container
    // without containers in it. It is final once the state is kDone.
    std::vector<int> height(count, 0);
    struct Frame {
        uint64_t object;
        size_t refs;
        uint64_t n, next;
    };
    std::vector<Frame> stack;
    // Starts on an object: a scalar is done at once, a container goes on the stack. False means
    // that the whole file is refused, for a bad object or for a path deeper than the limit.
    auto enter = [&](uint64_t object) {
        size_t refs = 0;
        uint64_t n = 0;
        Kind kind = children(object, refs, n);
        if (kind != Kind::Container) {
            state[object] = kDone;
            return kind == Kind::Scalar;
        }
        if (stack.size() >= static_cast<size_t>(limit)) return false;
        state[object] = kOpen;
        stack.push_back({object, refs, n, 0});
        return true;
    };
    if (!enter(top)) return false;
    while (!stack.empty()) {
        Frame& f = stack.back();
        // With its children finished, a container is one higher than its highest child, and it
        // passes that on to its parent. For an array in an array, the inner one gets 1 and the
        // outer one 2.
        if (f.next == f.n) {
            state[f.object] = kDone;
            int h = height[f.object] + 1;
            // Copied out first, because f refers to the frame that pop_back() removes.
            uint64_t done = f.object;
            stack.pop_back();
            height[done] = h;
            if (!stack.empty()) {
                height[stack.back().object] = std::max(height[stack.back().object], h);
            }
            continue;
        }
        uint64_t child = readBE(p + f.refs + f.next * refSize, refSize);
        // Advanced before enter(), whose push_back() may move the frames and leave f dangling.
        ++f.next;
        if (child >= count) return false;
        // An open object is one of the ancestors of this child, so following it would never end.
        if (state[child] == kOpen) return false;  // a cycle
        if (state[child] == kDone) {
            // A finished object is not walked again, yet its height still counts. If X has height
            // 5 and was first met near the top, a second container around it gets 6 from here, a
            // chain the stack size alone would not show.
            height[f.object] = std::max(height[f.object], height[child]);
            continue;
        }
        if (!enter(child)) return false;
    }
    // Needed besides the check in enter(), because chains through shared objects never stood on
    // the stack as a whole.
    return height[top] <= limit;
}

}  // namespace

// Shared by strings and dictionary keys, both of which go to libplist as C strings.
bool isStorableText(const std::string& text) {
    return text.find('\0') == std::string::npos && isValidUTF8(text);
}

Node toNode(const Value& value, NullMode mode, Error* error) {
    return toNodeAt(value, mode, error, 0);
}

std::optional<Value> fromNode(plist_t node, NullMode mode, Error* error) {
    return fromNodeAt(node, mode, error, 0);
}

Node parseBytes(const Data& bytes, Error* error) {
    if (bytes.empty()) {
        fail(error, kMalformed, "empty property list");
        return nullptr;
    }
    // plist_from_memory() takes a 32-bit length; a larger size would be cut by the cast below and
    // only part of the data read.
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
        fail(error, kMalformed, "property list too large");
        return nullptr;
    }
    // The size test comes first so that memcmp() does not read past short input. Input without
    // this magic goes to the XML scan.
    const bool binary = bytes.size() >= 8 && std::memcmp(bytes.data(), "bplist00", 8) == 0;
    // Must run before plist_from_memory(), since its purpose is to stop deep nesting before
    // libplist recurses into it.
    const bool shallow =
        binary ? binaryDepthWithin(bytes.data(), bytes.size(), kMaxDepth)
               : xmlDepthWithin(
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                     kMaxDepth);
    if (!shallow) {
        fail(error, kMalformed, "not a property list, or nested too deeply");
        return nullptr;
    }
    plist_t node = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<uint32_t>(bytes.size()), &node);
    // The return code is not consulted; a node that stayed null is the sign of failure.
    if (!node) {
        fail(error, kMalformed, "not a property list");
        return nullptr;
    }
    return Node(node);
}

std::optional<Data> writeBytes(plist_t node, Format format, Error* error) {
    char* out = nullptr;
    uint32_t length = 0;
    if (format == Format::XML) {
        plist_to_xml(node, &out, &length);
    } else {
        plist_to_bin(node, &out, &length);
    }
    if (!out) {
        fail(error, kUnstorable, "property list could not be written");
        return std::nullopt;
    }
    // Made before libplist's buffer is released; each format has its own function to free it.
    Data data(out, length);
    if (format == Format::XML) {
        plist_to_xml_free(out);
    } else {
        plist_to_bin_free(out);
    }
    return data;
}

}  // namespace detail

std::optional<Value> parse(const Data& bytes, Error* error) {
    detail::Node node = detail::parseBytes(bytes, error);
    if (!node) return std::nullopt;
    // In this mode a reference is no null: it becomes a dictionary with the key CF$UID.
    return detail::fromNode(node.get(), detail::NullMode::Refuse, error);
}

std::optional<Data> serialize(const Value& value, Format format, Error* error) {
    // Refuse makes a null anywhere inside the value fail the whole call, since a property list has
    // no form for it.
    detail::Node node = detail::toNode(value, detail::NullMode::Refuse, error);
    if (!node) return std::nullopt;
    return detail::writeBytes(node.get(), format, error);
}

std::optional<Value> readFile(const std::filesystem::path& path, Error* error) {
    auto bytes = files::readData(path);
    if (!bytes) {
        // Tells an unreadable file, code kFile, from a readable one with bad contents, which
        // parse() reports as malformed.
        detail::fail(error, detail::kFile, "cannot read " + path.string());
        return std::nullopt;
    }
    return parse(*bytes, error);
}

bool writeFile(const std::filesystem::path& path, const Value& value, Format format, Error* error) {
    // Serialized completely before the file is touched, so a value that cannot be stored leaves an
    // existing file as it was.
    auto bytes = serialize(value, format, error);
    if (!bytes) return false;
    if (!files::writeAtomically(path, *bytes)) {
        detail::fail(error, detail::kFile, "cannot write " + path.string());
        return false;
    }
    return true;
}

}  // namespace platform::plist

namespace platform::json {

namespace {

constexpr const char* kDomain = "platform.json";
constexpr int64_t kMalformed = 1;
constexpr int64_t kUnstorable = 2;

void fail(Error* error, int64_t code, const std::string& why) {
    setError(error, Error::withDescription(kDomain, code, why));
}

// Builds a Value straight from the parser's events, with a bound on nesting.
class Builder {
  public:
    using json = nlohmann::json;

    // The parser calls these methods as it reads, and a false result makes it stop. Scalars go
    // straight to add(); containers wait on the stack from open() to close().
    bool null() { return add(Value()); }
    bool boolean(bool b) { return add(Value(b)); }
    bool number_integer(int64_t i) { return add(Value(i)); }
    bool number_unsigned(uint64_t u) {
        // The parser reports non-negative integers as unsigned. Up to 9223372036854775807 they
        // stay integers; from 9223372036854775808 on they become doubles, which may lose low
        // digits.
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return add(Value(static_cast<int64_t>(u)));
        }
        return add(Value(static_cast<double>(u)));
    }
    bool number_float(double d, const std::string&) { return add(Value(d)); }
    bool string(std::string& s) { return add(Value(std::move(s))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(size_t) { return open(Value(Dictionary{})); }
    // Arrives before its value and only inside an object, so the top of the stack is that object.
    // The name waits there until add() uses it, even while a nested container is built above it.
    bool key(std::string& k) {
        stack_.back().key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(size_t) { return open(Value(Array{})); }
    bool end_array() { return close(); }
    bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& e) {
        message_ = e.what();
        position_ = position;
        return false;
    }

    // Set when a lone scalar arrives or the outermost container closes. Text that is just null
    // sets it as well, to a null Value.
    std::optional<Value> root;
    std::string message_;
    size_t position_ = 0;
    // Set because a stop by open() comes without a parse_error() call and would leave no message.
    bool tooDeep_ = false;

  private:
    // A container still being filled, with the key that its next value belongs to. The key stays
    // unused for arrays.
    struct Open {
        Value container;
        std::string key;
    };

    bool add(Value v) {
        if (stack_.empty()) {
            root = std::move(v);
        } else if (auto array = stack_.back().container.array()) {
            array->push_back(std::move(v));
        } else {
            // When an object repeats a key, the later value replaces the earlier one.
            stack_.back().container.dictionary()->insert_or_assign(stack_.back().key, std::move(v));
        }
        return true;
    }
    bool open(Value container) {
        // Checked before the push, so the stack never holds more than kMaxDepth containers.
        if (stack_.size() >= static_cast<size_t>(plist::detail::kMaxDepth)) {
            tooDeep_ = true;
            return false;
        }
        stack_.push_back(Open{std::move(container), {}});
        return true;
    }
    bool close() {
        // Moved out and popped before add(), which must find the parent on top of the stack.
        // Closing the outermost container leaves the stack empty, and add() makes it the root.
        Value done = std::move(stack_.back().container);
        stack_.pop_back();
        return add(std::move(done));
    }

    std::vector<Open> stack_;
};

// Writes JSON text straight from a Value, in the form nlohmann-json's dump gives (the text
// this library wrote before it wrote its own): keys in the dictionary's order, control
// characters below U+0020 escaped (\b \t \n \f \r by name, the rest as lowercase \u00xx),
// every other character as it is, numbers in the library's shortest round-trip form. Going
// through the library's own tree first cost a copy of every key and string.
class Writer {
  public:
    Writer(bool pretty, Error* error) : pretty_(pretty), error_(error) {}

    // False when the value cannot be written; text that is not UTF-8 is found last, after the
    // values JSON has no form for, as the library's dump found it.
    bool write(const Value& value) {
        out_.reserve(256);
        if (!add(value, 0)) return false;
        // addString() only notes bad text and goes on, so an unsupported value found elsewhere is
        // reported in preference to it.
        if (badText_) {
            fail(error_, kUnstorable, "text is not valid UTF-8");
            return false;
        }
        return true;
    }
    std::string take() { return std::move(out_); }

  private:
    // Appends one value at the given depth, which sets both the nesting limit and the indentation.
    // After a failure out_ holds a partial text, which serialize() does not hand out.
    bool add(const Value& value, int depth) {
        if (depth > plist::detail::kMaxDepth) {
            fail(error_, kUnstorable, "value nested too deeply");
            return false;
        }
        switch (value.type()) {
            case Value::Type::Null:
                out_ += "null";
                return true;
            case Value::Type::Bool:
                out_ += value.asBool() ? "true" : "false";
                return true;
            case Value::Type::Integer: {
                // Enough for the longest case, -9223372036854775808 with 20 characters. to_chars()
                // adds no terminator, so the length comes from the returned end.
                char digits[24];
                const auto end = std::to_chars(digits, digits + sizeof digits, value.asInteger());
                out_.append(digits, static_cast<size_t>(end.ptr - digits));
                return true;
            }
            case Value::Type::Real: {
                const double real = value.asReal();
                if (!std::isfinite(real)) {
                    fail(error_, kUnstorable, "JSON has no infinite or NaN numbers");
                    return false;
                }
                char digits[64];
                // The library's own conversion writes a whole real with a decimal point, 2.0 and
                // not 2, so it is read back as a real and not as an integer.
                const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, real);
                out_.append(digits, static_cast<size_t>(end - digits));
                return true;
            }
            case Value::Type::String:
                addString(*value.string());
                return true;
            case Value::Type::Data:
                fail(error_, kUnstorable, "JSON cannot hold data");
                return false;
            case Value::Type::Date:
                fail(error_, kUnstorable, "JSON cannot hold a date");
                return false;
            case Value::Type::Array: {
                const Array& items = *value.array();
                // Handled apart so that pretty output gives [] on one line and not a break between
                // the brackets.
                if (items.empty()) {
                    out_ += "[]";
                    return true;
                }
                out_ += '[';
                bool first = true;
                for (const Value& item : items) {
                    if (!first) out_ += ',';
                    first = false;
                    // One level deeper than the bracket: in pretty form [1,[2]] puts 1 after two
                    // spaces and 2 after four. The closing bracket returns to this value's own
                    // depth.
                    newLine(depth + 1);
                    if (!add(item, depth + 1)) return false;
                }
                newLine(depth);
                out_ += ']';
                return true;
            }
            case Value::Type::Dictionary: {
                const Dictionary& entries = *value.dictionary();
                if (entries.empty()) {
                    out_ += "{}";
                    return true;
                }
                out_ += '{';
                bool first = true;
                for (const auto& [key, item] : entries) {
                    if (!first) out_ += ',';
                    first = false;
                    newLine(depth + 1);
                    // Keys take the same path as string values, so they are escaped and checked
                    // for UTF-8 alike.
                    addString(key);
                    out_ += pretty_ ? ": " : ":";
                    if (!add(item, depth + 1)) return false;
                }
                newLine(depth);
                out_ += '}';
                return true;
            }
        }
        return false;
    }

    void newLine(int depth) {
        if (!pretty_) return;
        out_ += '\n';
        out_.append(static_cast<size_t>(depth) * 2, ' ');
    }

    void addString(std::string_view text) {
        if (!isValidUTF8(text)) badText_ = true;
        out_ += '"';
        // For a"b the loop passes a, meets the quote at 1, appends the run "a" and the escape, and
        // sets plain to 2; the append after the loop then adds b.
        size_t plain = 0;  // the start of the run of bytes copied as they are
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            // Bytes of multi-byte UTF-8 characters are 0x80 or more, so they pass through here
            // unchanged.
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            out_.append(text.substr(plain, i - plain));
            plain = i + 1;
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                default: {
                    static constexpr char kHex[] = "0123456789abcdef";
                    const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                    out_.append(escape, sizeof escape);
                }
            }
        }
        // Adds what follows the last escape, or the whole text if nothing needed one.
        out_.append(text.substr(plain));
        out_ += '"';
    }

    const bool pretty_;
    Error* const error_;
    bool badText_ = false;
    std::string out_;
};

}  // namespace

std::optional<Value> parse(std::string_view text, Error* error) {
    Builder builder;
    bool ok = false;
    try {
        // The last argument makes the parser demand the end of the text after the value, so "1 2"
        // is refused.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                       nlohmann::json::input_format_t::json, true);
    } catch (const std::exception& e) {
        builder.message_ = e.what();
        ok = false;
    }
    if (!ok || !builder.root) {
        // Asked first, because a stop for depth leaves message_ empty and would otherwise read as
        // plain malformed JSON.
        if (builder.tooDeep_) {
            fail(error, kMalformed, "JSON nested too deeply");
        } else {
            fail(error, kMalformed,
                 builder.message_.empty() ? "malformed JSON"
                                          : "malformed JSON: " + builder.message_);
        }
        return std::nullopt;
    }
    return std::move(builder.root);
}

std::optional<std::string> serialize(const Value& value, bool pretty, Error* error) {
    Writer writer(pretty, error);
    // The writer has set the error by now, and its partial text is dropped with it.
    if (!writer.write(value)) return std::nullopt;
    return writer.take();
}

}  // namespace platform::json
