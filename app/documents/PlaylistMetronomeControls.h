#pragma once

#include "app/store/Middleware.h"
#include "platform/foundation/Published.h"
#include "platform/foundation/Subscription.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace tactivo {

struct AppState;
class BeatIndicatorView;
class StartStopButton;

// What the transport panel reads of the store: the bar, the beat, the tempo
// and whether the metronome runs (the playing flag counts here, unlike in the
// metronome state's own comparison).
struct PlaylistTransportState {
    std::vector<std::int64_t> numerators;
    std::vector<std::int64_t> denominators;
    std::int64_t curBeatInMeasure = -1;
    bool isPlaying = false;
    float bpm = 80.0f;

    static PlaylistTransportState from(const AppState& state);
    friend bool operator==(const PlaylistTransportState&, const PlaylistTransportState&) = default;
};

using PlaylistTransportSource = platform::Published<PlaylistTransportState>;

// An up or down arrow drawn in the accent colour, dimmed while disabled.
class PlaylistArrowButton : public QAbstractButton {
public:
    enum class Direction { up, down };
    PlaylistArrowButton(Direction direction, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(76, 76); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Direction direction_;
};

// The panel on top of the playlist editor: beat cells, the song's name and
// the tempo between the previous and next arrows, and start/stop. It shows the
// store and never changes the metronome; the arrows run the editor's moves,
// given once when it is made, and are enabled as the editor says.
class PlaylistMetronomeControls : public QWidget {
public:
    PlaylistMetronomeControls(std::shared_ptr<PlaylistTransportSource> state, DispatchFunction dispatch,
                              std::function<void()> selectPrevSong, std::function<void()> selectNextSong,
                              QWidget* parent = nullptr);
    ~PlaylistMetronomeControls() override;

    // A redraw from the editor: the selected song's name and which arrows are offered.
    void setSong(const std::optional<std::string>& songTitle, bool hasPrevSong, bool hasNextSong);

    // Whole numbers without a point, otherwise the float's value to one
    // decimal, with a point in every locale.
    static QString tempoText(float bpm);
    static QColor backgroundColor(bool dark);
    static QColor accentColor() { return QColor(26, 73, 152); }

    PlaylistArrowButton* previousButton() const { return previous_; }
    PlaylistArrowButton* nextButton() const { return next_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* tempoLabel() const { return tempo_; }
    StartStopButton* startStopButton() const { return startStop_; }
    BeatIndicatorView* beatIndicator() const { return indicator_; }

private:
    void apply(const PlaylistTransportState& state);
    void applyAppearance();

    std::shared_ptr<PlaylistTransportSource> state_;
    BeatIndicatorView* indicator_;
    PlaylistArrowButton* previous_;
    PlaylistArrowButton* next_;
    QLabel* title_;
    QLabel* tempo_;
    StartStopButton* startStop_;
    platform::Subscription subscription_;
};

} // namespace tactivo
