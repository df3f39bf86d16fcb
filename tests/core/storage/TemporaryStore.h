#pragma once

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "core/storage/MetronomeFileSystemInterface.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

namespace tactivo::testing {

// While alive, no file of the process may grow beyond `bytes`: writes past it
// fail with EFBIG, as on a full disk, instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// Every folder of the program pointed at a fresh temporary folder; the cloud
// store only when asked for.
class TemporaryStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tactivo-store-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        local = root / "group";
        cloudContainer = root / "cloud";
        std::filesystem::create_directories(local);
        ::setenv("TACTIVO_GROUP_CONTAINER", local.c_str(), 1);
        ::unsetenv("TACTIVO_CLOUD_CONTAINER");
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv("TACTIVO_RESOURCES", (root / "resources").c_str(), 1);
        platform::UserDefaults::setSuiteAvailableForTesting(true);
        platform::UserDefaults::resetForTesting();
    }

    void TearDown() override
    {
        MetronomeFileSystemInterface::waitForPendingWrites();
        platform::UserDefaults::setSuiteAvailableForTesting(true);
        platform::UserDefaults::resetForTesting();
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }

    void enableCloud()
    {
        std::filesystem::create_directories(cloudContainer / "Documents");
        ::setenv("TACTIVO_CLOUD_CONTAINER", cloudContainer.c_str(), 1);
    }

    static void writeText(const std::filesystem::path& path, const std::string& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string readText(const std::filesystem::path& path)
    {
        std::ifstream stream(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    // Counts "fileWritten" while alive.
    class FileWrittenCounter {
    public:
        FileWrittenCounter()
            : token_(platform::NotificationCenter::defaultCenter().addObserver(
                  "fileWritten", platform::Delivery::synchronous, [this](const platform::Notification&) { ++count_; }))
        { }
        ~FileWrittenCounter() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
        int count() const { return count_; }

    private:
        std::atomic<int> count_{0};
        platform::ObserverToken token_;
    };

    std::filesystem::path root;
    std::filesystem::path local;
    std::filesystem::path cloudContainer;
};

} // namespace tactivo::testing
