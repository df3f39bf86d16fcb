/*
 * Checks a URL's scheme without regard to case and hands only valid http or https URLs with a
 * non-empty host, or mailto URLs, to QDesktopServices; every other URL returns false without being
 * opened.
 */
#include "platform/ui/UrlOpener.h"

#include <QDesktopServices>

namespace tactivo::platform {

UrlOpener::~UrlOpener() = default;

bool UrlOpener::isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

bool UrlOpener::isMailUrl(const QUrl& url)
{
    return url.isValid() && url.scheme().toLower() == "mailto";
}

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    if (!isWebUrl(url) && !isMailUrl(url))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace tactivo::platform
