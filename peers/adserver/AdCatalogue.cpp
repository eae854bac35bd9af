/*
 * Turns the JSON text of an ad catalogue into plain values and finds the entry that applies to a
 * unit. load() reads a file and hands its text to parse(), which walks the top-level keys and has
 * readUnit() fill one entry per unit. Reading is strict: an unknown key or a value of the wrong
 * type ends it without a catalogue and with an error text that names the place, such as
 * "units.home.status: not a number". Keys that are left out keep the defaults of AdCatalogueUnit.
 * unitFor() does the lookups afterwards and has a result for unlisted names too.
 */
#include "peers/adserver/AdCatalogue.h"

#include <fstream>
#include <sstream>

#include "platform/foundation/PropertyList.h"

namespace peers {

namespace {

// Returns false so that a caller can report and give up in one statement; with a null `error` the
// text is dropped.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Fills `unit` key by key and stops at the first bad one, so after a false return it may be half
// filled; parse() then throws it away.
bool readUnit(const std::string& name,
              const platform::Value& value,
              AdCatalogueUnit* unit,
              std::string* error) {
    const platform::Dictionary* fields = value.dictionary();
    if (!fields) return fail(error, "units." + name + ": not an object");
    for (const auto& [key, field] : *fields) {
        const std::string where = "units." + name + "." + key;
        if (key == "answer" || key == "creative" || key == "content_type" || key == "errors" ||
            key == "scenario") {
            if (!field.string()) return fail(error, where + ": not a text");
            if (key == "answer") {
                // The answers are a closed set: a misspelt one such as "urls" fails here instead
                // of reaching the core page.
                const std::string& answer = *field.string();
                if (answer != "url" && answer != "direct" && answer != "invalid" &&
                    answer != "errors" && answer != "silent")
                    return fail(error, where + ": unknown answer " + answer);
                unit->answer = answer;
            } else if (key == "creative") {
                unit->creative = *field.string();
            } else if (key == "content_type") {
                unit->contentType = *field.string();
            } else if (key == "scenario") {
                unit->scenario = *field.string();
            } else {
                unit->errors = *field.string();
            }
        } else if (key == "status") {
            if (!field.isInteger()) return fail(error, where + ": not a number");
            unit->status = static_cast<int>(field.asInteger());
        } else if (key == "headers") {
            if (!field.dictionary()) return fail(error, where + ": not an object");
            for (const auto& [header, text] : *field.dictionary()) {
                if (!text.string()) return fail(error, where + "." + header + ": not a text");
                unit->headers.emplace_back(header, *text.string());
            }
        } else if (key == "ad") {
            if (!field.dictionary()) return fail(error, where + ": not an object");
            unit->ad = *field.dictionary();
        } else if (key == "mediation") {
            if (!field.dictionary()) return fail(error, where + ": not an object");
            unit->mediation = *field.dictionary();
        } else if (key == "reward") {
            const platform::Dictionary* reward = field.dictionary();
            // These iterators mean something only when there is a dictionary. The test below
            // checks `reward` first, so for another kind of value they are not compared.
            auto type = reward ? reward->find("type") : platform::Dictionary::const_iterator();
            auto amount = reward ? reward->find("amount") : platform::Dictionary::const_iterator();
            if (!reward || type == reward->end() || amount == reward->end() ||
                !type->second.string() || !amount->second.string())
                return fail(error, where + ": not an object of a type and an amount (texts)");
            // Both stay texts because they are pasted into the creative in place of its
            // placeholders.
            unit->rewardType = *type->second.string();
            unit->rewardAmount = *amount->second.string();
        } else {
            return fail(error, where + ": unknown key");
        }
    }
    return true;
}

}  // namespace

// The caller gets the whole catalogue or nothing, and `error` is written only on failure. An
// object without keys is a valid catalogue: unitFor() then gives the plain unit for every name.
std::optional<AdCatalogue> AdCatalogue::parse(const std::string& text, std::string* error) {
    auto value = platform::json::parse(text);
    if (!value || !value->dictionary()) {
        fail(error, "not a JSON object");
        return std::nullopt;
    }
    AdCatalogue catalogue;
    for (const auto& [key, field] : *value->dictionary()) {
        if (key == "constants") {
            if (!field.dictionary()) {
                fail(error, "constants: not an object");
                return std::nullopt;
            }
            catalogue.constants = *field.dictionary();
        } else if (key == "units") {
            if (!field.dictionary()) {
                fail(error, "units: not an object");
                return std::nullopt;
            }
            for (const auto& [name, unit] : *field.dictionary()) {
                AdCatalogueUnit read;
                if (!readUnit(name, unit, &read, error)) return std::nullopt;
                catalogue.units[name] = std::move(read);
            }
        } else {
            fail(error, key + ": unknown key");
            return std::nullopt;
        }
    }
    return catalogue;
}

std::optional<AdCatalogue> AdCatalogue::load(const std::filesystem::path& file,
                                             std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fail(error, file.string() + ": cannot be read");
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str(), error);
}

const AdCatalogueUnit& AdCatalogue::unitFor(const std::string& unit) const {
    // Static because a reference to it is returned and has to outlive the call. The other two
    // results refer into `units` and last only as long as their entry does.
    static const AdCatalogueUnit plain;
    if (auto found = units.find(unit); found != units.end()) return found->second;
    if (auto any = units.find("*"); any != units.end()) return any->second;
    return plain;
}

}  // namespace peers
