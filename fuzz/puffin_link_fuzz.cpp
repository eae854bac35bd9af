// The URLs an application is opened with, handed to the video network's SDK as the application
// forwards them (Puffin::handleOpenURLSourceApplication): matched against the SDK's own links
// without regard to case, their query split and unescaped, and the ad a link names asked for.
// No session is started, so an interstitial link ends at the integration warning; a more-apps
// link loads its page from a loopback server.
//
// Input: the URL; an input starting "?" is a query string given to the query parser alone.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "puffin/core/PFAppCall.h"
#include "puffin/core/PFPlatformFrameworks.h"
#include "puffin/core/Puffin.h"

namespace {

qen::fuzz::LoopbackServer*& linkServer() {
    static qen::fuzz::LoopbackServer* instance = nullptr;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qen::fuzz::prepareProcess();
    PFRegisterClasses();
    linkServer() = new qen::fuzz::LoopbackServer;  // lives as long as the process
    linkServer()->setAnswer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    linkServer()->becomeProxyForOtherHosts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (!input.empty() && input[0] == '?') {
        const auto query = PFAppCall::parseQueryString(input.substr(1));
        size_t total = 0;
        for (const auto& [key, value] : query)
            total += key.size() + value.size();
        return total > input.size() ? 1 : 0;  // unescaping never lengthens
    }
    Puffin::handleOpenURLSourceApplication(input, std::string("com.example.other"));
    // What the call left for the main queue runs before the next input.
    bool drained = false;
    platform::Queue::main()->async([&] { drained = true; });
    platform::RunLoop::main().runUntil([&] { return drained; }, 5);
    return 0;
}
