#include "app/shell/LaunchRequest.h"
#include "app/shell/SingleInstance.h"

#include "tests/support/TemporaryFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tactivo {
namespace {

TEST(LaunchRequestTest, ArgumentsBecomeAbsoluteFilesInOrderAndOneShortcutAndActivity)
{
    QString error;
    const auto request = LaunchRequest::fromArguments({"b.metronome", "--shortcut", "StartMetronome",
                                                       "/music/a b.playlist", "file:///music/c%20d.preset",
                                                       "--activity", "metronomeStarted", "--", "--odd name.wav"},
                                                      "/home/player", &error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(request.files, (std::vector<std::filesystem::path>{"/home/player/b.metronome", "/music/a b.playlist",
                                                                 "/music/c d.preset", "/home/player/--odd name.wav"}));
    EXPECT_EQ(request.shortcut, std::optional<std::string>("StartMetronome"));
    EXPECT_EQ(request.activity, std::optional<std::string>("metronomeStarted"));

    for (const QStringList& wrong : {QStringList{"--verbose"}, QStringList{"--shortcut"}}) {
        QString message;
        LaunchRequest::fromArguments(wrong, "/", &message);
        EXPECT_FALSE(message.isEmpty()) << wrong.join(' ').toStdString();
    }
}

TEST(LaunchRequestTest, WhatTravelsComesBackAndNothingElseIsTaken)
{
    LaunchRequest request;
    request.files = {"/music/new\nline.metronome", "/music/ünï cødé.playlist", "/music/100% sure.preset"};
    request.shortcut = "StartMetronome";
    request.activity = "metronomeStarted";
    EXPECT_EQ(LaunchRequest::decode(request.encode()), request);

    struct Case {
        QByteArray data;
        LaunchRequest expected;
    };
    LaunchRequest onlyFile;
    onlyFile.files = {"/a.metronome"};
    const std::vector<Case> cases{
        {"run /bin/sh\nexec rm\nfile /a.metronome\n", onlyFile},
        {"file relative.metronome\nfile /a.metronome\n", onlyFile},
        {"file %FF%FE\nfile /a.metronome\n", onlyFile}, // no UTF-8
        {"file /a%00b\nfile /a.metronome\n", onlyFile}, // no NUL inside a path
        {"file\nfile \n shortcut X\nfile /a.metronome", onlyFile},
        {QByteArray("file /") + QByteArray(LaunchRequest::maximumLineLength, 'x') + "\nfile /a.metronome\n", onlyFile},
    };
    for (const Case& test : cases)
        EXPECT_EQ(LaunchRequest::decode(test.data), test.expected) << test.data.left(60).toStdString();

    QByteArray flood;
    for (int index = 0; index < LaunchRequest::maximumMessages + 10; ++index)
        flood += "file /" + QByteArray::number(index) + "\n";
    EXPECT_EQ(LaunchRequest::decode(flood).files.size(), std::size_t(LaunchRequest::maximumMessages));
}

bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(SingleInstanceTest, ALaterLaunchHandsItsRequestToTheRunningOneOverAUserOnlySocket)
{
    testing::TemporaryFolder folder("tactivo-instance");
    const QString path = QString::fromStdString((folder.path() / "tactivo.socket").string());
    SingleInstance first(path);
    EXPECT_FALSE(first.handOver(LaunchRequest{})) << "nobody listens yet";
    ASSERT_TRUE(first.listen());
    struct stat info { };
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u) << "only the user may connect";

    std::vector<LaunchRequest> received;
    first.setRequestHandler([&received](const LaunchRequest& request) { received.push_back(request); });

    LaunchRequest later;
    later.files = {"/music/one.metronome", "/music/two.playlist"};
    later.shortcut = "StartMetronome";
    SingleInstance second(path);
    ASSERT_TRUE(second.handOver(later));
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], later);

    // A connection that floods is cut off without a request.
    QLocalSocket flood;
    flood.connectToServer(path);
    ASSERT_TRUE(flood.waitForConnected(2000));
    const QByteArray chunk(1 << 20, 'x');
    for (qint64 sent = 0; sent <= SingleInstance::maximumRequestBytes && flood.state() == QLocalSocket::ConnectedState;
         sent += chunk.size()) {
        flood.write(chunk);
        flood.waitForBytesWritten(200);
        QCoreApplication::processEvents();
    }
    flood.disconnectFromServer();
    waitFor([&] { return flood.state() == QLocalSocket::UnconnectedState; });
    for (int round = 0; round < 10; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(received.size(), 1u);
}

TEST(SingleInstanceTest, ASocketLeftByAnInstanceThatIsGoneIsReplaced)
{
    testing::TemporaryFolder folder("tactivo-instance");
    const QString path = QString::fromStdString((folder.path() / "tactivo.socket").string());
    {
        SingleInstance gone(path);
        ASSERT_TRUE(gone.listen());
    }
    // A crashed instance leaves its socket file behind; nobody answers on it.
    ASSERT_FALSE(QFileInfo::exists(path));
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(QFileInfo::exists(path));
    SingleInstance next(path);
    EXPECT_FALSE(next.handOver(LaunchRequest{}, 300));
    EXPECT_TRUE(next.listen());
}

} // namespace
} // namespace tactivo
