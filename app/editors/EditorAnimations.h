#pragma once

#include <memory>

class QVariantAnimation;
class QWidget;

namespace tactivo::editorAnimation {

// The platform's default animation, a quarter of a second; a walk that wants
// to catch its frames may stretch it (TACTIVO_ANIMATION_SLOWDOWN, a factor).
int durationMilliseconds();

// Whether an edit runs inside an animated dispatch. A binding's setter holds
// it while it dispatches, and the rebuild that dispatch runs reads it; it is
// shared, so the setter never touches a widget the rebuild may have freed.
struct Transaction {
    bool active = false;
};
using SharedTransaction = std::shared_ptr<Transaction>;

// Runs `change` (a dispatch) inside the transaction.
template <class Change> void runInside(const SharedTransaction& transaction, Change&& change)
{
    const bool outer = transaction->active;
    transaction->active = true;
    change();
    transaction->active = outer;
}

// Every animation here is only a look: the widget is already in its new state
// (shown, hidden, turned) when it starts, and nothing waits for it to end.

// Fades a widget that was just shown in from transparent. The animation
// belongs to the widget; null when the widget cannot take an effect.
QVariantAnimation* fadeIn(QWidget* widget);

// Leaves a picture of a widget about to be hidden or redrawn where it stands,
// fading out over what replaces it; clicks pass through it. Null when the
// widget shows nothing.
QVariantAnimation* fadeOut(QWidget* widget);

// Shows or hides a widget at once, fading it when `animated`.
void setVisible(QWidget* widget, bool visible, bool animated);

} // namespace tactivo::editorAnimation
