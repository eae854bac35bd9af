#include "ads/foundation/HRNCallStack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// Whether a return address lies in HRNCallStackReturnAddresses itself. Only the few addresses
// at the top of a stack are asked about (this function's own call and a sanitizer's frame),
// each looked up once.
bool isOwnReturnAddress(void* address) {
    static auto* known = new HRNCallStackTable<void*, bool>(256);
    return known->get(address, [address] {
        Dl_info info{};
        return dladdr(address, &info) != 0 &&
               info.dli_saddr == reinterpret_cast<const void*>(&HRNCallStackReturnAddresses);
    });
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
