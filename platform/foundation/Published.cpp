/*
 * Explicit instantiations of Published for bool and double, matching the header's extern
 * declarations.
 */
#include "platform/foundation/Published.h"

namespace tactivo::platform {

template class Published<bool>;
template class Published<double>;

} // namespace tactivo::platform
