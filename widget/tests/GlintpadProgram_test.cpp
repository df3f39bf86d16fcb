// The real glintpad program: its PNG snapshots, and a running widget that
// follows the runs the program records.
#include "app/effects/UsageInterface.h"
#include "app/effects/WidgetCenterRuntimeFiles.h"
#include "widget/ReloadWatcher.h"
#include "widget/tests/WidgetTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tactivo::glintpad {
namespace {

using namespace testing;

// Counts every match of part in text, searching again one past each match so overlapping matches
// count as well; "aa" in "aaa" gives 2.
int count(const std::string& text, const std::string& part)
{
    int found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Whole lines printed for a row's last column, one per row read.
int rowsRead(const std::string& text)
{
    // Only lines ending in a newline are examined, so a row whose output has arrived only in part
    // is not counted until its last line is complete.
    int rows = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (text.compare(start, 11, "sessions = ") == 0)
            ++rows;
    return rows;
}

// One render to check: the expected image size in pixels and the color expected at pixel (1, 1).
struct RenderCase {
    const char* family;
    const char* appearance;
    QSize size;
    QColor background;
};

TEST(GlintpadSnapshots, OnePngPerFamilyAndAppearance)
{
    Container container;
    seed(container.database(), {{1, 1700006400, 300, 2}});
    const std::string folder = container.path().string();
    // Small renders 170 by 170 and medium 364 by 170, each in a light and a dark background.
    const RenderCase cases[] = {
        {"small", "light", {170, 170}, QColor(230, 232, 230)},
        {"small", "dark", {170, 170}, QColor(0, 0, 0)},
        {"medium", "light", {364, 170}, QColor(230, 232, 230)},
        {"medium", "dark", {364, 170}, QColor(0, 0, 0)},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + c.appearance);
        // Each case writes its own file in the container, so no case can pass by reading another's
        // image.
        const QString file = QString::fromStdString(folder + "/" + c.family + "-" + c.appearance + ".png");
        QProcess process;
        process.start(GLINTPAD_PROGRAM,
                      {"--family", c.family, "--appearance", c.appearance, "--preview", "--render", file});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // A preview still reads the database.
        const std::string output = process.readAllStandardOutput().toStdString();
        // Exactly one copy of the row's three lines: one render reads the seeded table once.
        EXPECT_EQ(count(output, "id = 1; date = 1700006400\nmetronomeTime = 300\nsessions = 2\n"), 1) << output;
        const QImage image(file);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
        // Pixel (1, 1) stands for the background color of the whole image.
        EXPECT_EQ(image.pixelColor(1, 1), c.background);
    }
}

// With bash -c, the argument after the script becomes $0 and the rest become $@, so exec runs the
// program with its own options under the zero size limit.
TEST(GlintpadSnapshots, ASnapshotPastTheFileSizeLimitFailsAndLeavesNoFile)
{
    Container container;
    seed(container.database(), {{1, 1700006400, 300, 2}});
    const QString file = QString::fromStdString((container.path() / "limited.png").string());
    QProcess process;
    // No file may grow at all: the limit is set in the shell the program replaces.
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("ulimit -f 0 && exec \"$0\" \"$@\""),
                                           QStringLiteral(GLINTPAD_PROGRAM), QStringLiteral("--family"),
                                           QStringLiteral("medium"), QStringLiteral("--render"), file});
    ASSERT_TRUE(process.waitForFinished(60000));
    // The program must end on its own with code 1, report that it cannot write, and leave no
    // partial PNG behind.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_NE(process.readAllStandardError().toStdString().find("cannot write"), std::string::npos);
    EXPECT_FALSE(QFile::exists(file));
}

TEST(GlintpadSnapshots, AnUnknownOptionIsRefused)
{
    QProcess process;
    // "huge" is not a family the program accepts, and exit code 2 marks a refused command line.
    process.start(GLINTPAD_PROGRAM, {"--family", "huge"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 2);
}

// The program writes its requests where the widget watches, with or without a runtime folder.
TEST(ReloadFolder, IsTheSameForTheProgramAndTheWidget)
{
    Container container;
    // Kept so the variable can be put back at the end for the tests that follow.
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(WidgetCenterRuntimeFiles::folder(false), ReloadWatcher::folder());
    EXPECT_EQ(ReloadWatcher::folder(), std::filesystem::path(runtime) / "tactivo" / "widgets");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(WidgetCenterRuntimeFiles::folder(false), ReloadWatcher::folder());
    // Without the runtime folder, both sides fall back to widgets inside the folder that Container
    // names in TACTIVO_GROUP_CONTAINER.
    EXPECT_EQ(ReloadWatcher::folder(), container.path() / "widgets");
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// Runs the program as a live medium widget over a database that holds one run of 30. Each test
// then records runs or sends reload requests and counts how many reads the program prints.
class RunningWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Run before the program starts, so its first read already finds one row with sessions =
        // 1.
        UsageInterface::setupDatabase();
        UsageInterface::shared().addUsage(30);
        // Keeps stderr out of output, so only the program's printed rows are parsed.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(GLINTPAD_PROGRAM, {"--family", "medium"});
        ASSERT_TRUE(process.waitForStarted(60000));
        // A failure here ends the test before its body runs, so no test starts without the first
        // read.
        ASSERT_TRUE(waitForReads(1));
    }
    void TearDown() override
    {
        // The program keeps running until it is told to stop; this waits up to 10 seconds for it
        // to end.
        process.terminate();
        process.waitForFinished(10000);
    }

    // Waits until glintpad has read the table (of one row) `reads` times in all.
    bool waitForReads(int reads, int milliseconds = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        // Polls in slices of 50 ms, adding whatever arrived to output, until enough rows are read
        // or the time runs out.
        while (rowsRead(output) < reads && timer.elapsed() < milliseconds) {
            process.waitForReadyRead(50);
            output += process.readAllStandardOutput().toStdString();
        }
        return rowsRead(output) >= reads;
    }

    // Built before SetUp, so TACTIVO_GROUP_CONTAINER already names a fresh folder when the
    // database is set up and the program starts.
    Container container;
    QProcess process;
    // Holds everything printed since start, so the counts of reads in waitForReads are totals, not
    // counts since the last wait.
    std::string output;
};

TEST_F(RunningWidget, ARecordedRunIsReadAgain)
{
    EXPECT_EQ(count(output, "sessions = 1\n"), 1);
    // A second run of 45 on the same day, so the next read shows one row of 30 + 45 = 75 over 2
    // sessions.
    UsageInterface::shared().addUsage(45);
    ASSERT_TRUE(waitForReads(2)) << output;
    EXPECT_EQ(count(output, "metronomeTime = 75\nsessions = 2\n"), 1) << output;
}

TEST_F(RunningWidget, AReloadOfAnotherKindDoesNothing)
{
    // A request for a different widget kind gets 700 ms in which no second read may appear.
    WidgetCenterRuntimeFiles().reloadTimelines("com.quorbel.tactivo.other");
    // Time to react, were it to: then one request of its own kind.
    EXPECT_FALSE(waitForReads(2, 700)) << output;
    WidgetCenterRuntimeFiles().reloadTimelines(UsageInterface::widgetKind);
    ASSERT_TRUE(waitForReads(2)) << output;
    // One request of the widget's own kind gives exactly one more read, not a repeat.
    EXPECT_FALSE(waitForReads(3, 700)) << output;
}

} // namespace
} // namespace tactivo::glintpad
