#pragma once

#include <string>

#include "platform/foundation/PropertyList.h"

namespace tactivo::platform {

// Writes the XML property-list form the usual plist tools write: UTF-8 header,
// the PLIST 1.0 doctype, tab indentation, dictionaries in their own key order.
// Reals are written in their shortest round-trip form, so a float stored as a
// double reads back to the same float.
class PropertyListWriter {
public:
    static std::string xmlData(const PropertyList& value);
};

} // namespace tactivo::platform
