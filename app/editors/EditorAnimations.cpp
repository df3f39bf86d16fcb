/*
 * Gives editor widgets opacity fades that only change how they look. fadeIn puts an opacity effect
 * on the widget itself and removes it once the widget is opaque. fadeOut grabs a picture of the
 * widget into a label over the same spot, fades that label and deletes it afterwards. setVisible
 * changes visibility right away and starts the matching fade. durationMilliseconds reads its
 * environment factor once per process.
 */
#include "app/editors/EditorAnimations.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <cstdlib>

namespace tactivo::editorAnimation {

namespace {

constexpr int defaultMilliseconds = 250;

QVariantAnimation* opacityAnimation(QObject* owner, QGraphicsOpacityEffect* effect, double from, double to)
{
    // The animation is a child of its owner, so it goes away with the owner. Its object name lets
    // fadeIn find and stop fades still running on the same widget.
    auto* animation = new QVariantAnimation(owner);
    animation->setObjectName(QStringLiteral("editorAnimation"));
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setDuration(durationMilliseconds());
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    effect->setOpacity(from);
    // A QPointer guards the effect, because setting another graphics effect on the widget deletes
    // this one while the animation may still run.
    QPointer<QGraphicsOpacityEffect> target = effect;
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner, [target](const QVariant& value) {
        if (target)
            target->setOpacity(value.toDouble());
    });
    return animation;
}

} // namespace

int durationMilliseconds()
{
    static const int milliseconds = [] {
        const char* text = std::getenv("TACTIVO_ANIMATION_SLOWDOWN");
        // atoi gives 0 for text that is not a number, which falls outside 1 to 100 and so means a
        // factor of 1. A value of "4" gives 1000 ms.
        const int factor = text ? std::atoi(text) : 1;
        return defaultMilliseconds * (factor >= 1 && factor <= 100 ? factor : 1);
    }();
    return milliseconds;
}

QVariantAnimation* fadeIn(QWidget* widget)
{
    if (!widget)
        return nullptr;
    // A running fade of this widget gives way to the new one.
    for (auto* running :
         widget->findChildren<QVariantAnimation*>(QStringLiteral("editorAnimation"), Qt::FindDirectChildrenOnly))
        running->stop();
    // A widget carrying some other kind of effect is left as it is and gets no fade.
    if (widget->graphicsEffect() && !qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect()))
        return nullptr;
    auto* effect = new QGraphicsOpacityEffect;
    widget->setGraphicsEffect(effect);
    QVariantAnimation* animation = opacityAnimation(widget, effect, 0.0, 1.0);
    QPointer<QWidget> faded = widget;
    QObject::connect(animation, &QVariantAnimation::finished, widget, [faded, effect] {
        // Drawn plainly again once opaque.
        if (faded && faded->graphicsEffect() == effect)
            faded->setGraphicsEffect(nullptr);
    });
    // With DeleteWhenStopped, the stop() from a later fadeIn also deletes this animation.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

QVariantAnimation* fadeOut(QWidget* widget)
{
    // There is nothing to picture if the widget has no parent to grab from, is hidden or has no
    // area.
    if (!widget || !widget->parentWidget() || widget->isHidden() || widget->size().isEmpty())
        return nullptr;
    // Taken from the parent, so whatever the widget leaves unpainted shows
    // the parent's background, as on screen.
    const QPixmap picture = widget->parentWidget()->grab(widget->geometry());
    if (picture.isNull())
        return nullptr;
    auto* ghost = new QLabel(widget->parentWidget());
    ghost->setObjectName(QStringLiteral("editorFadingPicture"));
    ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    ghost->setPixmap(picture);
    ghost->setGeometry(widget->geometry());
    auto* effect = new QGraphicsOpacityEffect;
    ghost->setGraphicsEffect(effect);
    QVariantAnimation* animation = opacityAnimation(ghost, effect, 1.0, 0.0);
    // The label is deleted after the fade ends, and the animation deletes itself when it stops.
    QObject::connect(animation, &QVariantAnimation::finished, ghost, &QObject::deleteLater);
    ghost->show();
    // Raising the label keeps the fading picture above its siblings, including the widget that
    // replaces it.
    ghost->raise();
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

void setVisible(QWidget* widget, bool visible, bool animated)
{
    // The call returns early when the widget is already in the requested state, for example when
    // asked to show a widget that is not hidden.
    if (!widget || widget->isHidden() != visible)
        return;
    if (visible) {
        widget->setVisible(true);
        if (animated)
            fadeIn(widget);
    } else {
        // The fade starts before hiding, because fadeOut skips hidden widgets and must grab the
        // picture while the widget is still shown.
        if (animated)
            fadeOut(widget);
        widget->setVisible(false);
    }
}

} // namespace tactivo::editorAnimation
