#pragma once

#include "app/store/Middleware.h"
#include "core/host/MetronomeInputType.h"

#include <QWidget>

namespace tactivo {

// The full-width blue START/STOP bar. A press acts on the flag its title
// shows: stop while it reads STOP, start with the input type while it reads
// START. The screen's host owns the space bar, so this takes no focus.
//
// Its dispatch is given once, when it is made: a press's dispatch re-applies
// the state into this button while the press is still running.
class StartStopButton : public QWidget {
public:
    explicit StartStopButton(DispatchFunction dispatch = {}, QWidget* parent = nullptr);

    void configure(bool isPlaying, MetronomeInputType inputType);
    bool isPlaying() const { return isPlaying_; }
    QString title() const { return isPlaying_ ? QStringLiteral("STOP") : QStringLiteral("START"); }
    void press();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isPlaying_ = false;
    const DispatchFunction dispatch_;
    MetronomeInputType inputType_ = MetronomeInputType::none;
};

// The "Add Subdivision" bar above the subdivision columns.
class AddSubdivisionBar : public QWidget {
public:
    explicit AddSubdivisionBar(DispatchFunction dispatch = {}, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const DispatchFunction dispatch_;
};

} // namespace tactivo
