#pragma once

#include <string>

namespace tactivo {

// A new random (version 4) UUID in its 36-character uppercase text form,
// e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string makeRandomUUIDString();

} // namespace tactivo
