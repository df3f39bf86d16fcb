#pragma once

#include "tests/support/CommandOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

namespace tactivo::testing {

// A folder of an exFAT file system through FUSE, as on a removable disk or a
// memory card: "Keep" and "KEEP" name one entry, yet each spelling gets an
// inode number of its own. The current test runs again in a child process,
// in a mount namespace of its own, with such a file system (on a loop
// device) mounted at folder(); its FUSE server ends with the child's shell,
// so no mount outlives the test. Needs root, losetup and exfat-fuse.
class CaseFoldingFolder {
public:
    // The mounted folder, in the child that `rerun` starts.
    static std::optional<std::filesystem::path> folder()
    {
        const char* mounted = std::getenv("TACTIVO_CASE_FOLDING_FOLDER");
        if (mounted == nullptr)
            return std::nullopt;
        return std::filesystem::path(mounted);
    }

    // Exit status of the child when it could not make the file system.
    static constexpr int unavailable = 77;

    // The child's exit status, with its output; absent when this system
    // cannot mount such a file system.
    static std::optional<int> rerun(std::string& output)
    {
        if (::geteuid() != 0 || std::system("unshare -m true >/dev/null 2>&1") != 0)
            return std::nullopt;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string missing = std::to_string(unavailable);
        const std::string script =
            "for tool in losetup mkfs.exfat mount.exfat-fuse mountpoint setpriv; do"
            "  command -v $tool >/dev/null || exit " +
            missing +
            "; done; "
            "image=$(mktemp) && mounted=$(mktemp -d) || exit " +
            missing +
            "; "
            "cleanup() { rm -f \"$image\"; rmdir \"$mounted\"; }; trap cleanup EXIT; "
            "truncate -s 16M \"$image\" && mkfs.exfat \"$image\" >/dev/null 2>&1 && "
            "device=$(losetup -f --show \"$image\") || exit " +
            missing +
            "; "
            // In the foreground, killed should this shell end first.
            "setpriv --pdeathsig KILL mount.exfat-fuse -d \"$device\" \"$mounted\" >/dev/null 2>&1 & "
            "server=$!; "
            "until mountpoint -q \"$mounted\"; do"
            "  kill -0 $server 2>/dev/null || { losetup -d \"$device\"; exit " +
            missing +
            "; }; sleep 0.05; "
            "done; "
            // Freed once the file system lets it go.
            "losetup -d \"$device\"; "
            "TACTIVO_CASE_FOLDING_FOLDER=\"$mounted\" \"$0\" \"$1\"; status=$?; "
            "umount \"$mounted\"; wait $server; exit $status";
        const std::string command = "unshare -m --propagation private sh -c '" + script + "' '" + self +
                                    "' '--gtest_filter=" + test->test_suite_name() + "." + test->name() + "' 2>&1";
        const int code = runCommand(command, output);
        if (code < 0 || code == unavailable)
            return std::nullopt;
        return code;
    }
};

// Runs the rest of the test body in the child only, with the folder mounted;
// the parent checks that the child passed.
#define TACTIVO_IN_CASE_FOLDING_FOLDER()                                                                               \
    if (!::tactivo::testing::CaseFoldingFolder::folder()) {                                                            \
        std::string childOutput;                                                                                       \
        const std::optional<int> childStatus = ::tactivo::testing::CaseFoldingFolder::rerun(childOutput);              \
        if (!childStatus)                                                                                              \
            GTEST_SKIP() << "no exFAT through FUSE here (root, losetup and exfat-fuse are needed)\n" << childOutput;   \
        EXPECT_EQ(*childStatus, 0) << childOutput;                                                                     \
        return;                                                                                                        \
    }

} // namespace tactivo::testing
