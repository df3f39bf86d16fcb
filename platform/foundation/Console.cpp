#include "platform/foundation/Console.h"

#include "platform/foundation/ConsoleCapture.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>

namespace tactivo::platform {

namespace {

// Writes all of text to the descriptor. One write(2) normally carries the
// whole line; the lock keeps our own lines whole should the kernel take it
// in parts.
void writeWhole(int descriptor, const std::string& text)
{
    static std::mutex writeMutex;
    std::lock_guard lock(writeMutex);
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return; // nowhere to report a failed diagnostic line
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace

void Console::printLine(std::string_view text)
{
    if (ConsoleCapture::takeConsoleLine(text))
        return;
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
    writeWhole(STDOUT_FILENO, line);
}

namespace detail {
void writeStandardErrorLine(std::string_view text)
{
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
    writeWhole(STDERR_FILENO, line);
}
} // namespace detail

} // namespace tactivo::platform
