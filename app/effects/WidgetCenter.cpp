/*
 * Holds the process-wide widget centre behind a mutex and makes a WidgetCenterRuntimeFiles on
 * first use. setShared swaps it, and after a null swap the next shared call makes a fresh default.
 */
#include "app/effects/WidgetCenter.h"

#include "app/effects/WidgetCenterRuntimeFiles.h"

#include <mutex>

namespace tactivo {

namespace {

std::mutex centerMutex;
std::shared_ptr<WidgetCenter> sharedCenter;

} // namespace

std::shared_ptr<WidgetCenter> WidgetCenter::shared()
{
    std::lock_guard lock(centerMutex);
    if (!sharedCenter)
        sharedCenter = std::make_shared<WidgetCenterRuntimeFiles>();
    return sharedCenter;
}

void WidgetCenter::setShared(std::shared_ptr<WidgetCenter> center)
{
    std::lock_guard lock(centerMutex);
    sharedCenter = std::move(center);
}

} // namespace tactivo
