#pragma once

#include "app/store/Middleware.h"
#include "core/model/Subdivision.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QStaticText>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tactivo {

// One entry of a subdivision's context menu.
struct SubdivisionMenuEntry {
    std::string title;
    std::function<void()> trigger;
};
// Mute, sequencer, duplicate, move and remove, as the subdivision allows.
std::vector<SubdivisionMenuEntry> subdivisionContextMenuEntries(const Subdivision& subdivision,
                                                                const DispatchFunction& dispatch);
// Opens the entries as a menu at a global position.
void showSubdivisionContextMenu(QWidget* parent, const Subdivision& subdivision, const DispatchFunction& dispatch,
                                const QPoint& globalPosition);

// The round badge heading a subdivision column: its note glyph or ratio on a
// grey disc, dimmed with a crossed-out speaker when muted. A click opens the
// subdivision's settings; the border flashes in the subdivision's colour when
// the engine says one of its clicks sounds (the row hands each highlight to
// its own column's icon).
class SubdivisionIcon : public QWidget {
public:
    static constexpr double flashSeconds = 0.06;

    explicit SubdivisionIcon(DispatchFunction dispatch = {}, QWidget* parent = nullptr);
    ~SubdivisionIcon() override;

    void configure(const Subdivision& subdivision);
    void setOpacityFactor(double factor);

    // Lights the border `delay` seconds from now for its there-and-back.
    // Flashes overlap; the border shows while any of them runs.
    void flash(double delay);
    // Clears the border and drops the flashes still waiting.
    void endFlashes();

    QString labelText() const { return labelText_; }
    bool showsImage() const { return image_.has_value(); }
    double imageInset() const { return imageInset_; }
    // The border while a flash runs, else transparent.
    QColor borderColor() const;
    bool isFlashing() const { return lit_; }
    // The ratio label as drawn: laid out once for its text, font and width,
    // and again only when one of them or the appearance changes.
    struct LabelLayout {
        QStaticText text;
        QFont font;
        QPointF origin;
    };
    const LabelLayout& labelLayout() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Subdivision subdivision_;
    const DispatchFunction dispatch_;
    QString labelText_;
    std::optional<QImage> image_;
    double imageInset_ = 0.0;
    double opacityFactor_ = 1.0;
    // When the border shows: the flashes to come and running, merged where
    // they overlap, in main-queue seconds. One wake-up waits for the next
    // change, so a border lit by a stream of clicks sleeps until it clears.
    struct Span {
        double from;
        double until;
    };
    void refreshFlash();
    void wakeForNextFlashChange();
    std::vector<Span> flashSpans_;
    bool lit_ = false;
    std::optional<double> wakeAt_;
    std::uint64_t wakeToken_ = 0;
    mutable std::optional<LabelLayout> label_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The dots under the icon: sequencer, MIDI, muted, every beat.
class SubdivisionSettingIndicators : public QWidget {
public:
    explicit SubdivisionSettingIndicators(DispatchFunction dispatch = {}, QWidget* parent = nullptr);

    void configure(const Subdivision& subdivision, double diameter);
    void setOpacityFactor(double factor);
    std::vector<QColor> dotColors() const;
    // 20 with dots, 4 without.
    double rowHeight() const { return dotColors().empty() ? 4.0 : 20.0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Subdivision subdivision_;
    const DispatchFunction dispatch_;
    double diameter_ = 10.0;
    double opacityFactor_ = 1.0;
};

// The tall panel filled from the bottom up to the value (0-100).
class SubdivisionVerticalSlider : public QWidget {
public:
    explicit SubdivisionVerticalSlider(QWidget* parent = nullptr);

    void configure(double value, std::optional<std::int64_t> color, bool enabled, double opacity);
    void setOnChange(std::function<void(double)> onChange) { onChange_ = std::move(onChange); }
    double value() const { return value_; }
    // The fill's bottom and top colours.
    std::pair<QColor, QColor> fillColors() const;
    // The value a touch at height y gives.
    double valueAt(double y) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void touch(double y);

    double value_ = 0.0;
    std::optional<std::int64_t> color_;
    bool enabled_ = true;
    double opacity_ = 1.0;
    std::function<void(double)> onChange_;
};

// The rotary control: a 300-degree track and a pointer, turned by dragging
// up and down (one unit per point).
class SubdivisionKnob : public QWidget {
public:
    explicit SubdivisionKnob(QWidget* parent = nullptr);

    void configure(double value, bool enabled, double opacity);
    void setOnChange(std::function<void(double)> onChange) { onChange_ = std::move(onChange); }
    double value() const { return value_; }

    // Pointer angle in degrees for a value.
    static double pointerAngle(double value) { return value * 300.0 / 100.0 - 240.0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void dragChanged(double startY, double currentY);

    double value_ = 0.0;
    double startDragValue_ = -1.0;
    double pressY_ = 0.0;
    bool enabled_ = true;
    double opacity_ = 1.0;
    std::function<void(double)> onChange_;
};

// The controls of one subdivision: icon, indicators, slider and knob, in a
// 40-wide column or an 80-wide side-by-side block. Its parts get the dispatch
// when they are made; configure() only writes values, as it runs while a
// part's own dispatch is still on the stack.
class SubdivisionView : public QWidget {
public:
    enum class Configuration { verticalRow, sideBySide };
    enum class SliderMode { slidersDoProbability, slidersDoVolume };

    explicit SubdivisionView(const DispatchFunction& dispatch = {}, QWidget* parent = nullptr);

    void configure(const Subdivision& subdivision, Configuration layout, SliderMode sliderMode);

    double blockOpacity() const { return subdivision_.isMuted ? 0.5 : 1.0; }
    double blockWidth() const { return layout_ == Configuration::sideBySide ? 80.0 : 40.0; }
    SubdivisionIcon& icon() { return *icon_; }
    SubdivisionSettingIndicators& indicators() { return *indicators_; }
    SubdivisionVerticalSlider& slider() { return *slider_; }
    SubdivisionKnob& knob() { return *knob_; }
    bool sliderEnabled() const { return sliderEnabled_; }
    bool knobEnabled() const { return knobEnabled_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();
    void send(bool volume, double value) const;

    Subdivision subdivision_;
    Configuration layout_ = Configuration::verticalRow;
    SliderMode sliderMode_ = SliderMode::slidersDoProbability;
    const DispatchFunction dispatch_;
    bool sliderEnabled_ = true;
    bool knobEnabled_ = true;
    SubdivisionIcon* icon_;
    SubdivisionSettingIndicators* indicators_;
    SubdivisionVerticalSlider* slider_;
    SubdivisionKnob* knob_;
};

} // namespace tactivo
