/*
 * A settings row with a title and a switch on one line and an optional wrapped caption under them.
 * The constructor lays out the row with the caption hidden; apply, called again on each rebuild,
 * binds the switch, sets whether it is enabled and shows or hides the caption.
 */
#include "app/editors/SettingsScreenCellSwitch.h"

#include "app/editors/EditorLook.h"
#include "app/editors/FormControls.h"
#include "platform/ui/AppearanceService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tactivo {

namespace { } // namespace

SettingsScreenCellSwitch::SettingsScreenCellSwitch(const QString& title, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)), switch_(new FormSwitch(this)), caption_(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    title_->setFont(editorLook::bodyFont());
    line->addWidget(title_);
    line->addStretch(1);
    line->addWidget(switch_);
    layout->addLayout(line);
    caption_->setFont(editorLook::captionFont());
    caption_->setWordWrap(true);
    caption_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    caption_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Hidden until an apply gives a caption, so an empty label takes no room in the row.
    caption_->hide();
    editorLook::useSecondaryText(caption_);
    // The caption is the connection's context, so the colour refresh ends with it.
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, caption_,
            [this] { editorLook::useSecondaryText(caption_); });
    layout->addWidget(caption_);
}

void SettingsScreenCellSwitch::apply(const std::optional<QString>& caption, const Binding<bool>& isOn, bool disabled)
{
    switch_->apply(isOn);
    // Only the switch is disabled: the title and caption read as before.
    switch_->setEnabled(!disabled);
    if (caption) {
        // The text is set only when it differs, so repeated applies do not lay the label out
        // again; an absent caption hides the label but keeps its old text.
        if (caption_->text() != *caption)
            caption_->setText(*caption);
        caption_->show();
    } else {
        caption_->hide();
    }
}

} // namespace tactivo
