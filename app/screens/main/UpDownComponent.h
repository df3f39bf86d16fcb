#pragma once

#include "app/screens/main/StepperRules.h"
#include "app/keyboard/TapTempo.h"
#include "app/store/Middleware.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdint>

namespace tactivo {

// The stepper for one value of the metronome: a title line, a down arrow, a
// value button and an up arrow, painted as one widget. Arrows step by one; a
// held arrow of the repeating kinds steps every half second; the value button
// opens the typed entry or does the kind's own action. Presses are judged on
// the main queue's clock, so tests drive them with a virtual one. The dispatch
// is given when the stepper is made and never replaced: each step re-applies
// the state into this stepper before its dispatch returns.
class UpDownComponent : public QWidget {
public:
    // Asks for the value as text (the value button's long press, Ctrl+T for the tempo).
    void requestEntry();
    static constexpr double longPressSeconds = 0.5;
    static constexpr double holdIntervalSeconds = 0.5;

    explicit UpDownComponent(UpDownControlTypes type, DispatchFunction dispatch = {}, QWidget* parent = nullptr);
    ~UpDownComponent() override;

    UpDownControlTypes type() const { return type_; }

    QString valueText() const { return valueText_; }
    void setValueText(const QString& text);
    bool arrowsHidden() const { return arrowsHidden_; }
    void setArrowsHidden(bool hidden);

    // Frames in the component's coordinates, as the last layout placed them.
    QRectF titleRect() const { return titleRect_; }
    QRectF downButtonRect() const { return downRect_; }
    QRectF upButtonRect() const { return upRect_; }
    QRectF valueButtonRect() const { return valueRect_; }

    // The two value-button actions, also reachable without a pointer.
    // `eventMillis`: the stamp of the release that pressed it, which times a tap.
    void executeValueButtonPress(std::uint64_t eventMillis = 0);
    void executeValueButtonLongPress();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Part { none, down, value, up };

    void layoutParts();
    Part partAt(const QPointF& point) const;
    bool partHasLongPress(Part part) const;
    void longPressBegan(Part part);
    void stepTapped(std::int64_t step);
    void startHold(std::int64_t baseStep);
    void holdTick(std::uint64_t generation);
    void stopHold();
    void send(const TactivoActions& action) const;

    UpDownControlTypes type_;
    const DispatchFunction dispatch_;
    QString title_;
    QString valueText_ = QStringLiteral("0");
    bool arrowsHidden_ = false;

    QRectF titleRect_;
    QRectF downRect_;
    QRectF upRect_;
    QRectF valueRect_;
    bool titleCentred_ = false;
    // The tinted arrows, remade when their size or the appearance changes.
    QSizeF arrowSize_;
    QColor arrowTint_;
    QImage downArrow_;
    QImage upArrow_;

    Part pressedPart_ = Part::none;
    bool longPressStarted_ = false;
    std::uint64_t pressGeneration_ = 0;
    std::uint64_t holdGeneration_ = 0;
    std::int64_t holdBaseStep_ = 0;
    std::int64_t timerRepeats_ = 0;
    TapTempo tapTempo_{mainClockNow()};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tactivo
