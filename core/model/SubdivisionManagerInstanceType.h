#pragma once

namespace tactivo {

// Which program an engine and its store run in: the application, or the
// audio-unit extension inside a host.
enum class SubdivisionManagerInstanceType { application, audioUnitExtension };

} // namespace tactivo
