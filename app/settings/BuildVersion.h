#pragma once

namespace tactivo {

// The program's short version, as the build gives it.
#ifdef TACTIVO_SHORT_VERSION
inline constexpr const char* shortVersion = TACTIVO_SHORT_VERSION;
#else
inline constexpr const char* shortVersion = "1.0";
#endif

} // namespace tactivo
