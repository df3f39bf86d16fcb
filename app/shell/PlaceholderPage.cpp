/*
 * Builds, when first loaded, a page holding only the given text: centred, wrapped, 17 pixels high
 * and in the placeholder colour.
 */
#include "app/shell/PlaceholderPage.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace tactivo {

PlaceholderPage::PlaceholderPage(QString text) : text_(std::move(text))
{ }

QWidget* PlaceholderPage::loadView()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text_);
    label->setObjectName("placeholder");
    label->setAlignment(Qt::AlignCenter);
    // Long text breaks into lines instead of widening the page.
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(17);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return page;
}

} // namespace tactivo
