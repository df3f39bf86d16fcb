// A test-only Qt plug-in loaded into the real program (QT_QPA_GENERIC_PLUGINS)
// so that a script driving it with real X input can find its controls. It
// only reads: on a request it lists the visible widgets with their screen
// rectangles, after the double-click interval and distance the program goes
// by, or saves a picture of the screen. Nothing is clicked from here.
//
// Protocol: the script writes a command line into $TACTIVO_PROBE_DIR/request,
// optionally after a tag "#N"; the probe answers by writing
// $TACTIVO_PROBE_DIR/reply ("ok" or "failed", then the tag and the command)
// and deleting the request. Commands: "dump FILE", "shot FILE" (noted as
// "probe: shot FILE" in the program's standard error),
// "frames PREFIX", "hold FILE": once answered, the main thread does
// nothing until FILE exists (a minute at most), so the input the script
// sends meanwhile reaches the program in one batch, as on a busy main thread,
// and "settle": answered only once the program has handled every input the
// display server sent it before the request, however busy the machine.
#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QTabBar>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cxxabi.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

QString typeName(const QObject& object)
{
    const char* mangled = typeid(object).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     &std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : mangled);
}

// One line a rectangle: kind, class or role, object name, x y w h in screen
// pixels, then the text (quoted, newlines flattened).
void writeLine(QTextStream& out, const QString& kind, const QString& type, const QString& name, const QRect& rect,
               QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('&'));
    out << kind << '\t' << type << '\t' << (name.isEmpty() ? QStringLiteral("-") : name) << '\t' << rect.x() << '\t'
        << rect.y() << '\t' << rect.width() << '\t' << rect.height() << '\t' << text << '\n';
}

QString widgetText(const QWidget& widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget))
        return edit->text();
    return widget.windowTitle();
}

void dumpWidget(QTextStream& out, QWidget& widget)
{
    if (!widget.isVisible())
        return;
    // A widget scrolled wholly out of its parent cannot be clicked: leave it out.
    if (!widget.visibleRegion().isEmpty())
        writeLine(out, QStringLiteral("widget"), typeName(widget), widget.objectName(),
                  QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()), widgetText(widget));
    if (auto* tabs = qobject_cast<QTabBar*>(&widget)) {
        for (int index = 0; index < tabs->count(); ++index) {
            const QRect tab = tabs->tabRect(index);
            writeLine(out, QStringLiteral("tab"), QString::number(index), widget.objectName(),
                      QRect(widget.mapToGlobal(tab.topLeft()), tab.size()), tabs->tabText(index));
        }
    }
    if (auto* bar = qobject_cast<QMenuBar*>(&widget)) {
        for (QAction* action : bar->actions()) {
            const QRect item = bar->actionGeometry(action);
            if (!item.isEmpty())
                writeLine(out, QStringLiteral("action"), QStringLiteral("menubar"), widget.objectName(),
                          QRect(widget.mapToGlobal(item.topLeft()), item.size()), action->text());
        }
    }
    if (auto* menu = qobject_cast<QMenu*>(&widget)) {
        for (QAction* action : menu->actions()) {
            const QRect item = menu->actionGeometry(action);
            if (!item.isEmpty() && !action->isSeparator())
                writeLine(out, QStringLiteral("action"), QStringLiteral("menu"), widget.objectName(),
                          QRect(widget.mapToGlobal(item.topLeft()), item.size()), action->text());
        }
    }
    for (QObject* child : widget.children()) {
        if (auto* childWidget = qobject_cast<QWidget*>(child); childWidget && !childWidget->isWindow())
            dumpWidget(out, *childWidget);
    }
}

bool dump(const QString& path)
{
    // Rows a screen has just shown are laid out on a later turn of the event
    // loop; listed before that, they stand where a click would miss them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QFile file(path + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&file);
    // What makes two presses one double click to this program, first, so a
    // script can keep the clicks it means as separate apart.
    const QStyleHints* hints = QGuiApplication::styleHints();
    out << "hints\t" << hints->mouseDoubleClickInterval() << '\t' << hints->mouseDoubleClickDistance() << '\n';
    const QWidget* active = QApplication::activeWindow();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        // The X window too, so the script can give a dialog the keyboard as
        // a window manager would.
        out << "window\t" << typeName(*window) << '\t' << (window == active ? "active" : "-") << '\t' << window->winId()
            << '\n';
        dumpWidget(out, *window);
    }
    const QWidget* focus = QApplication::focusWidget();
    out << "focus\t" << (focus ? typeName(*focus) : QStringLiteral("none")) << '\n';
    out.flush();
    file.close();
    QFile::remove(path);
    return QFile::rename(file.fileName(), path);
}

// Each picture is noted in the program's standard error as it is taken, among
// the actions the program traces there, which the main thread writes as well:
// a script can tell what the program had done when the picture was taken.
// What the windows show now is drawn first, not the last frame a busy main
// thread found time to draw, so the picture matches the actions noted
// before it. Null when there is no screen.
QImage grab(const QString& path)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->repaint();
    }
    const QImage picture = screen->grabWindow(0).toImage();
    const QByteArray note = QStringLiteral("probe: shot %1\n").arg(path).toUtf8();
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, note.constData(), note.size());
    return picture;
}

bool shot(const QString& path)
{
    const QImage picture = grab(path);
    return !picture.isNull() && picture.save(path, "PNG");
}

// The editors' running animations (fades and turns) shown at their first
// frame, then at their last, with a picture of the screen at each; the last
// frame ends them. Fails when none runs.
bool frames(const QString& prefix)
{
    QList<QVariantAnimation*> running;
    for (QWidget* widget : QApplication::allWidgets()) {
        for (auto* animation :
             widget->findChildren<QVariantAnimation*>(QStringLiteral("editorAnimation"), Qt::FindDirectChildrenOnly)) {
            if (animation->state() == QAbstractAnimation::Running)
                running << animation;
        }
    }
    if (running.isEmpty())
        return false;
    const auto showAt = [&running](bool last) {
        for (QVariantAnimation* animation : running) {
            if (animation)
                animation->setCurrentTime(last ? animation->duration() : 0);
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                window->repaint();
        }
        QCoreApplication::processEvents();
    };
    for (QVariantAnimation* animation : running)
        animation->pause();
    QList<QPointer<QVariantAnimation>> guarded;
    for (QVariantAnimation* animation : running)
        guarded << animation;
    showAt(false);
    const bool first = shot(prefix + QStringLiteral("-first.png"));
    running.clear();
    for (const auto& animation : guarded) {
        if (animation) {
            animation->resume();
            running << animation.data();
        }
    }
    showAt(true);
    return first && shot(prefix + QStringLiteral("-last.png"));
}

// Blocks the calling (main) thread until the file exists.
void holdUntil(const QString& path)
{
    const QDeadlineTimer deadline(60 * 1000);
    while (!QFile::exists(path) && !deadline.hasExpired())
        QThread::msleep(10);
}

// "settle": the probe sends its own window a client message through the
// display server. The server queues it behind every event it sent the program
// before, and the program reads its events in order, so once the message comes
// back each earlier click and key has reached Qt; the events Qt queued from
// them are then handled before the answer goes out.
class Settler : public QAbstractNativeEventFilter {
public:
    using Done = std::function<void()>;

    // False when there is no X11 connection to go through.
    bool start(Done done)
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return false;
        xcb_connection_t* connection = x11->connection();
        if (!window_) {
            window_ = std::make_unique<QWindow>();
            window_->create();
            const QByteArray name("_TACTIVO_PROBE_SETTLE");
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()),
                nullptr);
            if (!reply)
                return false;
            atom_ = reply->atom;
            std::free(reply);
            qApp->installNativeEventFilter(this);
        }
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = static_cast<xcb_window_t>(window_->winId());
        message.type = atom_;
        message.data.data32[0] = ++sent_;
        waiting_.push_back({sent_, std::move(done)});
        xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
        return true;
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->type != atom_ || waiting_.empty())
            return false;
        const uint32_t number = client->data.data32[0];
        // Out of the event handler: the input Qt queued ahead of the message
        // is handled there, at the top of the event loop.
        QTimer::singleShot(0, qApp, [this, number] {
            QCoreApplication::processEvents();
            while (!waiting_.empty() && waiting_.front().first <= number) {
                const Done done = std::move(waiting_.front().second);
                waiting_.erase(waiting_.begin());
                done();
            }
        });
        return true;
    }

private:
    std::unique_ptr<QWindow> window_;
    xcb_atom_t atom_ = XCB_ATOM_NONE;
    uint32_t sent_ = 0;
    std::vector<std::pair<uint32_t, Done>> waiting_;
};

class Probe : public QObject {
public:
    explicit Probe(QString folder) : folder_(std::move(folder))
    {
        auto* timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this] { poll(); });
        timer->start(50);
    }

    ~Probe() override
    {
        if (qApp)
            qApp->removeNativeEventFilter(&settler_);
    }

private:
    void poll()
    {
        QFile request(folder_ + QStringLiteral("/request"));
        if (!request.open(QIODevice::ReadOnly))
            return;
        const QByteArray text = request.readAll();
        request.close();
        // The script writes its line in place: until the line ends, it is
        // still being written and is read again at the next poll.
        if (!text.endsWith('\n'))
            return;
        request.remove();
        QString command = QString::fromUtf8(text).trimmed();
        // A leading "#N" is the script's own count, echoed so that it tells
        // this answer from the last one.
        QString tag;
        if (command.startsWith(QLatin1Char('#'))) {
            tag = command.section(QLatin1Char(' '), 0, 0);
            command = command.section(QLatin1Char(' '), 1);
        }
        const QString verb = command.section(QLatin1Char(' '), 0, 0);
        const QString argument = command.section(QLatin1Char(' '), 1);
        const QString answered = tag.isEmpty() ? command : tag + QLatin1Char(' ') + command;
        bool done = false;
        const bool hold = verb == QLatin1String("hold") && !argument.isEmpty();
        if (hold) {
            done = true;
        } else if (verb == QLatin1String("dump")) {
            done = dump(argument);
        } else if (verb == QLatin1String("shot")) {
            // Saved and answered on a thread of its own: saving takes long on
            // a busy machine, and it would hold the main thread whose
            // drawing the next pictures show.
            const QImage picture = grab(argument);
            if (!picture.isNull()) {
                std::thread([folder = folder_, picture, argument, answered] {
                    answer(folder, answered, picture.save(argument, "PNG"));
                }).detach();
                return;
            }
        } else if (verb == QLatin1String("frames")) {
            done = frames(argument);
        } else if (verb == QLatin1String("settle")) {
            if (settler_.start([folder = folder_, answered] { answer(folder, answered, true); }))
                return;
        }
        answer(folder_, answered, done);
        if (hold)
            holdUntil(argument);
    }

    static void answer(const QString& folder, const QString& answered, bool done)
    {
        QFile reply(folder + QStringLiteral("/reply.part"));
        if (reply.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            reply.write(QStringLiteral("%1 %2\n").arg(done ? "ok" : "failed", answered).toUtf8());
            reply.close();
            QFile::remove(folder + QStringLiteral("/reply"));
            QFile::rename(reply.fileName(), folder + QStringLiteral("/reply"));
        }
    }

    QString folder_;
    Settler settler_;
};

} // namespace

class WidgetProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "WidgetProbe.json")

public:
    QObject* create(const QString& name, const QString&) override
    {
        const QString folder = qEnvironmentVariable("TACTIVO_PROBE_DIR");
        if (name != QLatin1String("tactivoprobe") || folder.isEmpty())
            return nullptr;
        return new Probe(folder);
    }
};

#include "WidgetProbe.moc"
