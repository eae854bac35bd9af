#include "platform/web/ExecutionLimit.h"

#include "platform/web/Engine.h"

namespace platform::web {

void setExecutionTimeLimit(JSContextGroupRef group, double seconds) {
    engine().JSContextGroupSetExecutionTimeLimit(group, seconds, nullptr, nullptr);
}

}  // namespace platform::web
