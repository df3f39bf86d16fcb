#pragma once

#include "app/shell/LaunchRequest.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace tactivo {

// One running program per user: the first launch listens on a local socket
// only its user may open; later launches hand their request over and end.
class SingleInstance : public QObject {
public:
    using RequestHandler = std::function<void(const LaunchRequest& request)>;

    // Most a connection may send; a larger one is cut off unread.
    static constexpr qint64 maximumRequestBytes = 4 * 1024 * 1024;

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "$XDG_RUNTIME_DIR/tactivo.socket"; none when the runtime folder is not set.
    static std::optional<QString> defaultSocketPath();

    // True when a running instance took the request.
    bool handOver(const LaunchRequest& request, int timeoutMilliseconds = 2000) const;
    // Starts listening (a socket left by an instance that is gone is
    // replaced); false when that fails.
    bool listen();

    // Called on the main thread with each request a later launch hands over.
    void setRequestHandler(RequestHandler handler) { handler_ = std::move(handler); }

private:
    void accept();
    void finish(QLocalSocket* socket);

    QString socketPath_;
    QLocalServer* server_ = nullptr;
    RequestHandler handler_;
};

} // namespace tactivo
