/*
 * Creates a uniquely named folder from prefix under parent when constructed, and deletes it with
 * everything inside when destroyed. Copying is disabled, so only one object owns the folder and
 * removes it.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace tactivo::testing {

// A fresh private folder for one test, removed with everything in it.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& prefix = "tactivo-test",
                             const std::filesystem::path& parent = std::filesystem::temp_directory_path())
    {
        std::string pattern = (parent / (prefix + "-XXXXXX")).string();
        // mkdtemp replaces the trailing XXXXXX in place. If it fails, path_ stays empty and
        // valid() reports false.
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TemporaryFolder()
    {
        // Removal errors land in error instead of throwing, so the destructor never throws.
        std::error_code error;
        if (!path_.empty())
            std::filesystem::remove_all(path_, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool valid() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    // This joins the child to the folder without creating anything, e.g. folder / "a.wav".
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

} // namespace tactivo::testing
