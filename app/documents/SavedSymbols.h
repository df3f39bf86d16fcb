#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace tactivo {

// The small line pictures of the saved-items lists, drawn in one colour into
// a square: a document, a checkmark, a cloud and a folder.
class SavedSymbols {
public:
    enum class Symbol { doc, checkmark, icloud, folder };

    static void draw(QPainter& painter, Symbol symbol, const QRectF& frame, const QColor& color);
};

} // namespace tactivo
