#pragma once

#include "app/screens/sequencer/SequencerLayout.h"
#include "app/store/Middleware.h"
#include "platform/foundation/NotificationCenter.h"

#include <QBrush>
#include <QHash>
#include <QPixmap>
#include <QRegion>
#include <QStaticText>
#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <optional>

namespace tactivo {

class SubdivisionManager;

// One subdivision as a step-sequencer strip under optional measure and beat
// rows. It takes the beat at once and lights the played step at the end of
// the display frame in which its click's delay passes; the beat shows at the
// end of its frame too, in the same repaint. Both clear a second after the
// metronome ends. A tap on a step toggles it, asks to turn the
// sequencer on, or opens the MIDI step editor. The dispatch is given when it is made: a tap's dispatch reconfigures
// this view before it returns.
class SequencerView : public QWidget {
public:
    explicit SequencerView(platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter(),
                           DispatchFunction dispatch = {}, QWidget* parent = nullptr);
    ~SequencerView() override;

    // Never dispatches.
    void configure(const Subdivision& subdivision, const Metronome& metronome, const SequencerDisplaySettings& settings,
                   std::int64_t page, bool isActivelyRendering);
    void setSubdivisionManager(std::shared_ptr<SubdivisionManager> manager)
    {
        subdivisionManager_ = std::move(manager);
    }

    // What lies under the display (one colour or a gradient in this view's
    // coordinates, opaque): drawn into its picture, so the view paints
    // every pixel itself and a changed light repaints nothing behind it.
    // Qt::NoBrush (the default) leaves it see-through.
    void setBackdrop(const QBrush& backdrop);
    const QBrush& backdrop() const { return backdrop_; }

    std::int64_t activeBeat() const { return activeBeat_; }
    std::int64_t activeIndex() const { return activeIndex_; }
    SequencerLayout currentLayout() const;

    // What a tap on the step cell at `index` does.
    void tapStep(std::int64_t index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void later(double delay, std::function<void()> change);
    // Repaints only the cells whose light changed.
    void setHighlight(std::int64_t beat, std::int64_t index);
    // The beat is the view's at once; its cells are repainted at the end of
    // the display frame, with the steps that light in it.
    void showBeat(std::int64_t beat);
    void repaintArea(const QRegion& changed);
    // Wholly outside a parent's area (a row scrolled out of its list): a
    // changed light there asks for no paint, as what a scroll brings into
    // sight is painted as it is then.
    bool outOfSight() const;
    // The cells whose light differs between the two states, borders included.
    QRegion changedArea(std::int64_t beatBefore, std::int64_t indexBefore, std::int64_t beat, std::int64_t index) const;
    // Draws `area` as it looks with `beat` and `index` lit.
    void drawIntoPicture(const QRegion& area, std::int64_t beat, std::int64_t index);
    // Whether the picture holds only what never lights, the lit cells being
    // put over it from their kept pixels at each paint. Not where that would
    // not show what drawing shows: both the beats and the steps can be lit,
    // or the device pixels are not whole logical ones.
    bool lightsOverPicture(qreal ratio) const;
    // The lit cell's kept pixels, drawn the first time they are needed.
    const QPixmap& litPatch(std::size_t cell);
    // The cells at this size, look and configuration with nothing lit: laid
    // out again only when one of those changes, not at every light.
    const SequencerLayout& cellGeometry() const;
    // Leaves the painter's opacity as it found it and its clip the band's.
    void drawCell(QPainter& painter, const SequencerCell& cell, const QColor& fill, const QColor& text,
                  const QRect& band);
    bool opaque() const { return backdrop_.style() != Qt::NoBrush; }

    platform::NotificationCenter& center_;
    platform::ObserverToken beatToken_;
    platform::ObserverToken endingToken_;
    platform::ObserverToken passedToken_;
    const DispatchFunction dispatch_;
    std::shared_ptr<SubdivisionManager> subdivisionManager_;
    Subdivision subdivision_;
    Metronome metronome_;
    SequencerDisplaySettings settings_;
    std::int64_t page_ = 0;
    bool isActivelyRendering_ = false;
    std::int64_t activeBeat_ = -1;
    std::int64_t activeIndex_ = -1;
    // The beat whose cells were last asked to be painted, and whether a
    // newer one waits for the frame's end.
    std::int64_t requestedBeat_ = -1;
    bool beatRepaintDue_ = false;
    // Every cell drawn once for this look, size and configuration; a change
    // of the lit cells redraws their area only.
    QPixmap picture_;
    QBrush backdrop_;
    bool pictureDark_ = false;
    bool pictureValid_ = false;
    std::int64_t pictureBeat_ = -1;
    std::int64_t pictureIndex_ = -1;
    bool pictureUnlit_ = false;
    // Per cell of the row that lights (in layout order), its area's pixels
    // with it lit and nothing else lit; dropped with the picture.
    std::vector<QPixmap> litPatches_;
    mutable std::optional<SequencerLayout> geometry_;
    mutable QSize geometrySize_;
    mutable bool geometryDark_ = false;
    // Each beat's and step position's cells, borders included, kept with the
    // geometry: a light changes at every click of every row.
    mutable QHash<std::int64_t, QRegion> beatAreas_;
    mutable QHash<std::int64_t, QRegion> stepAreas_;
    // Each light's move, by the lit beat and step before and after, to the
    // area it changes: a playing row makes the same few moves over and over,
    // and uniting the cells' areas anew allocated at every one.
    mutable std::map<std::array<std::int64_t, 4>, QRegion> moveAreas_;
    // Captions laid out once for the font they were drawn with: shaping
    // them was most of a changed light's cost.
    QHash<QString, QStaticText> captions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tactivo
