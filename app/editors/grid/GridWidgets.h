#pragma once

#include "app/screens/sequencer/SequencerView.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <string>

namespace tactivo::grid {

// A button drawn as one of the editors' symbols, turned by `rotation`
// degrees, half transparent while disabled. It never takes the focus: the
// grid's key host keeps the space bar.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(std::string symbol, QSize symbolSize, QWidget* parent = nullptr);

    void setRotation(double degrees);
    // The same, turning the symbol there in the default animation; rotation()
    // answers the new angle at once.
    void turnTo(double degrees);
    double rotation() const { return rotation_; }
    // The angle the symbol is drawn at, mid-turn.
    double drawnRotation() const { return drawnRotation_; }
    void setSecondaryColor(bool secondary);
    const std::string& symbol() const { return symbol_; }
    QSize sizeHint() const override { return symbolSize_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    QSize symbolSize_;
    double rotation_ = 0.0;
    double drawnRotation_ = 0.0;
    bool secondary_ = true;
};

// A rounded rectangle of radius 8 filled with a colour behind its children.
class TintPanel : public QWidget {
public:
    explicit TintPanel(QWidget* parent = nullptr);
    void setTint(const QColor& color);
    QColor tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_ = Qt::transparent;
};

// The sequencer display one measure wide at whatever width it is given.
class MeasureSequencerView : public SequencerView {
public:
    MeasureSequencerView(platform::NotificationCenter& center, DispatchFunction dispatch, QWidget* parent = nullptr);

    // Never dispatches; unchanged values redraw nothing.
    void display(const Subdivision& subdivision, const Metronome& metronome, const SequencerDisplaySettings& settings,
                 std::int64_t page, bool isActivelyRendering);
    std::int64_t page() const { return page_; }
    const SequencerDisplaySettings& settings() const { return settings_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void reconfigure();

    Subdivision subdivision_;
    Metronome metronome_;
    SequencerDisplaySettings settings_;
    std::int64_t page_ = 0;
    bool isActivelyRendering_ = false;
    bool shown_ = false;
};

// Keeps the focus off every widget under `root`.
void keepFocusAway(QWidget* root);

} // namespace tactivo::grid
