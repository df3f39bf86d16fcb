#pragma once

#include <optional>
#include <string>

#include "app/store/SettingsKey.h"
#include "platform/foundation/PropertyList.h"

namespace tactivo {

// Class-level settings operations over the app-group store (sharedDefaults()).
// Without that store reads give nothing / false and writes do nothing.
class SettingsProvider {
public:
    SettingsProvider() = delete;

    // The URL text stored under the key (a stored absolute path reads as a file URL).
    static std::optional<std::string> url(SettingsKey key);
    // Stores the URL (nullopt removes the key), then synchronises.
    static void setURL(const std::optional<std::string>& url, SettingsKey key);
    static bool useCloud();

    // Registers the shipped resource "defaults.plist" as the store's defaults,
    // in memory only. A missing, unreadable or non-dictionary file registers nothing.
    static void registerDefaults();
    // The shipped "defaults.plist" as a dictionary; nullopt when it is missing,
    // unreadable or no dictionary.
    static std::optional<platform::PropertyList::Dictionary> shippedDefaults();
};

} // namespace tactivo
