#include "core/storage/StorageFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tactivo {

namespace {

std::string errnoText(int number)
{
    return std::strerror(number);
}

bool writeAll(int fd, std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// The rename itself is only durable once the folder entry is on disk.
void syncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

int renameNoReplace(const char* from, const char* to)
{
    int result = ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (result == 0 || (errno != EINVAL && errno != ENOSYS))
        return result;
    // File systems without the flag: link(2) never replaces either.
    struct stat status;
    if (::lstat(from, &status) == 0 && !S_ISDIR(status.st_mode)) {
        if (::link(from, to) != 0)
            return -1;
        ::unlink(from);
        return 0;
    }
    if (::lstat(to, &status) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

} // namespace

StorageFiles::WriteResult StorageFiles::writeAtomically(const std::filesystem::path& target,
                                                        std::string_view bytes, bool replaceExisting,
                                                        std::string& error)
{
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::string temporary = (folder / (std::string(temporaryPrefix) + "XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errnoText(errno);
        return WriteResult::failed;
    }
    auto fail = [&](int number) {
        error = errnoText(number);
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        return WriteResult::failed;
    };
    // mkstemp makes 0600; item files are ordinary documents.
    if (::fchmod(fd, 0644) != 0)
        return fail(errno);
    if (!writeAll(fd, bytes))
        return fail(errno);
    if (::fsync(fd) != 0)
        return fail(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return fail(errno);

    int renamed = replaceExisting ? ::rename(temporary.c_str(), target.c_str())
                                  : renameNoReplace(temporary.c_str(), target.c_str());
    if (renamed != 0) {
        int number = errno;
        if (!replaceExisting && number == EEXIST) {
            ::unlink(temporary.c_str());
            return WriteResult::existed;
        }
        return fail(number);
    }
    syncFolder(folder);
    return WriteResult::written;
}

bool StorageFiles::moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to,
                                        std::error_code& error)
{
    if (renameNoReplace(from.c_str(), to.c_str()) != 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    error.clear();
    return true;
}

bool StorageFiles::isPlainPathComponent(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool StorageFiles::entryExists(const std::filesystem::path& path)
{
    std::error_code error;
    const auto type = std::filesystem::symlink_status(path, error).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

std::string StorageFiles::fileURLString(const std::filesystem::path& path)
{
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result = "file://";
    for (unsigned char c : path.string()) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     allowed.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            result.push_back(static_cast<char>(c));
        } else {
            result.push_back('%');
            result.push_back(hex[c >> 4]);
            result.push_back(hex[c & 0x0F]);
        }
    }
    return result;
}

} // namespace tactivo
