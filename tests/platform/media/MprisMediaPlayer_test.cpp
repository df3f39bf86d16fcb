/*
 * Tests the MPRIS media player by wiring it into the program the way the app does: media keys
 * dispatch into a store with the metronome rules, and now-playing info is refreshed after each
 * action. A separate client connection on the same session bus then calls the player. The tests
 * check bus-name ownership, the identity and capability properties, metadata that shows the tempo
 * as the artist, Next and Previous stepping the tempo, and which store action each play-control
 * method sends. Every call is sent asynchronously, and the test pumps the main queue until the
 * reply arrives, so work queued on this thread can run in the meantime. The tests must run under a
 * private session bus, such as the one dbus-run-session provides.
 */
#include "platform/media/MprisMediaPlayer.h"

#include "app/effects/MediaKeys.h"
#include "app/effects/MetronomeMiddleware.h"
#include "app/store/MainReducers.h"
#include "app/store/TactivoStore.h"
#include "core/host/MetronomeBridge.h"
#include "core/engine/SubdivisionManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/MainQueueRunner.h"
#include "tests/support/QtMainQueuePump.h"
#include "tests/support/TemporaryFolder.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tactivo {
namespace {

// The name, object path and interface that MPRIS clients use to find and control a player.
const QString service = QStringLiteral("org.mpris.MediaPlayer2.tactivo");
const QString path = QStringLiteral("/org/mpris/MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Creates one QCoreApplication per process on first call. argc and argv are static because Qt
// requires them to stay valid while the application lives.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "test_platform_media_MprisMediaPlayer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Gives the middleware a subdivision manager while starting no audio. start and stop do nothing,
// the sample rate is fixed, and a request for MIDI throws.
class EngineBridge : public MetronomeBridge {
public:
    explicit EngineBridge(std::shared_ptr<SubdivisionManager> manager) : manager_(std::move(manager)) { }
    SubdivisionManager& subdivisionManager() override { return *manager_; }
    MIDIBridge& midiBridge() override { throw std::logic_error("no MIDI in this test"); }
    void start(MetronomeInputType, bool, std::int64_t, std::int64_t) override { }
    void stop() override { }
    double getSampleRate() override { return 48000.0; }

private:
    std::shared_ptr<SubdivisionManager> manager_;
};

// The program's wiring of the media keys: the player on a private session
// bus, the keys dispatching into a store with the metronome rules, the now
// playing information refreshed after every action; a desktop client on a
// connection of its own.
class MprisMediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::setenv("TACTIVO_GROUP_CONTAINER", (folder / "group").c_str(), 1);
        // Clears any store state left by an earlier test before the wiring below reads settings.
        platform::UserDefaults::resetForTesting();

        Metronome metronome;
        // 120 bpm is the starting point the tests count from: Next gives 125, and two Previous
        // calls then give 115.
        metronome.setTempo(120.0f);
        manager->currentMetronome.set(metronome);
        keys->audioBridge = bridge;
        keys->nowPlayingCenter = player;
        // Registers the key handlers on the player, so D-Bus play-control calls reach
        // keys->dispatch.
        keys->setupRemoteCommands(*player);

        auto rules = std::make_shared<MetronomeMiddleware>(manager);
        // Records each action's description, passes it on through next, and refreshes now-playing
        // info after next returns.
        auto recorder = [this](DispatchFunction, GetState) {
            return [this](DispatchFunction next) -> DispatchFunction {
                return [this, next](const TactivoActions& action) {
                    actions.push_back(action.description());
                    next(action);
                    keys->updateNowPlayingInfo();
                };
            };
        };
        store = TactivoStore::make([this](const TactivoActions& action,
                                          const AppState* state) { return reducers.reduceAppState(action, state); },
                                   {recorder, [rules](DispatchFunction dispatch, GetState getState) {
                                        return rules->middleware(std::move(dispatch), std::move(getState));
                                    }});
        // Points the media keys at the store, which was built only after the keys themselves.
        keys->dispatch = store->dispatchFunction();
        // The predicate is never true, so this runs queued startup work for exactly 50 ms.
        pump([] { return false; }, std::chrono::milliseconds(50));
    }

    void TearDown() override { platform::UserDefaults::resetForTesting(); }

    // Returns whether done became true before the limit ran out.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        return testing::pumpUntil(mainQueue, done, limit);
    }

    QDBusMessage call(const QString& interface, const QString& method, const QList<QVariant>& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = client.asyncCall(message);
        pump([&] { return pending.isFinished(); });
        return pending.reply();
    }

    QVariant property(const QString& interface, const QString& name)
    {
        QDBusMessage reply =
            call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
        // An error reply, or a reply without arguments, gives an empty QVariant, which reads as
        // false or empty text.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    QVariantMap metadata()
    {
        QVariant value = property(playerInterface, QStringLiteral("Metadata"));
        // The a{sv} map arrives as a QDBusArgument and has to be demarshalled with qdbus_cast.
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    }

    QStringList artist()
    {
        // The info is refreshed and queued work pumped for a while before reading, so the metadata
        // reflects the current tempo.
        keys->updateNowPlayingInfo();
        pump([] { return false; }, std::chrono::milliseconds(20));
        return metadata().value(QStringLiteral("xesam:artist")).toStringList();
    }

    // Reads the tempo from the manager itself, not from D-Bus, so pumping can wait on the real
    // state.
    float tempo() const { return manager->currentMetronome.get().bpm(); }

    testing::TemporaryFolder folder;
    testing::MainQueueRunner mainQueue;
    std::shared_ptr<SubdivisionManager> manager =
        std::make_shared<SubdivisionManager>(SubdivisionManager::EventDrainMode::manual);
    std::shared_ptr<EngineBridge> bridge = std::make_shared<EngineBridge>(manager);
    std::shared_ptr<platform::MprisMediaPlayer> player = std::make_shared<platform::MprisMediaPlayer>();
    std::shared_ptr<MediaKeys> keys = std::make_shared<MediaKeys>();
    MainReducers reducers{manager};
    std::shared_ptr<TactivoStore> store;
    std::vector<std::string> actions;
    // A connection name unique to this fixture gives the client its own bus connection, separate
    // from the player's.
    QDBusConnection client = QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, QStringLiteral("client-%1").arg(reinterpret_cast<quintptr>(this)));
};

TEST_F(MprisMediaPlayerTest, PlayerOwnsItsNameOnTheSessionBusAndDescribesItself)
{
    ASSERT_TRUE(player->isRegistered());
    EXPECT_EQ(player->busName(), service.toStdString());
    EXPECT_TRUE(client.interface()->isServiceRegistered(service).value());
    EXPECT_EQ(property(QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Identity")).toString(),
              QStringLiteral("Tactivo"));
    EXPECT_TRUE(property(playerInterface, QStringLiteral("CanGoNext")).toBool());
    EXPECT_TRUE(property(playerInterface, QStringLiteral("CanPlay")).toBool());
    EXPECT_FALSE(property(playerInterface, QStringLiteral("CanSeek")).toBool());

    // A second instance does not take the first one's name.
    platform::MprisMediaPlayer second;
    ASSERT_TRUE(second.isRegistered());
    // The well-known name is already taken, so the second player registers under an ".instance"
    // name instead.
    EXPECT_TRUE(second.busName().starts_with(service.toStdString() + ".instance"));
}

TEST_F(MprisMediaPlayerTest, MetadataShowsTheTitleAndTheTempoAsTheArtist)
{
    EXPECT_EQ(artist(), QStringList{QStringLiteral("120 bpm")});
    const QVariantMap shown = metadata();
    EXPECT_EQ(shown.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Tactivo"));
    EXPECT_EQ(property(playerInterface, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
}

TEST_F(MprisMediaPlayerTest, NextAndPreviousStepTheTempoByFive)
{
    call(playerInterface, QStringLiteral("Next"));
    ASSERT_TRUE(pump([&] { return tempo() == 125.0f; }));
    EXPECT_EQ(artist(), QStringList{QStringLiteral("125 bpm")});
    call(playerInterface, QStringLiteral("Previous"));
    call(playerInterface, QStringLiteral("Previous"));
    ASSERT_TRUE(pump([&] { return tempo() == 115.0f; }));
    EXPECT_EQ(artist(), QStringList{QStringLiteral("115 bpm")});
}

TEST_F(MprisMediaPlayerTest, PlayPauseTogglesPlayAndPauseStartAndStop)
{
    // Each D-Bus method is paired with the description of the first action it should record; Pause
    // and Stop both send the stop command.
    const std::vector<std::pair<QString, std::string>> cases{
        {QStringLiteral("PlayPause"), "sendMetronomeToggleCommand"},
        {QStringLiteral("Play"), "sendMetronomeStartCommand(inputType: none)"},
        {QStringLiteral("Pause"), "sendMetronomeStopCommand"},
        {QStringLiteral("Stop"), "sendMetronomeStopCommand"},
    };
    for (const auto& [method, action] : cases) {
        SCOPED_TRACE(method.toStdString());
        // Clearing the list first makes front() the action caused by this call alone.
        actions.clear();
        QDBusMessage reply = call(playerInterface, method);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(pump([&] { return !actions.empty(); }));
        EXPECT_EQ(actions.front(), action);
    }
}

} // namespace
} // namespace tactivo
