#pragma once

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "core/storage/MetronomeFileSystemInterface.h"
#include "core/storage/StoreRoots.h"
#include "platform/foundation/ConsoleCapture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TemporaryFolder.h"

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

// The library's folders and the settings store pointed at a fresh temporary
// folder; the cloud store only when asked for.
class TemporaryStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.valid());
        root = folder_.path();
        local = root / "group";
        cloudContainer = root / "cloud";
        std::filesystem::create_directories(local);
        useRoots(std::nullopt);
        // The settings store is the platform's and has no roots of its own to pass.
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        platform::UserDefaults::setSuiteAvailableForTesting(true);
        platform::UserDefaults::resetForTesting();
    }

    void TearDown() override
    {
        MetronomeFileSystemInterface::waitForPendingWrites();
        platform::UserDefaults::setSuiteAvailableForTesting(true);
        platform::UserDefaults::resetForTesting();
        StoreRoots::use(std::nullopt);
    }

    void enableCloud()
    {
        std::filesystem::create_directories(cloudContainer / "Documents");
        useRoots(cloudContainer / "Documents");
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

private:
    void useRoots(std::optional<std::filesystem::path> cloud)
    {
        StoreRoots::use(StoreRoots{local, std::move(cloud), root / "cache" / "tactivo", root / "resources"});
    }

    TemporaryFolder folder_{"tactivo-store"};
};

} // namespace tactivo::testing
