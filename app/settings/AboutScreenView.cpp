/*
 * Builds the About page as a centred column with the name, the version, the icon, a credit line, a
 * web button and a mail button, under a platform view controller. The version text is taken from
 * the build's short version when the object is constructed. The widgets are made only when
 * loadView runs, so the label and button accessors return null until then. Both buttons go through
 * the static openLink, which checks an address and turns it into one router action passed to a
 * copy of the stored dispatch function. The icon label scales its own pixmap on every resize, up
 * to a fixed maximum width.
 */
#include "app/settings/AboutScreenView.h"

#include "app/editors/EditorLook.h"
#include "app/settings/AppIconChoice.h"
#include "app/settings/BuildVersion.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/Folders.h"
#include "platform/ui/UrlOpener.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace tactivo {

namespace {

// Upper bound in pixels for both the icon's size hint and any width it is scaled to.
constexpr int iconMaximumWidth = 200;

// The icon at the width the page allows, never above 200, proportions kept.
class AboutIcon : public QLabel {
public:
    // Scales once at the maximum width here, so the label has a pixmap before the first resize
    // event arrives.
    explicit AboutIcon(QPixmap image, QWidget* parent) : QLabel(parent), image_(std::move(image))
    {
        setAlignment(Qt::AlignCenter);
        setMinimumSize(1, 1);
        // The Ignored horizontal policy and the 1×1 minimum let the layout make the label narrower
        // than its hint, so the icon shrinks with the page instead of forcing the page wide.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        show(iconMaximumWidth);
    }

    QSize sizeHint() const override { return QSize(iconMaximumWidth, heightForWidth(iconMaximumWidth)); }
    bool hasHeightForWidth() const override { return true; }
    // Keeps the image's proportions at the clamped width. For example, a 256×256 image at width
    // 150 gives 150*256/256 = 150, and at width 300 the side clamps to 200. A null image gives 0,
    // which also avoids dividing by a zero width.
    int heightForWidth(int width) const override
    {
        const int side = std::min(width, iconMaximumWidth);
        return image_.isNull() ? 0 : side * image_.height() / image_.width();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Rescales from the stored original rather than from the current pixmap, so repeated
        // resizes do not lose quality.
        show(event->size().width());
    }

private:
    void show(int width)
    {
        // Clamped to at least 1 so that a zero-width resize still asks for a valid size.
        const int side = std::max(1, std::min(width, iconMaximumWidth));
        setPixmap(image_.scaledToWidth(side, Qt::SmoothTransformation));
    }
    QPixmap image_;
};

QPixmap programIcon()
{
    // Loads the PNG from the platform resources folder; a missing or unreadable file gives a null
    // pixmap.
    QPixmap image(QString::fromStdString((platform::Folders::resources() / "tactivo_icon.png").string()));
    // The generated icon ships with the build; the drawing stands in before it is made.
    return image.isNull() ? appIcon::drawing(false, 256) : image;
}

} // namespace

// Only the dispatch function and the version string are set here; every widget waits for loadView.
AboutScreenView::AboutScreenView(DispatchFunction dispatch)
    : dispatch_(std::move(dispatch)), versionNumber_(QString::fromLatin1(shortVersion))
{ }

const char* AboutScreenView::webAddress()
{
    return "https://tactivo.quorbel.org";
}

const char* AboutScreenView::mailAddress()
{
    return "mailto:tactivo@quorbel.org";
}

QString AboutScreenView::credit()
{
    return QStringLiteral("Made with care by the Quorbel team");
}

void AboutScreenView::openLink(const DispatchFunction& dispatch, const QString& address)
{
    // StrictMode rejects malformed text instead of repairing it. Only an address that parses and
    // that the platform opener recognises as web or mail leads to an action; anything else returns
    // without dispatching.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || !(platform::UrlOpener::isWebUrl(url) || platform::UrlOpener::isMailUrl(url)))
        return;
    // The router receives the original text, not the parsed URL.
    dispatch(TactivoActions::route(RouteTypes::openURL(address.toStdString())));
}

QWidget* AboutScreenView::loadView()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("aboutPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    auto* name = new QLabel(QStringLiteral("Tactivo"), page);
    QFont title = editorLook::titleFont();
    title.setPixelSize(28);
    name->setFont(title);
    column->addWidget(name, 0, Qt::AlignHCenter);

    // Kept as a member so that versionLabel() can reach it once the page is loaded.
    version_ = new QLabel(QStringLiteral("v") + versionNumber_, page);
    version_->setFont(editorLook::captionFont());
    column->addWidget(version_, 0, Qt::AlignHCenter);

    icon_ = new AboutIcon(programIcon(), page);
    column->addWidget(icon_);

    auto* creditLabel = new QLabel(credit(), page);
    creditLabel->setFont(editorLook::bodyFont());
    creditLabel->setWordWrap(true);
    creditLabel->setAlignment(Qt::AlignHCenter);
    column->addWidget(creditLabel);

    const QString web = QString::fromLatin1(webAddress());
    // The button shows only the host part of the web address, while a click still passes the full
    // address.
    web_ = new QPushButton(QUrl(web).host(), page);
    web_->setFlat(true);
    web_->setCursor(Qt::PointingHandCursor);
    web_->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; padding: 4px; }"));
    column->addWidget(web_, 0, Qt::AlignHCenter);

    column->addWidget(new QLabel(QStringLiteral("Comments? Concerns?"), page), 0, Qt::AlignHCenter);

    mail_ = new QPushButton(QStringLiteral("Email tactivo"), page);
    mail_->setCursor(Qt::PointingHandCursor);
    mail_->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgb(26, 73, 152); border: none; "
                                        "border-radius: 8px; padding: 6px; margin: 4px; }"));
    mail_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(mail_);
    column->addStretch();

    // The dispatch runs the router; nothing of the page is touched after it.
    QObject::connect(web_, &QPushButton::clicked, page, [dispatch = dispatch_, web] { openLink(dispatch, web); });
    // The lambdas capture a copy of the dispatch function and never this. A click therefore
    // depends only on captured values, and the page, as the connection context, ends the
    // connections when it is destroyed.
    QObject::connect(mail_, &QPushButton::clicked, page,
                     [dispatch = dispatch_] { openLink(dispatch, QString::fromLatin1(mailAddress())); });
    return page;
}

} // namespace tactivo
