/*
 * Publishes the program as an MPRIS2 player on a session-bus connection of its own, with a root
 * and a player interface whose adaptors both read one shared Implementation. The constructor
 * exports the host object at objectPath and then claims the first free one of two bus names; if
 * neither can be taken it withdraws the object, and the player stays unregistered. Remote calls
 * arrive as adaptor slots and reach the handlers added with addTarget through
 * Implementation::send, gated by setEnabled or by whether handlers exist. setNowPlayingInfo stores
 * the info and, when it changed, signals fresh Metadata and PlaybackStatus.
 */
#include "platform/media/MprisMediaPlayer.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusAbstractAdaptor>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <map>
#include <vector>

#include <unistd.h>

namespace tactivo::platform {

namespace {

const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The one "track": the metronome.
const QString trackID = QStringLiteral("/com/quorbel/tactivo/metronome");

} // namespace

// State shared by both adaptors and the public methods. The adaptors hold references to it and are
// children of host, which is declared after the maps and strings and so is destroyed before them.
struct MprisMediaPlayer::Implementation {
    // Handlers per command in the order added; send calls every one of them and drops their
    // RemoteCommandStatus.
    std::map<RemoteCommand, std::vector<Handler>> handlers;
    // Explicit settings from setEnabled; an entry here overrides the handler-based default in
    // isEnabled.
    std::map<RemoteCommand, bool> enabled;
    std::optional<NowPlayingInfo> info;
    QString identity;
    QString desktopEntry;
    QString busName;
    bool registered = false;
    std::unique_ptr<QObject> host;
    // A connection of the player's own, so the object path is its alone.
    QString connectionName;

    // Looks the connection up by name on each use instead of keeping a QDBusConnection.
    QDBusConnection bus() const { return QDBusConnection(connectionName); }

    // An explicit setting wins; otherwise a command is enabled exactly when it has at least one
    // handler. E.g. setEnabled(play, false) hides play even with handlers, and setEnabled(stop,
    // true) with no handlers reports stop as enabled while send then calls nothing.
    bool isEnabled(RemoteCommand command) const
    {
        auto found = enabled.find(command);
        if (found != enabled.end())
            return found->second;
        auto handled = handlers.find(command);
        return handled != handlers.end() && !handled->second.empty();
    }

    void send(RemoteCommand command)
    {
        // A disabled command is dropped without any reply to the caller.
        if (!isEnabled(command))
            return;
        // A copy: a handler may add handlers.
        std::vector<Handler> targets = handlers[command];
        for (Handler& handler : targets)
            handler();
    }

    QVariantMap metadata() const
    {
        QVariantMap map;
        // The track id is present even with no info, so the map is never empty.
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackID)));
        if (!info)
            return map;
        map.insert(QStringLiteral("xesam:title"), QString::fromStdString(info->title));
        // xesam:artist is sent as a list of strings, here with the one artist.
        map.insert(QStringLiteral("xesam:artist"), QStringList{QString::fromStdString(info->artist)});
        if (info->artwork)
            map.insert(QStringLiteral("mpris:artUrl"),
                       QUrl::fromLocalFile(QString::fromStdString(info->artwork->string())).toString());
        return map;
    }

    QString playbackStatus() const
    {
        // Both absent info and info that is not playing read as Stopped; Paused is never reported.
        return info && info->isPlaying ? QStringLiteral("Playing") : QStringLiteral("Stopped");
    }

    void propertiesChanged(const QVariantMap& changed) const
    {
        // Before registration the bus has no object to speak for, so nothing is sent.
        if (!registered)
            return;
        QDBusMessage signal = QDBusMessage::createSignal(objectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // Arguments in PropertiesChanged order: the interface name, the changed values, and an
        // empty list of invalidated properties.
        signal << playerInterface << changed << QStringList();
        bus().send(signal);
    }
};

// The root interface: a player that can neither quit nor be raised, has no track list and takes no
// URIs, with identity and desktop entry read from the shared state.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    MprisRootAdaptor(QObject* host, MprisMediaPlayer::Implementation& player)
        : QDBusAbstractAdaptor(host), player_(player)
    { }

    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return player_.identity; }
    QString desktopEntry() const { return player_.desktopEntry; }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    // Raise and Quit are accepted and do nothing, in line with CanRaise and CanQuit being false.
    void Raise() { }
    void Quit() { }

private:
    MprisMediaPlayer::Implementation& player_;
};

// The Player interface: its Can* properties follow isEnabled and its slots forward to send, while
// rate reads 1 as current, minimum and maximum, position reads 0, and volume and rate writes are
// ignored.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    MprisPlayerAdaptor(QObject* host, MprisMediaPlayer::Implementation& player)
        : QDBusAbstractAdaptor(host), player_(player)
    { }

    QString playbackStatus() const { return player_.playbackStatus(); }
    double rate() const { return 1.0; }
    // Rate and volume are not ours to change from outside.
    void setRate(double) { }
    double volume() const { return 1.0; }
    void setVolume(double) { }
    qlonglong position() const { return 0; }
    QVariantMap metadata() const { return player_.metadata(); }
    // Read from isEnabled on each property get, so a setEnabled change shows on the next read; no
    // PropertiesChanged is emitted for it.
    bool canGoNext() const { return player_.isEnabled(RemoteCommand::nextTrack); }
    bool canGoPrevious() const { return player_.isEnabled(RemoteCommand::previousTrack); }
    bool canPlay() const { return player_.isEnabled(RemoteCommand::play); }
    bool canPause() const { return player_.isEnabled(RemoteCommand::pause); }
    bool canSeek() const { return false; }
    bool canControl() const { return true; }

public Q_SLOTS:
    void Next() { player_.send(RemoteCommand::nextTrack); }
    void Previous() { player_.send(RemoteCommand::previousTrack); }
    void Pause() { player_.send(RemoteCommand::pause); }
    // PlayPause goes to its own togglePlayPause command instead of choosing play or pause here.
    void PlayPause() { player_.send(RemoteCommand::togglePlayPause); }
    void Stop() { player_.send(RemoteCommand::stop); }
    void Play() { player_.send(RemoteCommand::play); }
    // Seek, SetPosition and OpenUri are accepted and ignored, as CanSeek is false.
    void Seek(qlonglong) { }
    void SetPosition(const QDBusObjectPath&, qlonglong) { }
    void OpenUri(const QString&) { }

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    MprisMediaPlayer::Implementation& player_;
};

MprisMediaPlayer::MprisMediaPlayer(const std::string& name, const std::string& identity,
                                   const std::string& desktopEntry)
    : implementation_(std::make_unique<Implementation>())
{
    Implementation& player = *implementation_;
    player.identity = QString::fromStdString(identity);
    player.desktopEntry = QString::fromStdString(desktopEntry);
    // The adaptors take host as their QObject parent, which owns and deletes them; they must exist
    // before registerObject so that ExportAdaptors finds them.
    player.host = std::make_unique<QObject>();
    new MprisRootAdaptor(player.host.get(), player);
    new MprisPlayerAdaptor(player.host.get(), player);

    // The name carries this object's address, so two players in one process get separate
    // connections and each can hold objectPath.
    player.connectionName = QStringLiteral("tactivo-mpris-%1").arg(reinterpret_cast<quintptr>(this));
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, player.connectionName);
    // Without a session bus the player stays unregistered; connectionName is already set, so the
    // destructor still disconnects.
    if (!bus.isConnected())
        return;
    if (!bus.registerObject(objectPath, player.host.get(), QDBusConnection::ExportAdaptors))
        return;
    const QString base = QStringLiteral("org.mpris.MediaPlayer2.") + QString::fromStdString(name);
    // The plain name is tried first, then the per-process one; e.g. name tactivo and pid 4242 give
    // org.mpris.MediaPlayer2.tactivo, then org.mpris.MediaPlayer2.tactivo.instance4242.
    for (const QString& candidate : {base, base + QStringLiteral(".instance") + QString::number(::getpid())}) {
        if (bus.registerService(candidate)) {
            player.busName = candidate;
            player.registered = true;
            return;
        }
    }
    // Neither name could be taken, so the connection is left exporting nothing.
    bus.unregisterObject(objectPath);
}

MprisMediaPlayer::~MprisMediaPlayer()
{
    // Name and object are released only when registration succeeded.
    if (implementation_->registered) {
        QDBusConnection bus = implementation_->bus();
        bus.unregisterService(implementation_->busName);
        bus.unregisterObject(objectPath);
    }
    // connectionName is set before any connection attempt, so every constructed player closes its
    // connection here.
    if (!implementation_->connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(implementation_->connectionName);
}

bool MprisMediaPlayer::isRegistered() const
{
    return implementation_->registered;
}

std::string MprisMediaPlayer::busName() const
{
    return implementation_->busName.toStdString();
}

void MprisMediaPlayer::addTarget(RemoteCommand command, Handler handler)
{
    // Handlers only accumulate; nothing here removes one.
    implementation_->handlers[command].push_back(std::move(handler));
}

void MprisMediaPlayer::setEnabled(RemoteCommand command, bool enabled)
{
    // Changes both the Can* answers and whether send calls the command's handlers.
    implementation_->enabled[command] = enabled;
}

void MprisMediaPlayer::setNowPlayingInfo(const std::optional<NowPlayingInfo>& info)
{
    Implementation& player = *implementation_;
    // Compares with NowPlayingInfo's defaulted ==, so unchanged info, or clearing twice, sends no
    // signal.
    if (player.info == info)
        return;
    player.info = info;
    // Both properties go in one signal, since playback status is also derived from info.
    player.propertiesChanged(QVariantMap{{QStringLiteral("Metadata"), player.metadata()},
                                         {QStringLiteral("PlaybackStatus"), player.playbackStatus()}});
}

} // namespace tactivo::platform

#include "MprisMediaPlayer.moc"
