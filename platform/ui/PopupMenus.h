#pragma once

class QMenu;

namespace tactivo::platform {

// A menu answers one choice each time it pops up: the first entry chosen
// disables it until it is shown again, so a second click or key that still
// reaches it as it closes (a double click, or input queued behind the first
// on a busy main thread) runs no entry.
void answerOncePerPopup(QMenu* menu);

} // namespace tactivo::platform
