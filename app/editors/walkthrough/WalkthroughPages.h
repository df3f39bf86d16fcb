#pragma once

#include "app/editors/walkthrough/WalkthroughViewModel.h"
#include "core/model/Metronome.h"
#include "core/model/Subdivision.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace tactivo {

// A bullet row of a page's list: a 10-pixel dot in the secondary label
// colour, then the title.
class WalkthroughListItem : public QWidget {
public:
    explicit WalkthroughListItem(const QString& title, QWidget* parent = nullptr);
    QString title() const { return title_; }

private:
    QString title_;
};

// The records the pages' real controls show: fresh defaults each time they
// are asked for, so every subdivision gets a new identifier.
namespace walkthroughSamples {
Subdivision quarter();
Subdivision triplet();
Subdivision sequencedEighths();
} // namespace walkthroughSamples

// A new page view for the page. Its controls are the main screen's own,
// wired to a dispatch that does nothing, so nothing on a page reaches the
// store. Titles carry the object name "walkthroughTitle".
QWidget* makeWalkthroughPage(WalkthroughScreenType type, QWidget* parent = nullptr);

} // namespace tactivo
