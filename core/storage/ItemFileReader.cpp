#include "core/storage/ItemFileReader.h"

#include <fstream>
#include <system_error>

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
    if (fs::is_directory(url, error))
        throw DecodeError::noData(url);
    std::ifstream stream(url, std::ios::binary);
    if (!stream)
        throw DecodeError::noData(url);
    std::string bytes;
    char chunk[65536];
    // Reading stops one chunk past the limit: enough for the reader to refuse it.
    while (stream && bytes.size() <= platform::PropertyListReader::maximumSize) {
        stream.read(chunk, sizeof chunk);
        bytes.append(chunk, static_cast<std::size_t>(stream.gcount()));
    }
    if (stream.bad())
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
