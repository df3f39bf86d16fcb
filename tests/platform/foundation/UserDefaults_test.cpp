/*
 * Tests a settings store that holds a property-list dictionary in memory and in a file. The tests
 * cover typed reads, registered defaults, writes merged with other writers, failed and retried
 * writes, observers, changes made by other processes, cleanup of leftover temporaries, and the
 * per-process suite and standard stores. The fixture points XDG_CONFIG_HOME at a fresh temporary
 * folder and installs a ManualRunner, so work handed to the main queue runs only when a test calls
 * runPending. Tests that need a second writer start this same executable again; a static
 * initialiser then plays that writer and exits before any test runs. SetUp and TearDown both reset
 * the shared store state, so no test sees another's stores.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/ManualRunner.h"
#include "platform/foundation/PropertyListReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include <spawn.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Read by startOtherProgram, which copies the whole current environment into each child.
extern char** environ;

namespace tactivo::platform {
namespace {

namespace fs = std::filesystem;

// Started again as "the other program": for every round, sets each listed key
// and a per-round key to the round number, synchronises, and leaves before any
// test runs. Exits 1 when a synchronisation fails.
const bool ranAsOtherProgram = [] {
    // Without this variable the process is an ordinary test run: the initialiser returns false and
    // the tests run as usual.
    const char* file = std::getenv("TACTIVO_DEFAULTS_OTHER_FILE");
    if (file == nullptr)
        return false;
    // startOtherProgram always sets all three variables together, so once the file variable is
    // present the other two are present as well.
    std::string keys = std::getenv("TACTIVO_DEFAULTS_OTHER_KEYS");
    int rounds = std::atoi(std::getenv("TACTIVO_DEFAULTS_OTHER_ROUNDS"));
    UserDefaults store{fs::path(file)};
    for (int round = 0; round < rounds; ++round) {
        std::size_t start = 0;
        // The loop uses <= and clamps npos to the string's size, so the key after the last comma
        // is still handled. For "left,right": start 0 finds comma 4 and yields "left"; start 5
        // finds nothing, clamps to 10 and yields "right"; start 11 ends the loop.
        while (start <= keys.size()) {
            std::size_t comma = std::min(keys.find(',', start), keys.size());
            std::string key = keys.substr(start, comma - start);
            store.set(key, round);
            // The per-round key, such as "left#3", makes every round visible, so a reader can tell
            // whether any single round's write was lost.
            store.set(key + "#" + std::to_string(round), round);
            start = comma + 1;
        }
        // A failed write ends the child with status 1, which finishedWell reports as false.
        if (!store.synchronize())
            _exit(1);
    }
    // The child leaves during static initialisation and so never reaches the test runner; _exit
    // also skips static destructors.
    _exit(0);
}();

// Starts the running executable again, with the current environment plus the three variables that
// make it act as the other program. Returns -1 when the spawn fails. The strings in variables must
// outlive posix_spawn, because environment points into them.
pid_t startOtherProgram(const fs::path& file, const std::string& keys, int rounds)
{
    std::vector<std::string> variables = {"TACTIVO_DEFAULTS_OTHER_FILE=" + file.string(),
                                          "TACTIVO_DEFAULTS_OTHER_KEYS=" + keys,
                                          "TACTIVO_DEFAULTS_OTHER_ROUNDS=" + std::to_string(rounds)};
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.push_back(*entry);
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    // On Linux this link names the executable of the current process.
    std::string program = fs::read_symlink("/proc/self/exe").string();
    // Only argv[0] is passed. The child never parses test flags, because it exits before main.
    char* arguments[] = {program.data(), nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()) != 0)
        return -1;
    return child;
}

// Waits for and reaps the child. The result is true only for a positive pid that exited normally
// with status 0; a -1 from startOtherProgram, a kill by a signal, or the exit code 1 all give
// false.
bool finishedWell(pid_t child)
{
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class UserDefaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tactivo-defaults-XXXXXX";
        // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Stores looked up by name resolve under this folder's "tactivo" subfolder, as the suite
        // and standard tests check.
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        UserDefaults::resetForTesting();
        runner_ = std::make_shared<ManualRunner>();
        // From here on, anything a store posts to the main queue waits in runner_ until a test
        // runs it.
        DispatchQueue::setMainRunner(runner_);
        // Only the path is set here. The folder is created by the store when it writes, with mode
        // 0700 as one test checks.
        file_ = root_ / "tactivo" / "test.plist";
    }

    void TearDown() override
    {
        UserDefaults::resetForTesting();
        DispatchQueue::setMainRunner(nullptr);
        // Removes the store files, lock files and any leftover temporaries together with the
        // folder.
        fs::remove_all(root_);
    }

    // Waits for the watcher to hand work to the main queue, then runs it.
    // The limit only keeps a broken watcher from hanging the run.
    bool runMainQueueOnceWorkArrives()
    {
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (runner_->pendingCount() == 0) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Runs the queued work on the test's own thread, so observer callbacks from the watcher
        // happen here.
        runner_->runPending();
        return true;
    }

    fs::path root_;
    fs::path file_;
    std::shared_ptr<ManualRunner> runner_;
};

TEST_F(UserDefaultsTest, UnsetKeysReadFalseZeroOrAbsent)
{
    UserDefaults store(file_);
    // Without a stored or registered value, scalar reads give false or zero and every other read
    // gives nullopt.
    EXPECT_FALSE(store.boolForKey("missing"));
    EXPECT_EQ(store.integerForKey("missing"), 0);
    EXPECT_EQ(store.floatForKey("missing"), 0.0f);
    EXPECT_EQ(store.doubleForKey("missing"), 0.0);
    EXPECT_EQ(store.stringForKey("missing"), std::nullopt);
    EXPECT_EQ(store.arrayForKey("missing"), std::nullopt);
    EXPECT_EQ(store.dictionaryForKey("missing"), std::nullopt);
    EXPECT_EQ(store.objectForKey("missing"), std::nullopt);
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAnswerUntilTheUserSetsTheKey)
{
    UserDefaults store(file_);
    store.registerDefaults({{"showWheelTab", true}, {"exportLengthInMeasures", 16}});
    EXPECT_TRUE(store.boolForKey("showWheelTab"));
    EXPECT_EQ(store.integerForKey("exportLengthInMeasures"), 16);

    store.set("showWheelTab", false);
    EXPECT_FALSE(store.boolForKey("showWheelTab"));
    // Removing the user's value makes the registered default answer again.
    store.removeObject("showWheelTab");
    EXPECT_TRUE(store.boolForKey("showWheelTab"));

    // Registered values live in memory only.
    store.set("exportLengthInMeasures", 8);
    ASSERT_TRUE(store.synchronize());
    PropertyList written = PropertyListReader::readFile(file_);
    // Only the user's own values reach the file. The registered 16 is absent, and so is
    // showWheelTab, which was set and then removed.
    EXPECT_EQ(written, PropertyList(PropertyList::Dictionary{{"exportLengthInMeasures", 8}}));
}

// One stored value and the result each typed getter is expected to return for it. The float
// expectation is derived from asDouble.
struct TypedReadCase {
    const char* name;
    PropertyList value;
    bool asBool;
    std::int64_t asInteger;
    double asDouble;
    std::optional<std::string> asString;
};

TEST_F(UserDefaultsTest, TypedReadsConvertLikeASettingsStore)
{
    // Worked conversions: reals truncate toward zero (3.75 gives 3, -2.5 gives -2). A float 0.7f
    // becomes a double that prints as 0.699999988079071 and reads as integer 0 but bool true. Text
    // " 12abc" skips the leading space and reads 12. "YES" and "true" read true with integer 0,
    // and "no" reads false. Data and arrays give false, zero and no string.
    const TypedReadCase cases[] = {
        {"true", true, true, 1, 1.0, "1"},
        {"integer", 42, true, 42, 42.0, "42"},
        {"zero", 0, false, 0, 0.0, "0"},
        {"fractional real", 3.75, true, 3, 3.75, "3.75"},
        {"negative real", -2.5, true, -2, -2.5, "-2.5"},
        {"float stored as double", 0.7f, true, 0, static_cast<double>(0.7f), "0.699999988079071"},
        {"YES", "YES", true, 0, 0.0, "YES"},
        {"true text", "true", true, 0, 0.0, "true"},
        {"number text", " 12abc", true, 12, 12.0, " 12abc"},
        {"real text", "1.5", true, 1, 1.5, "1.5"},
        {"no text", "no", false, 0, 0.0, "no"},
        {"data", PropertyList::Data{1}, false, 0, 0.0, std::nullopt},
        {"array", PropertyList::Array{1}, false, 0, 0.0, std::nullopt},
    };
    UserDefaults store(file_);
    for (const TypedReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same key, so each case starts from its own value alone.
        store.set("k", c.value);
        EXPECT_EQ(store.boolForKey("k"), c.asBool);
        EXPECT_EQ(store.integerForKey("k"), c.asInteger);
        EXPECT_EQ(store.doubleForKey("k"), c.asDouble);
        EXPECT_EQ(store.floatForKey("k"), static_cast<float>(c.asDouble));
        EXPECT_EQ(store.stringForKey("k"), c.asString);
        // Whatever the typed reads convert, objectForKey returns the value exactly as stored.
        EXPECT_EQ(store.objectForKey("k"), c.value);
    }
    store.set("k", PropertyList::Dictionary{{"a", 1}});
    EXPECT_EQ(store.dictionaryForKey("k"), (PropertyList::Dictionary{{"a", 1}}));
    // A dictionary is not converted into an array, so arrayForKey gives nullopt.
    EXPECT_EQ(store.arrayForKey("k"), std::nullopt);
}

TEST_F(UserDefaultsTest, URLsAreKeptAsText)
{
    UserDefaults store(file_);
    const char* home = std::getenv("HOME");
    // HOME is saved because the test changes the process environment; it is restored before the
    // later checks.
    std::string savedHome = home != nullptr ? home : "";
    setenv("HOME", "/home/player", 1);
    // Strings that already carry a scheme stay as they are. An absolute path becomes a file URL
    // with escapes (space gives %20, # gives %23), and "~/" expands from HOME. Relative paths,
    // empty text, a scheme that starts with a digit, and non-text values give nullopt.
    const std::pair<PropertyList, std::optional<std::string>> cases[] = {
        {"file:///a/My%20Song.metronome", "file:///a/My%20Song.metronome"},
        {"https://example.org/x", "https://example.org/x"},
        {"/music/My Song #2.metronome", "file:///music/My%20Song%20%232.metronome"},
        {"~/Saved", "file:///home/player/Saved"},
        {"relative/path", std::nullopt},
        {"", std::nullopt},
        {"1http://x", std::nullopt},
        {12, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.description());
        store.set("currentMetronomeLocation", stored);
        EXPECT_EQ(store.urlForKey("currentMetronomeLocation"), expected);
    }
    setenv("HOME", savedHome.c_str(), 1);
    store.setURL("currentMetronomeLocation", "file:///b.metronome");
    EXPECT_EQ(store.stringForKey("currentMetronomeLocation"), "file:///b.metronome");
    // Setting no URL removes the key entirely; it does not store an empty value.
    store.setURL("currentMetronomeLocation", std::nullopt);
    EXPECT_EQ(store.objectForKey("currentMetronomeLocation"), std::nullopt);
}

TEST_F(UserDefaultsTest, SynchronizeWritesAFileAnotherStoreReadsBack)
{
    // The keys are listed in a chosen order, so the later keys() check can confirm that the file
    // keeps insertion order.
    PropertyList::Dictionary metronome{
        {"app_version", "2021.0"}, {"bpm", 97.5f}, {"subdivisions", PropertyList::Array{}}};
    {
        UserDefaults store(file_);
        store.set("masterVolume", 0.8f);
        store.set("showDownbeat", true);
        store.set("controlsScrollDirection", 1);
        store.set("current_metronome", metronome);
        store.set("blob", PropertyList::Data{0, 255});
        ASSERT_TRUE(store.synchronize());
    }
    struct stat info { };
    ASSERT_EQ(::stat(file_.c_str(), &info), 0);
    // The file is readable only by its owner, and its folder likewise, as checked next.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file_.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Only the store and its lock file: no temporary files left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file_.parent_path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // The lock file, named after the store file with a leading dot, lives beside it. A successful
    // write leaves no temporaries.
    EXPECT_EQ(names, (std::vector<std::string>{".test.plist.lock", "test.plist"}));

    UserDefaults reopened(file_);
    // 0.8f reads back exactly as the same float.
    EXPECT_EQ(reopened.floatForKey("masterVolume"), 0.8f);
    EXPECT_TRUE(reopened.boolForKey("showDownbeat"));
    EXPECT_EQ(reopened.integerForKey("controlsScrollDirection"), 1);
    EXPECT_EQ(reopened.dictionaryForKey("current_metronome"), metronome);
    EXPECT_EQ(reopened.dictionaryForKey("current_metronome")->keys(), metronome.keys());
    EXPECT_EQ(reopened.dataForKey("blob"), (PropertyList::Data{0, 255}));
}

TEST_F(UserDefaultsTest, PendingChangesAreWrittenWhenTheStoreCloses)
{
    {
        UserDefaults store(file_);
        store.set("keepScreenOn", true);
    }
    // The first store was destroyed without synchronize, so its destructor must have written the
    // pending change.
    EXPECT_TRUE(UserDefaults(file_).boolForKey("keepScreenOn"));
}

TEST_F(UserDefaultsTest, SynchronizeMergesWithOtherWriters)
{
    UserDefaults first(file_);
    UserDefaults second(file_);
    first.set("a", 1);
    first.set("shared", "first");
    first.set("doomed", true);
    ASSERT_TRUE(first.synchronize());

    second.set("b", 2);
    second.set("shared", "second");
    ASSERT_TRUE(second.synchronize());
    // Synchronising also reads the file, so the second store now sees what the first one wrote.
    EXPECT_EQ(second.integerForKey("a"), 1); // picked up from the file

    // A removal is a pending change too, and it is merged like any set.
    second.removeObject("doomed");
    ASSERT_TRUE(second.synchronize());

    // The first store changed nothing since: the file's values win.
    ASSERT_TRUE(first.synchronize());
    EXPECT_EQ(first.integerForKey("b"), 2);
    EXPECT_EQ(first.stringForKey("shared"), "second");
    EXPECT_EQ(first.objectForKey("doomed"), std::nullopt);

    PropertyList onDisk = PropertyListReader::readFile(file_);
    // The file keeps keys in first-insertion order: "a", "shared", then "b". "doomed" is gone
    // because the second store's removal won.
    EXPECT_EQ(onDisk, PropertyList(PropertyList::Dictionary{{"a", 1}, {"shared", "second"}, {"b", 2}}));
}

TEST_F(UserDefaultsTest, AFileThatCannotBeOpenedNowIsNotTakenAsEmpty)
{
    {
        UserDefaults other(file_);
        other.set("a", 1);
        other.set("b", 2);
        ASSERT_TRUE(other.synchronize());
    }
    UserDefaults store(file_);
    store.set("c", 3);

    // Leave one descriptor free: the lock file takes it, the store file then
    // cannot be opened (as when a busy program runs out of descriptors).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // open returns the lowest free descriptor. Closing it and capping the soft limit one above it
    // leaves exactly that slot. For example, if 7 is free the limit becomes 8, so only descriptor
    // 7 can still be opened.
    int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    bool synchronized = store.synchronize();
    // The limit is restored before any assertion, because the test framework itself may need
    // descriptors.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    // The failed call keeps both the values loaded earlier and the pending "c". The retry
    // therefore merges with "b" from the file instead of writing "c" alone.
    EXPECT_FALSE(synchronized);
    EXPECT_EQ(store.integerForKey("a"), 1);
    EXPECT_EQ(store.integerForKey("c"), 3);
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(PropertyListReader::readFile(file_),
              PropertyList(PropertyList::Dictionary{{"a", 1}, {"b", 2}, {"c", 3}}));
}

TEST_F(UserDefaultsTest, UnreadableFileReadsEmptyAndIsReplaced)
{
    fs::create_directories(file_.parent_path());
    // Writes a property list cut off midway, which no reader accepts.
    std::ofstream(file_) << "<plist><dict><key>x</key>";
    UserDefaults store(file_);
    // An unreadable file reads as empty, and the next write replaces it with this store's values
    // alone.
    EXPECT_EQ(store.objectForKey("x"), std::nullopt);
    store.set("y", 1);
    ASSERT_TRUE(store.synchronize());
    EXPECT_EQ(PropertyListReader::readFile(file_), PropertyList(PropertyList::Dictionary{{"y", 1}}));
}

TEST_F(UserDefaultsTest, AFileWithDatesBeyondTheTextFormKeepsEveryKeyAcrossAChange)
{
    // Written by another program in binary form, with dates far past year 9999 and before year 1.
    fs::create_directories(file_.parent_path());
    // TACTIVO_FIXTURES_DIR comes from the build and names the folder of fixture files.
    fs::copy_file(fs::path(TACTIVO_FIXTURES_DIR) / "plist" / "far-dates-settings.plist", file_);
    {
        UserDefaults store(file_);
        store.set("tempo", 120);
        ASSERT_TRUE(store.synchronize());
    }
    UserDefaults reopened(file_);
    PropertyList::Dictionary settings = reopened.dictionaryRepresentation();
    // The keys from the file keep their order, and the newly set "tempo" is appended last.
    EXPECT_EQ(settings.keys(), (std::vector<std::string>{"current_metronome", "firstSeen", "lastSeen", "masterVolume",
                                                         "useCloud", "tempo"}));
    EXPECT_EQ(reopened.doubleForKey("masterVolume"), 0.5);
    EXPECT_EQ(reopened.dictionaryForKey("current_metronome"),
              (PropertyList::Dictionary{{"bpm", 97.0}, {"name", "Clave"}}));
    EXPECT_EQ(reopened.integerForKey("tempo"), 120);
    // After the rewrite, the far-future date reads back equal to PropertyList::latestDate.
    EXPECT_EQ(settings.find("lastSeen")->asDate(), PropertyList::latestDate);
}

TEST_F(UserDefaultsTest, AFileThatWouldNotReadBackNeverReplacesTheStoredOne)
{
    UserDefaults store(file_);
    store.set("kept", 1);
    ASSERT_TRUE(store.synchronize());

    // Deeper than any reader takes: written, it would read as empty at the next start.
    PropertyList deep = PropertyList::Array{};
    // Each pass wraps the previous array, so the final value nests eight levels deeper than
    // maximumDepth.
    for (std::size_t level = 0; level < PropertyListReader::maximumDepth + 8; ++level)
        deep = PropertyList::Array{deep};
    store.set("deep", deep);
    store.set("other", 2);
    // The write is refused as a whole, so the file still holds only "kept" and a fresh store still
    // reads it.
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(PropertyListReader::readFile(file_), PropertyList(PropertyList::Dictionary{{"kept", 1}}));
    EXPECT_EQ(UserDefaults(file_).integerForKey("kept"), 1);

    // The other change is still pending and lands once the value is gone.
    store.removeObject("deep");
    ASSERT_TRUE(store.synchronize());
    // Once the deep value is removed, the still-pending "other" is written as well.
    EXPECT_EQ(PropertyListReader::readFile(file_), PropertyList(PropertyList::Dictionary{{"kept", 1}, {"other", 2}}));
}

TEST_F(UserDefaultsTest, AFailedWriteIsReportedAndRetried)
{
    UserDefaults store(file_);
    // The folder sits where the file must go, so writing there fails until the folder is removed.
    fs::create_directories(file_); // a folder where the file should be
    store.set("k", 5);
    EXPECT_FALSE(store.synchronize());
    // A failed write keeps the value in memory and keeps it pending.
    EXPECT_EQ(store.integerForKey("k"), 5);
    fs::remove(file_);
    // fs::remove succeeds here because the folder is empty.
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(PropertyListReader::readFile(file_), PropertyList(PropertyList::Dictionary{{"k", 5}}));
}

TEST_F(UserDefaultsTest, AFailedBackgroundWriteIsRetriedWithoutAnotherChange)
{
    UserDefaults store(file_);
    fs::create_directories(file_); // a folder where the file should be
    // A failed write removes its temporary file; a written one is renamed.
    int events = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(events, 0);
    ASSERT_GE(inotify_add_watch(events, file_.parent_path().c_str(), IN_DELETE), 0);
    // No synchronize follows. The write attempt comes from the store itself in the background.
    store.set("k", 5);

    const std::string temporaryPrefix = "." + file_.filename().string() + ".";
    bool failed = false;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!failed && std::chrono::steady_clock::now() < limit) {
        alignas(inotify_event) char buffer[4096];
        // With IN_NONBLOCK, read returns -1 when no event is waiting; the inner loop is then
        // skipped and the loop sleeps.
        ssize_t length = read(events, buffer, sizeof buffer);
        // Events vary in length: a fixed header followed by len bytes of null-padded name, so the
        // offset advances by both.
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::string_view(event->name).starts_with(temporaryPrefix))
                failed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (length <= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(events);
    ASSERT_TRUE(failed);

    // Once the folder is gone, the file must appear without any further set or synchronize call.
    // That proves the store retries by itself.
    fs::remove(file_);
    std::optional<PropertyList> written;
    limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!written && std::chrono::steady_clock::now() < limit) {
        if (fs::is_regular_file(file_)) {
            written = PropertyListReader::readFile(file_);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    EXPECT_EQ(written, PropertyList(PropertyList::Dictionary{{"k", 5}}));
}

TEST_F(UserDefaultsTest, ObserversHearChangesOfTheirKeySynchronously)
{
    UserDefaults store(file_);
    std::vector<std::optional<PropertyList>> seen;
    // Observers are called inside set and the other mutators, without running the main queue.
    auto token = store.addObserver("tempo", [&](const std::optional<PropertyList>& value) { seen.push_back(value); });
    int otherCalls = 0;
    store.addObserver("other", [&](const std::optional<PropertyList>&) { ++otherCalls; });

    store.set("tempo", 120);
    store.set("tempo", 120);                 // unchanged: no call
    store.registerDefaults({{"tempo", 80}}); // hidden by the user's value: no call
    store.removeObject("tempo");             // falls back to the registered default
    store.registerDefaults({{"tempo", 90}});
    store.removeObserver(token);
    store.set("tempo", 100);

    // Three calls follow from the steps above: 120, then 80 when the removal reveals that default,
    // then 90 when the new default applies to an unset key. The repeated 120, the hidden default
    // and the write after removeObserver are not heard.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], PropertyList(120));
    EXPECT_EQ(seen[1], PropertyList(80));
    EXPECT_EQ(seen[2], PropertyList(90));
    // The "other" key never changes, so its observer is never called.
    EXPECT_EQ(otherCalls, 0);
}

TEST_F(UserDefaultsTest, AnObserverMayHoldWhatUsesTheStoreWhenReleased)
{
    UserDefaults store(file_);
    // An object that writes the store and drops its own observer when it goes.
    struct UsesStoreWhenReleased {
        UsesStoreWhenReleased(UserDefaults* store, UserDefaults::ObserverToken token) : store(store), token(token) { }
        ~UsesStoreWhenReleased()
        {
            store->removeObserver(token);
            store->set("released", true);
        }
        UserDefaults* store;
        UserDefaults::ObserverToken token;
    };
    int heldCalls = 0;
    auto held = store.addObserver("tempo", [&](const std::optional<PropertyList>&) { ++heldCalls; });
    auto holder = std::make_shared<UsesStoreWhenReleased>(&store, held);
    // Only this observer's closure owns holder, so removing the observer destroys holder and runs
    // its destructor.
    auto holding = store.addObserver("other", [holder = std::move(holder)](const std::optional<PropertyList>&) {});

    // The test passes only if removeObserver lets the destroyed closure call removeObserver and
    // set on the same store.
    store.removeObserver(holding);
    EXPECT_TRUE(store.boolForKey("released"));
    store.set("tempo", 120);
    // The destructor removed the tempo observer, so this set is not heard.
    EXPECT_EQ(heldCalls, 0);
}

TEST_F(UserDefaultsTest, ObserversHearAnotherProcessOnTheMainQueue)
{
    UserDefaults store(file_);
    store.set("untouched", "mine");
    ASSERT_TRUE(store.synchronize());
    std::vector<std::optional<PropertyList>> seen;
    // The check runs inside the callback, so it confirms that changes from another process are
    // delivered through the main queue.
    store.addObserver("slidersDoVolume", [&](const std::optional<PropertyList>& value) {
        EXPECT_TRUE(DispatchQueue::isMainThread());
        seen.push_back(value);
    });

    // The child's first round writes 0 to slidersDoVolume, plus its own per-round key.
    ASSERT_TRUE(finishedWell(startOtherProgram(file_, "slidersDoVolume", 1)));

    ASSERT_TRUE(runMainQueueOnceWorkArrives());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], PropertyList(0));
    EXPECT_EQ(store.objectForKey("slidersDoVolume"), PropertyList(0));
    // Taking in the other process's file leaves this store's own key untouched.
    EXPECT_EQ(store.stringForKey("untouched"), "mine");
}

TEST_F(UserDefaultsTest, AChangeFromTheFileQueuedForTheMainQueueNeverUndoesANewerOne)
{
    UserDefaults store(file_);
    std::vector<std::optional<PropertyList>> seen;
    store.addObserver("tempo", [&](const std::optional<PropertyList>& value) { seen.push_back(value); });
    {
        UserDefaults other(file_);
        other.set("tempo", 90);
        ASSERT_TRUE(other.synchronize());
    }
    // The reload defers 90 to the main queue, and the set of 120 happens before that queue runs.
    store.reloadFromFile();  // queues 90 for the main queue
    store.set("tempo", 120); // heard at once
    runner_->runPending();

    // Running the queued reload afterwards neither restores 90 nor ends the observer sequence on
    // it.
    EXPECT_EQ(store.integerForKey("tempo"), 120);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), PropertyList(120));
}

TEST_F(UserDefaultsTest, TwoProcessesWritingDifferentKeysLoseNeither)
{
    constexpr int rounds = 25;
    // Both children run at once, each writing 25 rounds of its own keys to the same file.
    pid_t left = startOtherProgram(file_, "left", rounds);
    pid_t right = startOtherProgram(file_, "right", rounds);
    EXPECT_TRUE(finishedWell(left));
    EXPECT_TRUE(finishedWell(right));
    UserDefaults reader(file_);
    for (const std::string side : {"left", "right"}) {
        SCOPED_TRACE(side);
        // The last round written is rounds - 1, here 24. Finding every "#round" key as well shows
        // that neither process's merge dropped the other's writes.
        EXPECT_EQ(reader.objectForKey(side), PropertyList(rounds - 1));
        for (int round = 0; round < rounds; ++round)
            EXPECT_EQ(reader.objectForKey(side + "#" + std::to_string(round)), PropertyList(round)) << round;
    }
}

// Lists the sorted entries named like temporaries of file, that is, "." plus the file name plus
// "." as a prefix, leaving out the lock file.
std::vector<std::string> temporariesOf(const fs::path& file)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        std::string name = entry.path().filename();
        if (name.starts_with("." + file.filename().string() + ".") && !name.ends_with(".lock"))
            found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Sets both the access and modification times to "by" seconds ago, in whole seconds. The link
// itself is changed, not its target.
void age(const fs::path& path, std::chrono::seconds by)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const timespec then{now.tv_sec - by.count(), 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(UserDefaultsTest, OpeningRemovesOnlyStaleTemporariesOfItsOwnFile)
{
    fs::create_directories(file_.parent_path());
    struct Entry {
        std::string name;
        std::chrono::seconds age;
        bool folder;
        bool removed;
    };
    // From this table, a store removes only regular files named "." plus the file name plus "."
    // plus exactly six characters, and only once they are old enough: 120 seconds or 40 days, but
    // not 5 seconds. A lock file, a five-character or extra suffix, another file's prefix, a name
    // without the leading dot, and a folder all stay.
    const Entry entries[] = {
        {".test.plist.a1B2c3", std::chrono::seconds(120), false, true},
        {".test.plist.Zz9yY8", std::chrono::hours(24 * 40), false, true},
        {".test.plist.fresh1", std::chrono::seconds(5), false, false}, // a write may be under way
        {".test.plist.lock", std::chrono::seconds(120), false, false},
        {".test.plist.a1B2c", std::chrono::seconds(120), false, false},
        {".test.plist.a1B2c3.x", std::chrono::seconds(120), false, false},
        {".other.plist.a1B2c3", std::chrono::seconds(120), false, false},
        {"test.plist.a1B2c3", std::chrono::seconds(120), false, false},
        {".test.plist.folder", std::chrono::seconds(120), true, false},
    };
    for (const Entry& entry : entries) {
        if (entry.folder)
            fs::create_directory(file_.parent_path() / entry.name);
        else
            std::ofstream(file_.parent_path() / entry.name) << "partial";
        age(file_.parent_path() / entry.name, entry.age);
    }
    UserDefaults store(file_);
    for (const Entry& entry : entries)
        EXPECT_EQ(fs::exists(file_.parent_path() / entry.name), !entry.removed) << entry.name;
}

TEST_F(UserDefaultsTest, TemporariesOfAProgramKilledWhileWritingAreGoneAtTheNextOpen)
{
    // Kill writers until one leaves its temporary behind, as a crash or power cut would.
    std::vector<std::string> left;
    for (int attempt = 0; attempt < 200 && left.empty(); ++attempt) {
        // One million rounds keeps the child writing until it is killed.
        pid_t writer = startOtherProgram(file_, "k", 1'000'000);
        ASSERT_GT(writer, 0);
        // attempt % 7 shifts the kill time across 20 to 26 milliseconds, so kills land at
        // different points of a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + attempt % 7));
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        // A child killed before its first write may not have created the folder yet.
        if (fs::exists(file_.parent_path()))
            left = temporariesOf(file_);
    }
    if (left.empty())
        GTEST_SKIP() << "no write was interrupted mid-way";
    for (const std::string& name : left)
        age(file_.parent_path() / name, std::chrono::seconds(90));
    UserDefaults store(file_);
    EXPECT_EQ(temporariesOf(file_), std::vector<std::string>{});
}

TEST_F(UserDefaultsTest, ConcurrentWritersReadersAndSynchronisations)
{
    UserDefaults store(file_);
    std::atomic<int> notified{0};
    // The observer runs on whichever writer thread sets the key, so the counter is atomic.
    store.addObserver("writer-0", [&](const std::optional<PropertyList>&) { ++notified; });
    constexpr int writes = 200;
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([&store, k] {
            std::string key = "writer-" + std::to_string(k);
            for (int i = 1; i <= writes; ++i) {
                store.set(key, i);
                // The neighbour's key is read while it is written, so reads and writes overlap on
                // the same store.
                store.integerForKey("writer-" + std::to_string((k + 1) % 4));
            }
        });
    }
    threads.emplace_back([&store] {
        for (int i = 0; i < 20; ++i)
            store.synchronize();
    });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(store.synchronize());
    // Thread 0 writes 200 distinct values, so it expects exactly 200 notifications.
    EXPECT_EQ(notified.load(), writes);
    UserDefaults reopened(file_);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(reopened.integerForKey("writer-" + std::to_string(k)), writes);
}

TEST_F(UserDefaultsTest, SuiteIsOnePerProcessAndCanBeSwitchedOff)
{
    std::vector<std::shared_ptr<UserDefaults>> found(8);
    std::vector<std::thread> threads;
    for (auto& slot : found)
        threads.emplace_back([&slot] { slot = UserDefaults::suite("group.com.quorbel.tactivo"); });
    for (auto& thread : threads)
        thread.join();
    ASSERT_NE(found[0], nullptr);
    for (const auto& store : found)
        EXPECT_EQ(store, found[0]);
    // A suite's file is named after the suite, in the "tactivo" folder under XDG_CONFIG_HOME.
    EXPECT_EQ(found[0]->file(), root_ / "tactivo" / "group.com.quorbel.tactivo.plist");

    UserDefaults::setSuiteAvailableForTesting(false);
    EXPECT_EQ(UserDefaults::suite("group.com.quorbel.tactivo"), nullptr);
    UserDefaults::setSuiteAvailableForTesting(true);
    // Switched back on, the suite returns the same instance as before, not a new one.
    EXPECT_EQ(UserDefaults::suite("group.com.quorbel.tactivo"), found[0]);

    // Names that are empty, dot-only, contain a slash or start with a dot are rejected, so a suite
    // file can never leave its folder or be hidden.
    for (const char* bad : {"", ".", "..", "../escape", "a/b", ".hidden"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(UserDefaults::suite(bad), nullptr);
    }
}

TEST_F(UserDefaultsTest, StandardStoreIsNamedByTheProgramIdentifier)
{
    // An identifier that would leave the settings folder is refused.
    EXPECT_FALSE(UserDefaults::setProgramIdentifier("../elsewhere"));
    ASSERT_TRUE(UserDefaults::setProgramIdentifier("com.quorbel.TactivoTest"));
    auto standard = UserDefaults::standard();
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->file(), root_ / "tactivo" / "com.quorbel.TactivoTest.plist");
    // Later calls return the same instance.
    EXPECT_EQ(UserDefaults::standard(), standard);
    ASSERT_TRUE(UserDefaults::setProgramIdentifier("com.quorbel.Tactivo"));
    // After the identifier changes, standard() uses the file named after the new identifier.
    EXPECT_EQ(UserDefaults::standard()->file(), root_ / "tactivo" / "com.quorbel.Tactivo.plist");
}

} // namespace
} // namespace tactivo::platform
