/*
 * Keeps a dictionary in memory under mutex_ and mirrors it to one property list file under
 * fileMutex_. The first call that needs the state loads the file; set() and remove() then change
 * the map, number the change with generation_, copy the whole map and hand the copy to write()
 * after releasing mutex_. Copies can reach write() out of order, so it compares their numbers with
 * writtenGeneration_ and drops older ones. Where both mutexes are held, mutex_ is taken first.
 */
#include "platform/foundation/UserDefaults.h"

#include <atomic>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/PropertyListNodes.h"

namespace platform {

namespace {
// Filled in when standard() makes its object, so that reloadStandard() can find it without
// creating it.
std::atomic<UserDefaults*> madeStandard{nullptr};
}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* instance = [] {
        auto* made = new UserDefaults(AppHome::bundleIdentifier());
        madeStandard.store(made);
        return made;
    }();
    return *instance;
}

void UserDefaults::reloadStandard() {
    if (UserDefaults* made = madeStandard.load()) made->reload();
}

UserDefaults::UserDefaults(std::string suiteName) : name_(std::move(suiteName)) {}

std::filesystem::path UserDefaults::path() const {
    std::lock_guard lock(mutex_);
    loadLocked();
    return path_;
}

void UserDefaults::loadLocked() const {
    if (loaded_) return;
    // Set before the read, so a missing or unreadable file is tried once and leaves an empty
    // dictionary; only reload() makes the next call look at the disk again.
    loaded_ = true;
    path_ = AppHome::preferences() / (name_ + ".plist");
    if (!std::filesystem::exists(path_)) return;
    Error error;
    auto stored = plist::readFile(path_, &error);
    if (stored && stored->isDictionary()) {
        values_ = std::move(*stored->dictionary());
    } else {
        log("UserDefaults: ignoring unreadable " + path_.string() + ": " +
            (stored ? std::string("not a dictionary") : error.localizedDescription()));
    }
}

std::optional<Value> UserDefaults::object(std::string_view key) const {
    std::lock_guard lock(mutex_);
    loadLocked();
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto v = object(key);
    if (!v || !v->isString()) return std::nullopt;
    return *v->string();
}

int64_t UserDefaults::integer(std::string_view key) const {
    auto v = object(key);
    return v ? v->asInteger() : 0;
}

double UserDefaults::real(std::string_view key) const {
    auto v = object(key);
    return v ? v->asReal() : 0;
}

bool UserDefaults::boolean(std::string_view key) const {
    auto v = object(key);
    return v ? v->asBool() : false;
}

std::optional<Array> UserDefaults::array(std::string_view key) const {
    auto v = object(key);
    if (!v || !v->isArray()) return std::nullopt;
    // object() returned a copy, so moving out of it leaves the stored value as it was.
    return std::move(*v->array());
}

std::optional<Dictionary> UserDefaults::dictionary(std::string_view key) const {
    auto v = object(key);
    if (!v || !v->isDictionary()) return std::nullopt;
    return std::move(*v->dictionary());
}

std::optional<Data> UserDefaults::data(std::string_view key) const {
    auto v = object(key);
    if (!v || !v->isData()) return std::nullopt;
    return *v->data();
}

bool UserDefaults::set(std::string_view key, Value value) {
    Error error;
    // The node made here is thrown away: the conversion only tests that the value can be stored.
    // Checking before the lock means a refused call touches neither the map nor the file.
    if (!plist::detail::isStorableText(std::string(key)) ||
        !plist::detail::toNode(value, plist::detail::NullMode::Refuse, &error)) {
        return false;
    }
    Dictionary snapshot;
    std::filesystem::path path;
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        loadLocked();
        // The same value again: nothing to write once the file holds the present state (a
        // failed earlier write is tried again).
        if (auto it = values_.find(key); it != values_.end() && it->second == value) {
            // generation_ needs mutex_ and writtenGeneration_ needs fileMutex_, so both are held
            // to compare them. If the write of change 4 failed, writtenGeneration_ is still 3, and
            // setting the same value goes on to make change 5 and write again.
            std::lock_guard fileLock(fileMutex_);
            if (writtenGeneration_ == generation_) return true;
        }
        values_.insert_or_assign(std::string(key), std::move(value));
        generation = ++generation_;
        snapshot = values_;
        path = path_;
    }
    return write(path, snapshot, generation, false);
}

void UserDefaults::remove(std::string_view key) {
    Dictionary snapshot;
    std::filesystem::path path;
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        loadLocked();
        auto it = values_.find(key);
        if (it == values_.end()) return;
        values_.erase(it);
        generation = ++generation_;
        snapshot = values_;
        path = path_;
    }
    write(path, snapshot, generation, false);
}

bool UserDefaults::synchronize() {
    Dictionary snapshot;
    std::filesystem::path path;
    uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        loadLocked();
        // The number is not raised because nothing changed; force makes write() accept a number
        // equal to the one already written.
        generation = generation_;
        snapshot = values_;
        path = path_;
    }
    return write(path, snapshot, generation, true);
}

void UserDefaults::reload() {
    std::lock_guard lock(mutex_);
    loaded_ = false;
    values_.clear();
    path_.clear();
    // Writes of the state before are of no use now.
    std::lock_guard fileLock(fileMutex_);
    // Raising both counters together outdates copies still waiting in write(): one numbered 5
    // meets writtenGeneration_ 6 and is dropped. It also marks the state as written, so setting a
    // value equal to the reloaded one writes nothing.
    writtenGeneration_ = ++generation_;
}

bool UserDefaults::write(const std::filesystem::path& path,
                         const Dictionary& snapshot,
                         uint64_t generation,
                         bool force) {
    std::lock_guard lock(fileMutex_);
    // A later state is on disk already; writing this one would go back in time.
    if (generation < writtenGeneration_ || (generation == writtenGeneration_ && !force)) {
        return true;
    }
    Error error;
    if (!plist::writeFile(path, Value(snapshot), plist::Format::Binary, &error)) {
        log("UserDefaults: cannot write " + path.string() + ": " + error.localizedDescription());
        return false;
    }
    writtenGeneration_ = generation;
    return true;
}

}  // namespace platform
