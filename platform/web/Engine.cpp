#include "platform/web/Engine.h"

#include "platform/ui/View.h"

// Exported by the engine's library but left out of its public headers: ties the engine's main
// thread and its main run loop to the calling thread.
namespace WTF {
void initializeMainThread();
}

namespace platform::web {

void startEngine() {
    static const bool started = [] {
        ui::assertMainThread("platform::web::startEngine");
        WTF::initializeMainThread();
        return true;
    }();
    (void)started;
}

}  // namespace platform::web
