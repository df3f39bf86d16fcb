#pragma once

#include <memory>

namespace tactivo {

class TactivoStore;

// An object that holds a program's store (the scene, the plug-in's view).
class MainStoreCapable {
public:
    virtual ~MainStoreCapable() = default;
    // Null until the store is built.
    virtual std::shared_ptr<TactivoStore> mainStore() const = 0;
};

} // namespace tactivo
