/*
 * Holds the chosen text size in one file-level optional; current() answers large while none is
 * set.
 */
#include "app/inspector/TextSizeCategory.h"

namespace tactivo {

namespace {

std::optional<TextSizeCategory> chosen;

} // namespace

TextSizeCategory TextSizeSetting::current()
{
    return chosen.value_or(TextSizeCategory::large);
}

void TextSizeSetting::set(std::optional<TextSizeCategory> category)
{
    chosen = category;
}

} // namespace tactivo
