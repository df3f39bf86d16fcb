#pragma once

#include "tests/support/CommandOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/mount.h>

namespace tactivo::testing {

// Scripted file-system failures: the current test runs again in a child
// process with user and mount namespaces of its own and a fresh tmpfs on
// /tmp, where it may make folders read-only or small without touching the
// machine.
class PrivateMounts {
public:
    // True in the child that `rerun` starts.
    static bool inside() { return std::getenv("TACTIVO_PRIVATE_MOUNTS") != nullptr; }

    // The child's exit status, with its output; absent when the system
    // allows no such namespaces.
    static std::optional<int> rerun(std::string& output)
    {
        if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
            return std::nullopt;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        // The fresh /tmp would hide this program and its fixtures when the
        // tree lies under /tmp: each such folder is opened before the mount
        // and bound back in place through its descriptor after it.
        std::vector<std::string> kept;
        const auto keep = [&kept](const std::filesystem::path& path) {
            std::error_code error;
            const std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
            auto part = full.begin();
            if (error || full.empty() || part == full.end() || *part != "/" || ++part == full.end() || *part != "tmp" ||
                ++part == full.end())
                return;
            const std::string folder = (std::filesystem::path("/tmp") / *part).string();
            if (std::find(kept.begin(), kept.end(), folder) == kept.end())
                kept.push_back(folder);
        };
        keep(self);
        if (const char* resources = std::getenv("TACTIVO_RESOURCES"))
            keep(resources);
#ifdef TACTIVO_FIXTURES_DIR
        keep(TACTIVO_FIXTURES_DIR);
#endif
        std::string opens;
        std::string binds;
        std::string folders;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const std::string descriptor = std::to_string(3 + i);
            const std::string folder = "\"$" + std::to_string(2 + i) + "\"";
            opens += "exec " + descriptor + "<" + folder + " && ";
            binds += " && mkdir -p " + folder + " && mount --no-canonicalize --bind /proc/self/fd/" + descriptor + " " +
                     folder + " && exec " + descriptor + "<&-";
            folders += " '" + kept[i] + "'";
        }
        const std::string command = "TMPDIR=/tmp TACTIVO_PRIVATE_MOUNTS=1 unshare -rm --propagation private sh -c '" +
                                    opens + "mount -t tmpfs tmpfs /tmp" + binds + " && exec \"$0\" \"$1\"' '" + self +
                                    "' '--gtest_filter=" + test->test_suite_name() + "." + test->name() + "'" +
                                    folders + " 2>&1";
        const int code = runCommand(command, output);
        if (code < 0)
            return std::nullopt;
        return code;
    }

    // Makes a folder read-only from here on (inside only). /tmp itself is
    // remounted in place, so folders bound over themselves below it stay
    // writable.
    static bool makeReadOnly(const std::filesystem::path& folder)
    {
        if (folder != "/tmp" && ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        return ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    // Keeps a folder writable when a folder above it is made read-only.
    static bool keepWritable(const std::filesystem::path& folder)
    {
        return ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
};

// Runs the rest of the test body in the child only; the parent checks that
// the child passed.
#define TACTIVO_IN_PRIVATE_MOUNTS()                                                                                    \
    if (!::tactivo::testing::PrivateMounts::inside()) {                                                                \
        std::string childOutput;                                                                                       \
        const std::optional<int> childStatus = ::tactivo::testing::PrivateMounts::rerun(childOutput);                  \
        if (!childStatus)                                                                                              \
            GTEST_SKIP() << "no user and mount namespaces here";                                                       \
        EXPECT_EQ(*childStatus, 0) << childOutput;                                                                     \
        return;                                                                                                        \
    }

} // namespace tactivo::testing
