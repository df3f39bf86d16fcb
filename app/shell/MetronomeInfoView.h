#pragma once

#include "app/store/Middleware.h"
#include "core/model/Metronome.h"
#include "platform/ui/ViewController.h"

#include <QString>

#include <memory>

class QPushButton;

namespace tactivo {

// A read-only sheet about one metronome: its tempo, time signature and number
// of subdivisions, with buttons to share it and to load it.
class MetronomeInfoView : public platform::ViewController {
public:
    MetronomeInfoView(Metronome metronome, DispatchFunction dispatch);

    static std::shared_ptr<platform::ViewController> makeController(const Metronome& metronome,
                                                                    const DispatchFunction& dispatch);

    const Metronome& metronome() const { return metronome_; }

    // The texts of the three rows, as shown.
    static QString tempoText(const Metronome& metronome);
    static QString subdivisionCountText(const Metronome& metronome);

    void share();
    void load();

protected:
    QWidget* loadView() override;

private:
    Metronome metronome_;
    DispatchFunction dispatch_;
};

} // namespace tactivo
