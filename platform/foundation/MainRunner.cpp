/*
 * Gives the abstract runner interface its out-of-line virtual destructor.
 */
#include "platform/foundation/MainRunner.h"

namespace tactivo::platform {

MainRunner::~MainRunner() = default;

} // namespace tactivo::platform
