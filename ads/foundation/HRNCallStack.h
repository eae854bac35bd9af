#pragma once
// Call stacks of the running program, named through the dynamic linker: the crash reporter and
// the click signal read them. Every executable of the project exports its symbols, so frames in
// the program's own code have names. Names are demangled. Thread-safe; async-signal-unsafe
// (they allocate), so call them from ordinary code or a terminate handler, not a signal handler.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Up to `maximum` return addresses of the caller's stack, innermost first (this function's own
// frame left out).
std::vector<void*> HRNCallStackReturnAddresses(size_t maximum = 128);

// What the dynamic linker knows of an address: the path of the image holding it and the
// nearest symbol below it.
struct HRNAddressInfo {
    std::string imagePath;
    std::optional<std::string> symbolName;  // demangled when it is a C++ name
};
// std::nullopt when no loaded image holds the address.
std::optional<HRNAddressInfo> HRNAddressInfoForAddress(const void* address);

// The last path component of a path.
std::string HRNLastPathComponent(const std::string& path);

// What a stack names, worked out once per key and shared by threads: a return address names the
// same symbol for the life of the process (libraries are not unloaded), and every ad request
// reads the stack. Past `capacity` keys the table starts again. Make one with `new` and keep it:
// crash reports read it at exit too.
template <class Key, class Value, class Map = std::unordered_map<Key, Value>>
class HRNCallStackTable {
  public:
    explicit HRNCallStackTable(size_t capacity) : capacity_(capacity) {}

    // The value kept for `key`, or `make()`'s, kept from now on. `make` runs outside the lock.
    template <class Make>
    Value get(const Key& key, Make&& make) {
        {
            std::lock_guard lock(mutex_);
            if (auto it = known_.find(key); it != known_.end()) return it->second;
        }
        Value value = make();
        std::lock_guard lock(mutex_);
        if (known_.size() >= capacity_) known_.clear();
        known_.emplace(key, value);
        return value;
    }

  private:
    const size_t capacity_;
    std::mutex mutex_;
    Map known_;
};
