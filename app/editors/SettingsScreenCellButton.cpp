#include "app/editors/SettingsScreenCellButton.h"

#include "app/editors/EditorLook.h"
#include "app/screens/common/Look.h"
#include "platform/ui/AppearanceService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tactivo {

namespace {

void useLinkColour(QPushButton* button)
{
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; }").arg(Look::linkBlueDynamic().toQColor().name()));
}

} // namespace

SettingsScreenCellButton::SettingsScreenCellButton(const QString& title, const QString& caption,
                                                   std::function<void()> action, QWidget* parent)
    : QWidget(parent), button_(new QPushButton(title, this)), caption_(new QLabel(caption, this)),
      action_(std::move(action))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    // Drawn as a link, like the forms' other buttons that act at once, in
    // the link colour of the appearance (the palette's is dark on dark).
    button_->setFlat(true);
    useLinkColour(button_);
    button_->setCursor(Qt::PointingHandCursor);
    button_->setFont(editorLook::bodyFont());
    line->addWidget(button_);
    line->addStretch(1);
    layout->addLayout(line);
    caption_->setFont(editorLook::captionFont());
    caption_->setWordWrap(true);
    caption_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    editorLook::useSecondaryText(caption_);
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, caption_, [this] {
        editorLook::useSecondaryText(caption_);
        useLinkColour(button_);
    });
    // Across the row, its lines centred: a label shrunk to its width would
    // lose its wrapped lines.
    layout->addWidget(caption_);
    connect(button_, &QPushButton::clicked, this, [this] { pressed(); });
}

void SettingsScreenCellButton::apply(const QString& caption, std::function<void()> action)
{
    if (caption_->text() != caption)
        caption_->setText(caption);
    action_ = std::move(action);
}

void SettingsScreenCellButton::pressed()
{
    // The action may rebuild this cell (replacing action_) or delete it: run a
    // copy and touch nothing afterwards.
    if (auto action = action_)
        action();
}

} // namespace tactivo
