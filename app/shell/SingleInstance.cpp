#include "app/shell/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>

#include <cstdlib>

namespace tactivo {

namespace {

const char* bufferProperty = "tactivoRequest";

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath))
{ }

SingleInstance::~SingleInstance() = default;

std::optional<QString> SingleInstance::defaultSocketPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return std::nullopt;
    return QString::fromLocal8Bit(runtime) + QStringLiteral("/tactivo.socket");
}

bool SingleInstance::handOver(const LaunchRequest& request, int timeoutMilliseconds) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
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

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [socket] {
            QByteArray buffer = socket->property(bufferProperty).toByteArray();
            buffer += socket->readAll();
            if (buffer.size() > maximumRequestBytes) {
                socket->setProperty(bufferProperty, QByteArray());
                socket->abort();
                return;
            }
            socket->setProperty(bufferProperty, buffer);
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finish(socket); });
    }
}

void SingleInstance::finish(QLocalSocket* socket)
{
    QByteArray buffer = socket->property(bufferProperty).toByteArray();
    if (buffer.size() <= maximumRequestBytes)
        buffer += socket->readAll();
    socket->deleteLater();
    if (buffer.size() > maximumRequestBytes)
        return;
    const LaunchRequest request = LaunchRequest::decode(buffer);
    if (!request.empty() && handler_)
        handler_(request);
}

} // namespace tactivo
