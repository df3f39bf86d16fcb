#include "app/store/SharedFileList.h"

#include "app/store/ValueDescription.h"

namespace tactivo {

SharedFileList::SharedFileList()
{
    // Every empty list shares one, so default states allocate nothing.
    static const std::shared_ptr<const Items> empty = std::make_shared<const Items>();
    items_ = empty;
}

std::string describe(const SharedFileList& list)
{
    return describe(list.items());
}

} // namespace tactivo
