/*
 * Stores each pasteboard as a property list on disk and hands out objects that hold just a name
 * and a path. Each read loads the file afresh, so handles in different processes see each other's
 * writes. Changes go through update, which locks, reads, modifies and writes back the whole state.
 * Text set on the general pasteboard is afterwards passed to the installed clipboard function,
 * which is shared by the process under a mutex.
 */
#include "platform/ui/Pasteboard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <mutex>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

namespace platform::ui {
namespace {

namespace fs = std::filesystem;

const char kGeneralName[] = "general";

fs::path folder() {
    fs::path dir = AppHome::deviceRoot() / "pasteboards";
    files::createDirectories(dir);
    return dir;
}

// Names may hold any character, so files are named by the hex of the name's bytes.
fs::path fileForName(const std::string& name, bool general) {
    // The general pasteboard has a file name without the "named-" prefix, so a named pasteboard
    // that happens to be called "general" gets a different file.
    if (general) return folder() / "general.plist";
    static const char hex[] = "0123456789abcdef";
    std::string encoded = "named-";
    // Two hex digits per byte keep different names in different files and path separators out of
    // the file name: "a/" gives "named-612f.plist". The unsigned type keeps the shifted value
    // within 0 to 15 for bytes above 127.
    for (unsigned char c : name) {
        encoded += hex[c >> 4];
        encoded += hex[c & 15];
    }
    return folder() / (encoded + ".plist");
}

// Holds an exclusive lock on the file's lock file while it lives.
class FileLock {
  public:
    explicit FileLock(const fs::path& file) {
        // The lock is taken on a separate file because writes replace the property list by rename:
        // a lock on the list itself would stay with the replaced file. O_CLOEXEC keeps a program
        // started meanwhile from inheriting the descriptor and with it the lock.
        fd_ = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) return;
        // A signal can interrupt the wait for the lock, so that case tries again.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        // Closing the descriptor releases the flock.
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_ = -1;
};

// The stored state: { "changeCount": int, "persistent": bool, "items": [ { type: data } ] }.
// Anything of another shape reads as an empty pasteboard.
Value readState(const fs::path& file) {
    auto value = plist::readFile(file);
    if (!value || !value->isDictionary()) return Value(Dictionary{});
    return *value;
}

bool writeState(const fs::path& file, const Value& state) {
    auto bytes = plist::serialize(state, plist::Format::Binary);
    return bytes && files::writeAtomically(file, *bytes);
}

// The lock spans the read and the write, so two processes cannot both start from the same old
// state and lose one change. The callback must not update the same file again: the second lock
// would wait for the first.
void update(const fs::path& file, const std::function<void(Value&)>& change) {
    FileLock lock(file);
    Value state = readState(file);
    change(state);
    writeState(file, state);
}

std::mutex& clipboardMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& systemClipboard() {
    static std::function<void(const std::string&)> clipboard;
    return clipboard;
}

}  // namespace

void setSystemClipboard(std::function<void(const std::string& text)> clipboard) {
    std::lock_guard lock(clipboardMutex());
    systemClipboard() = std::move(clipboard);
}

Pasteboard::Pasteboard(std::string name, fs::path file)
    : name_(std::move(name)), file_(std::move(file)) {}

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard() {
    return std::make_shared<Pasteboard>(kGeneralName, fileForName(kGeneralName, true));
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName(const std::string& name, bool create) {
    fs::path file = fileForName(name, false);
    {
        // The check and the creation share one lock, so a pasteboard made by another process in
        // between is not reset to an empty one.
        FileLock lock(file);
        if (!files::exists(file)) {
            if (!create) return nullptr;
            Dictionary state{{"changeCount", Value(int64_t{0})},
                             {"persistent", Value(false)},
                             {"items", Value(Array{})}};
            if (!writeState(file, Value(std::move(state)))) return nullptr;
        }
    }
    return std::make_shared<Pasteboard>(name, file);
}

bool Pasteboard::isPersistent() const {
    const Value state = readState(file_);
    const Value* flag = state.find("persistent");
    return flag && flag->asBool();
}

void Pasteboard::setPersistent(bool persistent) {
    update(file_, [&](Value& state) { state["persistent"] = Value(persistent); });
}

void Pasteboard::setDataForPasteboardType(const Data& data, const std::string& type) {
    update(file_, [&](Value& state) {
        // A missing or non-integer count is taken as 0, so the first write to an empty state
        // stores 1. Keys not set here, such as "persistent", keep their values.
        const Value* count = state.find("changeCount");
        int64_t next = (count && count->isInteger() ? count->asInteger() : 0) + 1;
        Dictionary item{{type, Value(data)}};
        state["changeCount"] = Value(next);
        state["items"] = Value(Array{Value(std::move(item))});
    });
}

std::optional<Data> Pasteboard::dataForPasteboardType(const std::string& type) const {
    const Value state = readState(file_);
    const Value* items = state.find("items");
    if (!items || !items->array()) return std::nullopt;
    for (const Value& item : *items->array()) {
        const Value* entry = item.find(type);
        if (entry && entry->data()) return *entry->data();
    }
    return std::nullopt;
}

bool Pasteboard::isGeneral() const {
    // Compares files rather than names, since a named pasteboard may also be called "general".
    return file_ == fileForName(kGeneralName, true);
}

std::optional<std::string> Pasteboard::string() const {
    auto data = dataForPasteboardType(kPasteboardTypeText);
    if (!data) return std::nullopt;
    // The size is passed along, so text with zero bytes in it comes back whole.
    return std::string(reinterpret_cast<const char*>(data->data()), data->size());
}

void Pasteboard::setString(const std::string& text) {
    setDataForPasteboardType(Data::fromString(text), kPasteboardTypeText);
    if (!isGeneral()) return;
    std::function<void(const std::string&)> clipboard;
    {
        std::lock_guard lock(clipboardMutex());
        // The function is copied under the mutex and called after its release, so it may itself
        // call setSystemClipboard without deadlock.
        clipboard = systemClipboard();
    }
    if (clipboard) clipboard(text);
}

int64_t Pasteboard::changeCount() const {
    const Value state = readState(file_);
    const Value* count = state.find("changeCount");
    return count && count->isInteger() ? count->asInteger() : 0;
}

}  // namespace platform::ui
