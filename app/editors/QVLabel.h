#pragma once

#include "app/screens/common/Look.h"

#include <QLabel>

namespace tactivo {

// A one-line label whose text is black in the light and light grey in the
// dark appearance, resolved when it paints, and whose font shrinks to fit its
// width (Qt has no such label: the fitting is ours).
class QVLabel : public QLabel {
    Q_OBJECT
public:
    // A null text makes an empty label.
    explicit QVLabel(const QString& text = QString(), QWidget* parent = nullptr);

    // Text is never drawn smaller than this, however long; it is cut off instead.
    static constexpr int minimumPixelSize = Look::minimumTextPixelSize;

    static QColor textColor(bool darkAppearance);
    // The pixel size the text is drawn at in the label's current width.
    int fittedPixelSize() const;

    // Lays out as narrow as asked: the text shrinks instead.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int basePixelSize() const;
};

} // namespace tactivo
