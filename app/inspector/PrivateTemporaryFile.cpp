/*
 * Writes bytes into the program's temporary folder under a given name without ever opening that
 * name directly. The bytes first go to a hidden, newly created file with a random suffix. That
 * file is renamed over the destination only after writing and closing succeed. On any failure the
 * partial file is removed, and the error code carries the reason.
 */
#include "app/inspector/PrivateTemporaryFile.h"

#include "platform/foundation/Folders.h"

#include <cerrno>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tactivo {

namespace {

std::string uniqueSuffix()
{
    // One generator per thread, seeded once from random_device, so concurrent callers never share
    // its state.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    for (int i = 0; i < 10; ++i)
        suffix += letters[generator() % (sizeof letters - 1)];
    return suffix;
}

bool writeAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        // A short write leaves the remainder for the next round, and an EINTR interruption simply
        // retries.
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::optional<std::filesystem::path> PrivateTemporaryFile::write(std::string_view fileName, std::string_view bytes,
                                                                 std::error_code& error)
{
    error.clear();
    const auto folder = platform::Folders::temporaryDirectory(error);
    if (!folder)
        return std::nullopt;
    const std::filesystem::path destination = *folder / fileName;

    std::filesystem::path partial;
    int descriptor = -1;
    // Up to 100 names are tried: only EEXIST, a name already taken, moves on to the next one, and
    // any other failure ends the call.
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        partial = *folder / ("." + std::string(fileName) + "." + uniqueSuffix());
        descriptor = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno != EEXIST) {
            error.assign(errno, std::generic_category());
            return std::nullopt;
        }
    }
    if (descriptor < 0) {
        error = std::make_error_code(std::errc::file_exists);
        return std::nullopt;
    }

    const bool written = writeAll(descriptor, bytes);
    if (!written)
        error.assign(errno, std::generic_category());
    // A close failure is reported only if writing succeeded, so the first error is the one kept.
    if (::close(descriptor) != 0 && written)
        error.assign(errno, std::generic_category());
    // The rename runs only when nothing failed, and it replaces any existing destination in a
    // single step.
    if (!error && ::rename(partial.c_str(), destination.c_str()) != 0)
        error.assign(errno, std::generic_category());
    if (error) {
        ::unlink(partial.c_str());
        return std::nullopt;
    }
    return destination;
}

} // namespace tactivo
