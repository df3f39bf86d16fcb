#pragma once

#include "app/effects/DocumentTracker.h"
#include "app/effects/FileSystemMiddleware.h"
#include "platform/foundation/DispatchQueue.h"

namespace tactivo::testing {

// A scene's listings and library work find the store's folders through the
// environment after the scene is gone, and getenv is not safe beside a
// setenv: a fixture lets that work end before it changes the environment.
inline void settleSceneBackgroundWork()
{
    // Library work may ask for a listing, and a listing for library work.
    for (int round = 0; round < 2; ++round) {
        DocumentTracker::waitForListings();
        FileSystemMiddleware::waitForLibraryWork();
        // One pool serves every quality of service.
        platform::DispatchQueue::global().waitUntilIdle();
    }
}

} // namespace tactivo::testing
