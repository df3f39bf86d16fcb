// A host that tries the plug-in in a short-lived child process: the child
// ends as soon as its own thread does, with or without freeing the
// instance. Checkers run each call in a child made with clone(), whose
// thread leaves with the exit system call rather than exit_group, so any
// thread the plug-in left running keeps that child alive for good.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auext/lv2/PluginInstance.h"
#include "tests/auext/lv2/LV2TestSupport.h"
#include "tests/auext/lv2/PluginLinkSupport.h"
#include "tools/lv2host/LV2Host.h"

namespace {

using tactivo::lv2host::LV2Instance;
using tactivo::lv2host::LV2World;

const auto* folders = ::testing::AddGlobalTestEnvironment(new tactivo::testing::PluginFolders);

// What the child does before it leaves. The last: a checker's full run, the
// child making each call in a child process of its own.
enum class Calls { instantiate, instantiateAndFree, play, playAndFree, eachInAChildOfItsOwn };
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

int makeCall(void* call)
{
    (*static_cast<std::function<void()>*>(call))();
    return 0;
}

// Runs each call as a checker does: in a child process that shares this
// one's memory (clone() without CLONE_THREAD) and ends when the call returns
// and its one thread with it. 0 when every child ended; else the process
// leaves at once, with 10 plus the index of the first call whose child did
// not end (named with its threads on standard error), or 5 when one failed.
int eachCallInAChildOfItsOwn(LV2World& world)
{
    std::unique_ptr<LV2Instance> instance;
    std::vector<float> left;
    struct Call {
        const char* name;
        std::function<void()> body;
    };
    Call calls[] = {
        {"instantiate", [&] { instance = LV2Instance::make(world, 48000.0, 1024); }},
        {"activate", [&] { instance->activate(); }},
        {"run", [&] { instance->render(4096, 1024, left); }},
        {"deactivate", [&] { instance->deactivate(); }},
        {"cleanup", [&] { instance.reset(); }},
    };
    constexpr std::size_t stackSize = 8 << 20;
    void* stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return 3;
    for (int index = 0; index < static_cast<int>(std::size(calls)); ++index) {
        const pid_t pid =
            ::clone(&makeCall, static_cast<char*>(stack) + stackSize, CLONE_VM | SIGCHLD, &calls[index].body);
        if (pid < 0)
            return 4;
        // Until the child has ended nothing here may allocate: it shares this
        // thread's allocator caches.
        const Ending ending = ended(pid, std::chrono::seconds(10));
        if (!ending.status) {
            std::fprintf(stderr, "%s: its child still ran 10 s after the call, with its threads%s\n", calls[index].name,
                         ending.threads.c_str());
            // Freeing the instance would wait for the threads just killed.
            ::_exit(10 + index);
        }
        if (!WIFEXITED(*ending.status) || WEXITSTATUS(*ending.status) != 0)
            ::_exit(5);
        if (index == 0 && !instance)
            return 2;
    }
    return 0;
}

[[noreturn]] void child(const Case& test)
{
    LV2World world;
    if (test.calls == Calls::eachInAChildOfItsOwn)
        leave(test.leaving, eachCallInAChildOfItsOwn(world));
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

void expectEachChildEnds(const std::vector<Case>& cases)
{
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            child(test);
        // Generous: a child left running never ends at all. A checker's run
        // bounds each of its calls' children itself.
        const Ending ending = ended(pid, std::chrono::seconds(test.calls == Calls::eachInAChildOfItsOwn ? 60 : 10));
        if (!ending.status) {
            ADD_FAILURE() << "the child still ran after its last call, with its threads" << ending.threads;
            continue;
        }
        EXPECT_TRUE(WIFEXITED(*ending.status) && WEXITSTATUS(*ending.status) == 0) << "status " << *ending.status;
    }
}

TEST(PluginChildExit, AChildThatInstantiatesThePlugInEndsWhenItsThreadDoes)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime runs threads of its own in a forked child, which keep it alive too";
#endif
    expectEachChildEnds({
        {"instantiated, process exits", Calls::instantiate, Leaving::process},
        {"instantiated, thread exits", Calls::instantiate, Leaving::thread},
        {"instantiated and freed, thread exits", Calls::instantiateAndFree, Leaving::thread},
        {"activated and run, thread exits", Calls::play, Leaving::thread},
        {"activated, run and freed, thread exits", Calls::playAndFree, Leaving::thread},
        {"each call in a child of its own", Calls::eachInAChildOfItsOwn, Leaving::process},
    });
}

// With Link turned on a process that activates the plug-in plays it and
// joins the session until the instance is freed; a checker's children end.
TEST(PluginChildExit, WithLinkTurnedOnAChildEndsWhenItsThreadDoes)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime runs threads of its own in a forked child, which keep it alive too";
#endif
    if (!tactivo::testing::inPrivateNetwork())
        return;
    tactivo::testing::turnPlugInLinkOn();
    expectEachChildEnds({
        {"instantiated, process exits", Calls::instantiate, Leaving::process},
        {"instantiated, thread exits", Calls::instantiate, Leaving::thread},
        {"instantiated and freed, thread exits", Calls::instantiateAndFree, Leaving::thread},
        {"activated, run and freed, thread exits", Calls::playAndFree, Leaving::thread},
        {"each call in a child of its own", Calls::eachInAChildOfItsOwn, Leaving::process},
    });
}

// A Link session the user joined reaches an instance whose UI never opened:
// its engine side starts when the host activates it.
TEST(PluginChildExit, WithLinkTurnedOnAnInstanceJoinsTheSessionWhenActivated)
{
    if (!tactivo::testing::inPrivateNetwork())
        return;
    const auto linkThreads = [] {
        const std::string names = threadsOf(::getpid());
        return names.find(" Link Main") != std::string::npos;
    };
    tactivo::lv2host::URIDMap urids;
    tactivo::lv2::PluginInstance::Features features;
    features.map = urids.mapFeature();
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "Link on" : "Link off");
        if (on)
            tactivo::testing::turnPlugInLinkOn();
        auto instance = tactivo::lv2::PluginInstance::make(48000.0, TACTIVO_LV2_BUNDLE_DIR, features);
        ASSERT_TRUE(instance);
        EXPECT_FALSE(linkThreads());
        instance->activate();
        EXPECT_EQ(linkThreads(), on);
        instance->deactivate();
        instance.reset();
        EXPECT_FALSE(linkThreads());
    }
}

} // namespace
