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
#include <vector>

#include <sys/types.h>

class QLocalServer;
class QLocalSocket;

namespace tactivo {

// One running program per library: the first launch takes the library's
// lock (in its settings folder) for the process's life and listens on a local
// socket only its user may open, named after the library; later launches
// hand their request over and end. A launch that finds the library held by a
// program it cannot reach (another session, another runtime folder), or
// cannot lock the library at all, starts nothing. Either side talks only to a
// peer that runs as the same user.
class SingleInstance : public QObject {
public:
    using RequestHandler = std::function<void(const LaunchRequest& request)>;

    // Most a connection may send; a larger one is cut off unread.
    static constexpr qint64 maximumRequestBytes = 4 * 1024 * 1024;
    // Launches seldom overlap: connections beyond this many at once are
    // closed at once, and beyond this many launches whose parts are still
    // coming in, the oldest is taken as far as it came.
    static constexpr int maximumConnections = 16;
    // A connection that sends nothing for this long is closed without a
    // request (counted on the main queue's clock).
    static constexpr double idleTimeoutSeconds = 5.0;

    // `libraryLockPath` empty: no library lock is taken (tests of the socket).
    explicit SingleInstance(QString socketPath, QString libraryLockPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "tactivo.lock" in the library's settings folder ($XDG_CONFIG_HOME/tactivo),
    // which is made (0700) when missing.
    static QString defaultLibraryLockPath();
    // The socket of the library of defaultLibraryLockPath: named after the
    // library's folder, in $XDG_RUNTIME_DIR, or in a private folder under
    // /tmp when that is unset (see socketPathFor); none when no folder of ours
    // alone can be had.
    static std::optional<QString> defaultSocketPath();
    // "tactivo-<digest of the folder's real path>.socket", so that launches
    // on one library, and only those, meet on one socket.
    static QString socketNameFor(const QString& libraryFolder);
    // `socketName` in `runtimeFolder` when it is private (see
    // isPrivateFolder); else in a private "tactivo" folder made inside it,
    // where nobody else can replace entries; else (also when `runtimeFolder`
    // is empty or relative) in a private "tactivo-<uid>" folder made under
    // `fallbackRoot`; none when each of these is missing, someone else's or
    // open to others.
    static std::optional<QString> socketPathFor(const QString& runtimeFolder, const QString& fallbackRoot,
                                                const QString& socketName = QStringLiteral("tactivo.socket"));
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

    enum class LibraryLock {
        taken,  // this object holds it
        held,   // another process holds it
        failed, // it cannot be taken: `why` says so
    };
    // Takes the library's lock, once, for this object's life (see
    // keepLibraryLockedUntilExit); taken at once without a lock path.
    LibraryLock lockLibrary(std::string* why = nullptr);
    // The library stays locked until the process ends, also past this
    // object: nothing the program does on its way out meets a new program.
    void keepLibraryLockedUntilExit();

    enum class Claim { handedOver, listening, notHandedOver, alone };
    // What a launch does: hand its request to the running instance, or become
    // the instance (holding the library's lock) when none runs. Not handed
    // over means this launch must start nothing: `message` says why, and
    // `filesTaken` tells how many of its files the running instance took.
    // Alone: this launch holds the library but takes no later launches
    // (`message` says why).
    Claim claim(const LaunchRequest& request, std::string* message, int patience = patienceMilliseconds,
                std::size_t* filesTaken = nullptr);
    // Stops taking launches: the socket and its lock go, the library's lock stays.
    void stopListening();

    // Called on the main thread with each request a later launch hands over.
    void setRequestHandler(RequestHandler handler) { handler_ = std::move(handler); }
    // The user a peer must run as; this process's effective user by default.
    void setTrustedUser(uid_t user) { trustedUser_ = user; }

    // A launch whose parts stop coming for this long (it gave up, or ended)
    // is taken as far as it came: longer than a launch waits for a part to go.
    static constexpr double partsTimeoutSeconds = patienceMilliseconds / 1000.0 + idleTimeoutSeconds;

    // What the open connections cost: how many, the bytes they keep, and the
    // bytes looked at since listening began; and the launches whose parts are
    // still coming in.
    struct Load {
        int connections = 0;
        qint64 heldBytes = 0;
        qint64 scannedBytes = 0;
        int partialLaunches = 0;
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
    // Hands a request to the handler, a part only once its launch is whole.
    void take(LaunchRequest request);
    void checkPartsAfter(const std::string& launch, double delaySeconds);
    void takePartialLaunch(std::size_t index);

    HandOver handOverPart(const QByteArray& data, int patience) const;

    struct PartialLaunch {
        std::string id;
        LaunchRequest request;
        double lastPart = 0;
    };

    QString socketPath_;
    QString lockPath_;
    int lock_ = -1;
    QString libraryLockPath_;
    int libraryLock_ = -1;
    QLocalServer* server_ = nullptr;
    RequestHandler handler_;
    uid_t trustedUser_;
    std::unordered_map<QLocalSocket*, std::unique_ptr<Connection>> connections_;
    qint64 scannedByEnded_ = 0;
    // In the order their first parts came.
    std::vector<PartialLaunch> partialLaunches_;
};

} // namespace tactivo
