/*
 * Builds mediation ping URLs by filling the macros of a template with event values, and supplies
 * the default templates for no-fill, click and impression pings. Each given value is escaped
 * first, then substituted into a working copy of the template, and the finished text is parsed as
 * a URL. An absent value and an empty one differ throughout: the first leaves its macro standing,
 * the second erases it.
 */
#include "ads/mediation/HRNMUtilities.h"

#include "ads/foundation/HRNAdServer.h"
#include "ads/foundation/HRNReplaceContentAdditions.h"
#include "ads/pipeline/HRNRequest.h"

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value as it goes into the URL: as given, except the bytes that would end or break it
// ("&" and "#" would cut the value short; spaces, controls, bytes outside ASCII and the
// characters no URL may hold would make it no URL). A "%" that starts an escape stays, so a
// value the server already encoded arrives as the server wrote it; a stray "%" is escaped.
std::string escapedMacroValue(const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // Unsigned, so that a byte such as 0xE6 yields the table indices 14 and 6 below; a signed
        // char could give a negative index.
        const auto c = static_cast<unsigned char>(value[i]);
        // Works byte by byte, so a multi-byte UTF-8 character becomes several escapes, for example
        // E6 95 B0 turns into "%E6%95%B0".
        bool escape = c <= 0x20 || c >= 0x7f;
        switch (c) {
            case '&':
            case '#':
            case '"':
            case '<':
            case '>':
            case '\\':
            case '^':
            case '`':
            case '{':
            case '|':
            case '}':
                escape = true;
                break;
            case '%':
                // The length test comes first and keeps both reads inside the string. In "50%" the
                // sign is at index 2 of 3, so it becomes "50%25"; in "%2C" two hex digits follow
                // and it stays.
                escape =
                    i + 2 >= value.size() || !isHexDigit(value[i + 1]) || !isHexDigit(value[i + 2]);
                break;
            default:
                break;
        }
        if (escape) {
            // High four bits first, then the low four: "&" is 0x26 and becomes "%26".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::optional<platform::net::URL> HRNMUtilities::mediationURLFrom(
    const std::string& urlTemplate,
    const std::optional<std::string>& adLocationID,
    bool adNetworkRefresh,
    const std::optional<std::string>& allocationID,
    const std::optional<std::string>& adNetworkID,
    const std::optional<std::string>& qData,
    const std::optional<std::string>& sessionID,
    const std::optional<std::string>& sequenceNumber,
    const std::optional<std::string>& exitCodes,
    const std::optional<std::string>& durations,
    const std::optional<std::string>& fillStatus) {
    // gw_devid and gw_adnetstatus hold a string even when there is nothing to report, so their
    // macros expand to nothing instead of staying in the URL.
    const std::pair<const char*, std::optional<std::string>> macros[] = {
        {"gw_adlocid", adLocationID},
        {"gw_qdata", qData},
        {"gw_sdkver", HRNRequest::sdkVersion()},
        {"gw_sessid", sessionID},
        {"gw_seqnum", sequenceNumber},
        {"gw_devid", std::string()},
        {"gw_adnetrefresh", std::string(adNetworkRefresh ? "1" : "0")},
        {"gw_adnetid", adNetworkID},
        {"gw_allocid", allocationID},
        {"gw_aec", exitCodes},
        {"gw_adt", durations},
        {"gw_adnetstatus", fillStatus.value_or("")},
    };
    std::string text = urlTemplate;
    for (const auto& [name, value] : macros) {
        if (!value) continue;
        hrn_replaceAtQuotedKeywordPattern(text, name, escapedMacroValue(*value));
    }
    // Tested after expansion, because a template consisting only of a macro with an empty value
    // ends up empty too.
    if (text.empty()) return std::nullopt;
    return platform::net::URL::parse(text);
}

// Has no macro for the network or the refresh flag, so passing those values has no effect on this
// template. To leave a parameter blank, pass an empty string, as std::nullopt would send the macro
// text itself.
std::string HRNMDefaultNoFillURLTemplate() {
    return HRNAdServerURLString(
        "/nofill?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&js=@gw_sdkver@&session_id=@gw_sessid@"
        "&seq_num=@gw_seqnum@&aec=@gw_aec@&adt=@gw_adt@");
}

// Carries the network and the refresh flag, but no exit codes or durations.
std::string HRNMDefaultClickURLTemplate() {
    return HRNAdServerURLString(
        "/clk?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&ad_network_id=@gw_adnetid@&js=@gw_sdkver@"
        "&session_id=@gw_sessid@&seq_num=@gw_seqnum@&nr=@gw_adnetrefresh@");
}

// The click parameters plus durations and exit codes.
std::string HRNMDefaultImpressionURLTemplate() {
    return HRNAdServerURLString(
        "/imp?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&ad_network_id=@gw_adnetid@&js=@gw_sdkver@"
        "&session_id=@gw_sessid@&seq_num=@gw_seqnum@&nr=@gw_adnetrefresh@&adt=@gw_adt@"
        "&aec=@gw_aec@");
}
