#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

class QPen;

namespace tactivo {

// One cell per beat of the bar, each as wide as its beat is long; the current
// beat is lit white and, in a compound meter, each segment's first cell is
// outlined.
class BeatIndicatorView : public QWidget {
public:
    static constexpr double beatCellGap = 2.0;

    explicit BeatIndicatorView(QWidget* parent = nullptr);

    // Repaints only when something changed.
    void setBeats(std::vector<std::int64_t> numerators, std::vector<std::int64_t> denominators,
                  std::int64_t highlightedBeat);
    std::int64_t highlightedBeat() const { return highlightedBeat_; }

    // Draws into any rectangle; nothing for lists the drawing cannot measure
    // (unequal lengths, a negative beat count, a note value of 0 or below) or
    // holding a part beyond what the editors can set. Beats too many for a cell
    // of a pixel each between the gaps are drawn as one strip without gaps, the
    // lit beat and the segments' outlines over it.
    static void draw(QPainter& painter, const QRectF& rect, const std::vector<std::int64_t>& numerators,
                     const std::vector<std::int64_t>& denominators, std::int64_t highlightedBeat);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void drawCrowded(QPainter& painter, const QRectF& strip, const std::vector<std::int64_t>& numerators,
                            const std::vector<std::int64_t>& denominators, std::int64_t highlightedBeat, double length,
                            const QPen& outline);

    std::vector<std::int64_t> numerators_;
    std::vector<std::int64_t> denominators_;
    std::int64_t highlightedBeat_ = -1;
};

} // namespace tactivo
