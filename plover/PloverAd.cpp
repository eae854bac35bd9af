/*
 * Keeps an ad's fields and its downloadable parts, archives them to disk and reads them back.
 * PloverAd holds the common fields and codes them; PloverAdLegacy adds a folder, a meta.data file
 * and a fetch that reports once to a handler on the main queue; PloverMRAIDAdBundle adds template
 * fields. A legacy bundle is built by create() from a dictionary or by bundleWithCampaignId() from
 * meta.data, and its parts report back to it during fetch(). Fields are guarded by lock_, which
 * must be recursive, since locked methods such as save() call others that take it again.
 */
#include "plover/PloverAd.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/KeyedArchive.h"
#include "plover/PloverAdPart.h"
#include "plover/PloverFileManager.h"
#include "plover/PloverUtil.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// A value of another type, such as a number, counts as absent and is not converted to text.
std::optional<std::string> stringOf(const Value* value) {
    if (value && value->isString()) return *value->string();
    return std::nullopt;
}

std::optional<std::string> stringIn(const Value& dictionary, std::string_view key) {
    return stringOf(dictionary.find(key));
}

// An absent string leaves its key out, so stringIn reads it back as absent; an empty string is
// written and stays distinct from that.
void putString(Dictionary& archive, const char* key, const std::optional<std::string>& value) {
    if (value) archive[key] = *value;
}

// Dates outside what the archive carries (1933 to 2069) are kept as plain seconds.
Value dateValue(double secondsSince1970) {
    // Both bounds are excluded. For example 0 becomes a Date, while 4000000000 is past the upper
    // bound and is returned as a plain number.
    constexpr double k1933 = -1167609600.0;
    constexpr double k2069 = 3155760000.0;
    if (secondsSince1970 > k1933 && secondsSince1970 < k2069)
        return platform::Date{secondsSince1970};
    return secondsSince1970;
}

// Reads back both forms dateValue writes, a Date or plain seconds. A missing entry gives 0, which
// isValid() then treats as long expired.
double secondsOf(const Value* value) {
    if (!value) return 0;
    if (auto date = value->asDate()) return date->secondsSince1970;
    return PloverUtil::doubleValue(value);
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// PloverAd

PloverAd::PloverAd(const Value& dictionary) {
    // No lock is taken because no other thread can hold the object yet. The dictionary's parts are
    // not read here: parts_ stays empty until PloverAdLegacy::create() or decodeAdFields() fills
    // it.
    campaign_ = stringIn(dictionary, "campaign");
    viewed_ = PloverUtil::boolValue(dictionary.find("viewed"));
    appId_ = stringIn(dictionary, "appId");
    if (const Value* events = dictionary.find("tpatEvents")) tpatEvents_ = *events;
    user_ = stringIn(dictionary, "user");
    // "expiry" wins when both keys are present. For a PloverAdLegacy this value is provisional, as
    // updateWithDictionary() sets it again from "expire_at" alone.
    expireDate_ = PloverUtil::doubleValue(dictionary.find("expiry") ? dictionary.find("expiry")
                                                                    : dictionary.find("expire_at"));
    preventPlayDelay_ = PloverUtil::intValue(dictionary.find("preventPlayDelay"));
}

PloverAd::~PloverAd() = default;

// Returns a copy of the list, so callers can loop over it and call into the parts without holding
// lock_. The parts themselves are shared, not copied.
std::vector<std::shared_ptr<PloverAdPart>> PloverAd::parts() const {
    std::lock_guard lock(lock_);
    return parts_;
}

std::optional<std::string> PloverAd::campaign() const {
    std::lock_guard lock(lock_);
    return campaign_;
}

bool PloverAd::viewed() const {
    std::lock_guard lock(lock_);
    return viewed_;
}

void PloverAd::setViewed(bool viewed) {
    std::lock_guard lock(lock_);
    viewed_ = viewed;
}

std::optional<std::string> PloverAd::appId() const {
    std::lock_guard lock(lock_);
    return appId_;
}

void PloverAd::setAppId(std::optional<std::string> appId) {
    std::lock_guard lock(lock_);
    appId_ = std::move(appId);
}

Value PloverAd::tpatEvents() const {
    std::lock_guard lock(lock_);
    return tpatEvents_;
}

void PloverAd::setTpatEvents(Value events) {
    std::lock_guard lock(lock_);
    tpatEvents_ = std::move(events);
}

std::optional<std::string> PloverAd::user() const {
    std::lock_guard lock(lock_);
    return user_;
}

void PloverAd::setUser(std::optional<std::string> user) {
    std::lock_guard lock(lock_);
    user_ = std::move(user);
}

double PloverAd::expireDate() const {
    std::lock_guard lock(lock_);
    return expireDate_;
}

void PloverAd::setExpireDate(double secondsSince1970) {
    std::lock_guard lock(lock_);
    expireDate_ = secondsSince1970;
}

int32_t PloverAd::preventPlayDelay() const {
    std::lock_guard lock(lock_);
    return preventPlayDelay_;
}

void PloverAd::setPreventPlayDelay(int32_t seconds) {
    std::lock_guard lock(lock_);
    preventPlayDelay_ = seconds;
}

// Takes no lock itself: the caller must hold lock_, as archiveValue() and encode() do. The keys
// here must match those in decodeAdFields(), and some differ from the ones updateWithDictionary()
// reads, such as "expireDate" against "expire_at".
void PloverAd::encodeAdFields(Dictionary& archive) const {
    Array parts;
    for (const auto& part : parts_)
        parts.push_back(part->dictionary());
    archive["parts"] = std::move(parts);
    putString(archive, "campaign", campaign_);
    archive["viewed"] = viewed_;
    putString(archive, "appId", appId_);
    if (!tpatEvents_.isNull()) archive["tpatEvents"] = tpatEvents_;
    putString(archive, "user", user_);
    archive["expireDate"] = dateValue(expireDate_);
    archive["preventPlayDelay"] = static_cast<int64_t>(preventPlayDelay_);
}

// The caller holds lock_. Replaces the parts and fields with the archive's, except that a missing
// "tpatEvents" leaves the present value, since encodeAdFields() omits it when null. New parts have
// no bundle set yet; bundleWithCampaignId() does that afterwards.
void PloverAd::decodeAdFields(const Dictionary& archive) {
    const Value fields(archive);
    parts_.clear();
    if (const Value* parts = fields.find("parts"); parts && parts->isArray())
        for (const Value& part : *parts->array())
            if (part.isDictionary()) parts_.push_back(std::make_shared<PloverAdPart>(part));
    campaign_ = stringIn(fields, "campaign");
    viewed_ = PloverUtil::boolValue(fields.find("viewed"));
    appId_ = stringIn(fields, "appId");
    if (const Value* events = fields.find("tpatEvents")) tpatEvents_ = *events;
    user_ = stringIn(fields, "user");
    expireDate_ = secondsOf(fields.find("expireDate"));
    preventPlayDelay_ = PloverUtil::intValue(fields.find("preventPlayDelay"));
}

// ----------------------------------------------------------------------------------------------
// PloverAdLegacy

PloverAdLegacy::PloverAdLegacy(const Value& dictionary, Handler handler) : PloverAd(dictionary) {
    partsOk_ = 0;
    type_ = 0;
    // Drops what the base constructor read; updateWithDictionary() below sets it again only if the
    // dictionary has "viewed".
    viewed_ = false;
    handler_ = std::move(handler);
    if (const Value* base = dictionary.find("basePath"); base && base->isString())
        basePath_ = *base->string();
    // The campaign doubles as the folder name. The folder is made before updateWithDictionary(),
    // whose save() writes meta.data into it.
    path_ = campaign_;
    if (path_ && !basePath_.empty() && PloverFileManager::isSafePathComponent(*path_))
        PloverFileManager::createDirectoryAtPath(basePath_ / *path_, nullptr);
    updateWithDictionary(dictionary);
    isPersistent_ = false;
    isFetching_ = false;
}

// Parts are added here and not in the constructor because addPart() needs shared_from_this(),
// which works only once a shared_ptr owns the bundle. The constructor's save() has already run by
// then, so the parts first reach meta.data with a later save, such as the one after a successful
// fetch.
std::shared_ptr<PloverAdLegacy> PloverAdLegacy::create(const Value& dictionary, Handler handler) {
    std::shared_ptr<PloverAdLegacy> bundle(new PloverAdLegacy(dictionary, std::move(handler)));
    const size_t count = bundle->parts_.size();
    bundle->parts_.clear();
    bundle->parts_.reserve(count);
    if (const Value* parts = dictionary.find("parts"); parts && parts->isArray())
        for (const Value& part : *parts->array())
            bundle->addPart(std::make_shared<PloverAdPart>(part));
    return bundle;
}

// Overwrites the fields from a dictionary and saves. Missing strings become absent, but a missing
// "basePath", "tpat_events", "viewed" or "config" keeps the current value. The parts are not
// touched.
void PloverAdLegacy::updateWithDictionary(const Value& dictionary) {
    {
        std::lock_guard lock(lock_);
        if (const Value* base = dictionary.find("basePath"); base && base->isString())
            basePath_ = *base->string();
        campaign_ = stringIn(dictionary, "campaign");
        path_ = campaign_;
        expireDate_ = PloverUtil::doubleValue(dictionary.find("expire_at"));
        appId_ = stringIn(dictionary, "app_id");
        ctaURL_ = stringIn(dictionary, "cta_url");
        ctaURLResolved_ = stringIn(dictionary, "cta_url_resolved");
        md5_ = stringIn(dictionary, "md5");
        closeDelay_ = PloverUtil::floatValue(dictionary.find("close_delay"));
        closeDelayIncentivized_ =
            PloverUtil::floatValue(dictionary.find("close_delay_incentivized"));
        countdownDelay_ = PloverUtil::intValue(dictionary.find("countdown_delay"));
        if (const Value* events = dictionary.find("tpat_events")) tpatEvents_ = *events;
        if (const Value* viewed = dictionary.find("viewed"))
            viewed_ = PloverUtil::boolValue(viewed);
        if (const Value* config = dictionary.find("config")) {
            // A null entry counts as missing, so both take the default on the lines below. A
            // config holding only "time_show": 3 gives a show delay of 3, a click area of 1, no
            // play delay and both flags false.
            auto read = [&](const char* key) -> const Value* {
                const Value* v = config->find(key);
                return PloverUtil::isNullOrNil(v) ? nullptr : v;
            };
            ctaEnabled_ = read("enabled") ? PloverUtil::boolValue(read("enabled")) : false;
            ctaDisplayOntouch_ =
                read("show_onclick") ? PloverUtil::boolValue(read("show_onclick")) : false;
            ctaShowDelay_ = read("time_show") ? PloverUtil::floatValue(read("time_show")) : 0.0f;
            ctaClickArea_ = read("click_area") ? PloverUtil::floatValue(read("click_area")) : 1.0f;
            preventPlayDelay_ = read("play_delay") ? PloverUtil::intValue(read("play_delay")) : 0;
        }
        user_ = stringIn(dictionary, "user");
        incentivized_ = 0;
    }
    save();
}

// The counterpart of decode(). The base path, the handler and the fetch's progress are not
// archived, so a bundle read back needs its base path set again.
Value PloverAdLegacy::archiveValue() const {
    std::lock_guard lock(lock_);
    Dictionary archive;
    encodeAdFields(archive);
    archive["type"] = static_cast<int64_t>(type_);
    putString(archive, "path", path_);
    putString(archive, "md5", md5_);
    archive["countdown_delay"] = static_cast<int64_t>(countdownDelay_);
    archive["close_delay"] = static_cast<double>(closeDelay_);
    archive["close_delay_incentivized"] = static_cast<double>(closeDelayIncentivized_);
    putString(archive, "cta_url", ctaURL_);
    putString(archive, "cta_url_resolved", ctaURLResolved_);
    archive["incentivized"] = static_cast<int64_t>(incentivized_);
    // Nested under the same keys updateWithDictionary() reads. The play delay is written twice,
    // here and by encodeAdFields(); decode() reads this one last, so it wins.
    archive["config"] = Dictionary{{"enabled", ctaEnabled_},
                                   {"show_onclick", ctaDisplayOntouch_},
                                   {"time_show", static_cast<double>(ctaShowDelay_)},
                                   {"click_area", static_cast<double>(ctaClickArea_)},
                                   {"play_delay", static_cast<int64_t>(preventPlayDelay_)}};
    return archive;
}

// Holds lock_ from building the archive to the end of the write, so two saves of one bundle cannot
// interleave and the file matches a single state. Without a usable folder nothing is written, and
// an empty archive leaves the earlier file in place.
void PloverAdLegacy::save() {
    std::lock_guard lock(lock_);
    const auto meta = metaPath();
    if (meta.empty()) return;
    const platform::Data bytes = platform::archive::archive(archiveValue());
    if (!bytes.empty()) platform::files::writeAtomically(meta, bytes);
}

void PloverAdLegacy::decode(const Dictionary& archive) {
    std::lock_guard lock(lock_);
    decodeAdFields(archive);
    const Value fields(archive);
    type_ = PloverUtil::intValue(fields.find("type"));
    path_ = stringIn(fields, "path");
    md5_ = stringIn(fields, "md5");
    countdownDelay_ = PloverUtil::intValue(fields.find("countdown_delay"));
    closeDelay_ = PloverUtil::floatValue(fields.find("close_delay"));
    closeDelayIncentivized_ = PloverUtil::floatValue(fields.find("close_delay_incentivized"));
    ctaURL_ = stringIn(fields, "cta_url");
    ctaURLResolved_ = stringIn(fields, "cta_url_resolved");
    // Clamped before the unsigned cast: -1 would otherwise turn into 65535.
    const int32_t incentivized = PloverUtil::intValue(fields.find("incentivized"));
    incentivized_ = static_cast<uint16_t>(incentivized < 0 ? 0 : incentivized);
    // Without a config dictionary the fields keep their values, including the play delay that
    // decodeAdFields() has just read.
    if (const Value* config = fields.find("config"); config && config->isDictionary()) {
        ctaEnabled_ = PloverUtil::boolValue(config->find("enabled"));
        ctaDisplayOntouch_ = PloverUtil::boolValue(config->find("show_onclick"));
        ctaShowDelay_ = PloverUtil::floatValue(config->find("time_show"));
        ctaClickArea_ = PloverUtil::floatValue(config->find("click_area"));
        preventPlayDelay_ = PloverUtil::intValue(config->find("play_delay"));
    }
}

// Loads a saved bundle, or returns null when the campaign cannot be a folder name, the base path
// is empty, or meta.data is missing or does not hold a dictionary. Expiry is not checked here;
// isValid() does that.
std::shared_ptr<PloverAdLegacy> PloverAdLegacy::bundleWithCampaignId(
    const std::optional<std::string>& campaign,
    const std::filesystem::path& basePath) {
    if (!campaign || !PloverFileManager::isSafePathComponent(*campaign) || basePath.empty())
        return nullptr;
    const auto bytes = platform::files::readData(basePath / *campaign / "meta.data");
    if (!bytes) return nullptr;
    const auto archive = platform::archive::unarchive(*bytes);
    if (!archive || !archive->isDictionary()) return nullptr;
    std::shared_ptr<PloverAdLegacy> bundle(new PloverAdLegacy());
    bundle->decode(*archive->dictionary());
    // Set after decoding, since the archive does not carry it; until then bundlePath() has no base
    // path from this call to work with.
    bundle->basePath_ = basePath;
    // Parts decoded from the archive do not know their bundle, and need it to report to
    // partDidCompleteCorrectly().
    for (const auto& part : bundle->parts_)
        part->setBundle(bundle);
    return bundle;
}

// An empty path means the bundle has no folder. The name is checked on every call because path_
// comes from a dictionary or an archive, and removeFiles() deletes whatever folder this returns.
std::filesystem::path PloverAdLegacy::bundlePath() const {
    std::lock_guard lock(lock_);
    if (basePath_.empty() || !path_ || !PloverFileManager::isSafePathComponent(*path_)) return {};
    return basePath_ / *path_;
}

std::filesystem::path PloverAdLegacy::metaPath() const {
    // Appending to an empty path would give a bare "meta.data", relative to the working directory,
    // so the empty path is passed on for save() to recognise.
    const auto folder = bundlePath();
    return folder.empty() ? folder : folder / "meta.data";
}

// The bundle must already be owned by a shared_ptr. Add parts before fetch(): completion is judged
// against the current size of parts_, so with two parts in flight and a third added, the second
// report would no longer be the last.
void PloverAdLegacy::addPart(const std::shared_ptr<PloverAdPart>& part) {
    part->setBundle(std::static_pointer_cast<PloverAdLegacy>(shared_from_this()));
    std::lock_guard lock(lock_);
    parts_.push_back(part);
}

// Resets the counters and starts every part. A call while a fetch is running returns at once, so
// it cannot clear counts the running parts still depend on.
void PloverAdLegacy::fetch() {
    std::vector<std::shared_ptr<PloverAdPart>> parts;
    {
        std::lock_guard lock(lock_);
        if (isFetching_) return;
        isFetching_ = true;
        partsOk_ = 0;
        partsReported_ = 0;
        fetchFailed_ = false;
        // Parts are started from a copy after the lock is released, because a part may report back
        // and take lock_ while the others are still being started. With no parts the
        // self-reference is not taken, as no report would come to drop it.
        parts = parts_;
        // The bundle lives until every part has reported, whoever else holds it.
        if (!parts.empty())
            inFlight_ = std::static_pointer_cast<PloverAdLegacy>(shared_from_this());
    }
    for (const auto& part : parts)
        part->fetchAndSave();
}

// Each part must call this exactly once per fetch, whether it succeeded or not. With three parts
// reporting ok, failed, ok, the first two only update the counts; the third finds partsReported_
// equal to 3 and reports false, with partsOk_ at 2.
void PloverAdLegacy::partDidCompleteCorrectly(PloverAdPart& /*part*/, bool ok) {
    // Keeps the bundle alive through this call and inside the queued block, after inFlight_ has
    // let go.
    auto self = std::static_pointer_cast<PloverAdLegacy>(shared_from_this());
    bool report = false;
    bool succeeded = false;
    std::shared_ptr<PloverAdLegacy> release;
    {
        std::lock_guard lock(lock_);
        if (ok)
            ++partsOk_;
        else
            fetchFailed_ = true;
        // Reported once, when the last part is done: a failure's handler removes the bundle's
        // folder, which a part still downloading would make again and fill.
        if (++partsReported_ == static_cast<int32_t>(parts_.size())) {
            // Empties inFlight_, the bundle's reference to itself; left set, it would keep the
            // bundle from ever being freed.
            release = std::move(inFlight_);
            report = true;
            succeeded = !fetchFailed_;
            // Records the parts in meta.data before the handler is queued, so the handler runs
            // after the save. After a failure nothing is written.
            if (succeeded) save();
        }
    }
    if (!report) return;
    // The handler runs later on the main queue and outside lock_, so it can call back into the
    // bundle freely. It is looked up when the block runs, and skipped if none is set.
    platform::Queue::main()->async([self, succeeded] {
        if (auto handler = self->handler()) handler(self, succeeded);
    });
}

// True for a bundle without parts; isValid() is the check that rejects those.
bool PloverAdLegacy::isDownloaded() const {
    for (const auto& part : parts())
        if (!part->ready()) return false;
    return true;
}

// Needs at least one part, every part valid and an expiry strictly later than now; a bundle
// expiring at this very moment is already invalid.
bool PloverAdLegacy::isValid() const {
    const auto all = parts();
    if (all.empty()) return false;
    for (const auto& part : all)
        if (!part->isValid()) return false;
    return expireDate() > platform::Clock::wallNow();
}

// Each part removes its own files first, then the whole folder goes, meta.data included. A bundle
// without a folder only does the first step.
void PloverAdLegacy::removeFiles() {
    for (const auto& part : parts())
        part->removeFiles();
    const auto folder = bundlePath();
    if (!folder.empty()) PloverFileManager::deleteDirectoryAtPath(folder, nullptr);
}

bool PloverAdLegacy::hasUsableCTAURLResolved() const {
    const auto url = ctaURLResolved();
    return url && PloverUtil::hasSchemeAndHost(*url);
}

// Each getter returns a copy made under lock_; a reference would be read after the lock is gone. A
// Type containing a comma outside parentheses would be split into two macro arguments.
#define PLOVER_GETTER(Type, name, field) \
    Type PloverAdLegacy::name() const {  \
        std::lock_guard lock(lock_);     \
        return field;                    \
    }

PLOVER_GETTER(bool, ctaEnabled, ctaEnabled_)
PLOVER_GETTER(bool, ctaDisplayOntouch, ctaDisplayOntouch_)
PLOVER_GETTER(bool, isPersistent, isPersistent_)
PLOVER_GETTER(bool, isFetching, isFetching_)
PLOVER_GETTER(uint16_t, incentivized, incentivized_)
PLOVER_GETTER(int32_t, type, type_)
PLOVER_GETTER(int32_t, countdownDelay, countdownDelay_)
PLOVER_GETTER(float, closeDelay, closeDelay_)
PLOVER_GETTER(float, closeDelayIncentivized, closeDelayIncentivized_)
PLOVER_GETTER(float, ctaShowDelay, ctaShowDelay_)
PLOVER_GETTER(float, ctaClickArea, ctaClickArea_)
PLOVER_GETTER(int32_t, partsOk, partsOk_)
PLOVER_GETTER(std::filesystem::path, basePath, basePath_)
PLOVER_GETTER(std::optional<std::string>, md5, md5_)
PLOVER_GETTER(std::optional<std::string>, ctaURL, ctaURL_)
PLOVER_GETTER(std::optional<std::string>, ctaURLResolved, ctaURLResolved_)
PLOVER_GETTER(PloverAdLegacy::Handler, handler, handler_)
PLOVER_GETTER(std::optional<std::string>, path, path_)

#undef PLOVER_GETTER

void PloverAdLegacy::setIncentivized(uint16_t incentivized) {
    std::lock_guard lock(lock_);
    incentivized_ = incentivized;
}

void PloverAdLegacy::setBasePath(std::filesystem::path basePath) {
    // Moves no files: later saves, and removeFiles() for the folder, simply use the new location.
    std::lock_guard lock(lock_);
    basePath_ = std::move(basePath);
}

// ----------------------------------------------------------------------------------------------
// PloverMRAIDAdBundle

PloverMRAIDAdBundle::PloverMRAIDAdBundle(const Value& dictionary) : PloverAd(dictionary) {
    type_ = stringIn(dictionary, "adType");
    templateURL_ = stringIn(dictionary, "templateURL");
    // Without "templateSettings", or without one of its two entries, the matching replacements
    // keep their default value.
    if (const Value* settings = dictionary.find("templateSettings")) {
        if (const Value* normal = settings->find("normal_replacements"))
            templateReplacements_ = *normal;
        if (const Value* cacheable = settings->find("cacheable_replacements"))
            cacheableTemplateReplacements_ = *cacheable;
    }
    templateFormat_ = stringIn(dictionary, "templateFormat");
}

std::shared_ptr<PloverMRAIDAdBundle> PloverMRAIDAdBundle::create(const Value& dictionary) {
    return std::shared_ptr<PloverMRAIDAdBundle>(new PloverMRAIDAdBundle(dictionary));
}

Dictionary PloverMRAIDAdBundle::encode() const {
    std::lock_guard lock(lock_);
    Dictionary archive;
    encodeAdFields(archive);
    return archive;
}
