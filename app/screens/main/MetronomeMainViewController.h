#pragma once

#include "app/screens/main/ControlsField.h"
#include "app/screens/main/StepperRules.h"
#include "app/keyboard/TapTempo.h"
#include "app/screens/main/SubdivisionView.h"
#include "app/store/AppState.h"
#include "app/store/AppStorageCompat.h"
#include "app/store/Middleware.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Subscription.h"
#include "platform/ui/ViewController.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QScrollArea;

namespace tactivo {

class AddSubdivisionBar;
class BeatIndicatorView;
class StartStopButton;
class TactivoStore;

// The row of subdivision columns, one kept per identifier. A column leaves
// the row at once and is freed from the event loop: the action that removes
// it may come from that column's own handler. The row listens for the
// engine's highlights and hands each one to the column it names.
class SubdivisionRow : public QWidget {
public:
    explicit SubdivisionRow(DispatchFunction dispatch = {}, QWidget* parent = nullptr);
    ~SubdivisionRow() override;

    void apply(const std::vector<Subdivision>& displayed, SubdivisionView::SliderMode sliderMode,
               platform::NotificationCenter* center);
    const SubdivisionRowLayout& rowLayout() const { return layout_; }
    SubdivisionView* column(const std::string& subdivisionID) const;
    std::vector<SubdivisionView*> columnsInOrder() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutColumns();
    void observe(platform::NotificationCenter& center);
    void highlight(const platform::Notification& notification);

    QScrollArea* scrollArea_;
    QWidget* content_;
    std::map<std::string, SubdivisionView*> columns_;
    std::vector<std::string> order_;
    std::vector<Subdivision> displayed_;
    // Handed to each column when it is made.
    const DispatchFunction dispatch_;
    SubdivisionView::SliderMode sliderMode_ = SubdivisionView::SliderMode::slidersDoProbability;
    SubdivisionRowLayout layout_;
    platform::NotificationCenter* center_ = nullptr;
    std::vector<platform::ObserverToken> tokens_;
};

// The subdivisions the row shows: downbeats only with "showDownbeat", and
// then first, the rest in stored order.
std::vector<Subdivision> displayedSubdivisions(const std::vector<Subdivision>& subdivisions, bool showDownbeat);

// The first tab: beat indicator, controls field with its page control,
// "Add Subdivision", the subdivision columns and the start/stop button.
// It rebuilds from state in apply() and never dispatches while doing so; it
// also carries the host's keyboard commands.
//
// A dispatch re-applies the state into this screen before it returns, so the
// controls get their dispatch once, when they are made, and apply() only
// writes values: it never replaces a function that may be running.
class MetronomeScreenView : public QWidget {
public:
    // `dispatch`: the screen's own actions (buttons, columns, steppers);
    // `hostDispatch`: the host's key commands. Either may be empty.
    explicit MetronomeScreenView(platform::NotificationCenter& center, const DispatchFunction& dispatch = {},
                                 DispatchFunction hostDispatch = {}, QWidget* parent = nullptr);
    ~MetronomeScreenView() override;

    void apply(const AppState& state);

    // Handles one key press as the host's commands say; true when taken.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat, std::uint64_t eventMillis = 0);

    int controlsFieldPage() const { return controlsFieldPage_; }
    void setControlsFieldPage(int page);

    BeatIndicatorView& beatIndicator() { return *indicator_; }
    ControlsField& controlsField() { return *field_; }
    ControlsPageControl& pageControl() { return *pageControl_; }
    AddSubdivisionBar& addSubdivisionBar() { return *addBar_; }
    SubdivisionRow& subdivisionRow() { return *row_; }
    StartStopButton& startStopButton() { return *startStop_; }

    // The panel behind the page control, for painting.
    QRectF pageControlPanel() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void layoutParts();
    void reapply();
    void tempoStep(std::int64_t step);

    platform::NotificationCenter& center_;
    // Ctrl+T, from this screen or the window's key commands, opens the tempo entry.
    platform::ObserverToken enterTempoToken_;
    const DispatchFunction hostDispatch_;
    AppStorageCompat<bool> showVisualMetronome_;
    AppStorageCompat<std::int64_t> controlsScrollDirection_;
    platform::Subscription showVisualSubscription_;
    std::optional<AppState> lastState_;
    int controlsFieldPage_ = 0;
    TapTempo hostTapTempo_{mainClockNow()};
    double topSectionHeight_ = 0;
    bool lastShowDownbeat_ = false;
    SubdivisionView::SliderMode lastSliderMode_ = SubdivisionView::SliderMode::slidersDoProbability;

    BeatIndicatorView* indicator_;
    ControlsField* field_;
    ControlsPageControl* pageControl_;
    AddSubdivisionBar* addBar_;
    SubdivisionRow* row_;
    StartStopButton* startStop_;
};

// The tab's controller. The tab shell calls makeMainScreen(store) once, puts
// controller->view() in its first tab and keeps the controller for the
// program's life; the screen follows the store from then on.
class MetronomeMainViewController : public platform::ViewController {
public:
    MetronomeMainViewController(std::shared_ptr<TactivoStore> store, platform::NotificationCenter& center);
    MetronomeScreenView& screen() { return *screen_; }

private:
    MetronomeScreenView* screen_;
    platform::Subscription stateSubscription_;
};

std::shared_ptr<MetronomeMainViewController>
makeMainScreen(const std::shared_ptr<TactivoStore>& store,
               platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

} // namespace tactivo
