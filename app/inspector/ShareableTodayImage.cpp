/*
 * Draws the shareable card of today's practice time. The base wrapper gets a fixed title and, as
 * its subtitle, today's date, fixed when the card is built. The body shows the view model's time
 * for today, read again at each paint, in a 40-pixel system font centred within the standard
 * padding.
 */
#include "app/inspector/ShareableTodayImage.h"

#include "app/effects/UsageCalendar.h"
#include "app/effects/UsageDurationStyle.h"
#include "app/inspector/UsageScreenViewModel.h"

#include <QFontMetricsF>
#include <QPainter>

#include <chrono>

#include <unicode/datefmt.h>
#include <unicode/locid.h>

namespace tactivo {

namespace {

constexpr int timeSize = 40;

} // namespace

ShareableTodayImage::ShareableTodayImage(std::shared_ptr<UsageScreenViewModel> viewModel, ColorScheme colorScheme,
                                         QWidget* parent)
    : ShareableWrapper(QStringLiteral("Tactivo usage"), QString::fromStdString(mediumDateToday()), colorScheme, parent),
      viewModel_(std::move(viewModel))
{ }

std::string ShareableTodayImage::mediumDateToday()
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    // If ICU can't build the formatter, the subtitle is empty.
    if (!format)
        return {};
    const auto now = UsageCalendar::current().now();
    // ICU takes the instant as milliseconds since the epoch, held in a double.
    const double milliseconds = std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(milliseconds, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

QString ShareableTodayImage::timeText() const
{
    // Read from the view model on each call, so a repaint shows the current total.
    return QString::fromStdString(formatUsageDuration(viewModel_->timeToday.get(), UsageDurationStyle::abbreviated));
}

double ShareableTodayImage::bodyHeight() const
{
    // One line of the time font plus padding above and below, matching the inset that paintBody
    // uses.
    return QFontMetricsF(systemFont(timeSize)).height() + 2 * standardPadding;
}

void ShareableTodayImage::paintBody(QPainter& painter, const QRectF& area) const
{
    painter.setFont(systemFont(timeSize));
    painter.setPen(primaryColor(colorScheme()));
    painter.drawText(area.adjusted(standardPadding, standardPadding, -standardPadding, -standardPadding),
                     Qt::AlignCenter, timeText());
}

} // namespace tactivo
