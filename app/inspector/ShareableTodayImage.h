#pragma once

#include "app/inspector/ShareableWrapper.h"

#include <memory>
#include <string>

namespace tactivo {

class UsageScreenViewModel;

// The card of today's practice time: "Tactivo usage", today's date, and the
// time in large type ("45 min", "2hr 5 min").
class ShareableTodayImage : public ShareableWrapper {
public:
    ShareableTodayImage(std::shared_ptr<UsageScreenViewModel> viewModel, ColorScheme colorScheme,
                        QWidget* parent = nullptr);

    // The time as the card shows it.
    QString timeText() const;
    // Today in the medium date style of the user's locale, without a time.
    static std::string mediumDateToday();

protected:
    double bodyHeight() const override;
    void paintBody(QPainter& painter, const QRectF& area) const override;

private:
    std::shared_ptr<UsageScreenViewModel> viewModel_;
};

} // namespace tactivo
