#include "app/editors/FormControlSizeModifier.h"

#include "app/editors/FormControls.h"

namespace tactivo {

QWidget* FormControlSizeModifier::apply(QWidget* control)
{
    // The editor kit's frame is this one: one place decides the width.
    applyFormControlSize(control);
    return control;
}

} // namespace tactivo
