#include "platform/web/PageStorage.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Text.h"
#include "platform/security/Digest.h"

namespace platform::web {
namespace {

// The file: "QLS1", then for each item its key's and its value's length (4 bytes each, big
// endian) and bytes.
constexpr char kStorageMagic[] = "QLS1";
// UTF-8 takes at most 3 bytes for a UTF-16 code unit: a whole area's file is below this.
constexpr size_t kMostStorageFileBytes = kStorageQuota * 3 + (size_t(1) << 20);

const std::shared_ptr<Queue>& storageSaveQueue() {
    static const auto queue = new std::shared_ptr<Queue>(Queue::serial("web.storage"));
    return *queue;
}

struct StorageAreas {
    std::map<std::string, std::unique_ptr<StorageArea>> local;
    std::map<const void*, std::map<std::string, std::unique_ptr<StorageArea>>> session;
};

StorageAreas& storageAreas() {
    static StorageAreas* areas = new StorageAreas();  // written back from another thread
    return *areas;
}

void appendStorageLength(std::string& out, size_t n) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((n >> shift) & 0xff));
}

bool readStorageLength(const std::string& in, size_t& at, size_t& n) {
    if (in.size() - at < 4) return false;
    n = 0;
    for (int i = 0; i < 4; ++i)
        n = (n << 8) | static_cast<unsigned char>(in[at++]);
    return true;
}

// The area's file: a digest of the whole origin, so that no two origins share one however long
// their names.
std::string storageFileName(const std::string& origin) {
    return security::sha256Hex(origin) + ".localstorage";
}

// Earlier builds named the file after the origin ("http://h:8080" → "http_h_8080"), cut at 200
// characters. That name, when this origin is the one that made it, or std::nullopt: not a cut
// one (any origin with the same first 200 characters made it), nor an IPv6 host's (its colons
// became "_" as a port's did). A name ending in "_" and digits was made by a port or by a host
// that ends so ("http://a:81" and "http://a_81" both made "http_a_81"): it goes to the origin
// with the port, since an underscore is no part of a host's name in DNS while ports are common,
// and the other keeps an empty area.
std::optional<std::string> earlierStorageFileName(const std::string& origin) {
    std::string name;
    for (char c : origin) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (plain) {
            name += c;
        } else if (c == ':' || c == '/') {
            if (name.empty() || name.back() != '_') name += '_';
        } else {
            name += percentEscape(std::string(1, c));
        }
    }
    if (name.empty() || name[0] == '.') name = "_" + name;
    if (name.size() >= 200 || origin.find('[') != std::string::npos) return std::nullopt;
    // After the scheme's "_", a "_" followed by digits to the end, from a host without a port.
    const size_t last = name.rfind('_');
    const size_t hostStart = origin.find("://");
    const bool port =
        hostStart != std::string::npos && origin.find(':', hostStart + 3) != std::string::npos;
    if (!port && last != std::string::npos && last > name.find('_') && last + 1 < name.size() &&
        name.find_first_not_of("0123456789", last + 1) == std::string::npos)
        return std::nullopt;
    return name + ".localstorage";
}

}  // namespace

bool StorageArea::CodePointOrder::operator()(const std::u16string& a,
                                             const std::u16string& b) const {
    // Units from U+E000 up move below the surrogates, which stand for U+10000 and up.
    auto rank = [](char16_t u) {
        return u >= 0xD800 ? char16_t(u >= 0xE000 ? u - 0x800 : u + 0x2000) : u;
    };
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return rank(a[i]) < rank(b[i]);
    return a.size() < b.size();
}

StorageValue StorageArea::getItem(const std::u16string& key) const {
    auto it = items_.find(key);
    return it == items_.end() ? nullptr : it->second;
}

bool StorageArea::fits(const std::u16string& key, size_t valueUnits) const {
    auto it = items_.find(key);
    const size_t before = it == items_.end() ? 0 : key.size() + it->second->size();
    return key.size() <= kStorageQuota && valueUnits <= kStorageQuota - key.size() &&
           used_ - before + key.size() + valueUnits <= kStorageQuota;
}

bool StorageArea::setItem(const std::u16string& key, std::u16string value) {
    if (!fits(key, value.size())) return false;
    auto it = items_.find(key);
    if (it != items_.end() && *it->second == value) return true;
    const size_t before = it == items_.end() ? 0 : key.size() + it->second->size();
    const size_t after = key.size() + value.size();
    auto kept = std::make_shared<const std::u16string>(std::move(value));
    {
        std::lock_guard lock(mutex_);
        if (it != items_.end())
            it->second = std::move(kept);
        else
            items_.emplace(key, std::move(kept));
        used_ = used_ - before + after;
    }
    changed();
    return true;
}

void StorageArea::removeItem(const std::u16string& key) {
    auto it = items_.find(key);
    if (it == items_.end()) return;
    {
        std::lock_guard lock(mutex_);
        used_ -= key.size() + it->second->size();
        items_.erase(it);
    }
    changed();
}

void StorageArea::clear() {
    if (items_.empty()) return;
    {
        std::lock_guard lock(mutex_);
        items_.clear();
        used_ = 0;
    }
    changed();
}

const std::u16string* StorageArea::key(size_t index) const {
    if (index >= items_.size()) return nullptr;
    auto it = items_.begin();
    std::advance(it, index);
    return &it->first;
}

size_t StorageArea::length() const {
    return items_.size();
}

void StorageArea::changed() {
    if (file_.empty()) return;
    std::lock_guard lock(mutex_);
    if (savePosted_) return;
    savePosted_ = true;
    storageSaveQueue()->async([this] { save(); });
}

void StorageArea::save() {
    // The values are shared, not copied, while the lock is held; they are encoded after.
    std::vector<std::pair<std::u16string, StorageValue>> items;
    {
        std::lock_guard lock(mutex_);
        savePosted_ = false;
        items.assign(items_.begin(), items_.end());
    }
    std::string out = kStorageMagic;
    for (const auto& [key, value] : items) {
        const std::string keyText = utf8FromUTF16(key), valueText = utf8FromUTF16(*value);
        appendStorageLength(out, keyText.size());
        out += keyText;
        appendStorageLength(out, valueText.size());
        out += valueText;
    }
    if (out.size() == 4)
        files::remove(file_);
    else
        files::writeAtomically(file_, out);
}

StorageArea& PageStorage::local(const std::string& origin) {
    auto& slot = storageAreas().local[origin];
    if (slot) return *slot;
    slot = std::make_unique<StorageArea>();
    if (origin == "null") return *slot;
    const auto folder = AppHome::home() / "Library" / "WebKit" / "LocalStorage";
    slot->file_ = (folder / storageFileName(origin)).string();
    if (!files::exists(slot->file_))
        if (auto earlier = earlierStorageFileName(origin)) {
            std::error_code error;
            std::filesystem::rename(folder / *earlier, slot->file_, error);
        }
    const auto data = files::readData(slot->file_);
    if (!data || data->size() > kMostStorageFileBytes) return *slot;
    const std::string in(reinterpret_cast<const char*>(data->data()), data->size());
    if (in.compare(0, 4, kStorageMagic) != 0) return *slot;
    size_t at = 4;
    while (at < in.size()) {
        size_t keyLength = 0, valueLength = 0;
        if (!readStorageLength(in, at, keyLength) || in.size() - at < keyLength) break;
        std::u16string key = utf16FromUTF8(std::string_view(in).substr(at, keyLength));
        at += keyLength;
        if (!readStorageLength(in, at, valueLength) || in.size() - at < valueLength) break;
        std::u16string value = utf16FromUTF8(std::string_view(in).substr(at, valueLength));
        at += valueLength;
        const size_t units = key.size() + value.size();
        if (slot->used_ + units > kStorageQuota) break;
        slot->used_ += units;
        slot->items_[std::move(key)] = std::make_shared<const std::u16string>(std::move(value));
    }
    return *slot;
}

StorageArea& PageStorage::session(const void* view, const std::string& origin) {
    auto& slot = storageAreas().session[view][origin];
    if (!slot) slot = std::make_unique<StorageArea>();
    return *slot;
}

void PageStorage::forgetView(const void* view) {
    storageAreas().session.erase(view);
}

void PageStorage::reopenFromDisk() {
    // Queued writes first, then every area's items as they stand.
    storageSaveQueue()->sync([] {});
    for (auto& [origin, area] : storageAreas().local)
        if (!area->file_.empty()) area->save();
    storageAreas().local.clear();
}

}  // namespace platform::web
