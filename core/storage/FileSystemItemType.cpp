/*
 * Builds the two entry types through named factories: a folder that carries its name, or a file
 * with an empty name.
 */
#include "core/storage/FileSystemItemType.h"

#include <utility>

namespace tactivo {

FileSystemItemType::FileSystemItemType(Kind kind, std::string name) : kind_(kind), name_(std::move(name))
{ }

FileSystemItemType FileSystemItemType::directory(std::string name)
{
    return FileSystemItemType(Kind::directory, std::move(name));
}

FileSystemItemType FileSystemItemType::file()
{
    return FileSystemItemType(Kind::file, std::string());
}

} // namespace tactivo
