#pragma once
// Web storage for the web view's pages (HTML "Web storage"): localStorage, one area per origin
// kept across launches, and sessionStorage, one area per view and origin for the view's life.
//
// Promises:
//  - Keys and values are UTF-16 text as scripts hold it, lone surrogates included; a value is
//    kept once and shared with whoever reads it (no copy per read).
//  - An area holds at most kStorageQuota UTF-16 code units of keys and values together, as
//    browsers bound it (5 Mi characters, 10 MiB); a setItem past it changes nothing and answers
//    false (the page's QuotaExceededError).
//  - Keys are listed (key(i)) in code-point order, as Chromium lists them.
//  - A local area is read from <home>/Library/WebKit/LocalStorage/<digest>.localstorage (the
//    SHA-256 of the whole origin, in hex) at its first use and written back (atomically) on a
//    queue of its own shortly after each change, as UTF-8 (a lone surrogate becomes U+FFFD); a
//    file that is damaged or larger than an area can hold is read as far as it is whole. A file of
//    an earlier build (named after the origin, cut at 200 characters) is moved to the digest's name
//    at that first use when its name was this origin's alone; an ambiguous one is left where it is,
//    unread. Areas of the opaque origin ("null": about: pages) live in memory only.
//  - Main thread only, but for the writing-back, which takes each area's lock.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::web {

// UTF-16 code units. The prelude refuses longer text with the same number before it crosses.
inline constexpr size_t kStorageQuota = size_t(5) << 20;

using StorageValue = std::shared_ptr<const std::u16string>;

class StorageArea {
  public:
    // The item's value, or null.
    StorageValue getItem(const std::u16string& key) const;
    // Whether an item of `key` and a value of `valueUnits` code units would fit, as setItem
    // decides it (so that a caller need not make a value that cannot be kept).
    bool fits(const std::u16string& key, size_t valueUnits) const;
    // False when the area would grow past the quota; it is then unchanged.
    bool setItem(const std::u16string& key, std::u16string value);
    void removeItem(const std::u16string& key);
    void clear();
    const std::u16string* key(size_t index) const;  // null past the end
    size_t length() const;
    size_t used() const { return used_; }  // UTF-16 code units of keys and values

  private:
    friend class PageStorage;
    // Code-point order of UTF-16 text: surrogates (U+10000 and up) after U+E000-U+FFFF.
    struct CodePointOrder {
        bool operator()(const std::u16string& a, const std::u16string& b) const;
    };
    void changed();
    void save();

    std::map<std::u16string, StorageValue, CodePointOrder> items_;
    size_t used_ = 0;
    std::string file_;  // empty for an area kept in memory only
    bool savePosted_ = false;
    mutable std::mutex mutex_;  // held while the writing-back takes the items
};

class PageStorage {
  public:
    // The origin's local area ("http://h:8080", "file://", "null").
    static StorageArea& local(const std::string& origin);
    // The session area of a view (any stable key the view owns) for an origin.
    static StorageArea& session(const void* view, const std::string& origin);
    // A view that goes drops its session areas.
    static void forgetView(const void* view);
    // Writes every pending change now, then forgets the local areas held in memory, so that
    // the next use reads them from their files as a new launch of the app would.
    static void reopenFromDisk();
};

}  // namespace platform::web
