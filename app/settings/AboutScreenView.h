#pragma once

#include "app/store/Middleware.h"
#include "platform/ui/ViewController.h"

#include <QString>

class QLabel;
class QPushButton;

namespace tactivo {

// The About page: name, version, icon, credit, the web link and the mail
// button. Its links are requests to the router; it changes nothing else.
class AboutScreenView : public platform::ViewController {
public:
    explicit AboutScreenView(DispatchFunction dispatch);

    const QString& versionNumber() const { return versionNumber_; }

    static const char* webAddress();
    static const char* mailAddress();
    static QString credit();

    // What each link does: one `openURL` route for a web or mail address,
    // nothing for any other text.
    static void openLink(const DispatchFunction& dispatch, const QString& address);

    QLabel* versionLabel() const { return version_; }
    QLabel* iconLabel() const { return icon_; }
    QPushButton* webButton() const { return web_; }
    QPushButton* mailButton() const { return mail_; }

protected:
    QWidget* loadView() override;

private:
    DispatchFunction dispatch_;
    QString versionNumber_;
    QLabel* version_ = nullptr;
    QLabel* icon_ = nullptr;
    QPushButton* web_ = nullptr;
    QPushButton* mail_ = nullptr;
};

} // namespace tactivo
