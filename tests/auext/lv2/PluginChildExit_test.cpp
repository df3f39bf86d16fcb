// A host that tries the plug-in in a short-lived child process: the child
// ends as soon as its own thread does, with or without freeing the
// instance. Checkers run each call in a child made with clone(), whose
// thread leaves with the exit system call rather than exit_group, so any
// thread the plug-in left running keeps that child alive for good.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auext/lv2/PluginInstance.h"
#include "core/link/ABLLink.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/auext/lv2/LV2TestSupport.h"
#include "tools/lv2host/LV2Host.h"

namespace {

using tactivo::lv2host::LV2Instance;
using tactivo::lv2host::LV2World;

const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);

// What the child does before it leaves.
enum class Calls { instantiate, instantiateAndFree, play, playAndFree };
// How its thread leaves: the whole process at once (exit_group), or the
// thread alone, as a clone()d child's does.
enum class Leaving { process, thread };

struct Case {
    const char* name;
    Calls calls;
    Leaving leaving;
};

[[noreturn]] void leave(Leaving leaving, int status)
{
    if (leaving == Leaving::thread)
        ::syscall(SYS_exit, status);
    ::_exit(status);
}

[[noreturn]] void child(const Case& test)
{
    LV2World world;
    auto instance = LV2Instance::make(world, 48000.0, 1024);
    if (!instance)
        leave(test.leaving, 2);
    if (test.calls == Calls::play || test.calls == Calls::playAndFree) {
        std::vector<float> left;
        instance->activate();
        instance->render(4096, 1024, left);
        instance->deactivate();
    }
    if (test.calls == Calls::instantiateAndFree || test.calls == Calls::playAndFree)
        instance.reset();
    else
        (void)instance.release();
    leave(test.leaving, 0);
}

// The names of a process's threads, for the report.
std::string threadsOf(pid_t pid)
{
    std::string names;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += " " + name;
    }
    return names;
}

struct Ending {
    std::optional<int> status; // none: still running at the bound, then killed
    std::string threads;       // those still running then
};

Ending ended(pid_t pid, std::chrono::seconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return {status, {}};
        if (done < 0)
            return {};
        if (std::chrono::steady_clock::now() > deadline) {
            Ending ending{std::nullopt, threadsOf(pid)};
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return ending;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TEST(PluginChildExit, AChildThatInstantiatesThePlugInEndsWhenItsThreadDoes)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime runs threads of its own in a forked child, which keep it alive too";
#endif
    const Case cases[] = {
        {"instantiated, process exits", Calls::instantiate, Leaving::process},
        {"instantiated, thread exits", Calls::instantiate, Leaving::thread},
        {"instantiated and freed, thread exits", Calls::instantiateAndFree, Leaving::thread},
        {"activated and run, thread exits", Calls::play, Leaving::thread},
        {"activated, run and freed, thread exits", Calls::playAndFree, Leaving::thread},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            child(test);
        // Generous: a child left running never ends at all.
        const Ending ending = ended(pid, std::chrono::seconds(10));
        if (!ending.status) {
            ADD_FAILURE() << "the child still ran 10 s after its last call, with its threads" << ending.threads;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(*ending.status) && WEXITSTATUS(*ending.status) == 0) << "status " << *ending.status;
    }
}

// The one case that makes the engine side at instantiation: a Link session
// the user joined starts an instance whose UI never opened.
TEST(PluginChildExit, WithLinkTurnedOnAnInstanceJoinsTheSessionBeforeItsUIOpens)
{
    const auto linkThreads = [] {
        const std::string names = threadsOf(::getpid());
        return names.find(" Link Main") != std::string::npos;
    };
    tactivo::lv2host::URIDMap urids;
    tactivo::lv2::PluginInstance::Features features;
    features.map = urids.mapFeature();
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "Link on" : "Link off");
        tactivo::platform::UserDefaults::setProgramIdentifier("com.quorbel.Tactivo.TactivoAU");
        tactivo::platform::UserDefaults::standard()->set(tactivo::ABLLinkEnabledKey,
                                                         tactivo::platform::PropertyList(on));
        tactivo::platform::UserDefaults::standard()->synchronize();
        auto instance = tactivo::lv2::PluginInstance::make(48000.0, TACTIVO_LV2_BUNDLE_DIR, features);
        ASSERT_TRUE(instance);
        EXPECT_EQ(linkThreads(), on);
        instance.reset();
        EXPECT_FALSE(linkThreads());
    }
}

} // namespace
