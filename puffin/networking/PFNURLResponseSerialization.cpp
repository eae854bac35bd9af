/*
 * Turns the bytes of an HTTP reply into a value, an image or an XML parser, and reports why when
 * it cannot. A serializer first validates the reply's content type and status; the parsing
 * subclasses then ask abandonsParse whether to go on, decode the body, and chain a parse error
 * onto the validation error. Throughout, an Error with an empty domain stands for no error, so
 * callers should pass a fresh one. The compound serializer tries its members in order and falls
 * back to the raw bytes. For archiving, encodeWithCoder writes a dictionary naming the class, from
 * which serializerWithCoder rebuilds the object.
 */
#include "puffin/networking/PFNURLResponseSerialization.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <mutex>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Screen.h"
#include "puffin/networking/PFNNetworking.h"

using platform::Data;
using platform::Dictionary;
using platform::Error;
using platform::Value;
using platform::net::HTTPURLResponse;

namespace {

// Besides being reported, this code steers the parsing: abandonsParse looks for it to tell a wrong
// content type from a bad status.
constexpr int64_t kCannotDecodeContentData = -1016;
constexpr int64_t kBadServerResponse = -1011;

// Packs an error as a plain value so that it can sit inside another error's userInfo. decodeError
// reads the same three keys back, so the two must change together.
Value errorValue(const Error& error) {
    return Dictionary{{"domain", error.domain}, {"code", error.code}, {"userInfo", error.userInfo}};
}

// Tolerant by design of its checks: a missing key leaves that field at its default, and only a
// value that is no dictionary gives std::nullopt.
std::optional<Error> decodeError(const Value& value) {
    const auto* dictionary = value.dictionary();
    if (!dictionary) return std::nullopt;
    Error error;
    if (const Value* domain = value.find("domain")) error.domain = domain->asString();
    if (const Value* code = value.find("code")) error.code = code->asInteger();
    if (const Value* info = value.find("userInfo"); info && info->dictionary())
        error.userInfo = *info->dictionary();
    return error;
}

// Reduces the response to plain values, because it travels in an error's userInfo. Should a header
// name occur twice, the later entry replaces the earlier.
Value describeResponse(const HTTPURLResponse& response) {
    Dictionary headers;
    for (const auto& [name, value] : response.allHeaderFields().entries())
        headers[name] = value;
    return Dictionary{{"URL", response.url().absoluteString()},
                      {"statusCode", response.statusCode()},
                      {"MIMEType", response.MIMEType()},
                      {"allHeaderFields", std::move(headers)}};
}

// Validation builds its errors only for a reply that has a URL.
bool hasURL(const HTTPURLResponse& response) {
    return !response.url().absoluteString().empty();
}

// The bytes decoded in `encoding`, as UTF-8 text; std::nullopt when they are not text in it.
std::optional<std::string> decodeText(const Data& data, uint64_t encoding) {
    const std::string bytes = data.toString();
    switch (encoding) {
        case kPFNUTF8Encoding:
            if (!platform::isValidUTF8(bytes)) return std::nullopt;
            return bytes;
        case kPFNASCIIEncoding:
            // ASCII ends at 0x7F; one byte above it rejects the whole body.
            for (unsigned char c : bytes)
                if (c >= 0x80) return std::nullopt;
            return bytes;
        // A Latin-1 byte is its own code point, so every input can be converted and this case
        // never fails.
        case kPFNLatin1Encoding: {
            std::string text;
            for (unsigned char c : bytes) {
                if (c < 0x80) {
                    text += static_cast<char>(c);
                } else {
                    // Code points 0x80 to 0xFF take two bytes in UTF-8: the top two bits go into
                    // the lead byte, the low six into the next. For 0xE9 that is 0xC0 | 3 = 0xC3,
                    // then 0x80 | 0x29 = 0xA9.
                    text += static_cast<char>(0xC0 | (c >> 6));
                    text += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            return text;
        }
        // An encoding not handled above counts as undecodable, so the caller gets no text instead
        // of wrongly read text.
        default:
            return std::nullopt;
    }
}

}  // namespace

// Hangs the second error beneath the first. With only one present, that one is returned; with
// neither, std::nullopt. An error that already has an underlying one is returned as it is, so an
// existing chain is not overwritten and the second error is dropped.
std::optional<Error> PFNErrorWithUnderlyingError(const std::optional<Error>& error,
                                                 const std::optional<Error>& underlying) {
    if (!error) return underlying;
    if (!underlying || error->userInfo.count(kPFNUnderlyingErrorKey)) return error;
    Error combined = *error;
    combined.userInfo[kPFNUnderlyingErrorKey] = errorValue(*underlying);
    return combined;
}

// Looks at the error itself, then follows the underlying errors down until one matches or the
// chain ends. A status error -1011 with a content-type error -1016 beneath it therefore matches
// both codes. The domain and the code must match on the same link.
bool PFNErrorOrUnderlyingErrorHasCodeInDomain(const Error& error,
                                              int64_t code,
                                              const std::string& domain) {
    if (error.domain == domain && error.code == code) return true;
    auto found = error.userInfo.find(kPFNUnderlyingErrorKey);
    if (found == error.userInfo.end()) return false;
    auto underlying = decodeError(found->second);
    return underlying && PFNErrorOrUnderlyingErrorHasCodeInDomain(*underlying, code, domain);
}

std::string PFNLocalizedStringForStatusCode(int64_t status) {
    return platform::net::HTTPURLResponse::localizedStringForStatusCode(status);
}

// ---- PFNHTTPResponseSerializer

std::shared_ptr<PFNHTTPResponseSerializer> PFNHTTPResponseSerializer::serializer() {
    return std::make_shared<PFNHTTPResponseSerializer>();
}

// Accepts 200 to 299. Subclass constructors run after this one and set only their content types,
// so they keep this range.
PFNHTTPResponseSerializer::PFNHTTPResponseSerializer() {
    std::set<int64_t> codes;
    for (int64_t code = 200; code < 300; ++code)
        codes.insert(code);
    acceptableStatusCodes = std::move(codes);
}

// Checks the content type, then the status. No response, or one that is not HTTP, passes, and an
// unset set of accepted values switches its check off. The error is written only on a failure for
// which one was built; on success whatever the caller had in it stays.
bool PFNHTTPResponseSerializer::validateResponseDataError(const HTTPURLResponse* response,
                                                          const Data* data,
                                                          Error* error) const {
    if (!response || !response->isHTTP()) return true;
    bool valid = true;
    std::optional<Error> validationError;
    // Called only past the null check above, since it reads the response. The body is attached
    // when there is one, so a handler can still read what the server sent along with the failure.
    auto userInfo = [&](std::string description) {
        Dictionary info{
            {"NSLocalizedDescription", std::move(description)},
            {platform::net::kFailingURLKey, response->url().absoluteString()},
            {PFNNetworkingOperationFailingURLResponseErrorKey, describeResponse(*response)}};
        if (data && !data->empty())
            info[PFNNetworkingOperationFailingURLResponseDataErrorKey] = *data;
        return info;
    };
    // The accepted types are compared as whole strings, so an entry must be spelled exactly as the
    // response reports its type.
    if (acceptableContentTypes && !acceptableContentTypes->count(response->MIMEType())) {
        valid = false;
        // Built also for an empty body: a reply of the wrong type is a failure whatever its
        // length, and a caller that sees no error would take it for a success.
        if (hasURL(*response)) {
            validationError = Error(
                PFNURLResponseSerializationErrorDomain, kCannotDecodeContentData,
                userInfo("Request failed: unacceptable content-type: " + response->MIMEType()));
        }
    }
    // The URL is part of the condition here, so a reply without one does not fail on its status.
    if (acceptableStatusCodes && !acceptableStatusCodes->count(response->statusCode()) &&
        hasURL(*response)) {
        valid = false;
        Error statusError(
            PFNURLResponseSerializationErrorDomain, kBadServerResponse,
            userInfo("Request failed: " + PFNLocalizedStringForStatusCode(response->statusCode()) +
                     " (" + std::to_string(response->statusCode()) + ")"));
        // When both checks fail, the status error goes outside and the content-type error beneath
        // it. A 404 page in text/html sent to the JSON serializer gives -1011 with -1016 as its
        // underlying error.
        validationError = PFNErrorWithUnderlyingError(statusError, validationError);
    }
    if (!valid && error && validationError) *error = *validationError;
    return valid;
}

// Hands back the bytes even when validation fails: its result is not used, and the caller learns
// of the failure only through the error. Null data gives no value, while empty data gives an empty
// one.
std::optional<Value> PFNHTTPResponseSerializer::responseObjectForResponseDataError(
    const HTTPURLResponse* response,
    const Data* data,
    Error* error) const {
    validateResponseDataError(response, data, error);
    if (!data) return std::nullopt;
    return Value(*data);
}

std::shared_ptr<PFNHTTPResponseSerializer> PFNHTTPResponseSerializer::copy() const {
    auto copy = std::make_shared<PFNHTTPResponseSerializer>();
    // An unset set stays unset in the copy, so a check that was switched off remains off.
    copy->acceptableStatusCodes = acceptableStatusCodes;
    copy->acceptableContentTypes = acceptableContentTypes;
    return copy;
}

// Tells a parsing subclass whether to stop before it reads the body. A valid reply goes on. An
// invalid one stops if the caller passed no error, since nothing else could tell it of the
// failure, or if the content type was wrong. With only a bad status and an error to fill, parsing
// goes on: a 500 with a JSON body yields both the error and the decoded object.
bool PFNHTTPResponseSerializer::abandonsParse(const HTTPURLResponse* response,
                                              const Data* data,
                                              Error* error) const {
    // Validated into a local error, so that an old error in the caller's variable cannot sway the
    // decision.
    Error validation;
    const bool valid = validateResponseDataError(response, data, &validation);
    if (valid) return false;
    // Validation can fail without building an error, when the reply has no URL; the empty domain
    // shows it.
    const bool built = !validation.domain.empty();
    if (built && error) *error = validation;
    // The search goes through the underlying errors because a bad status puts the content-type
    // error one level down.
    return !error || (built && PFNErrorOrUnderlyingErrorHasCodeInDomain(
                                   validation, kCannotDecodeContentData,
                                   PFNURLResponseSerializationErrorDomain));
}

// ---- PFNJSONResponseSerializer

std::shared_ptr<PFNJSONResponseSerializer> PFNJSONResponseSerializer::serializer() {
    return serializerWithReadingOptions(0);
}

std::shared_ptr<PFNJSONResponseSerializer> PFNJSONResponseSerializer::serializerWithReadingOptions(
    uint64_t options) {
    auto serializer = std::make_shared<PFNJSONResponseSerializer>();
    serializer->readingOptions = options;
    return serializer;
}

// Replaces the accepted content types and leaves the status range from the base constructor in
// place.
PFNJSONResponseSerializer::PFNJSONResponseSerializer() {
    acceptableContentTypes =
        std::set<std::string>{"application/json", "text/json", "text/javascript"};
}

// Works down through the tree and drops dictionary entries whose value is null. Nulls in an array
// stay, so the positions of the other elements do not shift, and a dictionary that loses all its
// entries stays as an empty one: {"a":null,"b":[null,{"c":null}]} becomes {"b":[null,{}]}.
Value PFNJSONObjectByRemovingKeysWithNullValues(const Value& object) {
    if (const auto* array = object.array()) {
        platform::Array cleaned;
        for (const auto& element : *array)
            cleaned.push_back(PFNJSONObjectByRemovingKeysWithNullValues(element));
        return cleaned;
    }
    if (const auto* dictionary = object.dictionary()) {
        Dictionary cleaned;
        for (const auto& [key, value] : *dictionary)
            if (!value.isNull()) cleaned[key] = PFNJSONObjectByRemovingKeysWithNullValues(value);
        return cleaned;
    }
    return object;
}

// Validates, picks the text encoding, decodes to UTF-8, then parses. Missing, undecodable or blank
// bodies return no object and add no error of their own, so only a validation error is reported
// for them.
std::optional<Value> PFNJSONResponseSerializer::responseObjectForResponseDataError(
    const HTTPURLResponse* response,
    const Data* data,
    Error* error) const {
    if (abandonsParse(response, data, error)) return std::nullopt;
    // The encoding named by the reply wins over the serializer's own. A name that maps to 0 is
    // unknown and leaves the serializer's choice in force.
    uint64_t encoding = stringEncoding;
    if (response && response->textEncodingName()) {
        if (uint64_t named = PFNEncodingForIANAName(*response->textEncodingName()))
            encoding = named;
    }
    if (!data) return std::nullopt;
    const auto text = decodeText(*data, encoding);
    // A body of exactly one space counts as empty and not as malformed JSON. Two spaces would
    // reach the parser.
    if (!text || *text == " ") return std::nullopt;
    if (text->empty()) return std::nullopt;
    Error parseError;
    auto object = platform::json::parse(*text, &parseError);
    // Cleaned only after a successful parse, as a failed one leaves nothing to dereference.
    if (object && removesKeysWithNullValues)
        object = PFNJSONObjectByRemovingKeysWithNullValues(*object);
    // The error may already hold a bad status from abandonsParse. If the parse fails too, the
    // parse error goes outside with the status beneath it; if it succeeds, the status error stays
    // as it was. An error left over from before the call would be chained the same way.
    if (error) {
        std::optional<Error> current;
        if (!error->domain.empty()) current = *error;
        auto combined = PFNErrorWithUnderlyingError(
            object ? std::nullopt : std::optional<Error>(parseError), current);
        if (combined) *error = *combined;
    }
    return object;
}

std::shared_ptr<PFNHTTPResponseSerializer> PFNJSONResponseSerializer::copy() const {
    auto copy = std::make_shared<PFNJSONResponseSerializer>();
    copy->removesKeysWithNullValues = removesKeysWithNullValues;
    copy->readingOptions = readingOptions;
    return copy;
}

// ---- PFNPropertyListResponseSerializer

std::shared_ptr<PFNPropertyListResponseSerializer> PFNPropertyListResponseSerializer::serializer() {
    return serializerWithFormatReadOptions(100, 0);
}

std::shared_ptr<PFNPropertyListResponseSerializer>
PFNPropertyListResponseSerializer::serializerWithFormatReadOptions(uint64_t format,
                                                                   uint64_t readOptions) {
    auto serializer = std::make_shared<PFNPropertyListResponseSerializer>();
    serializer->format = format;
    serializer->readOptions = readOptions;
    return serializer;
}

PFNPropertyListResponseSerializer::PFNPropertyListResponseSerializer() {
    acceptableContentTypes = std::set<std::string>{"application/x-plist"};
}

// Takes the same path as the JSON serializer, except that the parser gets the raw bytes: no
// encoding is chosen. An empty body stops before the parser and so is not reported as malformed.
std::optional<Value> PFNPropertyListResponseSerializer::responseObjectForResponseDataError(
    const HTTPURLResponse* response,
    const Data* data,
    Error* error) const {
    if (abandonsParse(response, data, error)) return std::nullopt;
    if (!data || data->empty()) return std::nullopt;
    Error parseError;
    auto object = platform::plist::parse(*data, &parseError);
    if (error) {
        std::optional<Error> current;
        if (!error->domain.empty()) current = *error;
        auto combined = PFNErrorWithUnderlyingError(
            object ? std::nullopt : std::optional<Error>(parseError), current);
        if (combined) *error = *combined;
    }
    return object;
}

std::shared_ptr<PFNHTTPResponseSerializer> PFNPropertyListResponseSerializer::copy() const {
    auto copy = std::make_shared<PFNPropertyListResponseSerializer>();
    copy->format = format;
    copy->readOptions = readOptions;
    return copy;
}

// ---- PFNCompoundResponseSerializer

std::shared_ptr<PFNCompoundResponseSerializer>
PFNCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
    std::vector<std::shared_ptr<PFNHTTPResponseSerializer>> serializers) {
    auto compound = std::make_shared<PFNCompoundResponseSerializer>();
    compound->responseSerializers = std::move(serializers);
    return compound;
}

// Keeps only the value; a caller that wants the decoded image as well has to use the method below.
std::optional<Value> PFNCompoundResponseSerializer::responseObjectForResponseDataError(
    const HTTPURLResponse* response,
    const Data* data,
    Error* error) const {
    return responseObjectAndImageForResponseDataError(response, data, error).value;
}

// The first member that yields a value or an image wins, so the order of the list matters: a
// member that accepts any bytes hides the ones after it. If none yields anything, the reply is
// validated against the compound's own accepted values and its raw bytes are returned.
PFNResponseObject PFNCompoundResponseSerializer::responseObjectAndImageForResponseDataError(
    const HTTPURLResponse* response,
    const Data* data,
    Error* error) const {
    for (const auto& serializer : responseSerializers) {
        if (!serializer) continue;
        // Each member gets its own error, even if the caller passed none. The errors of members
        // that yield nothing are thereby discarded, and abandonsParse never stops a member for
        // want of an error pointer.
        Error own;
        auto object = serializer->responseObjectAndImageForResponseDataError(response, data, &own);
        if (!object.value && !object.image) continue;
        // A winning member can still have an error, such as a bad status on a readable body; it is
        // passed on together with the object.
        if (error) {
            std::optional<Error> current;
            if (!error->domain.empty()) current = *error;
            auto combined = PFNErrorWithUnderlyingError(
                own.domain.empty() ? std::nullopt : std::optional<Error>(own), current);
            if (combined) *error = *combined;
        }
        return object;
    }
    return {PFNHTTPResponseSerializer::responseObjectForResponseDataError(response, data, error),
            std::nullopt};
}

std::shared_ptr<PFNHTTPResponseSerializer> PFNCompoundResponseSerializer::copy() const {
    auto copy = std::make_shared<PFNCompoundResponseSerializer>();
    // Copies the pointers and not the members: both compounds share the same serializers, so
    // changing one of them shows in both.
    copy->responseSerializers = responseSerializers;
    return copy;
}

// ---- archiving

namespace {

// The pointer leads into the archive and holds only while that dictionary lives and keeps the
// entry; nullptr means the key is absent.
const Value* member(const Dictionary& archive, const char* key) {
    auto found = archive.find(key);
    return found == archive.end() ? nullptr : &found->second;
}

}  // namespace

// An unset set is left out, while an empty one is written as an empty array. Decoding relies on
// the difference: unset accepts everything, empty accepts nothing.
Dictionary PFNHTTPResponseSerializer::encodeWithCoder() const {
    Dictionary archive{{"class", className()}};
    if (acceptableStatusCodes) {
        platform::Array codes;
        for (int64_t code : *acceptableStatusCodes)
            codes.push_back(code);
        archive["acceptableStatusCodes"] = std::move(codes);
    }
    if (acceptableContentTypes) {
        platform::Array types;
        for (const auto& type : *acceptableContentTypes)
            types.push_back(type);
        archive["acceptableContentTypes"] = std::move(types);
    }
    return archive;
}

void PFNHTTPResponseSerializer::decodeFromCoder(const Dictionary& archive) {
    // Cleared first, or the values from the constructor would survive and switch on a check that
    // was off when the archive was written.
    acceptableStatusCodes.reset();
    if (const Value* codes = member(archive, "acceptableStatusCodes"); codes && codes->array()) {
        std::set<int64_t> read;
        for (const auto& code : *codes->array())
            read.insert(code.asInteger());
        acceptableStatusCodes = std::move(read);
    }
    acceptableContentTypes.reset();
    if (const Value* types = member(archive, "acceptableContentTypes"); types && types->array()) {
        std::set<std::string> read;
        for (const auto& type : *types->array())
            read.insert(type.asString());
        acceptableContentTypes = std::move(read);
    }
}

// Picks the class by its archived name, constructs it, then lets it read its own options. An
// archive that is no dictionary, or names a class not listed here, gives nullptr. A new subclass
// needs a branch here with the string its className returns, or its archives cannot be read back.
std::shared_ptr<PFNHTTPResponseSerializer> PFNHTTPResponseSerializer::serializerWithCoder(
    const Value& archive) {
    const auto* dictionary = archive.dictionary();
    if (!dictionary) return nullptr;
    const Value* name = member(*dictionary, "class");
    const std::string kind = name ? name->asString() : "";
    std::shared_ptr<PFNHTTPResponseSerializer> serializer;
    if (kind == "PFNJSONResponseSerializer") {
        serializer = std::make_shared<PFNJSONResponseSerializer>();
    } else if (kind == "PFNPropertyListResponseSerializer") {
        serializer = std::make_shared<PFNPropertyListResponseSerializer>();
    } else if (kind == "PFNXMLParserResponseSerializer") {
        serializer = std::make_shared<PFNXMLParserResponseSerializer>();
    } else if (kind == "PFNImageResponseSerializer") {
        serializer = std::make_shared<PFNImageResponseSerializer>();
    } else if (kind == "PFNCompoundResponseSerializer") {
        serializer = std::make_shared<PFNCompoundResponseSerializer>();
    } else if (kind == "PFNHTTPResponseSerializer") {
        serializer = std::make_shared<PFNHTTPResponseSerializer>();
    } else {
        return nullptr;
    }
    serializer->decodeFromCoder(*dictionary);
    return serializer;
}

Dictionary PFNJSONResponseSerializer::encodeWithCoder() const {
    Dictionary archive = PFNHTTPResponseSerializer::encodeWithCoder();
    // Stored as a signed number and cast back when decoding, which restores the same 64 bits even
    // for a value with the top bit set.
    archive["readingOptions"] = static_cast<int64_t>(readingOptions);
    archive["removesKeysWithNullValues"] = removesKeysWithNullValues;
    return archive;
}

// Reads the base part first, then its own options. Unlike the accepted sets, an option missing
// from the archive keeps the value the constructor gave it.
void PFNJSONResponseSerializer::decodeFromCoder(const Dictionary& archive) {
    PFNHTTPResponseSerializer::decodeFromCoder(archive);
    if (const Value* v = member(archive, "readingOptions"))
        readingOptions = static_cast<uint64_t>(v->asInteger());
    if (const Value* v = member(archive, "removesKeysWithNullValues"))
        removesKeysWithNullValues = v->asBool();
}

Dictionary PFNPropertyListResponseSerializer::encodeWithCoder() const {
    Dictionary archive = PFNHTTPResponseSerializer::encodeWithCoder();
    archive["format"] = static_cast<int64_t>(format);
    archive["readOptions"] = static_cast<int64_t>(readOptions);
    return archive;
}

void PFNPropertyListResponseSerializer::decodeFromCoder(const Dictionary& archive) {
    PFNHTTPResponseSerializer::decodeFromCoder(archive);
    if (const Value* v = member(archive, "format")) format = static_cast<uint64_t>(v->asInteger());
    if (const Value* v = member(archive, "readOptions"))
        readOptions = static_cast<uint64_t>(v->asInteger());
}

// Each member is archived in full with its own class name, so compounds can nest. Null members are
// left out.
Dictionary PFNCompoundResponseSerializer::encodeWithCoder() const {
    Dictionary archive = PFNHTTPResponseSerializer::encodeWithCoder();
    platform::Array members;
    for (const auto& serializer : responseSerializers)
        if (serializer) members.emplace_back(serializer->encodeWithCoder());
    archive["responseSerializers"] = std::move(members);
    return archive;
}

// Rebuilds each member through serializerWithCoder. Entries it cannot read are skipped and the
// rest keep their order; without a list the compound ends up with no members and returns raw
// bytes.
void PFNCompoundResponseSerializer::decodeFromCoder(const Dictionary& archive) {
    PFNHTTPResponseSerializer::decodeFromCoder(archive);
    responseSerializers.clear();
    if (const Value* members = member(archive, "responseSerializers"); members && members->array())
        for (const auto& entry : *members->array())
            if (auto serializer = serializerWithCoder(entry))
                responseSerializers.push_back(std::move(serializer));
}

// ---- PFNXMLParser

namespace {

// What the libxml2 callbacks share during one parse; parse() passes its address as the context
// pointer. The strong reference keeps the delegate alive until the parse ends, even if its owner
// lets go of it from within a callback.
struct XMLParseRun {
    PFNXMLParser* parser;
    std::shared_ptr<PFNXMLParser::Delegate> delegate;
    std::optional<Error> error;
};

std::string xmlText(const xmlChar* text) {
    return text ? reinterpret_cast<const char*>(text) : "";
}

// Joins prefix and local name as the document writes them, such as svg:rect; without a prefix the
// local name stands alone.
std::string qualifiedName(const xmlChar* localname, const xmlChar* prefix) {
    return prefix ? xmlText(prefix) + ":" + xmlText(localname) : xmlText(localname);
}

// The signature is fixed by libxml2's SAX2 interface. The unnamed arguments carry the namespace
// URI, the namespace declarations and the count of defaulted attributes, so xmlns declarations do
// not show up among the values the delegate gets.
void pfnXMLStartElement(void* context,
                        const xmlChar* localname,
                        const xmlChar* prefix,
                        const xmlChar*,
                        int,
                        const xmlChar**,
                        int attributeCount,
                        int,
                        const xmlChar** attributes) {
    auto* run = static_cast<XMLParseRun*>(context);
    if (!run->delegate) return;
    Dictionary values;
    // Five entries per attribute: local name, prefix, URI, value start, value end.
    for (int i = 0; i < attributeCount; ++i) {
        // The third attribute, i = 2, starts at entry 10. Its value is not null-terminated: it
        // runs from a[3] up to a[4], so the length has to come from the difference.
        const xmlChar** a = attributes + 5 * i;
        values[qualifiedName(a[0], a[1])] =
            std::string(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
    }
    run->delegate->parserDidStartElement(*run->parser, qualifiedName(localname, prefix), values);
}

void pfnXMLEndElement(void* context,
                      const xmlChar* localname,
                      const xmlChar* prefix,
                      const xmlChar*) {
    auto* run = static_cast<XMLParseRun*>(context);
    if (run->delegate)
        run->delegate->parserDidEndElement(*run->parser, qualifiedName(localname, prefix));
}

// Also serves CDATA sections. The text is not null-terminated, hence the explicit length, and
// libxml2 may deliver one run of text in several calls, so a delegate has to append the pieces.
void pfnXMLCharacters(void* context, const xmlChar* text, int length) {
    auto* run = static_cast<XMLParseRun*>(context);
    if (run->delegate)
        run->delegate->parserFoundCharacters(
            *run->parser,
            std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
}

// Keeps the first real error; warnings are passed over, and later errors are often just
// consequences of the first. The message is trimmed because libxml2 ends its messages with a line
// break.
void pfnXMLError(void* context, xmlErrorPtr failure) {
    auto* run = static_cast<XMLParseRun*>(context);
    if (!failure || failure->level < XML_ERR_ERROR || run->error) return;
    std::string message = failure->message ? failure->message : "malformed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    run->error = Error(PFNXMLParserErrorDomain, failure->code,
                       Dictionary{{"NSLocalizedDescription", message},
                                  {"line", static_cast<int64_t>(failure->line)}});
}

}  // namespace

// Runs the whole document through libxml2 and calls the delegate along the way. True means that
// the parser finished with 0 and reported no error. After false the delegate may already have
// received the elements before the fault, so it should not treat them as a complete document.
bool PFNXMLParser::parse() {
    // The library is set up once per process, and threads that arrive meanwhile wait until that is
    // done.
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    parserError_.reset();
    // If the delegate is already gone, the document is still parsed and checked, but nobody
    // receives its elements.
    XMLParseRun run{this, delegate.lock(), std::nullopt};
    xmlSAXHandler handler{};
    // Without this mark libxml2 takes the table for the older interface and ignores the
    // namespace-aware callbacks and the structured error handler.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = pfnXMLStartElement;
    handler.endElementNs = pfnXMLEndElement;
    handler.characters = pfnXMLCharacters;
    handler.cdataBlock = pfnXMLCharacters;
    handler.serror = pfnXMLError;
    // Stays -1 when the parser is not run, which sends an empty or oversized document into the
    // failure branch below.
    int result = -1;
    // libxml2 takes an int length: a larger document is refused rather than cut short.
    if (!data_.empty() && data_.size() <= static_cast<size_t>(INT_MAX)) {
        // Without XML_PARSE_NOENT entities stay unexpanded, and nothing is fetched.
        result = xmlSAXUserParseMemory(&handler, &run, reinterpret_cast<const char*>(data_.data()),
                                       static_cast<int>(data_.size()));
    }
    // Makes sure that a failure comes with an error even if libxml2 reported none. An empty
    // document gets its own code and message; an oversized one reports the -1 from above.
    if (result != 0 && !run.error)
        run.error = Error(PFNXMLParserErrorDomain, data_.empty() ? XML_ERR_DOCUMENT_EMPTY : result,
                          Dictionary{{"NSLocalizedDescription",
                                      data_.empty() ? "Document is empty" : "malformed XML"}});
    parserError_ = run.error;
    return result == 0 && !run.error;
}

// ---- PFNXMLParserResponseSerializer

std::shared_ptr<PFNXMLParserResponseSerializer> PFNXMLParserResponseSerializer::serializer() {
    return std::make_shared<PFNXMLParserResponseSerializer>();
}

PFNXMLParserResponseSerializer::PFNXMLParserResponseSerializer() {
    acceptableContentTypes = std::set<std::string>{"application/xml", "text/xml"};
}

// Only prepares the parser: the caller sets the delegate and calls parse() itself. Malformed or
// empty XML therefore shows up there and not in the error given here.
std::shared_ptr<PFNXMLParser> PFNXMLParserResponseSerializer::xmlParserForResponseDataError(
    const HTTPURLResponse* response,
    const Data* data,
    Error* error) const {
    if (abandonsParse(response, data, error)) return nullptr;
    if (!data) return nullptr;
    return std::make_shared<PFNXMLParser>(*data);
}

// A parser does not fit into a Value, so this general form returns the document's bytes, unparsed,
// once the reply has passed the checks.
std::optional<Value> PFNXMLParserResponseSerializer::responseObjectForResponseDataError(
    const HTTPURLResponse* response,
    const Data* data,
    Error* error) const {
    auto parser = xmlParserForResponseDataError(response, data, error);
    if (!parser) return std::nullopt;
    return Value(parser->data());
}

std::shared_ptr<PFNHTTPResponseSerializer> PFNXMLParserResponseSerializer::copy() const {
    auto copy = std::make_shared<PFNXMLParserResponseSerializer>();
    copy->acceptableStatusCodes = acceptableStatusCodes;
    copy->acceptableContentTypes = acceptableContentTypes;
    return copy;
}

// ---- PFNImageResponseSerializer

std::shared_ptr<PFNImageResponseSerializer> PFNImageResponseSerializer::serializer() {
    return std::make_shared<PFNImageResponseSerializer>();
}

// The scale is read from the main screen when the serializer is built; it does not follow a later
// change.
PFNImageResponseSerializer::PFNImageResponseSerializer()
    : imageScale(platform::ui::Screen::main().scale()) {
    acceptableContentTypes = std::set<std::string>{
        "image/tiff",   "image/jpeg", "image/gif",   "image/png",       "image/ico",
        "image/x-icon", "image/bmp",  "image/x-bmp", "image/x-xbitmap", "image/x-win-bitmap"};
}

// Decodes the body once the reply has passed the checks. The decoder is given no error to fill, so
// a body it cannot read leaves the error as validation left it.
std::optional<platform::render::Image> PFNImageResponseSerializer::imageForResponseDataError(
    const HTTPURLResponse* response,
    const Data* data,
    Error* error) const {
    if (abandonsParse(response, data, error)) return std::nullopt;
    if (!data || data->empty()) return std::nullopt;
    // Decoding yields the drawable pixels at once (no later decode on the main thread), for
    // any size; the scale says how many pixels make a point.
    return platform::render::Image::fromData(*data, imageScale);
}

std::optional<Value> PFNImageResponseSerializer::responseObjectForResponseDataError(
    const HTTPURLResponse* response,
    const Data* data,
    Error* error) const {
    return responseObjectAndImageForResponseDataError(response, data, error).value;
}

PFNResponseObject PFNImageResponseSerializer::responseObjectAndImageForResponseDataError(
    const HTTPURLResponse* response,
    const Data* data,
    Error* error) const {
    auto image = imageForResponseDataError(response, data, error);
    // Value and image come together or not at all. A compound sees the empty result and goes on to
    // its next member, and the bytes below are read only where an image proves that there was
    // data.
    if (!image) return {};
    return {Value(*data), std::move(image)};
}

std::shared_ptr<PFNHTTPResponseSerializer> PFNImageResponseSerializer::copy() const {
    auto copy = std::make_shared<PFNImageResponseSerializer>();
    copy->automaticallyInflatesResponseImage = automaticallyInflatesResponseImage;
    copy->imageScale = imageScale;
    return copy;
}

Dictionary PFNImageResponseSerializer::encodeWithCoder() const {
    Dictionary archive = PFNHTTPResponseSerializer::encodeWithCoder();
    archive["imageScale"] = imageScale;
    archive["automaticallyInflatesResponseImage"] = automaticallyInflatesResponseImage;
    return archive;
}

// An archive without a scale keeps the current screen's; one that has it brings the scale of the
// device that wrote it.
void PFNImageResponseSerializer::decodeFromCoder(const Dictionary& archive) {
    PFNHTTPResponseSerializer::decodeFromCoder(archive);
    if (const Value* v = member(archive, "imageScale")) imageScale = v->asReal();
    if (const Value* v = member(archive, "automaticallyInflatesResponseImage"))
        automaticallyInflatesResponseImage = v->asBool();
}
