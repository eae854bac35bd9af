#include "ads/foundation/HRNCallStack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Whether a return address lies in HRNCallStackReturnAddresses itself. Only the few addresses
// at the top of a stack are asked about (this function's own call and a sanitizer's frame),
// each looked up once: every ad request reads the stack.
bool isOwnReturnAddress(void* address) {
    constexpr size_t kMaximumKnown = 256;
    static std::mutex mutex;
    static auto* known = new std::unordered_map<void*, bool>();  // read at exit too
    {
        std::lock_guard lock(mutex);
        if (auto it = known->find(address); it != known->end()) return it->second;
    }
    Dl_info info{};
    const bool own = dladdr(address, &info) != 0 &&
                     info.dli_saddr == reinterpret_cast<const void*>(&HRNCallStackReturnAddresses);
    std::lock_guard lock(mutex);
    if (known->size() >= kMaximumKnown) known->clear();
    known->emplace(address, own);
    return own;
}

}  // namespace

std::vector<void*> HRNCallStackReturnAddresses(size_t maximum) {
    // A sanitizer's backtrace adds its own frame first: leave out everything up to this
    // function's frame.
    constexpr int kExtra = 3;
    std::vector<void*> frames(maximum + kExtra);
    const int count = backtrace(frames.data(), static_cast<int>(frames.size()));
    int first = 1;
    for (int i = 0; i < count && i < kExtra; ++i) {
        if (isOwnReturnAddress(frames[static_cast<size_t>(i)])) {
            first = i + 1;
            break;
        }
    }
    if (count <= first) return {};
    const size_t end = std::min(static_cast<size_t>(count), static_cast<size_t>(first) + maximum);
    return std::vector<void*>(frames.begin() + first, frames.begin() + static_cast<ptrdiff_t>(end));
}

std::optional<HRNAddressInfo> HRNAddressInfoForAddress(const void* address) {
    Dl_info info{};
    if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return std::nullopt;
    HRNAddressInfo result;
    result.imagePath = info.dli_fname;
    if (info.dli_sname) {
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
        result.symbolName = status == 0 && demangled ? demangled.get() : info.dli_sname;
    }
    return result;
}

std::string HRNLastPathComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
