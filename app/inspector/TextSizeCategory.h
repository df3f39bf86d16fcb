#pragma once

#include <optional>

namespace tactivo {

// The user's preferred text size. The desktop has no such setting: the
// program reports the standard size (large) unless one is set, which tests
// and a later preference do.
enum class TextSizeCategory {
    extraSmall,
    small,
    medium,
    large,
    extraLarge,
    extraExtraLarge,
    extraExtraExtraLarge,
    accessibilityMedium,
    accessibilityLarge,
    accessibilityExtraLarge,
    accessibilityExtraExtraLarge,
    accessibilityExtraExtraExtraLarge,
};

// Where views read the text size from. Main thread only.
class TextSizeSetting {
public:
    static TextSizeCategory current();
    // Nothing restores the standard size.
    static void set(std::optional<TextSizeCategory> category);
};

} // namespace tactivo
