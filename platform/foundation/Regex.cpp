/*
 * Wraps PCRE2 for the rest of the platform. A pattern is compiled once into a code object that
 * copies of a Regex share, and each match or replacement runs against it with match data of its
 * own, so nothing shared is written after compile(). Replacement text goes through
 * toPcreTemplate() first, because PCRE2 reads dollars and backslashes differently from the
 * templates callers write.
 */
#include "platform/foundation/Regex.h"

// Must come before pcre2.h, which uses it to map names such as pcre2_compile to the functions for
// 8-bit text.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>
#include <vector>

namespace platform {

// Owns the compiled pattern and frees it when the last Regex sharing it goes away.
struct Regex::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

namespace {

// Our template syntax in PCRE2's: "$n" takes as many digits as still name a group of the
// pattern ("$11" is group 1 and a "1" when there are fewer than 11 groups) and becomes "${n}";
// a backslash makes the next character literal; a dollar that names no group is itself.
std::string toPcreTemplate(std::string_view templ, uint32_t groupCount) {
    auto isDigit = [&](size_t i) {
        return i < templ.size() && std::isdigit(static_cast<unsigned char>(templ[i]));
    };
    std::string out;
    out.reserve(templ.size() + 8);
    for (size_t i = 0; i < templ.size(); ++i) {
        char c = templ[i];
        if (c == '\\' && i + 1 < templ.size()) {
            char next = templ[++i];
            // "$$" is PCRE2's own spelling of a literal dollar. A backslash that ends the template
            // has nothing to escape and is copied as it is.
            out += next == '$' ? std::string("$$") : std::string(1, next);
        } else if (c == '$' && isDigit(i + 1)) {
            // The first digit is taken without a check against groupCount: "$5" with one group
            // becomes "${5}", which PCRE2 rejects and replaceAll() answers with the unchanged
            // subject.
            uint32_t group = static_cast<uint32_t>(templ[++i] - '0');
            while (isDigit(i + 1)) {
                uint32_t longer = group * 10 + static_cast<uint32_t>(templ[i + 1] - '0');
                // With 3 groups, "$12" stops at 1, since 12 is more than 3, and the "2" is copied
                // as text on the next turn of the outer loop.
                if (longer > groupCount) break;
                group = longer;
                ++i;
            }
            // The braces end the number, so a digit left as text cannot join it: "$12" becomes
            // "${1}2".
            out += "${" + std::to_string(group) + "}";
        } else if (c == '$') {
            out += "$$";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern, Error* error, uint32_t options) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    // With PCRE2_UTF alone, a subject holding invalid UTF-8 would make the match fail with an
    // error; the second flag lets the valid parts around the bad bytes be searched.
    uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (options & CaseInsensitive) flags |= PCRE2_CASELESS;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                         pattern.size(), flags, &code, &offset, nullptr);
    if (!compiled) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        setError(error, Error::withDescription("platform.regex", 1,
                                               std::string(reinterpret_cast<const char*>(message)) +
                                                   " at offset " + std::to_string(offset)));
        return std::nullopt;
    }
    auto holder = std::make_shared<Code>();
    holder->code = compiled;
    return Regex(std::move(holder));
}

bool Regex::matches(std::string_view subject) const {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->code, nullptr);
    int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                         0, 0, md, nullptr);
    pcre2_match_data_free(md);
    // PCRE2 reports both "no match" and a failed match, such as a limit reached, as negative
    // numbers, so both give false.
    return rc >= 0;
}

std::optional<std::vector<std::string>> Regex::matchAtStart(std::string_view subject) const {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->code, nullptr);
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                               subject.size(), 0, PCRE2_ANCHORED, md, nullptr);
    std::optional<std::vector<std::string>> groups;
    if (rc >= 0) {
        uint32_t count = 0;
        pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &count);
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(md);
        groups.emplace();
        for (uint32_t group = 1; group <= count; ++group) {
            const PCRE2_SIZE start = ovector[2 * group], end = ovector[2 * group + 1];
            // rc is one more than the highest group that was set. For "/(\w+)(/\d+)?" on "/ab" it
            // is 2, so group 2 gives "" by that test; an unset group before the last set one is
            // caught by PCRE2_UNSET.
            groups->push_back(start == PCRE2_UNSET || int(group) >= rc
                                  ? std::string()
                                  : std::string(subject.substr(start, end - start)));
        }
    }
    // The offsets live inside md, so the groups are copied out before it is freed.
    pcre2_match_data_free(md);
    return groups;
}

std::string Regex::replaceAll(std::string_view subject, std::string_view templ) const {
    uint32_t groupCount = 0;
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &groupCount);
    const std::string replacement = toPcreTemplate(templ, groupCount);
    const uint32_t options =
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
    std::vector<PCRE2_UCHAR> out(subject.size() + replacement.size() + 64);
    for (;;) {
        PCRE2_SIZE length = out.size();
        int rc = pcre2_substitute(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                                  subject.size(), 0, options, nullptr, nullptr,
                                  reinterpret_cast<PCRE2_SPTR>(replacement.data()),
                                  replacement.size(), out.data(), &length);
        if (rc == PCRE2_ERROR_NOMEMORY) {
            // PCRE2_SUBSTITUTE_OVERFLOW_LENGTH made PCRE2 store the size it needs in `length`, so
            // the next pass, which starts again from the beginning, has room.
            out.resize(length + 1);
            continue;
        }
        // A template naming a group the pattern lacks is a caller's mistake: nothing replaced.
        if (rc < 0) return std::string(subject);
        // On success `length` leaves out the closing zero that PCRE2 writes.
        return std::string(reinterpret_cast<const char*>(out.data()), length);
    }
}

std::string Regex::escapePattern(std::string_view literal) {
    std::string out;
    out.reserve(literal.size() * 2);
    for (char c : literal) {
        // Letters and digits stay bare because "\d" or "\b" would gain a meaning. Bytes from 0x80
        // up are parts of UTF-8 characters, which a backslash in between would break.
        auto u = static_cast<unsigned char>(c);
        // A backslash before any ASCII non-alphanumeric character is that character.
        if (u < 0x80 && !std::isalnum(u)) out += '\\';
        out += c;
    }
    return out;
}

std::string Regex::escapeTemplate(std::string_view literal) {
    std::string out;
    out.reserve(literal.size() * 2);
    for (char c : literal) {
        // These are the two characters toPcreTemplate() treats specially, so the sets must stay in
        // step: "$0\" becomes "\$0\\".
        if (c == '\\' || c == '$') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace platform
