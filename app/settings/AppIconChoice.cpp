/*
 * Stores the user's alternate icon choice in a one-line file and turns it into the application's
 * window icon. FileAlternateIconStore reads the first line of the file as the name. On every set
 * it writes or removes the file, then reapplies the window icon from what the file now holds.
 * selectionBinding maps the name to a 0/1 index for a segmented control. AppIconSection shows two
 * painted previews above that control, and its apply wraps the binding so that the control is
 * applied again on the next event-loop turn after each choice. The icon images are painted at any
 * size by drawing; windowIcon prefers the shipped PNG for the primary icon.
 */
#include "app/settings/AppIconChoice.h"

#include "app/editors/FormControls.h"
#include "app/screens/common/Look.h"
#include "platform/foundation/Folders.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <fstream>

namespace tactivo {

AlternateIconStore::~AlternateIconStore() = default;

FileAlternateIconStore::FileAlternateIconStore(std::filesystem::path file) : file_(std::move(file))
{ }

std::shared_ptr<FileAlternateIconStore> FileAlternateIconStore::standard()
{
    // The path lies under the platform config home; the file does not need to exist yet.
    return std::make_shared<FileAlternateIconStore>(platform::Folders::configHome() / "tactivo" / "alternate-icon");
}

std::optional<std::string> FileAlternateIconStore::alternateIconName() const
{
    std::ifstream in(file_);
    std::string name;
    // A missing file, a failed read or an empty first line all count as no alternate name; only
    // the first line is read.
    if (!in || !std::getline(in, name) || name.empty())
        return std::nullopt;
    return name;
}

void FileAlternateIconStore::setAlternateIconName(const std::optional<std::string>& name)
{
    // The error_code overloads report failures into this variable instead of throwing, so removing
    // an absent file or failing to create the folder leaves the call quiet.
    std::error_code error;
    if (!name) {
        std::filesystem::remove(file_, error);
    } else {
        std::filesystem::create_directories(file_.parent_path(), error);
        // A refused write is not reported: the choice shows what is in force.
        std::ofstream(file_, std::ios::trunc) << *name << '\n';
    }
    // Runs after both branches and reads the name back from disk rather than using the argument,
    // so the window icon follows what was actually stored.
    applyWindowIcon();
}

void FileAlternateIconStore::applyWindowIcon() const
{
    // qApp is null until a QApplication exists, so the icon is set only once there is one.
    if (qApp)
        QApplication::setWindowIcon(appIcon::windowIcon(alternateIconName()));
}

namespace appIcon {

Binding<std::int64_t> selectionBinding(std::shared_ptr<AlternateIconStore> store)
{
    // The getter reports 1 for any recorded name, not only for alternateName.
    return Binding<std::int64_t>{[store] { return std::int64_t(store->alternateIconName() ? 1 : 0); },
                                 [store](const std::int64_t& value) {
                                     const std::optional<std::string> current = store->alternateIconName();
                                     // The two early returns skip writes that would change
                                     // nothing: value 1 with alternateName already recorded, or
                                     // any other value with no record. Value 1 with a different
                                     // recorded name still writes alternateName.
                                     if (value == 1 && current == std::string(alternateName))
                                         return;
                                     if (value != 1 && !current)
                                         return;
                                     store->setAlternateIconName(value == 1 ? std::optional<std::string>(alternateName)
                                                                            : std::nullopt);
                                 }};
}

QPixmap drawing(bool alternate, int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a 64-unit grid scaled to side. For example, side 256 gives a unit of
    // 4, so the top of the case runs from x 96 to 160.
    const double unit = side / 64.0;
    // The primary icon: white on the accent blue. The vintage one: cream on
    // a dark walnut with a brass pendulum.
    QLinearGradient background(0, 0, 0, side);
    if (alternate) {
        background.setColorAt(0, QColor(110, 68, 40));
        background.setColorAt(1, QColor(58, 34, 20));
    } else {
        background.setColorAt(0, Look::accentBlueColor().lighter(125));
        background.setColorAt(1, Look::accentBlueColor());
    }
    painter.fillRect(pixmap.rect(), background);
    const QColor body = alternate ? QColor(240, 226, 196) : QColor(Qt::white);
    const QColor arm = alternate ? QColor(212, 168, 72) : QColor(26, 73, 152).darker(140);
    QPainterPath case_;
    case_.moveTo(24 * unit, 10 * unit);
    case_.lineTo(40 * unit, 10 * unit);
    case_.lineTo(50 * unit, 54 * unit);
    case_.lineTo(14 * unit, 54 * unit);
    case_.closeSubpath();
    painter.fillPath(case_, body);
    QPen pen(arm, 3 * unit, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(32 * unit, 48 * unit), QPointF(40 * unit, 16 * unit));
    painter.setBrush(arm);
    painter.drawEllipse(QPointF(37 * unit, 28 * unit), 3.5 * unit, 3.5 * unit);
    // Only the alternate design gets the frame. It starts 3 units in and is 58 units wide, so it
    // also ends 3 units from the far edge (3 + 58 = 61 of 64).
    if (alternate) {
        painter.setPen(QPen(body, 2 * unit));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(3 * unit, 3 * unit, 58 * unit, 58 * unit));
    }
    return pixmap;
}

QIcon windowIcon(const std::optional<std::string>& name)
{
    if (!name) {
        // The program's own icon, when the build made it.
        const QIcon shipped(QString::fromStdString((platform::Folders::resources() / "tactivo_icon.png").string()));
        // A QIcon built from a missing file has no available sizes, and that is how the fallback
        // to painted pixmaps is detected. When any name is set, the file is not tried at all.
        if (!shipped.availableSizes().isEmpty())
            return shipped;
    }
    QIcon icon;
    // Adds five fixed sizes so the platform can pick a sharp one. Any set name, not only
    // alternateName, paints the alternate design.
    for (int side : {16, 32, 64, 128, 256})
        icon.addPixmap(drawing(name.has_value(), side));
    return icon;
}

} // namespace appIcon

namespace {

QLabel* preview(bool alternate, QWidget* parent)
{
    constexpr int side = 60;
    QPixmap rounded(side, side);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // Paints at 60 px and clips to a rounded square with an 8 px radius, so the preview's corners
    // stay transparent.
    clip.addRoundedRect(QRectF(0, 0, side, side), 8, 8);
    painter.setClipPath(clip);
    painter.drawPixmap(0, 0, appIcon::drawing(alternate, side));
    // The painter has to end before the pixmap is handed to the label.
    painter.end();
    auto* label = new QLabel(parent);
    label->setPixmap(rounded);
    label->setFixedSize(side, side);
    // The object names distinguish the two previews for findChild lookups.
    label->setObjectName(alternate ? QStringLiteral("HD-Icon-iPhone") : QStringLiteral("Main-iPhone"));
    return label;
}

} // namespace

// The picker is created in the initializer with this section as its parent. It has no binding
// until apply is called.
AppIconSection::AppIconSection(std::shared_ptr<AlternateIconStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)),
      picker_(new FormSegmentedControl({QStringLiteral("Default"), QStringLiteral("Vintage HD")}, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* previews = new QHBoxLayout;
    // A stretch on each side of each preview spreads the two previews evenly across the row.
    for (bool alternate : {false, true}) {
        previews->addStretch();
        previews->addWidget(preview(alternate, this));
        previews->addStretch();
    }
    column->addLayout(previews);
    column->addWidget(picker_, 0, Qt::AlignHCenter);
    picker_->setAccessibleName(QStringLiteral("App Icon"));
    picker_->setMinimumWidth(220);
}

void AppIconSection::apply()
{
    Binding<std::int64_t> binding = appIcon::selectionBinding(store_);
    // Nothing else redraws after a choice: show what is in force next.
    binding.set = [set = binding.set, self = QPointer<AppIconSection>(this)](const std::int64_t& value) {
        set(value);
        // The QPointer drops the deferred call if the section has been destroyed. The zero delay
        // lets the picker finish handling its own click before it is applied again.
        if (self)
            QTimer::singleShot(0, self, [self] { self->apply(); });
    };
    picker_->apply(binding);
}

} // namespace tactivo
