#include "app/shell/SingleInstance.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cerrno>
#include <cstdlib>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tactivo {

namespace {

constexpr std::string_view logCategory = "launch";
// What Qt may read ahead of us per connection, and what we take per read.
constexpr qint64 readAheadBytes = 64 * 1024;
constexpr qint64 readChunkBytes = 16 * 1024;
// Slack for the main queue's clock when a check runs right at the deadline.
constexpr double clockSlackSeconds = 0.001;

double mainClock()
{
    return platform::DispatchQueue::mainRunner()->now();
}

// Nobody but us (or root) can rename or replace an entry we make in this
// folder: it is sticky, or only a trusted owner may write to it.
bool othersCannotReplaceEntries(const QString& folder)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_mode & S_ISVTX)
        return true;
    const bool trustedOwner = info.st_uid == ::geteuid() || info.st_uid == 0;
    return trustedOwner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Makes the folder 0700 unless it exists, then checks it is ours alone.
bool privateFolderAt(const QString& folder)
{
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return SingleInstance::isPrivateFolder(folder);
}

QString socketIn(const QString& folder)
{
    return folder + QStringLiteral("/tactivo.socket");
}

} // namespace

struct SingleInstance::Connection {
    LaunchRequestReader reader;
    qint64 received = 0;
    double lastActivity = 0;
};

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), trustedUser_(::geteuid())
{ }

SingleInstance::~SingleInstance() = default;

std::optional<QString> SingleInstance::defaultSocketPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return std::nullopt;
    const QString folder = QFile::decodeName(runtime);
    auto path = socketPathFor(folder, QStringLiteral("/tmp"));
    if (!path)
        platform::SystemLog::log(logCategory, "no private folder for the launch socket in " + folder.toStdString() +
                                                  " or /tmp; later launches start their own window");
    return path;
}

std::optional<QString> SingleInstance::socketPathFor(const QString& runtimeFolder, const QString& fallbackRoot)
{
    if (runtimeFolder.startsWith(QLatin1Char('/'))) {
        if (isPrivateFolder(runtimeFolder))
            return socketIn(runtimeFolder);
        const QString own = runtimeFolder + QStringLiteral("/tactivo");
        if (othersCannotReplaceEntries(runtimeFolder) && privateFolderAt(own))
            return socketIn(own);
    }
    const QString own = fallbackRoot + QStringLiteral("/tactivo-") + QString::number(::geteuid());
    if (othersCannotReplaceEntries(fallbackRoot) && privateFolderAt(own))
        return socketIn(own);
    return std::nullopt;
}

bool SingleInstance::isPrivateFolder(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

bool SingleInstance::peerIsUser(qintptr descriptor, uid_t user)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return false;
    return peer.uid == user;
}

bool SingleInstance::handOver(const LaunchRequest& request, int timeoutMilliseconds) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    // Nothing goes to a listener of another user, who could have put it there.
    if (!peerIsUser(socket.socketDescriptor(), trustedUser_)) {
        socket.abort();
        platform::SystemLog::log(logCategory, "the program listening on " + socketPath_.toStdString() +
                                                  " runs as another user; this launch starts its own window");
        return false;
    }
    const QByteArray data = request.encode();
    socket.write(data);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(timeoutMilliseconds))
            return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMilliseconds);
    return true;
}

bool SingleInstance::listen()
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // Nobody answered before this call, so the file is a leftover.
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

SingleInstance::Load SingleInstance::load() const
{
    Load load;
    load.connections = int(connections_.size());
    load.scannedBytes = scannedByEnded_;
    for (const auto& [socket, connection] : connections_) {
        load.heldBytes += connection->reader.heldBytes();
        load.scannedBytes += connection->reader.scannedBytes();
    }
    return load;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (int(connections_.size()) >= maximumConnections || !peerIsUser(socket->socketDescriptor(), trustedUser_)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->lastActivity = mainClock();
        connections_.emplace(socket, std::move(connection));
        socket->setReadBufferSize(readAheadBytes);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finish(socket); });
        checkIdleAfter(socket, idleTimeoutSeconds);
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    const auto found = connections_.find(socket);
    if (found == connections_.end())
        return;
    Connection& connection = *found->second;
    char chunk[readChunkBytes];
    qint64 size = 0;
    while ((size = socket->read(chunk, sizeof chunk)) > 0) {
        connection.lastActivity = mainClock();
        connection.received += size;
        if (connection.received > maximumRequestBytes) {
            drop(socket);
            return;
        }
        connection.reader.append(QByteArrayView(chunk, size));
    }
}

void SingleInstance::finish(QLocalSocket* socket)
{
    read(socket);
    const auto found = connections_.find(socket);
    if (found == connections_.end())
        return;
    const std::unique_ptr<Connection> connection = std::move(found->second);
    connections_.erase(found);
    socket->disconnect(this);
    socket->deleteLater();
    scannedByEnded_ += connection->reader.scannedBytes();
    const LaunchRequest request = connection->reader.finish();
    if (!request.empty() && handler_)
        handler_(request);
}

void SingleInstance::drop(QLocalSocket* socket)
{
    const auto found = connections_.find(socket);
    if (found != connections_.end()) {
        scannedByEnded_ += found->second->reader.scannedBytes();
        connections_.erase(found);
    }
    // Closing emits `disconnected` at once: nothing of ours may answer it.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::checkIdleAfter(QLocalSocket* socket, double delaySeconds)
{
    platform::DispatchQueue::main().asyncAfter(
        delaySeconds, [self = QPointer<SingleInstance>(this), guarded = QPointer<QLocalSocket>(socket)] {
            if (!self || !guarded)
                return;
            const auto found = self->connections_.find(guarded.data());
            if (found == self->connections_.end())
                return;
            const double idle = mainClock() - found->second->lastActivity;
            if (idle + clockSlackSeconds >= idleTimeoutSeconds)
                self->drop(guarded.data());
            else
                self->checkIdleAfter(guarded.data(), idleTimeoutSeconds - idle);
        });
}

} // namespace tactivo
