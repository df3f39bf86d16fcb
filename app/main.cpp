// The program: one window per library. A later launch hands its files, quick
// action or activity to the running one and ends; one that cannot says so in
// a dialog and starts nothing.
#include "app/effects/OpenedFileImports.h"
#include "app/screens/common/RequestedAppearance.h"
#include "app/shell/CloseGuard.h"
#include "app/shell/LaunchRequest.h"
#include "app/shell/SceneDelegate.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/TabShellRouter.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/QtMainRunner.h"
#include "platform/ui/TabBarController.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int signalPipe[2] = {-1, -1};

// What the close's last steps and the exit after them may take past its
// deadline before the process is ended.
constexpr std::chrono::milliseconds exitMargin{2000};

// Set once the scene's close has finished the queued writes.
bool sceneClosed = false;

// Runs on any thread, for every signal of a loop that may go on after the
// event loop has ended and nothing reads the socket: the write never waits,
// and a full socket has asked to quit already.
void onSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

bool hasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    // A platform chosen on purpose (offscreen for benchmarks) needs none.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return platform && *platform && std::strncmp(platform, "xcb", 3) != 0 && std::strncmp(platform, "wayland", 7) != 0;
}

bool traceRequested(const char* what)
{
    const char* value = std::getenv("TACTIVO_TRACE");
    if (!value)
        return false;
    const QStringList parts = QString::fromLocal8Bit(value).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return parts.contains(QString::fromLatin1(what));
}

// The process's resident memory, from the kernel's own account.
long residentKilobytes()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kilobytes = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kilobytes) == 1)
            break;
    }
    std::fclose(status);
    return kilobytes;
}

// Watches for the window's first paint: reports the start-up time, takes the
// screenshot a test asked for, and ends a run that only measures start-up.
class FirstPaintProbe : public QObject {
public:
    FirstPaintProbe(QMainWindow* window, Clock::time_point started)
        : window_(window), started_(started), screenshot_(QString::fromLocal8Bit(std::getenv("TACTIVO_SCREENSHOT"))),
          quit_(std::getenv("TACTIVO_QUIT_AFTER_PAINT") != nullptr), trace_(traceRequested("startup"))
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!painted_ && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == window_) {
                painted_ = true;
                QTimer::singleShot(0, this, [this] { firstPaintDone(); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void firstPaintDone()
    {
        const Clock::time_point now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - started_).count();
        if (trace_) {
            std::fprintf(stderr, "startup: first paint %.4f s\n", seconds);
            // The loader's work before main() counts too: whoever launched
            // this reads the same clock.
            std::fprintf(stderr, "startup: first paint at %.6f s monotonic\n",
                         std::chrono::duration<double>(now.time_since_epoch()).count());
            std::fprintf(stderr, "startup: resident %ld kB\n", residentKilobytes());
            if (tabTitles)
                std::fprintf(stderr, "startup: tabs %s\n", qPrintable(tabTitles().join(QStringLiteral(", "))));
        }
        if (!screenshot_.isEmpty())
            QTimer::singleShot(300, this, [this] { takeScreenshot(); });
        else if (quit_)
            QApplication::quit();
    }

    void takeScreenshot()
    {
        // The whole screen as the display server shows it; offscreen only
        // has the widgets' own rendering.
        QPixmap picture;
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            picture = window_->screen()->grabWindow(0);
        if (picture.isNull())
            picture = window_->grab();
        const bool saved = picture.save(screenshot_, "PNG");
        std::fprintf(stderr, "screenshot: %s %s\n", saved ? "saved" : "failed", qPrintable(screenshot_));
        if (quit_)
            QApplication::quit();
    }

public:
    std::function<QStringList()> tabTitles;

private:
    QMainWindow* window_;
    Clock::time_point started_;
    QString screenshot_;
    bool quit_;
    bool trace_;
    bool painted_ = false;
};

// Without a session bus, libdbus would start one by forking this (already
// threaded) process to run dbus-launch; a child forked while another thread
// holds a lock never gets to exec, and the window never shows. Point the
// session address at where the bus would be, so its absence shows at once.
void avoidSessionBusAutolaunch()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime && *runtime ? runtime : "/nonexistent";
    const std::string socket = folder + "/bus";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
}

// Shown instead of the window; SIGINT, SIGTERM and SIGHUP close it too.
void showLaunchFailure(const tactivo::LaunchFailureText& failure)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tactivo"), failure.text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("launchFailure"));
    box.setInformativeText(failure.informativeText);
    if (!failure.detailedText.isEmpty())
        box.setDetailedText(failure.detailedText);
    QObject::connect(&box, &QMessageBox::finished, &box, [] { QApplication::quit(); });
    box.show();
    QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    const Clock::time_point started = Clock::now();
    if (!hasDisplay()) {
        std::fprintf(stderr, "tactivo: no display (DISPLAY and WAYLAND_DISPLAY are unset); start it in a desktop "
                             "session\n");
        return 2;
    }
    avoidSessionBusAutolaunch();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tactivo"));
    QApplication::setOrganizationName(QStringLiteral("Quorbel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tactivo"));
    tactivo::applyRequestedAppearance();

    QString argumentError;
    const tactivo::LaunchRequest request =
        tactivo::LaunchRequest::fromArguments(application.arguments().mid(1), QDir::currentPath(), &argumentError);
    if (!argumentError.isEmpty()) {
        std::fprintf(stderr, "tactivo: %s\nusage: tactivo [--shortcut TYPE] [--activity TYPE] [FILE...]\n",
                     qPrintable(argumentError));
        return 2;
    }

    // SIGINT, SIGTERM and SIGHUP (which the end of a login session sends
    // right after SIGTERM) end the event loop, so the scene (or the dialog of
    // a launch that starts nothing) closes normally.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
            char byte;
            [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
            QApplication::quit();
        });
        struct sigaction action { };
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGHUP, &action, nullptr);
    }

    auto instance =
        std::make_unique<tactivo::SingleInstance>(tactivo::SingleInstance::defaultSocketPath().value_or(QString()),
                                                  tactivo::SingleInstance::defaultLibraryLockPath());
    {
        std::string message;
        std::size_t filesTaken = 0;
        switch (instance->claim(request, &message, tactivo::SingleInstance::patienceMilliseconds, &filesTaken)) {
        case tactivo::SingleInstance::Claim::handedOver:
            return 0;
        case tactivo::SingleInstance::Claim::notHandedOver: {
            // A second window on the same library is never the answer.
            std::fprintf(stderr, "tactivo: %s\n", message.c_str());
            const std::vector<std::filesystem::path> notOpened(
                request.files.begin() + std::ptrdiff_t(std::min(filesTaken, request.files.size())),
                request.files.end());
            showLaunchFailure(tactivo::describeLaunchFailure(message, notOpened));
            return 1;
        }
        case tactivo::SingleInstance::Claim::alone:
            std::fprintf(stderr, "tactivo: %s\n", message.c_str());
            break;
        case tactivo::SingleInstance::Claim::listening:
            break;
        }
    }
    // What the program writes on its way out never meets a new program.
    instance->keepLibraryLockedUntilExit();

    tactivo::platform::DispatchQueue::setMainRunner(std::make_shared<tactivo::platform::QtMainRunner>());

    // Past a file-size limit a write fails with EFBIG, which the export and
    // every other writer report as the failure it is; the signal would kill
    // the program and leave the partial file.
    ::signal(SIGXFSZ, SIG_IGN);

    // Quitting stops imports between two items at once, not only when the
    // store is torn down after the window.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { tactivo::OpenedFileImports::stopAll(false); });
    // The end of the desktop session may end the program without its close:
    // the edits it shows are on disk before the session manager goes on.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, [](QSessionManager&) {
        tactivo::SceneDelegate::finishQueuedWrites(Clock::now() + tactivo::SceneDelegate::queuedWritesLimit);
    });

    int result = 0;
    {
        tactivo::SceneDelegate scene;
        scene.configureScene(request.shortcut);
        // Files given at a cold start go the way later ones do.
        scene.openURLContexts(request.files);
        if (request.activity)
            scene.continueUserActivity(*request.activity);
        instance->setRequestHandler([&scene](const tactivo::LaunchRequest& later) {
            scene.openURLContexts(later.files);
            if (later.shortcut)
                scene.handleShortcutItem(*later.shortcut);
            if (later.activity)
                scene.continueUserActivity(*later.activity);
            if (auto* window = scene.window()) {
                window->raise();
                window->activateWindow();
            }
        });
        FirstPaintProbe probe(scene.window(), started);
        probe.tabTitles = [&scene] {
            QStringList titles;
            for (const auto& controller : scene.router()->tabController()->viewControllers())
                titles << controller->tabBarItem().title;
            return titles;
        };
        if (scene.window())
            application.installEventFilter(&probe);
        // A display connection that breaks ends the program through exit()
        // from inside Qt, without the scene's close.
        std::atexit([] {
            if (!sceneClosed)
                tactivo::SceneDelegate::finishQueuedWrites(Clock::now() + tactivo::SceneDelegate::queuedWritesLimit);
        });
        result = application.exec();
        // Whatever waits on a file system that stopped answering, the process
        // ends by the close's deadline and a little more for the exit.
        tactivo::CloseGuard::arm(Clock::now() + tactivo::SceneDelegate::queuedWritesLimit + exitMargin, result, [] {
            tactivo::platform::SystemLog::log("shell", "the close went past its bound: ending the program now");
            tactivo::SceneDelegate::finishQueuedWrites(Clock::now());
            tactivo::platform::UserDefaults::flushProcessStores();
            std::fflush(nullptr);
        });
        application.removeEventFilter(&probe);
        // Later launches find nobody listening rather than a program that
        // ends; the library stays locked until it has.
        instance->stopListening();
    }
    sceneClosed = true;
    tactivo::platform::DispatchQueue::setMainRunner(nullptr);
    return result;
}
