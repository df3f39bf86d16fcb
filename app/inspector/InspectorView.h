#pragma once

#include "app/inspector/InspectorZoom.h"
#include "platform/foundation/Subscription.h"

#include <QWidget>

#include <memory>

class QLabel;
class QToolButton;

namespace tactivo {

class AudioVisualization;
class AudioVisualizationScroller_ScrollView;
class LiveInspectorViewModel;
class MetronomeEventVisualization;
class MidiEventVisualization;

// The inspector timeline strip. Running: the drawings end at the newest
// rendered sample and two buttons zoom. Stopped: the whole take, with the
// detected peaks, scrolled and pinched through a transparent scroller on
// top. The zoom and the scrolled range belong to this place on the screen:
// they survive every new view model and the switch between the layouts.
class InspectorView : public QWidget {
public:
    static constexpr double samplesPerPixel = InspectorZoom::samplesPerPoint;
    // How long before the range a MIDI note may begin and still be drawn.
    static constexpr double midiStartSampleBuffer = 44100.0;

    explicit InspectorView(QWidget* parent = nullptr);
    ~InspectorView() override;

    // A new event source and the running flag. The superseded model is let go
    // on a later turn of the main queue.
    void setViewModel(std::shared_ptr<LiveInspectorViewModel> viewModel, bool isRunning);

    const std::shared_ptr<LiveInspectorViewModel>& viewModel() const { return viewModel_; }
    bool isRunning() const { return isRunning_; }
    double zoomScale() const { return zoomScale_; }
    double scrollerStartSample() const { return scrollerStartSample_; }
    double scrollerEndSample() const { return scrollerEndSample_; }

    // The parts, for tests and the screen around it.
    QToolButton* zoomOutButton() const { return zoomOut_; }
    QToolButton* zoomInButton() const { return zoomIn_; }
    QWidget* zoomControls() const { return zoomControls_; }
    AudioVisualizationScroller_ScrollView* scroller() const { return scroller_; }
    MetronomeEventVisualization* peakLayer() const { return peaks_; }
    MetronomeEventVisualization* metronomeLayer() const { return metronome_; }
    AudioVisualization* audioLayer() const { return audio_; }
    MidiEventVisualization* midiLayer() const { return midi_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void switchLayout(bool isRunning);
    // The drawings' inputs and the scroller's fields from the current values.
    void refresh();
    // The drawings' inputs only (what the scroller writes changes).
    void applyRange();
    void applyAppearance();
    void layoutChildren();

    std::shared_ptr<LiveInspectorViewModel> viewModel_;
    platform::Subscription observation_;
    bool isRunning_ = false;
    bool hasLayout_ = false;

    double zoomScale_ = 1.0;
    double scrollerStartSample_ = 0.0;
    double scrollerEndSample_ = 0.0;

    MetronomeEventVisualization* peaks_ = nullptr;
    MetronomeEventVisualization* metronome_ = nullptr;
    AudioVisualization* audio_ = nullptr;
    MidiEventVisualization* midi_ = nullptr;
    QWidget* zoomControls_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
    AudioVisualizationScroller_ScrollView* scroller_ = nullptr;
};

} // namespace tactivo
