#pragma once

#include <QObject>

namespace tactivo::platform {

// Light or dark appearance. Qt 6.4 tells no colour scheme, so it is read from
// the palette (dark when the window is darker than its text) and read again
// when the application palette changes, repainting every widget.
// TACTIVO_APPEARANCE=light|dark forces it.
class AppearanceService : public QObject {
    Q_OBJECT
public:
    // The application's one service, made on first use (after the QApplication).
    static AppearanceService& shared();

    bool isDark() const { return dark_; }
    // Reads the environment and the palette again.
    void refresh();

    // What a palette alone says.
    static bool paletteIsDark(const QPalette& palette);

signals:
    void appearanceChanged(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppearanceService();
    static bool compute();

    bool dark_ = false;
};

} // namespace tactivo::platform
