#pragma once
// Web storage for the web view's pages (HTML "Web storage"): localStorage, one area per origin
// kept across launches, and sessionStorage, one area per view and origin for the view's life.
//
// Promises:
//  - An area holds at most kStorageQuota UTF-16 code units of keys and values together, as
//    browsers bound it (5 Mi characters, 10 MiB); a setItem past it changes nothing and answers
//    false (the page's QuotaExceededError).
//  - Keys are listed (key(i)) in code-point order, as Chromium lists them.
//  - A local area is read from <home>/Library/WebKit/LocalStorage/<digest>.localstorage (the
//    SHA-256 of the whole origin, in hex) at its first use and written back (atomically) on a
//    queue of its own shortly after each change; a file that is damaged or larger than an area
//    can hold is read as far as it is whole. A file of an earlier build (named after the
//    origin, cut at 200 characters) is moved to the digest's name at that first use when its
//    name was this origin's alone; an ambiguous one is left where it is, unread.
//    Areas of the opaque origin ("null": about: pages) live in memory only.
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

class StorageArea {
  public:
    std::optional<std::string> getItem(const std::string& key) const;
    // False when the area would grow past the quota; it is then unchanged.
    bool setItem(const std::string& key, const std::string& value);
    void removeItem(const std::string& key);
    void clear();
    std::optional<std::string> key(size_t index) const;
    size_t length() const;
    size_t used() const { return used_; }  // UTF-16 code units of keys and values

  private:
    friend class PageStorage;
    void changed();
    void save();

    std::map<std::string, std::string> items_;
    size_t used_ = 0;
    std::string file_;  // empty for an area kept in memory only
    bool savePosted_ = false;
    mutable std::mutex mutex_;  // held while the writing-back reads the items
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

// The number of UTF-16 code units of a UTF-8 text (a byte that starts no valid sequence counts
// as one).
size_t utf16Length(const std::string& text);

}  // namespace platform::web
