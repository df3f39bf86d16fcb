#pragma once

#include "app/store/AppState.h"
#include "app/store/Middleware.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Subscription.h"
#include "platform/ui/ViewController.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tactivo {

class GridSequencerRow;
class KeyCommandController;
class StartStopButton;
class SubdivisionManager;
class TactivoStore;

namespace grid {
class MeasureSequencerView;
class SymbolButton;
} // namespace grid

// The "Add subdivision" capsule under the grid's rows.
class GridAddButton : public QAbstractButton {
public:
    explicit GridAddButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The capsule's fill for the appearance.
    static QColor capsuleColor(bool darkAppearance);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The grid tab's screen: the beat ruler, one row per regular subdivision
// (kept by identifier, so each keeps its open strip across rebuilds), the add
// capsule, the page bar while some pattern does not fit the measure, and
// START/STOP. It keeps only the page it shows.
class GridSequencerScreenView : public QWidget {
public:
    GridSequencerScreenView(platform::NotificationCenter& center, DispatchFunction dispatch,
                            std::shared_ptr<SubdivisionManager> subdivisionManager, QWidget* parent = nullptr);
    ~GridSequencerScreenView() override;

    // Never dispatches.
    void apply(const AppState& state);

    std::int64_t page() const { return page_; }
    // What the chevrons do: move the page, send nothing.
    void showPreviousPage();
    void showNextPage();

    // The rows in their order on screen.
    std::vector<GridSequencerRow*> rows() const;
    GridSequencerRow* row(const std::string& subdivisionID) const;
    grid::MeasureSequencerView& ruler() const { return *ruler_; }
    QWidget& pageBar() const { return *pageBar_; }
    bool showsPageBar() const { return !pageBar_->isHidden(); }
    grid::SymbolButton& previousButton() const { return *previous_; }
    grid::SymbolButton& nextButton() const { return *next_; }
    QLabel& measureLabel() const { return *measureLabel_; }
    GridAddButton& addButton() const { return *addButton_; }
    StartStopButton& startStopButton() const { return *startStop_; }

private:
    void showPage(bool animated = false);

    platform::NotificationCenter& center_;
    const DispatchFunction dispatch_;
    std::shared_ptr<SubdivisionManager> subdivisionManager_;
    Metronome metronome_;
    bool isActivelyRendering_ = false;
    bool isPlaying_ = false;
    bool applied_ = false;
    std::int64_t page_ = 0;
    std::map<std::string, QPointer<GridSequencerRow>> rows_;
    std::vector<std::string> order_;
    grid::MeasureSequencerView* ruler_;
    QScrollArea* list_;
    QVBoxLayout* rowsLayout_;
    GridAddButton* addButton_;
    QWidget* pageBar_;
    grid::SymbolButton* previous_;
    QLabel* measureLabel_;
    grid::SymbolButton* next_;
    StartStopButton* startStop_;
};

// The grid tab's page: holds the screen only while the grid tab is active
// (leaving drops it with its page and open strips; it goes from the event
// loop, as the action that leaves may come from inside it) and takes the
// keyboard commands for the tab.
class GridSequencerScreenViewWrapper : public QWidget {
public:
    GridSequencerScreenViewWrapper(std::shared_ptr<TactivoStore> store,
                                   std::shared_ptr<SubdivisionManager> subdivisionManager,
                                   platform::NotificationCenter& center, QWidget* parent = nullptr);
    ~GridSequencerScreenViewWrapper() override;

    // Never dispatches.
    void apply(const AppState& state);
    // Null while another tab is active.
    GridSequencerScreenView* screen() const { return screen_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::weak_ptr<TactivoStore> store_;
    std::shared_ptr<SubdivisionManager> subdivisionManager_;
    platform::NotificationCenter& center_;
    std::unique_ptr<KeyCommandController> keyCommands_;
    QPointer<GridSequencerScreenView> screen_;
};

// The grid tab's controller; it follows the store for its whole life.
class GridSequencerScreenHost : public platform::ViewController {
public:
    GridSequencerScreenHost(const std::shared_ptr<TactivoStore>& store,
                            const std::shared_ptr<SubdivisionManager>& subdivisionManager,
                            platform::NotificationCenter& center);
    GridSequencerScreenViewWrapper& wrapper() { return *wrapper_; }

private:
    GridSequencerScreenViewWrapper* wrapper_;
    platform::Subscription stateSubscription_;
};

// The page builder for the tab shell's grid tab.
std::shared_ptr<GridSequencerScreenHost>
makeGridScreen(const std::shared_ptr<TactivoStore>& store,
               const std::shared_ptr<SubdivisionManager>& subdivisionManager,
               platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

} // namespace tactivo
