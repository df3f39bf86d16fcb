#include "core/storage/ItemFileReader.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/storage/StorageFiles.h"
#include "platform/foundation/Console.h"

namespace tactivo {

namespace fs = std::filesystem;

std::string ItemFileReader::readBytes(const fs::path& url)
{
    std::error_code error;
    if (!fs::exists(url, error)) {
        // The path of a file URL, which is always absolute.
        std::error_code ignored;
        platform::Console::printLine("File at path " + fs::absolute(url, ignored).string() + " does not exist!");
        throw DecodeError::noFile(url);
    }
    // Never a blocking open or read: a FIFO, device or socket in the store
    // (or put there by another program) would hold the reader forever.
    const int descriptor = ::open(url.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        throw DecodeError::noData(url);
    struct stat status { };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw DecodeError::noData(url);
    }
    std::string bytes;
    char chunk[65536];
    bool failed = false;
    // Reading stops one chunk past the limit: enough for the reader to refuse it.
    while (bytes.size() <= platform::PropertyListReader::maximumSize) {
        const ssize_t count = ::read(descriptor, chunk, sizeof chunk);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    if (failed)
        throw DecodeError::noData(url);
    return bytes;
}

DecodeError ItemFileReader::badData(const fs::path& url, const std::exception& error)
{
    std::error_code ignored;
    platform::Console::printLine("Tried to load: " + StorageFiles::fileURLString(fs::absolute(url, ignored)));
    platform::Console::printLine(error.what());
    return DecodeError::badData(url);
}

} // namespace tactivo
