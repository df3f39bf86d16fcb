#pragma once

#include "app/editors/AKKeyboardLayout.h"

#include <QColor>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace tactivo {

// Told of every key the keyboard switches, with the keys on after the switch
// (noteOn) or at the time of the call (noteOff).
class AKKeyboardDelegate {
public:
    virtual ~AKKeyboardDelegate() = default;
    virtual void noteOn(std::uint8_t note, const keyboardLayout::KeySet& onKeys) = 0;
    virtual void noteOff(std::uint8_t note, const keyboardLayout::KeySet& onKeys) = 0;
};

// A piano keyboard of some octaves whose keys the user switches on and off:
// a touch on a key that is off switches it on, on a key that is on switches
// it off, and lifting changes nothing. The mouse acts as one touch. Keys
// whose number would pass 127 give no note and are drawn dimmed.
class AKKeyboardView : public QWidget {
public:
    using KeySet = keyboardLayout::KeySet;

    explicit AKKeyboardView(QWidget* parent = nullptr);
    // Sized and laid out at once; `polyphonic` is not applied (the mode stays off).
    AKKeyboardView(int width, int height, int firstOctave, int octaveCount, bool polyphonic, QWidget* parent = nullptr);

    // Neither setter redraws.
    int octaveCount() const { return octaveCount_; }
    void setOctaveCount(int octaveCount) { octaveCount_ = octaveCount; }
    int firstOctave() const { return firstOctave_; }
    void setFirstOctave(int firstOctave) { firstOctave_ = firstOctave; }
    double topKeyHeightRatio() const { return topKeyHeightRatio_; }
    void setTopKeyHeightRatio(double ratio) { topKeyHeightRatio_ = ratio; }
    QColor whiteKeyOff() const { return whiteKeyOff_; }
    void setWhiteKeyOff(const QColor& color) { whiteKeyOff_ = color; }
    QColor blackKeyOff() const { return blackKeyOff_; }
    void setBlackKeyOff(const QColor& color) { blackKeyOff_ = color; }
    QColor keyOnColor() const { return keyOnColor_; }
    void setKeyOnColor(const QColor& color) { keyOnColor_ = color; }

    // Held weakly: a delegate that is gone is not called.
    void setDelegate(std::weak_ptr<AKKeyboardDelegate> delegate) { delegate_ = std::move(delegate); }

    // Recomputed at every drawing; 0 by 0 before the first unless sized.
    keyboardLayout::OctaveSize oneOctaveSize() const { return oneOctaveSize_; }
    double xOffset() const { return xOffset_; }

    const KeySet& onKeys() const { return onKeys_; }
    // Directly: no delegate call, no redraw.
    void setOnKeys(KeySet keys) { onKeys_ = std::move(keys); }

    bool polyphonicMode() const { return polyphonicMode_; }
    // Any value, also the current one: every key goes off, the delegate told
    // of each with the keys as they were before, and the keyboard redraws.
    void setPolyphonicMode(bool polyphonic);

    // The note under a point of this widget, if any.
    std::optional<std::uint8_t> noteFromTouchLocation(const QPointF& point);
    // Switches one key and tells the delegate; the caller redraws.
    void pressAdded(std::uint8_t note);

    // Fills of a white key (0-6) and a black-row slot (0-27) of an octave;
    // a white slot of the black row is transparent.
    QColor whiteKeyColor(int key, int octaveNumber) const;
    QColor topKeyColor(int slot, int octaveNumber) const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyOctaveSize();
    void drawOctaveCanvas(QPainter& painter, int octaveIndex);
    keyboardLayout::Geometry geometry() const;
    void touchesBegan(const std::vector<QPointF>& locations);
    // A touch that moved from `previous` (none: not seen before) to `current`.
    void touchMoved(const std::optional<QPointF>& previous, const QPointF& current);
    void switchKey(std::uint8_t note);
    QColor keyColor(int semitone, int octaveNumber, const QColor& off) const;

    int octaveCount_ = 2;
    int firstOctave_ = 4;
    double topKeyHeightRatio_ = 0.55;
    QColor whiteKeyOff_ = Qt::white;
    QColor blackKeyOff_ = Qt::black;
    QColor keyOnColor_ = Qt::red;
    std::weak_ptr<AKKeyboardDelegate> delegate_;
    keyboardLayout::OctaveSize oneOctaveSize_;
    double xOffset_ = 1.0;
    KeySet onKeys_;
    bool polyphonicMode_ = false;
    QPointF lastMousePosition_;
    // Where each touch was in the event before, by touch id.
    std::map<int, QPointF> touchLocations_;
};

} // namespace tactivo
