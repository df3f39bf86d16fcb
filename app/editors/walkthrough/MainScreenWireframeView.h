#pragma once

#include <QRectF>
#include <QWidget>

#include <array>

namespace tactivo {

// A schematic of the main screen in outlines only: the control row, the
// tempo and time-signature readouts, four subdivision columns (icon, slider,
// knob) and the start bar. The same picture for every metronome, laid out
// for whatever size it is given.
class MainScreenWireframeView : public QWidget {
public:
    static constexpr double inset = 4.0;
    static constexpr double spacing = 8.0;
    static constexpr double columnWidth = 20.0;
    static constexpr double columnSpacing = 10.0;
    static constexpr double controlRowHeight = 10.0 + 2 * inset;
    static constexpr double labelRowHeight = 20.0;

    explicit MainScreenWireframeView(QWidget* parent = nullptr);

    // Where each shape goes for a size, in the widget's coordinates.
    struct Geometry {
        QRectF frame;
        QRectF controlRow;
        std::array<QRectF, 5> controls;
        QRectF readoutRow; // the 20-high row
        QRectF readoutOutline;
        QRectF columnsRow;
        std::array<QRectF, 4> columns;
        QRectF startRow;
        QRectF startOutline;
    };
    static Geometry layout(const QSizeF& size, double textHeight);
    Geometry currentLayout() const;

    QSize sizeHint() const override { return {300, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tactivo
