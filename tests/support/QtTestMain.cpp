// The main of the Qt tests: every run gets its own XDG folders, made before
// the application reads them, and removed afterwards.
#include <QApplication>

#include "tests/support/TestSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

std::filesystem::path makeFreshHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tactivo-qt-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return {};
    const std::filesystem::path root = pattern;
    for (const char* name : {"config", "data", "cache", "runtime"}) {
        std::error_code error;
        std::filesystem::create_directory(root / name, error);
        std::filesystem::permissions(root / name, std::filesystem::perms::owner_all, error);
    }
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    return root;
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path home = makeFreshHome();
    // Run by hand, too, without a display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int result = 0;
    {
        QApplication application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = tactivo::testing::selectTestSource() ? RUN_ALL_TESTS() : 1;
    }
    std::error_code error;
    if (!home.empty())
        std::filesystem::remove_all(home, error);
    return result;
}
