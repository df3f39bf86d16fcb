#pragma once

#include "widget/Provider.h"
#include "widget/WidgetConfiguration.h"

#include <QRasterWindow>

#include <optional>

namespace tactivo::glintpad {

// The placed widget: a window of the family's fixed size that draws the
// latest entry. Ctrl+W or Ctrl+Q closes it.
class GlintpadWindow : public QRasterWindow {
public:
    GlintpadWindow(WidgetFamily family, SizeCategory sizeCategory, std::optional<ColorScheme> colorScheme);

    void setEntry(SimpleEntry entry);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    WidgetFamily family_;
    SizeCategory sizeCategory_;
    std::optional<ColorScheme> colorScheme_; // else the program's rule
    SimpleEntry entry_;
    bool painted_ = false;
};

} // namespace tactivo::glintpad
