/*
 * Tests how a later launch hands its work to a running one. LaunchRequest turns command-line
 * arguments into absolute files, a shortcut and an activity, encodes them as lines and decodes
 * them, dropping any line it cannot take. LaunchRequestReader does the same on bytes as they
 * arrive, within a bounded buffer. SingleInstance listens on a user-only local socket and passes
 * requests from later launches to a handler, with caps on connections, bytes and idle time, and
 * joins a launch sent in parts. Other tests run the built program as a later launch against this
 * process, reading its exit code, standard error and, through a widget probe plugin, its dialog's
 * texts.
 */
#include "app/shell/LaunchRequest.h"
#include "app/shell/SingleInstance.h"

#include "tests/support/EnvironmentVariable.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tactivo {
namespace {

TEST(LaunchRequestTest, ArgumentsBecomeAbsoluteFilesInOrderAndOneShortcutAndActivity)
{
    QString error;
    // Relative names resolve against the folder given, the file URL is percent-decoded, and after
    // -- an option-like name is taken as a file; all keep their order.
    const auto request = LaunchRequest::fromArguments({"b.metronome", "--shortcut", "StartMetronome",
                                                       "/music/a b.playlist", "file:///music/c%20d.preset",
                                                       "--activity", "metronomeStarted", "--", "--odd name.wav"},
                                                      "/home/player", &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(request.files, (std::vector<std::filesystem::path>{"/home/player/b.metronome", "/music/a b.playlist",
                                                                 "/music/c d.preset", "/home/player/--odd name.wav"}));
    EXPECT_EQ(request.shortcut, std::optional<std::string>("StartMetronome"));
    EXPECT_EQ(request.activity, std::optional<std::string>("metronomeStarted"));

    // An unknown option and --shortcut with no value must each set an error message.
    for (const QStringList& wrong : {QStringList{"--verbose"}, QStringList{"--shortcut"}}) {
        QString message;
        LaunchRequest::fromArguments(wrong, "/", &message);
        EXPECT_FALSE(message.isEmpty()) << wrong.join(' ').toStdString();
    }
}

TEST(LaunchRequestTest, WhatTravelsComesBackAndNothingElseIsTaken)
{
    LaunchRequest request;
    // A newline, non-ASCII letters and a percent sign inside paths must survive the line encoding.
    request.files = {"/music/new\nline.metronome", "/music/ünï cødé.playlist", "/music/100% sure.preset"};
    request.shortcut = "StartMetronome";
    request.activity = "metronomeStarted";
    EXPECT_EQ(LaunchRequest::decode(request.encode()), request);
    // The launch id and the more flag travel too.
    request.launch = "0123abcd";
    request.more = true;
    EXPECT_EQ(LaunchRequest::decode(request.encode()), request);

    struct Case {
        QByteArray data;
        LaunchRequest expected;
    };
    LaunchRequest onlyFile;
    onlyFile.files = {"/a.metronome"};
    // Each case pairs /a.metronome with lines that must be dropped: an unknown keyword, a relative
    // path, bytes that are not UTF-8 once decoded, an encoded NUL, empty or space-led lines, and a
    // line at least maximumLineLength + 6 bytes long. Only /a.metronome may remain, even when its
    // line has no final newline.
    const std::vector<Case> cases{
        {"run /bin/sh\nexec rm\nfile /a.metronome\n", onlyFile},
        {"file relative.metronome\nfile /a.metronome\n", onlyFile},
        {"file %FF%FE\nfile /a.metronome\n", onlyFile}, // no UTF-8
        {"file /a%00b\nfile /a.metronome\n", onlyFile}, // no NUL inside a path
        {"file\nfile \n shortcut X\nfile /a.metronome", onlyFile},
        {QByteArray("file /") + QByteArray(LaunchRequest::maximumLineLength, 'x') + "\nfile /a.metronome\n", onlyFile},
    };
    for (const Case& test : cases) {
        // Decoding the whole buffer at once must give the expected request.
        EXPECT_EQ(LaunchRequest::decode(test.data), test.expected) << test.data.left(60).toStdString();
        // Read as it trickles in, in pieces that split lines anywhere.
        for (qsizetype piece : {1, 7, 4096}) {
            // Pieces of 1 byte split lines everywhere, 7 at odd points, and 4096 takes most cases
            // whole. Afterwards the scanned count must equal the data size, no more than
            // maximumLineLength bytes may be held, and finish must give the same request.
            LaunchRequestReader reader;
            for (qsizetype at = 0; at < test.data.size(); at += piece)
                reader.append(QByteArrayView(test.data).sliced(at, std::min(piece, test.data.size() - at)));
            EXPECT_EQ(reader.scannedBytes(), test.data.size());
            EXPECT_LE(reader.heldBytes(), LaunchRequest::maximumLineLength);
            EXPECT_EQ(reader.finish(), test.expected)
                << "pieces of " << piece << ": " << test.data.left(60).toStdString();
        }
    }

    // maximumMessages + 10 file lines: decode must keep exactly maximumMessages files.
    QByteArray flood;
    for (int index = 0; index < LaunchRequest::maximumMessages + 10; ++index)
        flood += "file /" + QByteArray::number(index) + "\n";
    EXPECT_EQ(LaunchRequest::decode(flood).files.size(), std::size_t(LaunchRequest::maximumMessages));
}

bool waitFor(const std::function<bool()>& done)
{
    // Polls the condition for up to five seconds, running events 20 ms at a time so in-process
    // sockets make progress, and returns the condition's last value.
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A later launch blocks while it hands over; the instance here answers meanwhile.
bool handOverWhileServing(const QString& path, const LaunchRequest& request)
{
    // handOver blocks until the exchange ends, so it runs on another thread while this thread runs
    // the events the listening instance needs to accept and read. The captured references stay
    // valid because get() is reached before returning.
    auto launch = std::async(std::launch::async, [&] { return SingleInstance(path).handOver(request); });
    while (launch.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return launch.get();
}

TEST(SingleInstanceTest, ALaterLaunchHandsItsRequestToTheRunningOneOverAUserOnlySocket)
{
    testing::TemporaryFolder folder("tactivo-instance");
    const QString path = QString::fromStdString((folder.path() / "tactivo.socket").string());
    SingleInstance first(path);
    // Before listen nobody answers, so handing over must fail.
    EXPECT_FALSE(first.handOver(LaunchRequest{})) << "nobody listens yet";
    ASSERT_TRUE(first.listen());
    struct stat info { };
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
    // No group or other permission bits on the socket file.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "only the user may connect";

    std::vector<LaunchRequest> received;
    first.setRequestHandler([&received](const LaunchRequest& request) { received.push_back(request); });

    LaunchRequest later;
    later.files = {"/music/one.metronome", "/music/two.playlist"};
    later.shortcut = "StartMetronome";
    // Two files and a shortcut must reach the handler as one request equal to the one sent.
    ASSERT_TRUE(handOverWhileServing(path, later));
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], later);

    // A connection that floods is cut off without a request.
    QLocalSocket flood;
    flood.connectToServer(path);
    ASSERT_TRUE(flood.waitForConnected(2000));
    const QByteArray chunk(1 << 20, 'x');
    // Sends 1 MiB chunks until more than maximumRequestBytes have gone out or the server has cut
    // the connection.
    for (qint64 sent = 0; sent <= SingleInstance::maximumRequestBytes && flood.state() == QLocalSocket::ConnectedState;
         sent += chunk.size()) {
        flood.write(chunk);
        flood.waitForBytesWritten(200);
        QCoreApplication::processEvents();
    }
    flood.disconnectFromServer();
    waitFor([&] { return flood.state() == QLocalSocket::UnconnectedState; });
    // More rounds, so a late request would show before the check that none came.
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(received.size(), 1u);
}

TEST(SingleInstanceTest, ASocketLeftByAnInstanceThatIsGoneIsReplaced)
{
    testing::TemporaryFolder folder("tactivo-instance");
    const QString path = QString::fromStdString((folder.path() / "tactivo.socket").string());
    {
        // An instance destroyed in the normal way removes its socket file, as the assertion below
        // checks.
        SingleInstance gone(path);
        ASSERT_TRUE(gone.listen());
    }
    // A crashed instance leaves its socket file behind; nobody answers on it.
    ASSERT_FALSE(QFileInfo::exists(path));
    // A socket bound at the path that never listens leaves the file there while connections to it
    // are refused.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(QFileInfo::exists(path));
    SingleInstance next(path);
    // Handing over fails within 300 ms, and listen then takes the path in place of the stale file.
    EXPECT_FALSE(next.handOver(LaunchRequest{}, 300));
    EXPECT_TRUE(next.listen());
}

TEST(SingleInstanceTest, AnInstanceThatDoesNotAnswerKeepsItsSocketAndItsPlace)
{
    testing::TemporaryFolder folder("tactivo-instance");
    const QString path = QString::fromStdString((folder.path() / "tactivo.socket").string());
    LaunchRequest later;
    later.files = {"/music/one.metronome"};
    {
        auto first = std::make_unique<SingleInstance>(path);
        ASSERT_TRUE(first->listen());
        std::vector<LaunchRequest> received;
        first->setRequestHandler([&received](const LaunchRequest& request) { received.push_back(request); });

        // The first runs no events here: it is busy, or stopped.
        SingleInstance second(path);
        // With no events run here, the first never answers within 300 ms: noAnswer. The first is
        // still seen as running, and a second listener is refused.
        EXPECT_EQ(second.handOverRequest(later, 300), SingleInstance::HandOver::noAnswer);
        EXPECT_TRUE(second.anotherInstanceRuns());
        EXPECT_FALSE(second.listen()) << "a second listener while the first lives";
        std::string message;
        // claim reports notHandedOver, with a message counting the files not handed over: 0 of the
        // 1 here.
        EXPECT_EQ(second.claim(later, &message, 300), SingleInstance::Claim::notHandedOver);
        EXPECT_NE(message.find("did not answer"), std::string::npos) << message;
        EXPECT_NE(message.find("0 of the 1 files"), std::string::npos) << message;

        // What gave up was never half taken; the first still takes later launches.
        for (int round = 0; round < 10; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(received.empty());
        ASSERT_TRUE(QFileInfo::exists(path));
        // A raw client shows the first still serves: it waits for the server's opening bytes,
        // reads them, then writes the request and disconnects.
        QLocalSocket client;
        client.connectToServer(path);
        ASSERT_TRUE(client.waitForConnected(2000));
        ASSERT_TRUE(waitFor([&] { return client.bytesAvailable() > 0; }));
        client.readAll();
        client.write(later.encode());
        client.disconnectFromServer();
        ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
        EXPECT_EQ(received[0], later);
    }
    // Once the first is gone, the next launch becomes the instance.
    SingleInstance next(path);
    // With the first destroyed nothing runs on the path, so claim ends up listening.
    EXPECT_FALSE(next.anotherInstanceRuns());
    std::string message;
    EXPECT_EQ(next.claim(later, &message, 300), SingleInstance::Claim::listening);
}

// Runs the real program as a later launch with these arguments while this
// process is the running instance; `whileLaunching` runs before this process
// reads anything (stopping the instance that long). A launch that says on
// standard error why it starts nothing shows a dialog meanwhile: its texts
// are read through the widget probe, then SIGTERM closes it.
struct Launch {
    // Stays -1 unless the program exited normally.
    int exitCode = -1;
    // True only when the program ended by itself or after its dialog was read, not when it painted
    // a window of its own or ran past the time limit.
    bool ended = false;
    // Everything the launch wrote to standard error.
    QString errors;
    // Each text of the dialog shown, in the probe's order; empty when none.
    QStringList dialog;
};

// Variables set for the launch, or removed (no value).
using EnvironmentChanges = std::vector<std::pair<QString, std::optional<QString>>>;

// The texts of the widgets of the visible message boxes, as the probe lists them.
QStringList messageBoxTexts(const QString& dumpPath)
{
    QFile dump(dumpPath);
    if (!dump.open(QIODevice::ReadOnly))
        return {};
    // Dump lines are tab-separated. A window line's second field names the window's class, and the
    // widget lines after it belong to it; a non-empty eighth field of a widget line inside a
    // QMessageBox is taken as a text.
    QStringList texts;
    bool inBox = false;
    for (const QByteArray& line : dump.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.value(0) == QLatin1String("window"))
            inBox = fields.value(1) == QLatin1String("QMessageBox");
        else if (inBox && fields.value(0) == QLatin1String("widget") && !fields.value(7).isEmpty())
            texts << fields.value(7);
    }
    return texts;
}

QStringList dialogTexts(QProcess& process, const QString& probeFolder)
{
    // The old reply is removed first, so only a reply to this request is read.
    QFile::remove(probeFolder + QStringLiteral("/reply"));
    QFile request(probeFolder + QStringLiteral("/request"));
    if (!request.open(QIODevice::WriteOnly))
        return {};
    // Asks the probe in the launched program to dump its widgets to a file in the probe folder.
    request.write(QStringLiteral("dump %1/widgets.txt\n").arg(probeFolder).toUtf8());
    request.close();
    QElapsedTimer timer;
    timer.start();
    // Polls, for up to 20 s and only while the program runs, for a reply that starts with ok.
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 20000) {
        QFile reply(probeFolder + QStringLiteral("/reply"));
        if (reply.open(QIODevice::ReadOnly) && reply.readAll().startsWith("ok "))
            return messageBoxTexts(probeFolder + QStringLiteral("/widgets.txt"));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return {};
}

Launch launchProgram(const QStringList& arguments, const std::function<void()>& whileLaunching = {},
                     const EnvironmentChanges& changes = {})
{
    Launch launch;
    // The program and the probe plugin are looked for beside this test binary.
    const QString folder = QCoreApplication::applicationDirPath();
    const QString program = folder + QStringLiteral("/tactivo");
    if (!QFileInfo::exists(program)) {
        ADD_FAILURE() << "build the tactivo target first";
        return launch;
    }
    const QString plugins = folder + QStringLiteral("/test-plugins");
    if (!QFileInfo::exists(plugins + QStringLiteral("/generic/libtactivo_widget_probe.so"))) {
        ADD_FAILURE() << "build the tactivo_widget_probe target (or tests_program) first";
        return launch;
    }
    testing::TemporaryFolder probe("tactivo-probe");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform and the null audio backend need no display or sound device; the
    // startup trace writes the first paint line the loop below watches for.
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TACTIVO_AUDIO"), QStringLiteral("null"));
    environment.insert(QStringLiteral("TACTIVO_TRACE"), QStringLiteral("startup"));
    // Loads the widget probe as a generic plugin and gives it the folder for requests and replies.
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), plugins);
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("tactivoprobe"));
    environment.insert(QStringLiteral("TACTIVO_PROBE_DIR"), QString::fromStdString(probe.path().string()));
    // Applied last, so a change overrides any variable set above; a change with no value removes
    // the variable.
    for (const auto& [name, value] : changes) {
        if (value)
            environment.insert(name, *value);
        else
            environment.remove(name);
    }
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "the program did not start";
        return launch;
    }
    // Runs on this thread before any events are processed, so an instance listening here reads
    // nothing while it lasts.
    if (whileLaunching)
        whileLaunching();
    QElapsedTimer timer;
    timer.start();
    // A launch that started a program of its own paints its window.
    bool ownProgram = false;
    // Up to 60 s, collecting standard error as it comes.
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        launch.errors += QString::fromLocal8Bit(process.readAllStandardError());
        // The launch painted a window: it started its own program instead of handing over.
        if (launch.errors.contains(QStringLiteral("startup: first paint"))) {
            ownProgram = true;
            break;
        }
        // A line with tactivo: means the launch gives up and says why; the dialog's texts are read
        // before it is terminated.
        if (launch.errors.contains(QStringLiteral("tactivo: "))) {
            launch.dialog = dialogTexts(process, QString::fromStdString(probe.path().string()));
            process.terminate();
            process.waitForFinished(20000);
            break;
        }
    }
    // A launch that started its own program, or still runs after 60 s, is killed and reported as
    // not ended.
    if (ownProgram || process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        launch.errors += QString::fromLocal8Bit(process.readAllStandardError());
        return launch;
    }
    launch.ended = true;
    // A crash gives -1; a normal exit, including one after the terminate above, gives its code.
    launch.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    launch.errors += QString::fromLocal8Bit(process.readAllStandardError());
    return launch;
}

TEST(SingleInstanceTest, ALaunchWaitsForABusyInstanceAndHandsOverEveryFileItWasGiven)
{
    // The default socket path, which the launched program looks for too.
    const auto path = SingleInstance::defaultSocketPath();
    ASSERT_TRUE(path);
    SingleInstance first(*path);
    ASSERT_TRUE(first.listen());
    std::vector<std::filesystem::path> received;
    first.setRequestHandler([&received](const LaunchRequest& request) {
        received.insert(received.end(), request.files.begin(), request.files.end());
    });

    // More names than one connection carries, and more bytes than the socket
    // holds while nobody reads.
    QStringList arguments;
    std::vector<std::filesystem::path> given;
    // Each name is 7 + 150 + 1 + 1 to 4 digits + 10 bytes, so 169 to 172 bytes; 2000 of them come
    // to roughly 340 KB.
    for (int index = 0; index < 2000; ++index) {
        const std::string name = "/music/" + std::string(150, 'x') + "-" + std::to_string(index) + ".metronome";
        arguments << QString::fromStdString(name);
        given.emplace_back(name);
    }
    const Launch launch =
        launchProgram(arguments, [] { std::this_thread::sleep_for(std::chrono::milliseconds(3000)); });
    ASSERT_TRUE(launch.ended) << "the launch started a program of its own\n" << launch.errors.toStdString();
    EXPECT_EQ(launch.exitCode, 0) << launch.errors.toStdString();
    // Every file arrives, in the order given.
    EXPECT_EQ(received, given);
    EXPECT_TRUE(QFileInfo::exists(*path));
}

TEST(SingleInstanceTest, ALaunchTheInstanceHasNoPlaceForSaysSoAndFails)
{
    const auto path = SingleInstance::defaultSocketPath();
    ASSERT_TRUE(path);
    SingleInstance first(*path);
    ASSERT_TRUE(first.listen());
    std::vector<LaunchRequest> received;
    first.setRequestHandler([&received](const LaunchRequest& request) { received.push_back(request); });
    std::vector<std::unique_ptr<QLocalSocket>> quiet;
    // Fills every connection place with clients that send nothing.
    for (int index = 0; index < SingleInstance::maximumConnections; ++index) {
        quiet.push_back(std::make_unique<QLocalSocket>());
        quiet.back()->connectToServer(*path);
        ASSERT_TRUE(quiet.back()->waitForConnected(2000));
    }
    // Waits until the instance counts them all.
    ASSERT_TRUE(waitFor([&] { return first.load().connections == SingleInstance::maximumConnections; }));

    // The launch finds no place, so it must fail and say why on standard error and in a dialog.
    const Launch launch = launchProgram({QStringLiteral("/music/late.metronome")});
    ASSERT_TRUE(launch.ended) << "the launch started a program of its own\n" << launch.errors.toStdString();
    EXPECT_NE(launch.exitCode, 0);
    EXPECT_TRUE(launch.errors.contains(QStringLiteral("no place for another launch"))) << launch.errors.toStdString();
    EXPECT_TRUE(launch.errors.contains(QStringLiteral("0 of the 1 files"))) << launch.errors.toStdString();
    // The user sees it too: which file, and why.
    const QString dialog = launch.dialog.join(QLatin1Char('\n'));
    EXPECT_TRUE(dialog.contains(QStringLiteral("This file was not opened: late.metronome."))) << dialog.toStdString();
    EXPECT_TRUE(dialog.contains(QStringLiteral("The running program has no place for another launch now")))
        << dialog.toStdString();
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(QFileInfo::exists(*path));
}

TEST(SingleInstanceTest, ALaunchThatCannotReachTheProgramOfItsLibraryStartsNothingAndSaysSo)
{
    // This process runs on the library, listening in its own runtime folder.
    const auto path = SingleInstance::defaultSocketPath();
    ASSERT_TRUE(path);
    // Also given the library lock path; claim must end up listening.
    SingleInstance first(*path, SingleInstance::defaultLibraryLockPath());
    std::string message;
    ASSERT_EQ(first.claim(LaunchRequest{}, &message, 300), SingleInstance::Claim::listening) << message;
    std::vector<LaunchRequest> received;
    first.setRequestHandler([&received](const LaunchRequest& request) { received.push_back(request); });

    testing::TemporaryFolder otherRuntime("tactivo-runtime");
    const struct {
        const char* name;
        std::optional<QString> runtime;
    } cases[] = {
        {"another session's runtime folder", QString::fromStdString(otherRuntime.path().string())},
        {"no runtime folder", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The launch's runtime folder differs from this process's, so it looks for another socket.
        // It must still find the library in use, exit with 1 and name both files.
        const Launch launch = launchProgram({QStringLiteral("/music/a.metronome"), QStringLiteral("/music/b.playlist")},
                                            {}, {{QStringLiteral("XDG_RUNTIME_DIR"), test.runtime}});
        ASSERT_TRUE(launch.ended) << "the launch started a program of its own\n" << launch.errors.toStdString();
        EXPECT_EQ(launch.exitCode, 1) << launch.errors.toStdString();
        EXPECT_TRUE(launch.errors.contains(QStringLiteral("already runs on this library")))
            << launch.errors.toStdString();
        const QString dialog = launch.dialog.join(QLatin1Char('\n'));
        EXPECT_TRUE(dialog.contains(QStringLiteral("These 2 files were not opened: a.metronome, b.playlist.")))
            << dialog.toStdString();
        EXPECT_TRUE(dialog.contains(QStringLiteral("Tactivo already runs on this library (settings in ")))
            << dialog.toStdString();
    }
    // More rounds, so a request sent anyway would show before the check.
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(received.empty());
}

TEST(SingleInstanceTest, WithoutARuntimeFolderLaunchesMeetInAPrivateFolderOfTheUser)
{
    // Removes XDG_RUNTIME_DIR for this test; the launched program inherits the environment without
    // it.
    const testing::EnvironmentVariable noRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const auto path = SingleInstance::defaultSocketPath();
    ASSERT_TRUE(path) << "no socket without XDG_RUNTIME_DIR";
    const QString folder = QFileInfo(*path).path();
    // The fallback is /tmp/tactivo- followed by the effective user id.
    EXPECT_EQ(folder, QStringLiteral("/tmp/tactivo-") + QString::number(::geteuid()));
    EXPECT_TRUE(SingleInstance::isPrivateFolder(folder));
    SingleInstance first(*path, SingleInstance::defaultLibraryLockPath());
    std::string message;
    ASSERT_EQ(first.claim(LaunchRequest{}, &message, 300), SingleInstance::Claim::listening) << message;
    std::vector<LaunchRequest> received;
    first.setRequestHandler([&received](const LaunchRequest& request) { received.push_back(request); });

    // The launch finds the same fallback socket and hands over: exit 0, and the file arrives.
    const Launch launch = launchProgram({QStringLiteral("/music/a.metronome")});
    ASSERT_TRUE(launch.ended) << "the launch started a program of its own\n" << launch.errors.toStdString();
    EXPECT_EQ(launch.exitCode, 0) << launch.errors.toStdString();
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].files, std::vector<std::filesystem::path>{"/music/a.metronome"});
}

TEST(SingleInstanceTest, ALibraryThatCannotBeLockedStartsNoProgram)
{
    testing::TemporaryFolder config("tactivo-config");
    // A private config home, so the lock lives under it.
    const testing::EnvironmentVariable ownLibrary("XDG_CONFIG_HOME", config.path().string());
    const std::filesystem::path lock = SingleInstance::defaultLibraryLockPath().toStdString();
    ASSERT_EQ(lock.parent_path(), config.path() / "tactivo");
    testing::TemporaryFolder elsewhere("tactivo-elsewhere");
    const struct {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"a folder in its place", [&] { return ::mkdir(lock.c_str(), 0700) == 0; }},
        {"a link to someone's file",
         [&] {
             std::ofstream(elsewhere.path() / "theirs") << "x";
             return ::symlink((elsewhere.path() / "theirs").c_str(), lock.c_str()) == 0;
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // remove_all removes a link itself, not what it points to, so each case starts with
        // nothing at the lock path.
        std::filesystem::remove_all(lock);
        // Each case puts something other than a plain lock file at the lock path: a folder or a
        // symbolic link.
        ASSERT_TRUE(test.make());
        const Launch launch = launchProgram({QStringLiteral("/music/a.metronome")});
        ASSERT_TRUE(launch.ended) << "the launch started a program of its own\n" << launch.errors.toStdString();
        // The launch must exit 1, and its dialog must name the file and the lock path.
        EXPECT_EQ(launch.exitCode, 1) << launch.errors.toStdString();
        const QString dialog = launch.dialog.join(QLatin1Char('\n'));
        EXPECT_TRUE(dialog.contains(QStringLiteral("This file was not opened: a.metronome."))) << dialog.toStdString();
        EXPECT_TRUE(
            dialog.contains(QStringLiteral("Cannot lock the library: ") + QString::fromStdString(lock.string())))
            << dialog.toStdString();
    }
    // Clears the lock path for later tests.
    std::filesystem::remove_all(lock);
}

TEST(SingleInstanceTest, ALaunchOfTenThousandMissingNamesEndsInOneAlert)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tactivo");
    ASSERT_TRUE(QFileInfo::exists(program)) << "build the tactivo target first";
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The same environment as launchProgram's but without the probe, with MIDI off too and actions
    // traced as well as startup, so the summary line can be found.
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TACTIVO_AUDIO"), QStringLiteral("null"));
    environment.insert(QStringLiteral("TACTIVO_MIDI"), QStringLiteral("null"));
    environment.insert(QStringLiteral("TACTIVO_TRACE"), QStringLiteral("actions,startup"));
    first.setProcessEnvironment(environment);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    QString trace;
    // Reads standard error until the text appears, the process ends or the time runs out; output
    // collects in trace across calls.
    const auto traceShows = [&](const QString& text, int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        while (!trace.contains(text) && first.state() != QProcess::NotRunning && timer.elapsed() < milliseconds) {
            first.waitForReadyRead(100);
            trace += QString::fromLocal8Bit(first.readAllStandardError());
        }
        return trace.contains(text);
    };
    // The first instance must paint before a launch can hand over to it.
    ASSERT_TRUE(traceShows(QStringLiteral("startup: first paint"), 60000)) << trace.right(2000).toStdString();

    QStringList names;
    for (int index = 0; index < 10000; ++index)
        names << QStringLiteral("/music/gone-%1.metronome").arg(index);
    const Launch launch = launchProgram(names);
    ASSERT_TRUE(launch.ended) << "the launch started a program of its own\n" << launch.errors.toStdString();
    EXPECT_EQ(launch.exitCode, 0) << launch.errors.toStdString();
    // 10000 files that do not exist, all handed over, must end in a summary counting 0 of 10000
    // imported.
    const bool summed = traceShows(QStringLiteral("0 of 10000 files imported into Tactivo."), 120000);
    // Whatever else may come in meanwhile.
    traceShows(QStringLiteral("no such line"), 1000);
    EXPECT_TRUE(summed);
    // Exactly one summary line across everything read.
    EXPECT_EQ(trace.count(QStringLiteral("files imported into Tactivo.")), 1) << trace.right(2000).toStdString();

    // SIGTERM must end the first instance with exit code 0 within 60 s.
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0) << QString::fromLocal8Bit(first.readAllStandardError()).right(2000).toStdString();
}

QString socketPathIn(const testing::TemporaryFolder& folder)
{
    return QString::fromStdString((folder.path() / "tactivo.socket").string());
}

// Writes everything queued on the client while the server reads it.
void writeAll(QLocalSocket& client, const QByteArray& data)
{
    // write only queues. waitFor keeps flushing and running events, so the in-process server reads
    // the other end, until the queue empties or the connection closes.
    client.write(data);
    waitFor([&] {
        client.flush();
        return client.bytesToWrite() == 0 || client.state() != QLocalSocket::ConnectedState;
    });
}

TEST(SingleInstanceTest, ConnectionsBeyondTheCapAreClosedAndAFreedPlaceTakesTheNextLaunch)
{
    testing::TemporaryFolder folder("tactivo-instance");
    const QString path = socketPathIn(folder);
    SingleInstance server(path);
    ASSERT_TRUE(server.listen());
    std::vector<LaunchRequest> received;
    server.setRequestHandler([&received](const LaunchRequest& request) { received.push_back(request); });

    std::vector<std::unique_ptr<QLocalSocket>> quiet;
    // Takes every connection place with a client that stays quiet.
    for (int index = 0; index < SingleInstance::maximumConnections; ++index) {
        quiet.push_back(std::make_unique<QLocalSocket>());
        quiet.back()->connectToServer(path);
        ASSERT_TRUE(quiet.back()->waitForConnected(2000));
    }
    ASSERT_TRUE(waitFor([&] { return server.load().connections == SingleInstance::maximumConnections; }));

    QLocalSocket extra;
    extra.connectToServer(path);
    ASSERT_TRUE(extra.waitForConnected(2000)); // the kernel takes it; the server closes it
    EXPECT_TRUE(waitFor([&] { return extra.state() == QLocalSocket::UnconnectedState; }));
    // The extra connection was closed without being counted.
    EXPECT_EQ(server.load().connections, SingleInstance::maximumConnections);

    // Freeing one place lets the next launch hand over.
    quiet.front()->disconnectFromServer();
    ASSERT_TRUE(waitFor([&] { return server.load().connections == SingleInstance::maximumConnections - 1; }));
    LaunchRequest later;
    later.shortcut = "StartMetronome";
    ASSERT_TRUE(handOverWhileServing(path, later));
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], later);
}

TEST(SingleInstanceTest, AConnectionThatStaysSilentIsClosedWithoutARequest)
{
    // The idle timeout is driven through mainQueue, which the test advances by hand below.
    testing::MainQueueRunner mainQueue;
    testing::TemporaryFolder folder("tactivo-instance");
    const QString path = socketPathIn(folder);
    SingleInstance server(path);
    ASSERT_TRUE(server.listen());
    std::vector<LaunchRequest> received;
    server.setRequestHandler([&received](const LaunchRequest& request) { received.push_back(request); });

    QLocalSocket client;
    client.connectToServer(path);
    ASSERT_TRUE(client.waitForConnected(2000));
    // No newline yet: scanned, but not a complete line.
    const QByteArray start = "file /music/a.metronome";
    writeAll(client, start);
    ASSERT_TRUE(waitFor([&] { return server.load().scannedBytes == start.size(); }));

    // Advances the queue by seconds, runs some events, and reports whether the server still counts
    // one connection and the client is still connected.
    auto stillOpenAfter = [&](double seconds) {
        mainQueue->advance(seconds);
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return server.load().connections == 1 && client.state() == QLocalSocket::ConnectedState;
    };
    const double timeout = SingleInstance::idleTimeoutSeconds;
    // After timeout - 1 s of silence the connection stays.
    EXPECT_TRUE(stillOpenAfter(timeout - 1));
    // A byte resets the wait: silence counts from the last one.
    writeAll(client, "\n");
    ASSERT_TRUE(waitFor([&] { return server.load().scannedBytes == start.size() + 1; }));
    // After the byte, 2 s and then timeout - 2.5 s more leave 0.5 s before the timeout, so the
    // connection stays open. One more second passes it by 0.5 s, and the server closes it.
    EXPECT_TRUE(stillOpenAfter(2));
    EXPECT_TRUE(stillOpenAfter(timeout - 2 - 0.5));
    EXPECT_FALSE(stillOpenAfter(1));
    EXPECT_TRUE(waitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(server.load().connections, 0);
    EXPECT_TRUE(received.empty()) << "a request cut short is not taken";
}

TEST(SingleInstanceTest, BytesThatTrickleInAreEachLookedAtOnceAndFloodsKeepOnlyALine)
{
    testing::TemporaryFolder folder("tactivo-instance");
    const QString path = socketPathIn(folder);
    SingleInstance server(path);
    ASSERT_TRUE(server.listen());
    std::vector<LaunchRequest> received;
    server.setRequestHandler([&received](const LaunchRequest& request) { received.push_back(request); });

    LaunchRequest later;
    // A path of over 300 bytes plus an activity, sent one byte at a time.
    later.files = {"/music/" + std::string(300, 'a') + ".metronome", "/music/b.playlist"};
    later.activity = "metronomeStarted";
    const QByteArray data = later.encode();
    QLocalSocket trickle;
    trickle.connectToServer(path);
    ASSERT_TRUE(trickle.waitForConnected(2000));
    for (qsizetype index = 0; index < data.size(); ++index) {
        writeAll(trickle, data.mid(index, 1));
        // After each byte the server-wide scanned count must grow by exactly one, so no byte is
        // looked at twice.
        ASSERT_TRUE(waitFor([&] { return server.load().scannedBytes == index + 1; })) << index;
    }
    trickle.disconnectFromServer();
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], later);
    // The total scanned equals the message size: nothing was read again.
    EXPECT_EQ(server.load().scannedBytes, data.size());

    // Lines too long to be taken are not kept while they arrive.
    std::vector<std::unique_ptr<QLocalSocket>> floods;
    // 256 KiB plus the 6 bytes of the file prefix, with no newline: one line far beyond
    // maximumLineLength.
    const QByteArray flood = "file /" + QByteArray(256 * 1024, 'x');
    for (int index = 0; index < SingleInstance::maximumConnections; ++index) {
        floods.push_back(std::make_unique<QLocalSocket>());
        floods.back()->connectToServer(path);
        ASSERT_TRUE(floods.back()->waitForConnected(2000));
        writeAll(*floods.back(), flood);
    }
    // scannedBytes counts over all connections: the trickled message plus every flood.
    ASSERT_TRUE(waitFor(
        [&] { return server.load().scannedBytes == data.size() + SingleInstance::maximumConnections * flood.size(); }));
    EXPECT_EQ(server.load().connections, SingleInstance::maximumConnections);
    // Each connection holds at most one line's worth, though 256 KiB arrived on it.
    EXPECT_LE(server.load().heldBytes, qint64(SingleInstance::maximumConnections) * LaunchRequest::maximumLineLength);
    for (auto& socket : floods)
        socket->disconnectFromServer();
    ASSERT_TRUE(waitFor([&] { return server.load().connections == 0; }));
    // Closed connections release everything they held.
    EXPECT_EQ(server.load().heldBytes, 0);
    EXPECT_EQ(received.size(), 1u);
}

TEST(SingleInstanceTest, ALaunchTooBigForOneConnectionReachesTheHandlerWholeAndOnce)
{
    testing::MainQueueRunner mainQueue;
    testing::TemporaryFolder folder("tactivo-instance");
    const QString path = socketPathIn(folder);
    SingleInstance server(path);
    ASSERT_TRUE(server.listen());
    std::vector<LaunchRequest> received;
    server.setRequestHandler([&received](const LaunchRequest& request) { received.push_back(request); });

    LaunchRequest big;
    // 2 x maximumMessages + 500 files, more than decode takes from one message, so the hand-over
    // must send parts that the server joins into one request.
    for (int index = 0; index < 2 * LaunchRequest::maximumMessages + 500; ++index)
        big.files.emplace_back("/music/missing-" + std::to_string(index) + ".metronome");
    big.shortcut = "StartMetronome";
    ASSERT_TRUE(handOverWhileServing(path, big));
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
    // More rounds, to catch a second delivery.
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], big);

    // Parts of two launches that come in between each other; and a launch
    // whose last part never comes, taken as far as it came once it is
    // surely given up.
    auto part = [](const char* launch, bool more, std::vector<std::filesystem::path> files) {
        LaunchRequest request;
        request.launch = launch;
        request.more = more;
        request.files = std::move(files);
        return request;
    };
    // Sends a part on a connection of its own, reading the server's opening bytes first, then
    // disconnects.
    auto send = [&](const LaunchRequest& request) {
        QLocalSocket client;
        client.connectToServer(path);
        ASSERT_TRUE(client.waitForConnected(2000));
        ASSERT_TRUE(waitFor([&] { return client.bytesAvailable() > 0; }));
        client.readAll();
        writeAll(client, request.encode());
        client.disconnectFromServer();
        waitFor([&] { return client.state() == QLocalSocket::UnconnectedState; });
    };
    // Parts of a, b and c interleave; a and b get their last parts, c never does.
    received.clear();
    send(part("a", true, {"/a/1.metronome"}));
    send(part("b", true, {"/b/1.metronome"}));
    send(part("c", true, {"/c/1.metronome"}));
    send(part("a", false, {"/a/2.metronome"}));
    send(part("b", false, {"/b/2.metronome"}));
    ASSERT_TRUE(waitFor([&] { return received.size() == 2; }));
    // Each joined launch keeps its parts' files in the order the parts came.
    EXPECT_EQ(received[0].files, (std::vector<std::filesystem::path>{"/a/1.metronome", "/a/2.metronome"}));
    EXPECT_EQ(received[1].files, (std::vector<std::filesystem::path>{"/b/1.metronome", "/b/2.metronome"}));
    EXPECT_EQ(server.load().partialLaunches, 1);
    // c stays pending until partsTimeoutSeconds: at timeout - 1 it is still held. Two seconds
    // later it is handed over with the one file that came, and no partial launch remains.
    mainQueue->advance(SingleInstance::partsTimeoutSeconds - 1);
    EXPECT_EQ(received.size(), 2u);
    mainQueue->advance(2);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[2].files, std::vector<std::filesystem::path>{"/c/1.metronome"});
    EXPECT_EQ(server.load().partialLaunches, 0);
}

TEST(SingleInstanceTest, TheSocketGoesOnlyWhereNobodyElseCanReachOrReplaceIt)
{
    testing::TemporaryFolder base("tactivo-runtime");
    ASSERT_TRUE(base.valid());
    // The owner given to folders that must belong to another user.
    const uid_t other = 65534;
    enum class Where { runtime, ownInRuntime, fallback, nowhere };
    struct Case {
        const char* name;
        // Prepares "run" (and "tmp", the fallback root) in the folder given;
        // false when this machine cannot (changing owners needs root).
        std::function<bool(const std::filesystem::path&)> prepare;
        Where where;
    };
    // mkdir applies the umask, so chmod then sets the exact mode, sticky bit included.
    auto folder = [](const std::filesystem::path& path, mode_t mode) {
        return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), mode) == 0;
    };
    // Changing an owner works only as root; without it the case is skipped.
    auto give = [other](const std::filesystem::path& path) { return ::chown(path.c_str(), other, other) == 0; };
    // The socket goes directly into a private runtime folder of ours. It goes into our own tactivo
    // subfolder when the runtime folder is ours but readable, or shared and sticky. It goes to our
    // fallback folder when the runtime folder is shared without the sticky bit, a link, another
    // user's or missing, or its tactivo entry is a link, another user's or open. It goes nowhere
    // when the fallback folder is itself another user's or open to others.
    const std::vector<Case> cases{
        {"private (0700, ours)", [&](auto root) { return folder(root / "run", 0700); }, Where::runtime},
        {"ours, readable by others (0755)", [&](auto root) { return folder(root / "run", 0755); }, Where::ownInRuntime},
        {"shared and sticky (1777)", [&](auto root) { return folder(root / "run", 01777); }, Where::ownInRuntime},
        {"shared, not sticky (0777)", [&](auto root) { return folder(root / "run", 0777); }, Where::fallback},
        {"a link to a private folder",
         [&](auto root) {
             return folder(root / "target", 0700) && ::symlink((root / "target").c_str(), (root / "run").c_str()) == 0;
         },
         Where::fallback},
        {"another user's (0700)", [&](auto root) { return folder(root / "run", 0700) && give(root / "run"); },
         Where::fallback},
        {"sticky, with \"tactivo\" another user's",
         [&](auto root) {
             return folder(root / "run", 01777) && folder(root / "run" / "tactivo", 0700) &&
                    give(root / "run" / "tactivo");
         },
         Where::fallback},
        {"sticky, with \"tactivo\" a link to a private folder",
         [&](auto root) {
             return folder(root / "run", 01777) && folder(root / "target", 0700) &&
                    ::symlink((root / "target").c_str(), (root / "run" / "tactivo").c_str()) == 0;
         },
         Where::fallback},
        {"sticky, with \"tactivo\" open to others (0755)",
         [&](auto root) { return folder(root / "run", 01777) && folder(root / "run" / "tactivo", 0755); },
         Where::fallback},
        {"missing", [](auto) { return true; }, Where::fallback},
        {"shared, and the fallback folder another user's",
         [&](auto root) {
             const auto own = root / "tmp" / ("tactivo-" + std::to_string(::geteuid()));
             return folder(root / "run", 0777) && folder(own, 0700) && give(own);
         },
         Where::nowhere},
        {"shared, and the fallback folder open to others",
         [&](auto root) {
             return folder(root / "run", 0777) &&
                    folder(root / "tmp" / ("tactivo-" + std::to_string(::geteuid())), 0755);
         },
         Where::nowhere},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets its own numbered root, with a shared sticky tmp as the fallback root.
        const std::filesystem::path root = base.path() / std::to_string(index++);
        ASSERT_TRUE(folder(root, 0700));
        ASSERT_TRUE(folder(root / "tmp", 01777));
        if (!test.prepare(root)) {
            std::printf("skipped \"%s\": cannot prepare it here\n", test.name);
            continue;
        }
        const QString runtime = QString::fromStdString((root / "run").string());
        const QString fallback = QString::fromStdString((root / "tmp").string());
        // From the runtime folder and the fallback root, socketPathFor picks the socket path, or
        // none.
        const std::optional<QString> path = SingleInstance::socketPathFor(runtime, fallback);
        std::optional<QString> expected;
        switch (test.where) {
        case Where::runtime:
            expected = runtime + "/tactivo.socket";
            break;
        case Where::ownInRuntime:
            expected = runtime + "/tactivo/tactivo.socket";
            break;
        case Where::fallback:
            expected = fallback + "/tactivo-" + QString::number(::geteuid()) + "/tactivo.socket";
            break;
        case Where::nowhere:
            break;
        }
        EXPECT_EQ(path, expected);
        if (path) {
            // The folder it goes in is ours alone, and a server can listen there.
            EXPECT_TRUE(SingleInstance::isPrivateFolder(QFileInfo(*path).path()));
            // A server must also manage to listen at the path chosen.
            SingleInstance server(*path);
            EXPECT_TRUE(server.listen());
        }
    }
}

TEST(SingleInstanceTest, LaunchesMeetOnOneSocketOnlyWhenTheyShareALibrary)
{
    testing::TemporaryFolder base("tactivo-libraries");
    const std::filesystem::path one = base / "one";
    const std::filesystem::path other = base / "other";
    std::filesystem::create_directories(one);
    std::filesystem::create_directories(other);
    std::filesystem::create_directory_symlink(one, base / "link");
    // The socket name for a library folder.
    const auto name = [](const std::filesystem::path& folder) {
        return SingleInstance::socketNameFor(QString::fromStdString(folder.string()));
    };
    EXPECT_TRUE(name(one).startsWith(QStringLiteral("tactivo-"))) << name(one).toStdString();
    // A link to the same folder gives the same name; a different folder gives a different one.
    EXPECT_EQ(name(base / "link"), name(one));
    EXPECT_NE(name(other), name(one));
}

TEST(SingleInstanceTest, ThePeerCheckTakesOnlyAConnectedSocketOfTheUserGiven)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Both ends of a socketpair belong to this process, so only our own effective user id passes;
    // a pipe and an invalid descriptor never pass.
    EXPECT_TRUE(SingleInstance::peerIsUser(pair[0], ::geteuid()));
    EXPECT_FALSE(SingleInstance::peerIsUser(pair[0], ::geteuid() + 1));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_FALSE(SingleInstance::peerIsUser(ends[0], ::geteuid()));
    EXPECT_FALSE(SingleInstance::peerIsUser(-1, ::geteuid()));
    for (int descriptor : {pair[0], pair[1], ends[0], ends[1]})
        ::close(descriptor);
}

TEST(SingleInstanceTest, NeitherSideTalksToAPeerOfAnotherUser)
{
    LaunchRequest later;
    later.files = {"/music/private.metronome"};

    // A launch does not hand over to a listener that fails the check: it
    // sends nothing and starts its own window.
    testing::TemporaryFolder folder("tactivo-instance");
    const QString path = socketPathIn(folder);
    SingleInstance server(path);
    ASSERT_TRUE(server.listen());
    std::vector<LaunchRequest> received;
    server.setRequestHandler([&received](const LaunchRequest& request) { received.push_back(request); });
    SingleInstance wary(path);
    // This side trusts only another user id, so our own server fails its check.
    wary.setTrustedUser(::geteuid() + 1);
    EXPECT_FALSE(wary.handOver(later));
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Nothing reached the server: the launch sent no byte.
    EXPECT_EQ(server.load().scannedBytes, 0);
    EXPECT_TRUE(received.empty());

    // A server closes a client that fails the check, unread.
    testing::TemporaryFolder strictFolder("tactivo-instance");
    const QString strictPath = socketPathIn(strictFolder);
    SingleInstance strict(strictPath);
    // The server now trusts only another user, so our client fails its check.
    strict.setTrustedUser(::geteuid() + 1);
    ASSERT_TRUE(strict.listen());
    strict.setRequestHandler([&received](const LaunchRequest& request) { received.push_back(request); });
    QLocalSocket client;
    client.connectToServer(strictPath);
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(later.encode());
    client.flush();
    // The server must close the connection without scanning a byte.
    EXPECT_TRUE(waitFor([&] { return client.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(strict.load().scannedBytes, 0);
    EXPECT_TRUE(received.empty());
}

TEST(SingleInstanceTest, AListenerOfAnotherUserInASharedFolderGetsNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    testing::TemporaryFolder folder("tactivo-instance");
    // 0711 lets other users pass through the folder without listing it; shared is opened to
    // everyone by chmod after mkdir's umask.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
    const std::filesystem::path shared = folder / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const std::string path = (shared / "tactivo.socket").string();

    // The other user's listener reports how many bytes it was sent.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::alarm(20);
        // In the child, alarm limits its life to 20 s. It drops its group and then its user, in
        // that order because a process that gave up root cannot change its group, and listens at
        // the shared path.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 ||
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
            ::_exit(1);
        long total = 0;
        // A first report of 0 tells the parent the listener is ready.
        [[maybe_unused]] ssize_t written = ::write(report[1], &total, sizeof total); // listening
        const int connection = ::accept(listener, nullptr, nullptr);
        char buffer[4096];
        // Counts bytes until the connection reaches end of file, then reports the total.
        for (ssize_t size; connection >= 0 && (size = ::read(connection, buffer, sizeof buffer)) > 0;)
            total += size;
        written = ::write(report[1], &total, sizeof total);
        ::_exit(0);
    }
    ::close(report[1]);
    long bytes = -1;
    // Waits for the child to listen before the launch tries the socket.
    ASSERT_EQ(::read(report[0], &bytes, sizeof bytes), ssize_t(sizeof bytes)) << "the listener did not start";

    LaunchRequest later;
    later.files = {"/music/private.metronome"};
    // The listener belongs to another user, so the hand-over must fail.
    EXPECT_FALSE(SingleInstance(QString::fromStdString(path)).handOver(later));
    // The second report comes only once the child's accept returns and the connection ends, so the
    // launch must have connected and closed without sending anything.
    EXPECT_EQ(::read(report[0], &bytes, sizeof bytes), ssize_t(sizeof bytes));
    EXPECT_EQ(bytes, 0);
    ::close(report[0]);
    // Reaps the child.
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace
} // namespace tactivo
