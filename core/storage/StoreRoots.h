#pragma once

#include <filesystem>
#include <optional>

namespace tactivo {

// The folders the stored library works in. Unless roots are given with
// `use`, each look-up takes the platform's folder afresh (the environment and
// XDG defaults), so the program needs no set-up; tests and embedders pass
// folders of their own instead.
struct StoreRoots {
    // The local store (the app-group container).
    std::filesystem::path local;
    // The cloud store ("Documents" of the cloud container); absent: none.
    std::optional<std::filesystem::path> cloud;
    // The caches folder itself.
    std::filesystem::path caches;
    // Built-in resources; built-in sounds are in its folder "sounds".
    std::filesystem::path resources;

    // Fixes the roots for every later look-up on any thread; absent goes back
    // to the platform's folders.
    static void use(std::optional<StoreRoots> roots);

    // Each root in use now.
    static std::filesystem::path localRoot();
    static std::optional<std::filesystem::path> cloudRoot();
    static std::filesystem::path cachesRoot();
    static std::filesystem::path resourcesRoot();
};

} // namespace tactivo
