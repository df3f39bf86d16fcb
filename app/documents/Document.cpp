/*
 * Reads and writes file-backed documents. openNow reads the whole file through readWhole and
 * passes the bytes to the subclass's load; saveNow takes contents and writes it atomically. open
 * and save run those same steps on the background queue. A folder opens successfully without load
 * being called.
 */
#include "app/documents/Document.h"

#include "core/storage/StorageFiles.h"
#include "platform/foundation/DispatchQueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tactivo {

namespace {

// The three outcomes of readWhole: bytes read, the path is a folder, or anything else that stops
// the read.
enum class WholeRead { data, folder, failed };

// Reads a regular file (a FIFO or device would block a worker forever) of at
// most `limit` bytes; a folder is reported as such.
WholeRead readWhole(const std::filesystem::path& url, std::uintmax_t limit, std::string& bytes)
{
    // O_NONBLOCK keeps the open itself from waiting on a FIFO that has no writer; the type check
    // after fstat then turns such files away before any read.
    const int descriptor = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return WholeRead::failed;
    struct stat info { };
    WholeRead result = WholeRead::failed;
    if (::fstat(descriptor, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            result = WholeRead::folder;
        } else if (S_ISREG(info.st_mode) && std::uintmax_t(info.st_size) <= limit) {
            bytes.clear();
            char buffer[65536];
            result = WholeRead::data;
            for (;;) {
                const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
                if (count == 0)
                    break;
                if (count < 0) {
                    // A read interrupted by a signal is retried instead of failing the whole file.
                    if (errno == EINTR)
                        continue;
                    result = WholeRead::failed;
                    break;
                }
                bytes.append(buffer, std::size_t(count));
                // The file grew while being read.
                if (bytes.size() > limit) {
                    result = WholeRead::failed;
                    break;
                }
            }
        }
    }
    ::close(descriptor);
    return result;
}

} // namespace

Document::Document(std::filesystem::path url) : url_(std::move(url))
{ }

Document::~Document() = default;

bool Document::openNow()
{
    std::string bytes;
    switch (readWhole(url_, maximumFileSize, bytes)) {
    case WholeRead::folder:
        return true;
    case WholeRead::failed:
        return false;
    case WholeRead::data:
        break;
    }
    return load(bytes);
}

bool Document::saveNow()
{
    const std::optional<std::string> bytes = contents();
    if (!bytes)
        return false;
    std::string error;
    return StorageFiles::writeAtomically(url_, *bytes, true, error) == StorageFiles::WriteResult::written;
}

void Document::open(Completion completion)
{
    platform::DispatchQueue::global(platform::QualityOfService::background)
        .async([self = shared_from_this(), completion = std::move(completion)] {
            const bool opened = self->openNow();
            if (completion)
                completion(opened);
        });
}

void Document::save(Completion completion)
{
    platform::DispatchQueue::global(platform::QualityOfService::background)
        .async([self = shared_from_this(), completion = std::move(completion)] {
            const bool saved = self->saveNow();
            if (completion)
                completion(saved);
        });
}

void Document::close(Completion completion)
{
    if (completion)
        completion(true);
}

} // namespace tactivo
