#pragma once

#include <QUrl>

namespace tactivo::platform {

// Hands a URL to the desktop's browser or mail program. Only web pages
// (http, https) and mail (mailto) leave the program; anything else, such as
// a file or a custom scheme that would start another program, is refused.
class UrlOpener {
public:
    virtual ~UrlOpener();

    static bool isWebUrl(const QUrl& url);
    static bool isMailUrl(const QUrl& url);

    // False when refused or when nothing could open it.
    virtual bool openUrl(const QUrl& url) = 0;
};

// The real one, through QDesktopServices.
class DesktopUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
};

} // namespace tactivo::platform
