/*
 * Builds the transport panel that sits above the playlist editor: a row of beat cells, the song
 * title and tempo between a previous and a next arrow, and a start/stop button below. Two inputs
 * drive it. The published transport snapshot, made from the store by PlaylistTransportState::from,
 * reaches apply through a subscription and updates the beat cells, the tempo text and start/stop.
 * The editor calls setSong for the title and to say which arrows are enabled. Arrow clicks run the
 * callbacks given to the constructor, and the background colour follows the appearance service's
 * dark flag.
 */
#include "app/documents/PlaylistMetronomeControls.h"

#include "app/screens/main/BeatIndicatorView.h"
#include "app/screens/main/StartStopButton.h"
#include "app/store/AppState.h"
#include "platform/ui/AppearanceService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>

namespace tactivo {

// Copies the five fields the panel shows from the store's metronome and its running state. The
// defaulted equality in the header compares all of them, so a change in isPlaying alone makes a
// different snapshot.
PlaylistTransportState PlaylistTransportState::from(const AppState& state)
{
    const AppMetronomeState& current = state.appMetronomeState;
    return PlaylistTransportState{
        current.metronome.timeSignatureNumerators(), current.metronome.timeSignatureDenominators(),
        current.metronomeState.curBeatInMeasure, current.metronomeState.isPlaying, current.metronome.bpm()};
}

PlaylistArrowButton::PlaylistArrowButton(Direction direction, QWidget* parent)
    : QAbstractButton(parent), direction_(direction)
{
    // The object name and text tell the two directions apart for lookup and labelling; paintEvent
    // never draws the text, only the arrow.
    setObjectName(direction == Direction::up ? QStringLiteral("previousSong") : QStringLiteral("nextSong"));
    setText(direction == Direction::up ? QStringLiteral("Previous") : QStringLiteral("Next"));
    setFocusPolicy(Qt::NoFocus);
    // Pinned to the 76×76 size hint, so the layout gives the title and tempo any spare width.
    setFixedSize(sizeHint());
}

void PlaylistArrowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = PlaylistMetronomeControls::accentColor();
    // Disabled arrows are drawn at 35% opacity, and pressed ones at 150% brightness.
    if (!isEnabled())
        color.setAlphaF(0.35);
    else if (isDown())
        color = color.lighter(150);
    // A 60-point arrow inside the default margin, its shaft and head one shape.
    const QRectF box = QRectF(rect()).adjusted(8, 8, -8, -8);
    // With the 76×76 size the box is 60×60, so side is 60, the pen is 6.6 wide and each arm of the
    // head reaches 21.6 along both axes.
    const double side = std::min(box.width(), box.height());
    const QRectF glyph(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    QPen pen(color, side * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const double x = glyph.center().x();
    // Inset by half the pen width so the round caps at the tip and tail stay inside the glyph
    // square.
    const double top = glyph.top() + pen.widthF() / 2;
    const double bottom = glyph.bottom() - pen.widthF() / 2;
    const double reach = side * 0.36;
    QPainterPath path;
    // The shaft runs from tail to tip, then a second subpath draws the head as a V whose point is
    // the tip. The down arrow mirrors this about the centre line.
    if (direction_ == Direction::up) {
        path.moveTo(x, bottom);
        path.lineTo(x, top);
        path.moveTo(x - reach, top + reach);
        path.lineTo(x, top);
        path.lineTo(x + reach, top + reach);
    } else {
        path.moveTo(x, top);
        path.lineTo(x, bottom);
        path.moveTo(x - reach, bottom - reach);
        path.lineTo(x, bottom);
        path.lineTo(x + reach, bottom - reach);
    }
    painter.drawPath(path);
}

PlaylistMetronomeControls::PlaylistMetronomeControls(std::shared_ptr<PlaylistTransportSource> state,
                                                     DispatchFunction dispatch, std::function<void()> selectPrevSong,
                                                     std::function<void()> selectNextSong, QWidget* parent)
    : QWidget(parent), state_(std::move(state)), indicator_(new BeatIndicatorView),
      previous_(new PlaylistArrowButton(PlaylistArrowButton::Direction::up)),
      next_(new PlaylistArrowButton(PlaylistArrowButton::Direction::down)), title_(new QLabel), tempo_(new QLabel),
      startStop_(new StartStopButton(std::move(dispatch)))
{
    setObjectName(QStringLiteral("playlistMetronomeControls"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 40 px of cells inside an 8 px top and bottom margin gives the indicator row a height of 56
    // px.
    indicator_->setFixedHeight(40);
    auto* cells = new QHBoxLayout;
    cells->setContentsMargins(2, 8, 2, 8);
    cells->addWidget(indicator_);
    column->addLayout(cells);

    QFont titleFont = font();
    titleFont.setPixelSize(28);
    for (QLabel* label : {title_, tempo_}) {
        label->setFont(titleFont);
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        QPalette colors = label->palette();
        colors.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(colors);
    }
    title_->setObjectName(QStringLiteral("songTitle"));
    tempo_->setObjectName(QStringLiteral("tempoText"));
    // With an ignored horizontal size policy and no minimum width, a long song name is clipped
    // instead of widening the panel. setSong copies the full name into the tooltip.
    title_->setMinimumWidth(0);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(title_);
    texts->addWidget(tempo_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(previous_);
    // Stretch 1 gives the title and tempo column all the width left between the two fixed-size
    // arrows.
    row->addLayout(texts, 1);
    row->addWidget(next_);
    column->addLayout(row);
    column->addWidget(startStop_);

    // Moves are given once: a press redraws this panel while its handler still runs.
    QObject::connect(previous_, &QAbstractButton::clicked, this, [selectPrevSong = std::move(selectPrevSong)] {
        if (selectPrevSong)
            selectPrevSong();
    });
    QObject::connect(next_, &QAbstractButton::clicked, this, [selectNextSong = std::move(selectNextSong)] {
        if (selectNextSong)
            selectNextSong();
    });
    // With `this` as the context object, the connection ends when the panel is destroyed, so a
    // later appearance change never reaches a deleted panel.
    QObject::connect(&platform::AppearanceService::shared(), &platform::AppearanceService::appearanceChanged, this,
                     [this](bool) { applyAppearance(); });
    applyAppearance();
    // Starts with no title and both arrows disabled until the editor calls setSong.
    setSong(std::nullopt, false, false);
    // Without a source, the beat cells, tempo and start/stop keep their initial look.
    if (state_)
        subscription_ = state_->subscribe([this](const PlaylistTransportState& value) { apply(value); });
}

PlaylistMetronomeControls::~PlaylistMetronomeControls() = default;

// An absent title clears the label and its tooltip.
void PlaylistMetronomeControls::setSong(const std::optional<std::string>& songTitle, bool hasPrevSong, bool hasNextSong)
{
    title_->setText(songTitle ? QString::fromStdString(*songTitle) : QString());
    title_->setToolTip(title_->text());
    previous_->setEnabled(hasPrevSong);
    next_->setEnabled(hasNextSong);
}

void PlaylistMetronomeControls::apply(const PlaylistTransportState& state)
{
    indicator_->setBeats(state.numerators, state.denominators, state.curBeatInMeasure);
    tempo_->setText(tempoText(state.bpm));
    // The button only shows the running state. MetronomeInputType::none means this panel is not
    // the source of any input.
    startStop_->configure(state.isPlaying, MetronomeInputType::none);
}

void PlaylistMetronomeControls::applyAppearance()
{
    QPalette colors = palette();
    colors.setColor(QPalette::Window, backgroundColor(platform::AppearanceService::shared().isDark()));
    setPalette(colors);
}

QColor PlaylistMetronomeControls::backgroundColor(bool dark)
{
    // The dark variant is a dark grey; the light one is a warm mid grey.
    return dark ? QColor(51, 51, 51) : QColor(149, 148, 144);
}

QString PlaylistMetronomeControls::tempoText(float bpm)
{
    char text[64];
    const double value = bpm;
    std::to_chars_result result{};
    // A whole value takes the first branch: 120.0f gives "120". Any other value takes the second:
    // 99.5f gives "99.5". NaN and infinities also take the second branch, since the equality test
    // fails for them.
    if (std::isfinite(value) && value == std::trunc(value))
        result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 0);
    else
        // The float's own value: a stored 99.95 is 99.9499969..., which shows 99.9.
        result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    // to_chars fails only when the text does not fit. Even the largest float in fixed notation is
    // well under 64 characters, so the empty string is a fallback only.
    if (result.ec != std::errc())
        return QString();
    return QString::fromLatin1(text, int(result.ptr - text));
}

} // namespace tactivo
