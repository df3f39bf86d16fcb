/*
 * Reads and writes single keys of the app-group store and loads the bundled defaults.plist into
 * it. Each method fetches sharedDefaults() afresh. When it is null, a read returns nothing or
 * false and a write is skipped.
 */
#include "app/store/SettingsProvider.h"

#include <system_error>

#include "app/store/SharedDefaults.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/PropertyListError.h"
#include "platform/foundation/PropertyListReader.h"

namespace tactivo {

using platform::PropertyList;

std::optional<std::string> SettingsProvider::url(SettingsKey key)
{
    auto store = sharedDefaults();
    if (!store)
        return std::nullopt;
    return store->urlForKey(key.rawValue());
}

void SettingsProvider::setURL(const std::optional<std::string>& url, SettingsKey key)
{
    auto store = sharedDefaults();
    if (!store)
        return;
    store->setURL(key.rawValue(), url);
    store->synchronize();
}

bool SettingsProvider::useCloud()
{
    auto store = sharedDefaults();
    // Short-circuits: with no store the result is false before any key is read.
    return store && store->boolForKey(SettingsKey(SettingsKey::useCloud).rawValue());
}

std::optional<PropertyList::Dictionary> SettingsProvider::shippedDefaults()
{
    const std::filesystem::path file = platform::Folders::resources() / "defaults.plist";
    // The error_code overload keeps a failing file-system query from throwing; such a failure
    // counts as a missing file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::nullopt;
    // Only PropertyListError is caught, so a corrupt file yields nullopt while any other exception
    // still propagates.
    try {
        PropertyList root = platform::PropertyListReader::readFile(file);
        if (root.isDictionary())
            return root.asDictionary();
    } catch (const platform::PropertyListError&) {
    }
    return std::nullopt;
}

void SettingsProvider::registerDefaults()
{
    std::optional<PropertyList::Dictionary> defaults = shippedDefaults();
    if (!defaults)
        return;
    if (auto store = sharedDefaults())
        store->registerDefaults(*defaults);
}

} // namespace tactivo
