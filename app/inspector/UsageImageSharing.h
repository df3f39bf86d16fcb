#pragma once

#include "app/store/Middleware.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QWidget;

namespace tactivo {

// Which picture of the practice statistics to share.
enum class UsageShareCard { today, pastWeek };

// Turns the practice statistics into a PNG for the share sheet.
class UsageImageSharing {
public:
    static constexpr std::string_view fileName = "TactivoUsage.png";
    static constexpr int cardWidth = 300;
    static constexpr int cardHeight = 240;

    // Loads the statistics afresh, draws the chosen card in the program's
    // appearance and hands its PNG to shareUsageImage.
    static void shareUsageCard(UsageShareCard card, DispatchFunction dispatch);

    // Draws `view` at width x height into a transparent image on a later
    // turn of the main queue and calls `completion` once, on the main thread,
    // with the PNG or nothing. Without an application nothing can be drawn:
    // the completion gets nothing at once.
    static void snapshotPNG(std::shared_ptr<QWidget> view, int width, int height,
                            std::function<void(std::optional<QByteArray>)> completion);

    // Writes the PNG as "TactivoUsage.png" in the private temporary folder and
    // routes the share sheet for it; no data or a failed write shows the
    // "Error" alert instead.
    static void shareUsageImage(const std::optional<QByteArray>& data, const DispatchFunction& dispatch);
};

} // namespace tactivo
