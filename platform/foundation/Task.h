#pragma once

#include <functional>

namespace tactivo::platform {

// A unit of work handed to a dispatch queue or a main runner.
using Task = std::function<void()>;

} // namespace tactivo::platform
