/*
 * Reads and writes a preset file as an XML property list. readRegularFile opens without blocking,
 * refuses anything that is not a regular file within the limit, and reads one extra byte to catch
 * growth; open maps its three outcomes, a folder counting as success, and hands bytes to load.
 * load parses and decodes, touching `preset` only on success. save encodes first, then writes a
 * hidden temporary file in the same folder and renames it over the target.
 */
#include "app/editors/PresetDocument.h"

#include "platform/foundation/FileDescriptor.h"
#include "platform/foundation/PropertyListReader.h"
#include "platform/foundation/PropertyListWriter.h"

#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tactivo {

namespace {

// A folder is told apart from a failure because open accepts it.
enum class ReadResult { bytes, folder, failed };

ReadResult readRegularFile(const std::filesystem::path& url, std::size_t limit, std::string& bytes)
{
    // O_NONBLOCK: opening a FIFO with no writer must not hold a worker.
    platform::FileDescriptor file(::open(url.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0)
        return ReadResult::failed;
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return ReadResult::failed;
    if (S_ISDIR(status.st_mode))
        return ReadResult::folder;
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (!S_ISREG(status.st_mode) || status.st_size < 0 || static_cast<std::size_t>(status.st_size) > limit)
        return ReadResult::failed;
    // The file may grow after fstat: read one byte past the limit to notice.
    bytes.resize(limit + 1);
    std::size_t filled = 0;
    // EINTR retries the read, and a zero count is the end of the file.
    while (filled < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return ReadResult::failed;
        }
        if (count == 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    if (filled > limit)
        return ReadResult::failed;
    bytes.resize(filled);
    return ReadResult::bytes;
}

} // namespace

PresetDocument::PresetDocument(std::filesystem::path fileURL) : fileURL_(std::move(fileURL))
{ }

bool PresetDocument::open()
{
    std::string bytes;
    switch (readRegularFile(fileURL_, maximumFileSize, bytes)) {
    case ReadResult::folder:
        // A folder opens with `preset` left as it was.
        return true;
    case ReadResult::failed:
        return false;
    case ReadResult::bytes:
        break;
    }
    return load(bytes);
}

std::string PresetDocument::contents() const
{
    if (!preset)
        return {};
    return platform::PropertyListWriter::xmlData(preset->encode());
}

// Any exception from the reader or the decoder becomes false; `preset` is assigned only after
// decode returns.
bool PresetDocument::load(std::string_view bytes)
{
    try {
        const platform::PropertyList root = platform::PropertyListReader::read(bytes);
        if (!root.isDictionary())
            return false;
        preset = Subdivision::decode(root);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool PresetDocument::save() const
{
    std::string bytes;
    try {
        // Encoding runs before any file is made, so its failure leaves nothing behind; with no
        // preset the bytes are empty and the saved file ends up empty.
        bytes = contents();
    } catch (const std::exception&) {
        return false;
    }
    // A ".name.XXXXXX" file beside the target keeps the rename within one folder; mkostemp writes
    // the chosen name into `pattern`, which unlink and rename then use.
    std::string pattern = (fileURL_.parent_path() / ("." + fileURL_.filename().string() + ".XXXXXX")).string();
    platform::FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
    if (file.get() < 0)
        return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ::unlink(pattern.c_str());
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    // release() hands the descriptor over so it is closed once; a failed close skips the rename
    // and removes the temporary file.
    const bool closed = ::close(file.release()) == 0;
    if (!closed || ::rename(pattern.c_str(), fileURL_.c_str()) != 0) {
        ::unlink(pattern.c_str());
        return false;
    }
    return true;
}

} // namespace tactivo
