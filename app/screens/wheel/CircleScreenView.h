#pragma once

#include "app/screens/wheel/WheelGeometry.h"
#include "app/store/AppState.h"
#include "app/store/AppStorageCompat.h"
#include "app/store/Middleware.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Subscription.h"
#include "platform/foundation/UserDefaults.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QMenu;
class QPainter;

namespace tactivo {

class StartStopButton;
class SubdivisionManager;

// Runs `draw` (shapes within `reach` of `centre`) so that a translucent one
// stays off Qt's thread pool: as a top and a bottom half, each under a clip on
// whole pixels. The pixels are those of a single draw.
void drawTranslucentInHalves(QPainter& painter, const QPointF& centre, double reach, const std::function<void()>& draw);

// One node of a ring as drawn and hit-tested.
struct WheelNode {
    std::size_t ring = 0;
    std::int64_t index = 0;
    QPointF centre;
};

// The wheel tab's screen: beat markers, the clock arm, one ring of nodes per
// wheel subdivision, and the start/stop button under the dial. The arm's
// angle moves once per beat; what is drawn in between is computed from the
// main queue's clock, and frames are asked for only while something moves.
// Its dispatch is given when it is made: apply() runs while a control's own
// dispatch is still on the stack and only writes values.
class CircleScreenView : public QWidget {
public:
    static constexpr double nodeDiameter = 20.0;
    static constexpr double dialInset = 10.0;

    // `settingsStore` null: the app-group settings store (or the standard one
    // when there is none).
    CircleScreenView(platform::NotificationCenter& center, std::shared_ptr<platform::UserDefaults> settingsStore,
                     const DispatchFunction& dispatch = {}, QWidget* parent = nullptr);
    ~CircleScreenView() override;

    void setSubdivisionManager(std::shared_ptr<SubdivisionManager> manager)
    {
        subdivisionManager_ = std::move(manager);
    }
    // Shown for a tap on a subdivision that is neither sequenced nor MIDI.
    void setActivatePromptHandler(std::function<void(const std::string& subdivisionID)> handler)
    {
        activatePromptHandler_ = std::move(handler);
    }

    // Never dispatches.
    void apply(const AppState& state);

    // The arm's model angle and the length of its current sweep.
    double clockArmDegrees() const { return arm_.to; }
    double clockArmDuration() const { return arm_.duration; }
    // The angle drawn now.
    double displayedArmDegrees() const;
    bool isAnimating() const;

    CircleDirection circleDirection() const { return circleDirection_.wrappedValue(); }
    BeatIndicatorMode beatIndicatorMode() const { return beatIndicatorMode_.wrappedValue(); }
    bool showSubdivisionCircles() const { return showSubdivisionCircles_.wrappedValue(); }
    bool showSubdivisionShapes() const { return showSubdivisionShapes_.wrappedValue(); }
    bool highlightPrimaryNode() const { return highlightPrimaryNode_.wrappedValue(); }

    // The dial area inside its inset, in this widget's coordinates.
    QRectF dialArea() const;
    // What a frame of the moving dial repaints: the dial with the reach of its
    // nodes, above the start/stop button.
    QRect dialRepaintRect() const;
    // Every node drawn now, rings from the inside out.
    std::vector<WheelNode> nodes() const;
    // The frontmost node within reach of a point.
    std::optional<WheelNode> nodeAt(const QPointF& point) const;

    // The node's menu with its one entry; null away from nodes.
    QMenu* openNodeMenu(const QPointF& point);
    StartStopButton& startStopButton() { return *startStop_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Arm {
        double from = 0.0;
        double to = 0.0;
        double start = 0.0;
        double duration = 1.0;
    };
    struct Drag {
        std::size_t ring = 0;
        std::int64_t node = -1;
        QPointF pressPoint;
        QSizeF offset;
        bool dragging = false;
    };

    void beatChanged(const platform::Notification& notification);
    void metronomeEnding();
    void requestFrames();
    void frame();
    void updateDial();
    int buttonHeight() const;
    double now() const;
    std::vector<Subdivision> wheelSubdivisions() const;
    double ringDragTurn(std::size_t ring, const Subdivision& subdivision) const;
    void tapNode(const Subdivision& subdivision, std::int64_t position);
    void endDrag();
    void invalidateStaticLayer();
    void paintStaticLayer(QPainter& painter);
    // A node centred at `centre` in this widget's coordinates.
    void drawNode(QPainter& painter, const QPointF& centre, const QColor& fill, bool ringed, bool faint);
    // Null once so many looks are kept.
    const QImage* nodeSprite(const QColor& fill, bool ringed, bool faint, int phaseX, int phaseY, qreal ratio);

    platform::NotificationCenter& center_;
    platform::ObserverToken beatToken_;
    platform::ObserverToken endingToken_;
    const DispatchFunction dispatch_;
    std::shared_ptr<SubdivisionManager> subdivisionManager_;
    std::function<void(const std::string&)> activatePromptHandler_;

    AppStorageCompat<bool> showSubdivisionCircles_;
    AppStorageCompat<bool> showSubdivisionShapes_;
    AppStorageCompat<bool> highlightPrimaryNode_;
    AppStorageCompat<CircleDirection> circleDirection_;
    AppStorageCompat<BeatIndicatorMode> beatIndicatorMode_;
    std::vector<platform::Subscription> settingSubscriptions_;

    Metronome metronome_;
    // The layers that have rings, from the inside out.
    std::vector<Subdivision> rings_;
    bool isPlaying_ = false;
    Arm arm_;
    std::optional<Drag> drag_;
    bool frameScheduled_ = false;
    std::optional<int> buttonHeight_;
    // The gradient, the beat markers and the ring circles change only with
    // the state, the settings or the size; frames reuse them.
    QPixmap staticLayer_;
    bool staticLayerValid_ = false;
    // Node pictures by look and position within a device pixel; they depend
    // on nothing else.
    std::unordered_map<std::uint64_t, QImage> nodeSprites_;
    qreal spriteRatio_ = 0.0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    StartStopButton* startStop_;
};

} // namespace tactivo
