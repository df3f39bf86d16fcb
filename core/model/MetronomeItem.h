#pragma once

#include <string>

#include "core/model/MetronomeItemType.h"
#include "platform/foundation/PropertyList.h"

namespace tactivo {

// What a metronome, a subdivision preset and a playlist have in common as
// stored items: a name that also names the file, the kind of item, and a keyed
// form (a dictionary) that item files hold. Each record also has a static
// `decode(const platform::PropertyList&)` that reads the keyed form back.
class MetronomeItem {
public:
    virtual ~MetronomeItem() = default;

    virtual std::string name() const = 0;
    virtual void setName(const std::string& name) = 0;
    virtual MetronomeItemType itemType() const = 0;
    // The record's keyed form as a dictionary, ready for an XML plist file.
    virtual platform::PropertyList encode() const = 0;

    // File name of the item inside its kind's folder.
    std::string filename() const { return itemType().filenameForName(name()); }

protected:
    MetronomeItem() = default;
    MetronomeItem(const MetronomeItem&) = default;
    MetronomeItem(MetronomeItem&&) = default;
    MetronomeItem& operator=(const MetronomeItem&) = default;
    MetronomeItem& operator=(MetronomeItem&&) = default;
};

} // namespace tactivo
