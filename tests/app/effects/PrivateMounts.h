#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/mount.h>
#include <sys/wait.h>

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
        const std::string command = "TMPDIR=/tmp TACTIVO_PRIVATE_MOUNTS=1 unshare -rm --propagation private sh -c "
                                    "'mount -t tmpfs tmpfs /tmp && exec \"$0\" \"$1\"' '" +
                                    self + "' '--gtest_filter=" + test->test_suite_name() + "." + test->name() +
                                    "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return std::nullopt;
        std::array<char, 4096> buffer{};
        while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe))
            output.append(buffer.data(), count);
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
