/*
 * Keeps the roots given by use in one process-wide slot guarded by a mutex. Each root look-up
 * copies the slot under the lock and answers the given field, else asks the platform folder
 * afresh. Calling use replaces or clears the slot, and look-ups after it on any thread see the
 * change.
 */
#include "core/storage/StoreRoots.h"

#include <mutex>
#include <utility>

#include "platform/foundation/Folders.h"

namespace tactivo {

namespace {

// Never destroyed: the global queue's workers outlive main, and one still
// loading a sound at exit reads the roots.
struct GivenRoots {
    std::mutex mutex;
    std::optional<StoreRoots> roots;
};

GivenRoots& givenRoots()
{
    // The object is allocated once and never freed, so no static destructor runs; C++ makes this
    // first initialisation thread-safe.
    static auto* kept = new GivenRoots;
    return *kept;
}

std::optional<StoreRoots> given()
{
    GivenRoots& kept = givenRoots();
    std::lock_guard lock(kept.mutex);
    // A copy is returned so callers read the roots outside the lock.
    return kept.roots;
}

} // namespace

void StoreRoots::use(std::optional<StoreRoots> roots)
{
    GivenRoots& kept = givenRoots();
    std::lock_guard lock(kept.mutex);
    kept.roots = std::move(roots);
}

std::filesystem::path StoreRoots::localRoot()
{
    if (std::optional<StoreRoots> roots = given())
        return roots->local;
    return platform::Folders::groupContainer();
}

std::optional<std::filesystem::path> StoreRoots::cloudRoot()
{
    // With roots given, an absent cloud stays absent and the platform's cloud folder is not
    // consulted.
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
