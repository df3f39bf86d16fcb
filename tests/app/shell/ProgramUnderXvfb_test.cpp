// The real program on a virtual X server: a window with its tabs, keyboard
// control, later launches handing over, a clean end.
#include "tests/support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tactivo {
namespace {

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lines of the trace that start with the prefix, in order.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

TEST(ProgramUnderXvfbTest, StartsShowsItsTabsTakesKeysAndLaterLaunchesAndEndsCleanly)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tactivo");
    ASSERT_TRUE(QFile::exists(program)) << "build the tactivo target first";
    testing::TemporaryFolder folder("tactivo-xvfb");
    const QString script = QStringLiteral(TACTIVO_FIXTURES_DIR "/../app/shell/program_under_xvfb.sh");

    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    // -a: a free display number, searched from one picked by the process id
    // so that several such tests starting together rarely try the same one.
    // -noreset: a server that resets as its last client leaves drops one
    // that connects meanwhile.
    const QString firstDisplay = QString::number(100 + QCoreApplication::applicationPid() % 800);
    run.start(QStringLiteral("xvfb-run"),
              {QStringLiteral("-a"), QStringLiteral("-n"), firstDisplay, QStringLiteral("-s"),
               QStringLiteral("-screen 0 1024x900x24 -noreset"), QStringLiteral("bash"), script, program,
               QString::fromStdString(folder.path().string())});
    ASSERT_TRUE(run.waitForFinished(120000));
    const std::string output = run.readAll().toStdString();
    const std::string trace = readAll(folder.path() / "trace.txt");
    ASSERT_EQ(run.exitCode(), 0) << output << "\n--- trace\n" << trace;

    EXPECT_EQ(linesStartingWith(trace, "startup: tabs"),
              std::vector<std::string>{"startup: tabs Metronome, Saved, Grid, Wheel, Inspector, Settings"});
    // Space toggles, the quick action of the second launch toggles back.
    const auto toggles = linesStartingWith(trace, "sendMetronomeToggleCommand");
    EXPECT_EQ(toggles.size(), 2u) << trace;
    const auto imports = linesStartingWith(trace, "importFile(");
    ASSERT_EQ(imports.size(), 2u) << trace;
    EXPECT_NE(imports[0].find("first.metronome"), std::string::npos);
    EXPECT_NE(imports[1].find("second.playlist"), std::string::npos);

    const QImage shot(QString::fromStdString((folder.path() / "window.png").string()));
    ASSERT_FALSE(shot.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << "the screenshot is not blank";
}

} // namespace
} // namespace tactivo
