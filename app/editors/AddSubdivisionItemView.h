#pragma once

#include "app/editors/SubdivisionFraction.h"

#include <QAbstractButton>
#include <QImage>

#include <optional>
#include <string>

namespace tactivo {

// One row of the add-subdivision lists: the note icon (a preset's own image
// when it has a bundled one), the title, an optional note at the right in the
// secondary colour and a checkmark on the chosen row. In the dark appearance
// a circle sits behind the icon. The whole rectangle takes clicks.
class AddSubdivisionItemView : public QAbstractButton {
public:
    struct Model {
        QString title;
        std::optional<QString> suplementaryLabel;
        SubdivisionFraction fraction{1, 1};
        std::optional<std::string> imageName;
        bool isChosen = false;

        bool operator==(const Model&) const = default;
    };

    explicit AddSubdivisionItemView(QWidget* parent = nullptr);

    void apply(const Model& model);
    const Model& model() const { return model_; }
    // The icon drawn now; null when the image function gave none.
    const QImage& icon() const { return icon_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The icon's frame and its padded frame, in the row's coordinates.
    QRectF iconFrame() const;
    QRectF paddedIconFrame() const;

    static constexpr int iconSide = 30;
    static constexpr int iconPadding = 6;
    static constexpr int rowHeight = 50;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    Model model_;
    QImage icon_;
    bool iconLoaded_ = false;
};

} // namespace tactivo
