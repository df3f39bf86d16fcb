/*
 * Keeps one running program per library: a launch first tries to pass its request (files, quick
 * action, activity) to an instance already listening on a local socket, and otherwise takes the
 * library lock and listens itself. claim drives this, calling handOverRequest, which splits the
 * request into parts that handOverPart sends one connection each, after checking the peer's user
 * and waiting for its greeting. On the listening side, accept admits connections up to a cap, read
 * feeds their bytes to a reader, finish decodes the request when the peer closes, and take gathers
 * parts sharing a launch id until the last arrives or a timer gives up, then calls the handler.
 * Two flock files are involved: the socket's ".lock" sibling, held while listening, and the
 * library lock. Every timer runs on the main dispatch queue and measures time on its runner's
 * clock.
 */
#include "app/shell/SingleInstance.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/SystemLog.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tactivo {

namespace {

// Category of every line this file writes to the system log.
constexpr std::string_view logCategory = "launch";
// What Qt may read ahead of us per connection, and what we take per read.
constexpr qint64 readAheadBytes = 64 * 1024;
// Size of the stack buffer read drains the socket with.
constexpr qint64 readChunkBytes = 16 * 1024;
// Slack for the main queue's clock when a check runs right at the deadline.
constexpr double clockSlackSeconds = 0.001;
// What a running instance sends when it takes a connection into one of its
// places; a launch sends its request only after it.
constexpr char greeting[] = "ready\n";
// sizeof counts the terminating NUL: 7 - 1 = 6 bytes go on the wire.
constexpr qsizetype greetingLength = sizeof greeting - 1;

// Seconds on the main queue's clock; the activity stamps and the timers that check them both read
// it, so their differences are consistent.
double mainClock()
{
    return platform::DispatchQueue::mainRunner()->now();
}

// Nobody but us (or root) can rename or replace an entry we make in this
// folder: it is sticky, or only a trusted owner may write to it.
bool othersCannotReplaceEntries(const QString& folder)
{
    // lstat does not follow a symlink, so a link at this path is not a directory and fails.
    struct stat info { };
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // In a sticky folder only an entry's owner, the folder's owner or root may rename or remove
    // it.
    if (info.st_mode & S_ISVTX)
        return true;
    // Without the sticky bit, the folder's owner must be us or root, and neither group nor others
    // may write to it.
    const bool trustedOwner = info.st_uid == ::geteuid() || info.st_uid == 0;
    return trustedOwner && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Makes the folder 0700 unless it exists, then checks it is ours alone.
bool privateFolderAt(const QString& folder)
{
    // An existing folder is accepted only when isPrivateFolder holds for it: ours, a real
    // directory, mode exactly 0700.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return SingleInstance::isPrivateFolder(folder);
}

// Tells the parts of one launch from those of another.
std::string newLaunchId()
{
    // Two 64-bit words from the system's random source: 16 bytes, 32 hex characters.
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toStdString();
}

} // namespace

// received counts every byte read on the connection to hold it under maximumRequestBytes;
// lastActivity is the main-clock time of the last data, or of the accept, for the idle check.
struct SingleInstance::Connection {
    LaunchRequestReader reader;
    qint64 received = 0;
    double lastActivity = 0;
};

// An empty socket path gives an empty lock path, which anotherInstanceRuns reads as nobody
// running; peers must match the effective user ID taken here.
SingleInstance::SingleInstance(QString socketPath, QString libraryLockPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)),
      lockPath_(socketPath_.isEmpty() ? QString() : socketPath_ + QStringLiteral(".lock")),
      libraryLockPath_(std::move(libraryLockPath)), trustedUser_(::geteuid())
{ }

// The library lock's descriptor is closed here unless keepLibraryLockedUntilExit set it to -1.
SingleInstance::~SingleInstance()
{
    stopListening();
    if (libraryLock_ >= 0)
        ::close(libraryLock_);
}

// Creates the program's folder under the configuration home so the lock file can be made in it.
QString SingleInstance::defaultLibraryLockPath()
{
    const std::filesystem::path folder = platform::Folders::configHome() / "tactivo";
    platform::Folders::createFolder(folder);
    return QFile::decodeName((folder / "tactivo.lock").c_str());
}

// The canonical path gives one name for every spelling of the same folder; it is empty when the
// folder does not exist, and the path is then hashed as given. The first 8 bytes of SHA-256 become
// 16 hex characters.
QString SingleInstance::socketNameFor(const QString& libraryFolder)
{
    const QString real = QFileInfo(libraryFolder).canonicalFilePath();
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(real.isEmpty() ? libraryFolder : real), QCryptographicHash::Sha256);
    return QStringLiteral("tactivo-") + QString::fromLatin1(digest.left(8).toHex()) + QStringLiteral(".socket");
}

// The name comes from the default library's folder; an unset XDG_RUNTIME_DIR gives an empty
// folder, which socketPathFor passes over.
std::optional<QString> SingleInstance::defaultSocketPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const QString folder = runtime ? QFile::decodeName(runtime) : QString();
    const QString name = socketNameFor(QFileInfo(defaultLibraryLockPath()).path());
    auto path = socketPathFor(folder, QStringLiteral("/tmp"), name);
    if (!path)
        platform::SystemLog::log(
            logCategory, "no private folder for the launch socket in " +
                             (folder.isEmpty() ? std::string("$XDG_RUNTIME_DIR (unset)") : folder.toStdString()) +
                             " or /tmp; later launches cannot reach this program");
    return path;
}

// Tried in order: the runtime folder itself when private; a "tactivo" folder made in it when
// nobody else can replace its entries; then "tactivo-<uid>" under the fallback root on the same
// test. A runtime folder not starting with '/' is skipped. With /tmp and user 1000 the last gives
// /tmp/tactivo-1000/<name>.
std::optional<QString> SingleInstance::socketPathFor(const QString& runtimeFolder, const QString& fallbackRoot,
                                                     const QString& socketName)
{
    const auto socketIn = [&socketName](const QString& folder) { return folder + QLatin1Char('/') + socketName; };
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

// Bits outside 0777 (setuid, setgid, sticky) are not compared.
bool SingleInstance::isPrivateFolder(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

// SO_PEERCRED gives the credentials of the process at the other end; a negative descriptor or a
// short answer counts as another user.
bool SingleInstance::peerIsUser(qintptr descriptor, uid_t user)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer)
        return false;
    return peer.uid == user;
}

// patience is one budget in milliseconds for the connect, the greeting, the writes and the close;
// left() gives what remains, never below zero.
SingleInstance::HandOver SingleInstance::handOverPart(const QByteArray& data, int patience) const
{
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return int(std::max<qint64>(0, patience - clock.elapsed())); };
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    // A connect that fails while the socket's lock is held means a live instance that does not
    // answer (stopped or busy), not an absent one.
    if (!socket.waitForConnected(left()))
        return anotherInstanceRuns() ? HandOver::noAnswer : HandOver::nobodyListens;
    // Nothing goes to a listener of another user, who could have put it there.
    if (!peerIsUser(socket.socketDescriptor(), trustedUser_)) {
        socket.abort();
        platform::SystemLog::log(logCategory, "the program listening on " + socketPath_.toStdString() +
                                                  " runs as another user; nothing goes to it");
        return HandOver::nobodyListens;
    }
    // Closed without a greeting: the instance had no place for this launch.
    const auto broken = [&] {
        return socket.state() == QLocalSocket::ConnectedState ? HandOver::noAnswer : HandOver::refused;
    };
    QByteArray answer;
    // The greeting may come in pieces; reads ask only for what is still missing, so nothing past
    // it is taken.
    while (answer.size() < greetingLength) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(left()))
            return broken();
        answer += socket.read(greetingLength - answer.size());
    }
    if (answer != QByteArrayView(greeting, greetingLength))
        return HandOver::refused;
    // The whole part is queued, then flushed with waits bounded by the time left.
    socket.write(data);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(left()))
            return broken();
    }
    // The listener decodes only when the connection ends, so the part is closed here; it counts as
    // taken once every byte is written, whether or not the close completes in the time left.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(left());
    return HandOver::taken;
}

// filesTaken counts only the files of parts already taken, so a failure midway tells how many
// reached the instance.
SingleInstance::HandOver SingleInstance::handOverRequest(const LaunchRequest& request, int patience,
                                                         std::size_t* filesTaken) const
{
    if (filesTaken)
        *filesTaken = 0;
    // Parts within what one connection may carry; the quick action and the
    // activity travel with the last, what ties the parts together with each.
    const int messagesPerPart = LaunchRequest::maximumMessages - 4;
    // Half the connection's limit for the files leaves room for the rest of the part's encoding.
    const qint64 bytesPerPart = maximumRequestBytes / 2;
    std::size_t next = 0;
    std::optional<std::string> launch;
    do {
        LaunchRequest part;
        qint64 bytes = 0;
        // Each file's size is that of a request holding it alone; a part takes files until the
        // count cap or until the next would pass bytesPerPart, but always takes at least one, so
        // every round progresses.
        while (next < request.files.size() && int(part.files.size()) < messagesPerPart) {
            LaunchRequest one;
            one.files = {request.files[next]};
            const qint64 size = one.encode().size();
            if (!part.files.empty() && bytes + size > bytesPerPart)
                break;
            part.files.push_back(request.files[next++]);
            bytes += size;
        }
        // Only the last part carries the quick action and the activity, so the instance gets them
        // together with every file.
        if (next == request.files.size()) {
            part.shortcut = request.shortcut;
            part.activity = request.activity;
        } else {
            // One id is made at the first of several parts and shared by every part; the last
            // carries it with more unset, which tells the listener to deliver the whole.
            part.more = true;
            if (!launch)
                launch = newLaunchId();
        }
        // A request of one part travels as it always did.
        part.launch = launch;
        const HandOver outcome = handOverPart(part.encode(), patience);
        // Parts already taken stay gathered at the listener, which delivers them once its parts
        // timer runs out.
        if (outcome != HandOver::taken)
            return outcome;
        if (filesTaken)
            *filesTaken += part.files.size();
    } while (next < request.files.size());
    return HandOver::taken;
}

// A non-blocking shared lock fails with EWOULDBLOCK only while some process holds the exclusive
// lock; a missing file, a failed open or a lock granted all mean nobody runs. Closing releases any
// lock taken.
bool SingleInstance::anotherInstanceRuns() const
{
    if (lockPath_.isEmpty())
        return false;
    const int descriptor = ::open(QFile::encodeName(lockPath_).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    const bool held = ::flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
}

// Holding the lock already, or having no lock path, counts as taken, so claim's later rounds come
// straight through.
SingleInstance::LibraryLock SingleInstance::lockLibrary(std::string* why)
{
    if (libraryLock_ >= 0 || libraryLockPath_.isEmpty())
        return LibraryLock::taken;
    const auto failed = [&](int number) {
        if (why)
            *why = "cannot lock the library: " + libraryLockPath_.toStdString() + ": " + std::strerror(number);
        return LibraryLock::failed;
    };
    const QByteArray path = QFile::encodeName(libraryLockPath_);
    int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A lock file left by another user may still be read, and a read-only
    // descriptor locks as well.
    if (descriptor < 0 && (errno == EACCES || errno == EROFS))
        descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // O_NOFOLLOW makes the open fail when the path is a symlink.
    if (descriptor < 0)
        return failed(errno);
    struct stat info { };
    // Anything but a regular file (a FIFO, a device) is refused, reported with EINVAL's text.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return failed(EINVAL);
    }
    // flock locks belong to the open file description, so closing the descriptor releases the
    // lock.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int number = errno;
        ::close(descriptor);
        if (number == EWOULDBLOCK)
            return LibraryLock::held;
        return failed(number);
    }
    libraryLock_ = descriptor;
    return LibraryLock::taken;
}

// After this the destructor leaves the descriptor alone, and the lock outlives this object.
void SingleInstance::keepLibraryLockedUntilExit()
{
    // The descriptor is left open: the kernel lets the lock go with the process.
    libraryLock_ = -1;
}

// Up to 20 rounds, 100 ms apart, each first trying a hand-over within patience. Outcomes:
// handedOver; notHandedOver with a message; listening, holding both locks; alone, holding the
// library without taking launches.
SingleInstance::Claim SingleInstance::claim(const LaunchRequest& request, std::string* message, int patience,
                                            std::size_t* filesTaken)
{
    if (filesTaken)
        *filesTaken = 0;
    // Gives, say, "…; it took 3 of the 5 files given, the others were not opened".
    const auto notHandedOver = [&](const std::string& why, std::size_t taken) {
        std::string text = why;
        if (!request.files.empty())
            text += "; it took " + std::to_string(taken) + " of the " + std::to_string(request.files.size()) +
                    " files given, the others were not opened";
        if (message)
            *message = text;
        if (filesTaken)
            *filesTaken = taken;
        return Claim::notHandedOver;
    };
    const auto startsNothing = [&](const std::string& why) {
        std::string text = why + "; this launch starts nothing";
        if (!request.files.empty())
            text += " and opens none of the " + std::to_string(request.files.size()) + " files given";
        if (message)
            *message = text;
        return Claim::notHandedOver;
    };
    // Two launches at once may both find nobody listening; the one that loses
    // the lock hands over to the other once it listens. A program that holds
    // the library and still does not listen here is out of this launch's reach.
    constexpr int attempts = 20;
    constexpr auto pause = std::chrono::milliseconds(100);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(pause);
        std::size_t taken = 0;
        // Without a socket path no hand-over is tried; the round goes straight to the library
        // lock.
        switch (socketPath_.isEmpty() ? HandOver::nobodyListens : handOverRequest(request, patience, &taken)) {
        case HandOver::taken:
            return Claim::handedOver;
        case HandOver::refused:
            return notHandedOver("the running program has no place for another launch now", taken);
        case HandOver::noAnswer:
            // patience is in milliseconds and only whole seconds are reported: 2500 gives "2 s".
            return notHandedOver("the running program did not answer within " + std::to_string(patience / 1000) + " s",
                                 taken);
        case HandOver::nobodyListens:
            // Some parts got through before the listener went away; this launch then takes nothing
            // over.
            if (taken > 0)
                return notHandedOver("the running program ended during the hand-over", taken);
            break;
        }
        std::string why;
        switch (lockLibrary(&why)) {
        case LibraryLock::failed:
            return startsNothing(why);
        case LibraryLock::held:
            // Another process holds the library; the next round tries the hand-over again, giving
            // it time to start listening.
            continue;
        case LibraryLock::taken:
            break;
        }
        if (socketPath_.isEmpty()) {
            if (message)
                *message = "no private folder for the launch socket; later launches cannot reach this program";
            return Claim::alone;
        }
        if (listen())
            return Claim::listening;
        // When another process holds the socket's lock, the loop goes round to hand over to it;
        // this launch keeps the library lock meanwhile.
        if (!anotherInstanceRuns()) {
            if (message)
                *message =
                    "cannot listen on " + socketPath_.toStdString() + "; later launches cannot reach this program";
            return Claim::alone;
        }
    }
    // The rounds ran out: either the library lock belongs to another process whose socket is out
    // of reach, or we hold it but another process holds the socket's lock and never answered.
    if (libraryLock_ < 0 && !libraryLockPath_.isEmpty())
        return startsNothing(
            "Tactivo already runs on this library (settings in " + QFileInfo(libraryLockPath_).path().toStdString() +
            "), where this launch cannot reach it: in another session, or with another runtime folder");
    return notHandedOver("another program holds " + lockPath_.toStdString() + " but takes no launches", 0);
}

// Partial launches still gathering are dropped, not delivered.
void SingleInstance::stopListening()
{
    // The socket goes before its lock, so a launch that takes the lock next
    // never finds a live socket of ours. Nothing may answer the connections'
    // last signals now.
    for (const auto& [socket, connection] : connections_)
        socket->disconnect(this);
    // The connections are the server's children and go with it.
    delete server_;
    server_ = nullptr;
    connections_.clear();
    if (lock_ >= 0)
        ::close(lock_);
    lock_ = -1;
    partialLaunches_.clear();
}

// The lock is taken before the bind, and released again when both binds fail.
bool SingleInstance::listen()
{
    // Held for this object's life: while any process holds it, its socket is
    // live even when that process answers nothing (stopped, or busy), and is
    // never removed.
    if (lock_ < 0) {
        const int descriptor =
            ::open(QFile::encodeName(lockPath_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0)
            return false;
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            ::close(descriptor);
            return false;
        }
        lock_ = descriptor;
    }
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket file to this user.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // We hold the lock, so the file is a leftover of an instance that is gone.
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_)) {
            delete server_;
            server_ = nullptr;
            ::close(lock_);
            lock_ = -1;
            return false;
        }
    }
    // accept is connected only once the server listens.
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

// scannedBytes adds the readers of connections already ended (scannedByEnded_) to those still
// open.
SingleInstance::Load SingleInstance::load() const
{
    Load load;
    load.connections = int(connections_.size());
    load.scannedBytes = scannedByEnded_;
    for (const auto& [socket, connection] : connections_) {
        load.heldBytes += connection->reader.heldBytes();
        load.scannedBytes += connection->reader.scannedBytes();
    }
    load.partialLaunches = int(partialLaunches_.size());
    return load;
}

// Drains every pending connection. Beyond maximumConnections, or from another user, it is aborted
// without a greeting, which handOverPart reads as refused.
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
        // The idle timer is started before the greeting goes out.
        checkIdleAfter(socket, idleTimeoutSeconds);
        socket->write(greeting, greetingLength);
        // Bytes already buffered are read now rather than left for a later readyRead.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

// A socket no longer in the map (finished or dropped) is ignored. Passing maximumRequestBytes over
// the connection's life drops it at once, discarding what its reader held.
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

// The last buffered bytes are read first; if that read dropped the connection, the lookup fails
// and nothing is taken.
void SingleInstance::finish(QLocalSocket* socket)
{
    read(socket);
    const auto found = connections_.find(socket);
    if (found == connections_.end())
        return;
    // The connection is moved out before the erase, so it lives through take even if the handler
    // re-enters this object.
    const std::unique_ptr<Connection> connection = std::move(found->second);
    connections_.erase(found);
    socket->disconnect(this);
    socket->deleteLater();
    scannedByEnded_ += connection->reader.scannedBytes();
    take(connection->reader.finish());
}

// A request without a launch id goes to the handler at once when not empty. With an id, its files
// are appended in arrival order and a later quick action or activity replaces an earlier one.
void SingleInstance::take(LaunchRequest request)
{
    if (!request.launch) {
        if (!request.empty() && handler_)
            handler_(request);
        return;
    }
    const std::string id = *request.launch;
    auto found = std::find_if(partialLaunches_.begin(), partialLaunches_.end(),
                              [&id](const PartialLaunch& launch) { return launch.id == id; });
    if (found == partialLaunches_.end()) {
        // At the cap, the oldest gathered launch (first in insertion order) is delivered as it
        // stands to make room.
        if (int(partialLaunches_.size()) >= maximumConnections)
            takePartialLaunch(0);
        partialLaunches_.push_back(PartialLaunch{id, {}, 0});
        found = partialLaunches_.end() - 1;
    }
    LaunchRequest& whole = found->request;
    whole.files.insert(whole.files.end(), std::make_move_iterator(request.files.begin()),
                       std::make_move_iterator(request.files.end()));
    if (request.shortcut)
        whole.shortcut = std::move(request.shortcut);
    if (request.activity)
        whole.activity = std::move(request.activity);
    found->lastPart = mainClock();
    // More parts to come restarts the wait; the last part delivers the whole at once.
    if (request.more)
        checkPartsAfter(id, partsTimeoutSeconds);
    else
        takePartialLaunch(std::size_t(found - partialLaunches_.begin()));
}

// The request is moved out and its entry erased before the handler runs, so a take from within the
// handler finds the list consistent.
void SingleInstance::takePartialLaunch(std::size_t index)
{
    LaunchRequest request = std::move(partialLaunches_[index].request);
    partialLaunches_.erase(partialLaunches_.begin() + std::ptrdiff_t(index));
    // The handler may hand more in meanwhile: nothing here is used after it.
    if (!request.empty() && handler_)
        handler_(request);
}

// Each part schedules its own check; an earlier check sees the recent lastPart and returns. A
// launch with no part for partsTimeoutSeconds is delivered as gathered. The QPointer skips the
// check when this object is gone.
void SingleInstance::checkPartsAfter(const std::string& launch, double delaySeconds)
{
    platform::DispatchQueue::main().asyncAfter(delaySeconds, [self = QPointer<SingleInstance>(this), launch] {
        if (!self)
            return;
        const auto found = std::find_if(self->partialLaunches_.begin(), self->partialLaunches_.end(),
                                        [&launch](const PartialLaunch& partial) { return partial.id == launch; });
        // A later part asked for a check of its own.
        if (found == self->partialLaunches_.end() ||
            mainClock() - found->lastPart + clockSlackSeconds < partsTimeoutSeconds)
            return;
        self->takePartialLaunch(std::size_t(found - self->partialLaunches_.begin()));
    });
}

// Erasing the entry destroys its reader and whatever it held.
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

// Reschedules for the time remaining: a connection last active 3 s before the check runs is
// checked again after idleTimeoutSeconds - 3 s.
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
            // The slack stops a check firing right at the deadline from rescheduling itself for a
            // delay near zero.
            if (idle + clockSlackSeconds >= idleTimeoutSeconds)
                self->drop(guarded.data());
            else
                self->checkIdleAfter(guarded.data(), idleTimeoutSeconds - idle);
        });
}

} // namespace tactivo
