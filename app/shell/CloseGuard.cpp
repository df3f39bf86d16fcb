#include "app/shell/CloseGuard.h"

#include "platform/foundation/BoundedCall.h"

#include <thread>
#include <utility>

#include <unistd.h>

namespace tactivo {

void CloseGuard::arm(std::chrono::steady_clock::time_point deadline, int status, std::function<void()> lastWords)
{
    // Never joined: the process ends before it wakes, or by its hand.
    std::thread([deadline, status, lastWords = std::move(lastWords)] {
        std::this_thread::sleep_until(deadline);
        if (lastWords)
            platform::finishedWithin(lastWordsLimit, lastWords);
        ::_exit(status);
    }).detach();
}

} // namespace tactivo
