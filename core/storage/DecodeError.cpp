/*
 * Builds the error text once, as kind name then URL, so `what` returns a stored string; `names`
 * must follow the enum order.
 */
#include "core/storage/DecodeError.h"

#include <utility>

#include "core/storage/StorageFiles.h"

namespace tactivo {

DecodeError::DecodeError(Kind kind, std::filesystem::path url) : kind_(kind), url_(std::move(url))
{
    static constexpr const char* names[] = {"badData", "noData", "noFile"};
    description_ = std::string(names[static_cast<int>(kind)]) + "(url: " + StorageFiles::fileURLString(url_) + ")";
}

} // namespace tactivo
