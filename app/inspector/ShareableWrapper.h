#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

namespace tactivo {

// The frame of a share card: the program's icon with a title and a date line
// above a body, on a rounded grey card that spans the width. Only the card
// is painted: everything around it stays transparent. The body is the
// subclass's: its height (or the rest of the card) and its drawing.
class ShareableWrapper : public QWidget {
public:
    enum class ColorScheme { light, dark, unspecified };

    ShareableWrapper(QString title, QString dateString, ColorScheme colorScheme, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    // The second line as shown now.
    virtual QString dateString() const { return dateString_; }
    ColorScheme colorScheme() const { return colorScheme_; }

    // The card's grey: 0.95 light, 0.2 dark, white otherwise.
    static QColor backgroundColor(ColorScheme scheme);
    static QColor primaryColor(ColorScheme scheme);
    static QColor secondaryColor(ColorScheme scheme);

    // The card's rounded rectangle in this widget.
    QRectF cardRect() const;
    // Where the body is drawn.
    QRectF bodyRect() const;

    static constexpr double cardPadding = 2.0;
    static constexpr double cornerRadius = 6.0;
    static constexpr double iconSize = 50.0;
    static constexpr double iconPadding = 4.0;
    static constexpr double spacing = 8.0;
    static constexpr double standardPadding = 16.0;

    static QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
    static QFont captionFont() { return systemFont(12); }

protected:
    // The body's own height, or a negative value to take the rest of the card.
    virtual double bodyHeight() const = 0;
    virtual void paintBody(QPainter& painter, const QRectF& area) const = 0;

    void paintEvent(QPaintEvent* event) override;

private:
    double headerHeight() const;

    QString title_;
    QString dateString_;
    ColorScheme colorScheme_;
};

} // namespace tactivo
