#pragma once

#include "app/shell/LaunchRequest.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace tactivo {

// One running program per user: the first launch listens on a local socket
// only its user may open; later launches hand their request over and end.
// Either side talks only to a peer that runs as the same user.
class SingleInstance : public QObject {
public:
    using RequestHandler = std::function<void(const LaunchRequest& request)>;

    // Most a connection may send; a larger one is cut off unread.
    static constexpr qint64 maximumRequestBytes = 4 * 1024 * 1024;
    // Launches seldom overlap: connections beyond this many at once are
    // closed at once.
    static constexpr int maximumConnections = 16;
    // A connection that sends nothing for this long is closed without a
    // request (counted on the main queue's clock).
    static constexpr double idleTimeoutSeconds = 5.0;

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket for $XDG_RUNTIME_DIR (see socketPathFor, with /tmp as the
    // fallback); none when the runtime folder is not set or no folder of
    // ours alone can be had.
    static std::optional<QString> defaultSocketPath();
    // "tactivo.socket" in `runtimeFolder` when it is private (see
    // isPrivateFolder); else in a private "tactivo" folder made inside it,
    // where nobody else can replace entries; else in a private
    // "tactivo-<uid>" folder made under `fallbackRoot`; none when each of
    // these is missing, someone else's or open to others.
    static std::optional<QString> socketPathFor(const QString& runtimeFolder, const QString& fallbackRoot);
    // A folder itself (not a link to one) owned by this process's user,
    // with mode 0700.
    static bool isPrivateFolder(const QString& path);
    // True when the process at the other end of the connected socket
    // `descriptor` runs as `user` (the kernel's SO_PEERCRED).
    static bool peerIsUser(qintptr descriptor, uid_t user);

    // How long a launch waits for a running instance that does not answer
    // (busy, or stopped) before it gives up with a message.
    static constexpr int patienceMilliseconds = 20000;

    enum class HandOver {
        taken,         // the running instance took all of it
        nobodyListens, // no instance runs: this launch may become it
        refused,       // the instance closed the connection unread (all its places taken)
        noAnswer,      // the instance runs but did not answer within the patience
    };
    // Hands the request over in parts of at most LaunchRequest::maximumMessages
    // messages, each on its own connection, sent only once the instance has
    // taken the connection into one of its places. `filesTaken` tells how many
    // files went over before a part failed.
    HandOver handOverRequest(const LaunchRequest& request, int patience = patienceMilliseconds,
                             std::size_t* filesTaken = nullptr) const;
    // True when a running instance of our user took the request.
    bool handOver(const LaunchRequest& request, int patience = patienceMilliseconds) const
    {
        return handOverRequest(request, patience) == HandOver::taken;
    }
    // Starts listening and holds the instance lock for this object's life (a
    // socket left by an instance that is gone is replaced); false when that
    // fails, and always while another process holds the lock, whose socket
    // is never touched.
    bool listen();
    // True while another process (or another SingleInstance here) holds the
    // instance lock: a running instance, even one that does not answer.
    bool anotherInstanceRuns() const;

    enum class Claim { handedOver, listening, notHandedOver, alone };
    // What a launch does: hand its request to the running instance, or become
    // the instance when none runs. `message` says why when the request was not
    // (wholly) handed over, or why this launch runs alone (no listening).
    Claim claim(const LaunchRequest& request, std::string* message, int patience = patienceMilliseconds);

    // Called on the main thread with each request a later launch hands over.
    void setRequestHandler(RequestHandler handler) { handler_ = std::move(handler); }
    // The user a peer must run as; this process's effective user by default.
    void setTrustedUser(uid_t user) { trustedUser_ = user; }

    // What the open connections cost: how many, the bytes they keep, and the
    // bytes looked at since listening began.
    struct Load {
        int connections = 0;
        qint64 heldBytes = 0;
        qint64 scannedBytes = 0;
    };
    Load load() const;

private:
    struct Connection;

    void accept();
    void read(QLocalSocket* socket);
    void finish(QLocalSocket* socket);
    // Closes the connection without a request and frees it.
    void drop(QLocalSocket* socket);
    void checkIdleAfter(QLocalSocket* socket, double delaySeconds);

    HandOver handOverPart(const QByteArray& data, int patience) const;

    QString socketPath_;
    QString lockPath_;
    int lock_ = -1;
    QLocalServer* server_ = nullptr;
    RequestHandler handler_;
    uid_t trustedUser_;
    std::unordered_map<QLocalSocket*, std::unique_ptr<Connection>> connections_;
    qint64 scannedByEnded_ = 0;
};

} // namespace tactivo
