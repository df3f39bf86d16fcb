/*
 * Draws the inspector timeline as four stacked layers and switches between two layouts. In the
 * running layout a zoom row sits on top and the range ends at the newest sample. In the stopped
 * layout a transparent scroller sits on top and sets the range. Data flows from the view model's
 * observation through refresh into applyRange, which hands each layer its list and sample range.
 * The scroller writes zoom, start and end through bindings that call applyRange. Those three
 * fields belong to this view, so a new view model or a layout switch keeps them.
 */
#include "app/inspector/InspectorView.h"

#include "app/inspector/AudioVisualization.h"
#include "app/inspector/AudioVisualizationScroller_ScrollView.h"
#include "app/inspector/InspectorLook.h"
#include "app/inspector/LiveInspectorViewModel.h"
#include "app/inspector/MetronomeEventVisualization.h"
#include "app/inspector/MidiEventVisualization.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/AppearanceService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>

namespace tactivo {

namespace {

// The row's trailing padding.
constexpr int controlsPadding = 16;

// The buttons never take keyboard focus, so clicking them leaves focus where it was; auto-raise
// keeps them flat until hovered.
QToolButton* makeZoomButton(const QString& symbol, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(symbol);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    QFont font;
    font.setPixelSize(20);
    font.setBold(true);
    button->setFont(font);
    return button;
}

} // namespace

InspectorView::InspectorView(QWidget* parent) : QWidget(parent)
{
    // Bottom to top: peaks, metronome events, level, MIDI, then the scroller
    // or the zoom row.
    peaks_ = new MetronomeEventVisualization(this);
    metronome_ = new MetronomeEventVisualization(this);
    audio_ = new AudioVisualization(this);
    midi_ = new MidiEventVisualization(this);

    // The zoom row starts hidden; only switchLayout into the running layout shows it.
    zoomControls_ = new QWidget(this);
    auto* row = new QHBoxLayout(zoomControls_);
    row->setContentsMargins(0, 0, 0, 0);
    zoomLabel_ = new QLabel(QStringLiteral("Zoom:"), zoomControls_);
    zoomOut_ = makeZoomButton(QStringLiteral("\u2212"), QStringLiteral("Zoom out"), zoomControls_);
    zoomIn_ = makeZoomButton(QStringLiteral("+"), QStringLiteral("Zoom in"), zoomControls_);
    row->addWidget(zoomLabel_);
    row->addWidget(zoomOut_);
    row->addWidget(zoomIn_);
    // The buttons change only this view's own state; they dispatch nothing.
    connect(zoomOut_, &QToolButton::clicked, this, [this] {
        // Each click moves the zoom one clamped step and redraws at once, for example 4.0 in gives
        // min(6.0, 5.0) = 5.0.
        zoomScale_ = InspectorZoom::zoomedOut(zoomScale_);
        applyRange();
    });
    connect(zoomIn_, &QToolButton::clicked, this, [this] {
        zoomScale_ = InspectorZoom::zoomedIn(zoomScale_);
        applyRange();
    });
    // A change of light or dark appearance recolours the label and buttons from the current theme.
    connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this,
            [this] { applyAppearance(); });
    applyAppearance();
    zoomControls_->hide();
}

InspectorView::~InspectorView()
{
    // Ends the view model's callback so it can no longer call refresh on a destroyed view.
    observation_.cancel();
}

void InspectorView::setViewModel(std::shared_ptr<LiveInspectorViewModel> viewModel, bool isRunning)
{
    // The outgoing model is moved aside rather than dropped here; its observation is cancelled
    // before the new one starts, so only one model drives refresh.
    std::shared_ptr<LiveInspectorViewModel> superseded = std::move(viewModel_);
    observation_.cancel();
    viewModel_ = std::move(viewModel);
    if (viewModel_)
        observation_ = viewModel_->observe([this] { refresh(); });
    // Rebuilds the layout only on the first call or when the flag changes. The first call is
    // forced by hasLayout_ even when the flag equals the default false. The same flag twice keeps
    // the existing scroller and its range.
    if (!hasLayout_ || isRunning != isRunning_)
        switchLayout(isRunning);
    refresh();
    // The queued closure's only job is to own the old model; it is released when that task is
    // finished with.
    if (superseded)
        platform::DispatchQueue::main().async([superseded = std::move(superseded)] {});
}

// Running: the scroller is removed, the peaks hide and the zoom row is shown and raised above the
// layers. Stopped: the zoom row hides, the peaks show and a new scroller is built whose bindings
// read and write this view's fields.
void InspectorView::switchLayout(bool isRunning)
{
    hasLayout_ = true;
    isRunning_ = isRunning;
    if (isRunning_) {
        if (scroller_) {
            // Its queued steps must not write into the running layout.
            scroller_->coordinator().detach();
            scroller_->hide();
            // Deleted on the event loop, but the pointer is cleared at once so refresh and
            // layoutChildren skip it from now on.
            scroller_->deleteLater();
            scroller_ = nullptr;
        }
        peaks_->hide();
        zoomControls_->show();
        zoomControls_->raise();
        return;
    }
    zoomControls_->hide();
    peaks_->show();
    // A scroller of its own for every stopped take: it starts at the
    // beginning, at the zoom this place kept.
    using Coordinator = AudioVisualizationScroller_ScrollView::Coordinator;
    Coordinator::Binding zoom{[this] { return zoomScale_; },
                              [this](double value) {
                                  zoomScale_ = value;
                                  applyRange();
                              }};
    Coordinator::Binding start{[this] { return scrollerStartSample_; },
                               [this](double value) {
                                   scrollerStartSample_ = value;
                                   applyRange();
                               }};
    Coordinator::Binding end{[this] { return scrollerEndSample_; },
                             [this](double value) {
                                 scrollerEndSample_ = value;
                                 applyRange();
                             }};
    // The scroller starts with an empty buffer range; the refresh that setViewModel runs right
    // after fills in the take's first and last event.
    scroller_ = new AudioVisualizationScroller_ScrollView(Coordinator::ViewFields{0.0, 0.0, samplesPerPixel},
                                                          std::move(zoom), std::move(start), std::move(end), this);
    scroller_->setGeometry(rect());
    scroller_->show();
    scroller_->raise();
}

// Without a view model every list is empty and the last sample is 0. Running, the range spans
// width × samplesPerPixel / zoom samples and ends at the newest sample. For example, width 300 at
// zoom 1.5 gives 300 × 200 / 1.5 = 40000, so a last sample of 100000 starts the range at 60000.
void InspectorView::applyRange()
{
    TimelineEvents<MetronomeEvent> metronomeEvents;
    TimelineEvents<AudioEvent> audioEvents;
    TimelineEvents<MIDIInputEvent> midiEvents;
    TimelineEvents<MetronomeEvent> peakEvents;
    double lastSample = 0.0;
    if (viewModel_) {
        metronomeEvents = viewModel_->metronomeEvents();
        audioEvents = viewModel_->audioEvents();
        midiEvents = viewModel_->midiEvents();
        peakEvents = viewModel_->peakEvents();
        lastSample = viewModel_->lastSample();
    }

    double start;
    double last;
    if (isRunning_) {
        last = lastSample;
        // Early in a take start goes negative, for example last 10000 with that span gives -30000.
        start = lastSample - width() * samplesPerPixel / zoomScale_;
    } else {
        start = scrollerStartSample_;
        last = scrollerEndSample_;
        // Peaks are fed only in the stopped layout, the only one where that layer is visible.
        peaks_->setInput(peakEvents, start, last);
    }
    metronome_->setInput(metronomeEvents, start, last);
    audio_->setInput(audioEvents, start, last);
    midi_->setInput(midiEvents, start, last, midiStartSampleBuffer);
}

// With no events the scroller gets a buffer of 0 to 0.
void InspectorView::refresh()
{
    applyRange();
    if (scroller_) {
        AudioVisualizationScroller_ScrollView::Coordinator::ViewFields fields{0.0, 0.0, samplesPerPixel};
        if (viewModel_ && !viewModel_->metronomeEvents().empty()) {
            const std::vector<MetronomeEvent>& events = viewModel_->metronomeEvents().events();
            // The first and the last event of the take, not the extremes.
            fields.bufferStartPosition = events.front().samplePosition;
            fields.bufferEndPosition = events.back().samplePosition;
        }
        scroller_->setFields(fields);
    }
}

void InspectorView::applyAppearance()
{
    QPalette labelPalette = zoomLabel_->palette();
    labelPalette.setColor(QPalette::WindowText, InspectorLook::secondaryColor());
    zoomLabel_->setPalette(labelPalette);
    for (QToolButton* button : {zoomOut_, zoomIn_}) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, InspectorLook::accentColor());
        button->setPalette(palette);
    }
    // Repaints this view.
    update();
}

// Every layer and the scroller cover the whole strip. The zoom row sits at the top right at its
// natural size, for example width 400 and row width 120 give x = 400 - 16 - 120 = 264.
void InspectorView::layoutChildren()
{
    const QRect area = rect();
    for (QWidget* layer : {static_cast<QWidget*>(peaks_), static_cast<QWidget*>(metronome_),
                           static_cast<QWidget*>(audio_), static_cast<QWidget*>(midi_)})
        layer->setGeometry(area);
    if (scroller_)
        scroller_->setGeometry(area);
    const QSize row = zoomControls_->sizeHint();
    zoomControls_->setGeometry(area.width() - controlsPadding - row.width(), 0, row.width(), row.height());
}

void InspectorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
    // The running range depends on the width, so every resize recomputes the inputs.
    refresh();
}

} // namespace tactivo
