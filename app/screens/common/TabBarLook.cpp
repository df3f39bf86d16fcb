#include "app/screens/common/TabBarLook.h"

#include "platform/foundation/Folders.h"
#include "platform/ui/TabBarController.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace tactivo {

namespace {

// The tab pictures are shapes: the bar shows them in grey, the selected one in
// the tint, as the platform's tab bar does.
const QColor unselectedTabColor(142, 142, 147);
constexpr int tabIconSide = 28;

// Two links of a chain, drawn as a shape like the tab pictures.
QImage linkShape()
{
    QImage image(tabIconSide * 2, tabIconSide * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 5.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.translate(image.width() / 2.0, image.height() / 2.0);
    painter.rotate(-45.0);
    painter.drawRoundedRect(QRectF(-24, -8, 30, 16), 8, 8);
    painter.drawRoundedRect(QRectF(-6, -8, 30, 16), 8, 8);
    return image;
}

// A picture from the resources, or one drawn here when no resource holds it.
QImage tabShape(const QString& imageName)
{
    if (imageName == QLatin1String("link"))
        return linkShape();
    return QImage(
        QString::fromStdString((platform::Folders::resources() / (imageName.toStdString() + ".png")).string()));
}

QPixmap tinted(const QImage& shape, const QColor& color)
{
    QImage image = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return QPixmap::fromImage(image);
}

QIcon tabIcon(const QString& imageName, const QColor& tint)
{
    const QImage shape = tabShape(imageName);
    if (shape.isNull())
        return {};
    QIcon icon;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active}) {
        icon.addPixmap(tinted(shape, unselectedTabColor), mode, QIcon::Off);
        icon.addPixmap(tinted(shape, tint), mode, QIcon::On);
    }
    return icon;
}

// Each tab as the platform's tab bar shows it: the picture above the title,
// both grey, in the tint when selected; six tabs fit a phone-wide window.
class TabItemStyle : public QProxyStyle {
public:
    static constexpr int padding = 4;
    static constexpr int spacing = 2;

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (type != CT_TabBarTab || !tab)
            return QProxyStyle::sizeFromContents(type, option, size, widget);
        const QFontMetrics& metrics = tab->fontMetrics;
        return QSize(std::max(tab->iconSize.width(), metrics.horizontalAdvance(tab->text)) + 4 * padding,
                     tab->iconSize.height() + spacing + metrics.height() + 2 * padding);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (element != CE_TabBarTabLabel || !tab) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const bool selected = tab->state & State_Selected;
        const QRect frame = tab->rect;
        const QRect iconFrame(frame.center().x() - tab->iconSize.width() / 2, frame.top() + padding,
                              tab->iconSize.width(), tab->iconSize.height());
        if (!tab->icon.isNull())
            painter->drawPixmap(iconFrame, tab->icon.pixmap(tab->iconSize, painter->device()->devicePixelRatio(),
                                                            QIcon::Normal, selected ? QIcon::On : QIcon::Off));
        painter->save();
        painter->setPen(selected ? tab->palette.color(QPalette::Link) : unselectedTabColor);
        painter->drawText(
            QRect(frame.left(), iconFrame.bottom() + 1 + spacing, frame.width(), tab->fontMetrics.height()),
            Qt::AlignHCenter | Qt::AlignTop, tab->text);
        painter->restore();
    }
};

} // namespace

void applyTabBarLook(platform::TabBarController& tabController)
{
    auto* tabs = qobject_cast<QTabWidget*>(tabController.view());
    if (!tabs)
        return;
    QTabBar* bar = tabs->tabBar();
    if (!dynamic_cast<TabItemStyle*>(bar->style())) {
        // Owned by the tab view, which deletes its bar (made first) before it.
        auto* style = new TabItemStyle;
        style->setParent(tabs);
        bar->setStyle(style);
        bar->setExpanding(true);
    }
    tabs->setIconSize(QSize(tabIconSide, tabIconSide));
    const auto& controllers = tabController.viewControllers();
    for (std::size_t index = 0; index < controllers.size(); ++index)
        tabs->setTabIcon(int(index), tabIcon(controllers[index]->tabBarItem().imageName, tabController.tintColor()));
}

} // namespace tactivo
