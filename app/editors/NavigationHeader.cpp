/*
 * Builds the bar above full-screen editors: a grid of leading button, centred title and trailing
 * button. Each button's look comes from its Item: text, symbol or both, hidden when neither is
 * set. Clicks run the Item's action, copied before the call. tint() colours both buttons with the
 * link blue for the current appearance, redraws their symbol icons, and runs again on every
 * appearance change. dismissAction gives editors a Close action that routes a dismissal through
 * the store.
 */
#include "app/editors/NavigationHeader.h"

#include "app/editors/EditorLook.h"
#include "app/editors/SymbolImages.h"
#include "app/screens/common/Look.h"
#include "app/store/RouteTypes.h"
#include "app/store/TactivoActions.h"
#include "platform/ui/AppearanceService.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

namespace tactivo {

// leadingItem_ and trailingItem_ are initialized before the body, so makeButton reads the stored
// items.
NavigationHeader::NavigationHeader(const QString& title, Item leading, Item trailing, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), leadingItem_(std::move(leading)),
      trailingItem_(std::move(trailing))
{
    leading_ = makeButton(leadingItem_);
    trailing_ = makeButton(trailingItem_);
    title_->setFont(editorLook::titleFont());
    title_->setAlignment(Qt::AlignCenter);
    // Three columns, the outer two of equal stretch, so the title stays centred
    // whatever the buttons' widths.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->addWidget(leading_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(title_, 0, 1, Qt::AlignCenter);
    layout->addWidget(trailing_, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(2, 1);
    // Keeps the bar at least this tall even when both buttons are hidden.
    setMinimumHeight(44);
    connect(leading_, &QToolButton::clicked, this, [this] {
        // A copy: the action may dispatch a dismissal that frees this bar later.
        const auto action = leadingItem_.action;
        if (action)
            action();
    });
    connect(trailing_, &QToolButton::clicked, this, [this] {
        // Copied for the same reason as the leading action.
        const auto action = trailingItem_.action;
        if (action)
            action();
    });
    tint();
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this,
            &NavigationHeader::tint);
}

std::function<void()> NavigationHeader::dismissAction(DispatchFunction dispatch)
{
    // A null dispatch makes the action do nothing.
    return [dispatch = std::move(dispatch)] {
        if (dispatch)
            dispatch(TactivoActions::route(RouteTypes::dismiss()));
    };
}

QToolButton* NavigationHeader::makeButton(const Item& item)
{
    auto* button = new QToolButton(this);
    button->setText(item.text);
    button->setAutoRaise(true);
    // No symbol gives text only; a symbol without text gives an icon only; both give text beside
    // the icon.
    button->setToolButtonStyle(item.symbol.isEmpty() ? Qt::ToolButtonTextOnly
                               : item.text.isEmpty() ? Qt::ToolButtonIconOnly
                                                     : Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(22, 22));
    button->setFont(editorLook::bodyFont());
    button->setVisible(!item.text.isEmpty() || !item.symbol.isEmpty());
    return button;
}

void NavigationHeader::setTitle(const QString& title)
{
    title_->setText(title);
}

void NavigationHeader::tint()
{
    // The dark appearance's blue: the light one is unreadable on near-black.
    const QColor color = Look::linkBlueDynamic().resolved(platform::AppearanceService::shared().isDark()).toQColor();
    // Icons are drawn in a fixed colour, so each tint redraws them along with the text palette.
    for (auto [button, item] : {std::pair{leading_, &leadingItem_}, std::pair{trailing_, &trailingItem_}}) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, color);
        button->setPalette(palette);
        if (!item->symbol.isEmpty())
            button->setIcon(symbols::icon(item->symbol.toStdString(), color, QSize(44, 44)));
    }
}

} // namespace tactivo
