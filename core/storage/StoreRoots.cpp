#include "core/storage/StoreRoots.h"

#include <mutex>
#include <utility>

#include "platform/foundation/Folders.h"

namespace tactivo {

namespace {

std::mutex rootsMutex;
std::optional<StoreRoots> givenRoots;

std::optional<StoreRoots> given()
{
    std::lock_guard lock(rootsMutex);
    return givenRoots;
}

} // namespace

void StoreRoots::use(std::optional<StoreRoots> roots)
{
    std::lock_guard lock(rootsMutex);
    givenRoots = std::move(roots);
}

std::filesystem::path StoreRoots::localRoot()
{
    if (std::optional<StoreRoots> roots = given())
        return roots->local;
    return platform::Folders::groupContainer();
}

std::optional<std::filesystem::path> StoreRoots::cloudRoot()
{
    if (std::optional<StoreRoots> roots = given())
        return roots->cloud;
    return platform::Folders::cloudDocuments();
}

std::filesystem::path StoreRoots::cachesRoot()
{
    if (std::optional<StoreRoots> roots = given())
        return roots->caches;
    return platform::Folders::caches();
}

std::filesystem::path StoreRoots::resourcesRoot()
{
    if (std::optional<StoreRoots> roots = given())
        return roots->resources;
    return platform::Folders::resources();
}

} // namespace tactivo
