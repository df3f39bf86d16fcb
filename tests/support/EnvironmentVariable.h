#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tactivo::testing {

// Sets (or removes) an environment variable for the life of the object, then puts back
// what was there before (or nothing).
struct EnvironmentVariable {
    EnvironmentVariable(const char* name, const std::string& value) : name(name)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Removes it for the life of the object.
    EnvironmentVariable(const char* name, std::nullopt_t) : name(name)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        ::unsetenv(name);
    }
    ~EnvironmentVariable()
    {
        if (saved)
            ::setenv(name, saved->c_str(), 1);
        else
            ::unsetenv(name);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

    const char* name;
    std::optional<std::string> saved;
};

} // namespace tactivo::testing
