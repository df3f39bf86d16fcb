#pragma once

// Helpers for tests that drive an editor animation's clock and look at its
// first and last frames.
#include <QAbstractAnimation>
#include <QColor>
#include <QImage>
#include <QVariantAnimation>
#include <QWidget>

#include <map>

namespace tactivo::testing {

// The running fade or turn that belongs to the widget or one of its
// ancestors up to `top`; null when none runs.
inline QVariantAnimation* runningAnimationOf(QWidget* widget, const QWidget* top)
{
    for (QWidget* at = widget; at; at = at == top ? nullptr : at->parentWidget()) {
        for (auto* animation :
             at->findChildren<QVariantAnimation*>(QStringLiteral("editorAnimation"), Qt::FindDirectChildrenOnly)) {
            if (animation->state() == QAbstractAnimation::Running)
                return animation;
        }
    }
    return nullptr;
}

// Every running editor animation under `top`.
inline QList<QVariantAnimation*> runningAnimations(const QWidget* top)
{
    QList<QVariantAnimation*> running;
    for (auto* animation : top->findChildren<QVariantAnimation*>(QStringLiteral("editorAnimation"))) {
        if (animation->state() == QAbstractAnimation::Running)
            running << animation;
    }
    return running;
}

// Pixels of the widget's area, as drawn in a picture of `top`, that differ
// from the area's commonest colour: about none when nothing is drawn there.
inline int drawnPixels(QWidget* top, const QWidget* widget)
{
    const QImage picture = top->grab().toImage();
    const QRect area(widget->mapTo(top, QPoint(0, 0)), widget->size());
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[picture.pixel(x, y)];
    }
    int commonest = 0;
    int total = 0;
    for (const auto& [colour, count] : counts) {
        commonest = std::max(commonest, count);
        total += count;
    }
    return total - commonest;
}

} // namespace tactivo::testing
