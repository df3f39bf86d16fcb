#pragma once

#include "app/store/Middleware.h"
#include "core/model/Metronome.h"
#include "platform/ui/ViewController.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

class QPushButton;

namespace tactivo {

// A read-only sheet about one metronome: its tempo, time signature and number
// of subdivisions, with buttons to share it and to load it.
class MetronomeInfoView : public platform::ViewController {
public:
    // `location`: the file the metronome was read from, which becomes the
    // current metronome's location when it is loaded; none for a metronome
    // of no file.
    MetronomeInfoView(Metronome metronome, DispatchFunction dispatch,
                      std::optional<std::filesystem::path> location = std::nullopt);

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
    std::optional<std::filesystem::path> location_;
};

} // namespace tactivo
