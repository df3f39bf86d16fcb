#pragma once

#include "app/store/Middleware.h"

#include <QToolButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace tactivo {

// The bar above a full-screen editor: a leading button, the title in the
// middle and a trailing button. The buttons' actions are given once, when the
// bar is made; a button without text or symbol is hidden.
class NavigationHeader : public QWidget {
public:
    struct Item {
        QString text;
        // A symbol name of symbols::names(), drawn in the bar's tint; empty for none.
        QString symbol;
        std::function<void()> action;
    };

    NavigationHeader(const QString& title, Item leading, Item trailing, QWidget* parent = nullptr);

    // Full-screen editors close only through the router: this dispatches
    // `route` with `dismiss`.
    static std::function<void()> dismissAction(DispatchFunction dispatch);

    void setTitle(const QString& title);
    QLabel* titleLabel() const { return title_; }
    QToolButton* leadingButton() const { return leading_; }
    QToolButton* trailingButton() const { return trailing_; }

private:
    QToolButton* makeButton(const Item& item);
    void tint();

    QLabel* title_;
    QToolButton* leading_;
    QToolButton* trailing_;
    Item leadingItem_;
    Item trailingItem_;
};

} // namespace tactivo
