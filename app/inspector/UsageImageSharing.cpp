/*
 * Turns a usage card into a shared image: shareUsageCard builds a new view model and the today or
 * past-week card in the current light or dark scheme, snapshotPNG renders it to PNG bytes on a
 * later main-queue turn, and shareUsageImage writes them to a private temporary file and routes
 * the share sheet. Every failure ends in the same alert.
 */
#include "app/inspector/UsageImageSharing.h"

#include "app/inspector/PrivateTemporaryFile.h"
#include "app/inspector/ShareableTodayImage.h"
#include "app/inspector/ShareableWeekImage.h"
#include "app/inspector/UsageScreenViewModel.h"
#include "app/store/TactivoActions.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SystemLog.h"
#include "platform/ui/AppearanceService.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <any>

namespace tactivo {

namespace {

void showExportError(const DispatchFunction& dispatch)
{
    // Without a dispatch function a failure shows nothing.
    if (dispatch)
        dispatch(TactivoActions::route(RouteTypes::showAlert("Error", "There was an error exporting the image")));
}

} // namespace

void UsageImageSharing::shareUsageCard(UsageShareCard card, DispatchFunction dispatch)
{
    auto viewModel = std::make_shared<UsageScreenViewModel>();
    const auto scheme = platform::AppearanceService::shared().isDark() ? ShareableWrapper::ColorScheme::dark
                                                                       : ShareableWrapper::ColorScheme::light;
    std::shared_ptr<QWidget> view;
    if (card == UsageShareCard::today)
        view = std::make_shared<ShareableTodayImage>(viewModel, scheme);
    else
        view = std::make_shared<ShareableWeekImage>(viewModel, scheme);
    // The dispatch function moves into the completion, which lives until the queued render has
    // run.
    snapshotPNG(std::move(view), cardWidth, cardHeight,
                [dispatch = std::move(dispatch)](std::optional<QByteArray> data) { shareUsageImage(data, dispatch); });
}

void UsageImageSharing::snapshotPNG(std::shared_ptr<QWidget> view, int width, int height,
                                    std::function<void(std::optional<QByteArray>)> completion)
{
    // Only a GUI application passes; a plain core application gets nothing.
    if (!view || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    // Sized now, so the later render lays out and draws at the card's size.
    view->resize(width, height);
    // The pending work holds the view until the completion has run.
    platform::DispatchQueue::main().async([view = std::move(view), width, height, completion = std::move(completion)] {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Only the view's own painting: no window background behind it.
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        // A buffer that does not open, a failed encode or an empty result all give nothing.
        const bool encoded = buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG");
        if (completion)
            completion(encoded && !bytes.isEmpty() ? std::optional<QByteArray>(bytes) : std::nullopt);
    });
}

void UsageImageSharing::shareUsageImage(const std::optional<QByteArray>& data, const DispatchFunction& dispatch)
{
    if (!data) {
        showExportError(dispatch);
        return;
    }
    std::error_code error;
    // The bytes are handed over as a view, without a copy here; the error code tells the log why a
    // write failed.
    const auto written = PrivateTemporaryFile::write(
        fileName, std::string_view(data->constData(), static_cast<std::size_t>(data->size())), error);
    if (!written) {
        platform::SystemLog::log("usage", "could not write the share image: " + error.message());
        showExportError(dispatch);
        return;
    }
    if (dispatch)
        dispatch(TactivoActions::route(RouteTypes::presentActivityViewController(*written, std::any())));
}

} // namespace tactivo
