#pragma once

namespace tactivo {

// Marker of a store's state value.
struct StateType { };

} // namespace tactivo
