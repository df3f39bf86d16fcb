#include "app/inspector/RecordPermission.h"

#include "platform/foundation/DispatchQueue.h"

#include <cstdlib>
#include <cstring>

namespace tactivo {

namespace {

class SystemRecordPermission : public RecordPermission {
public:
    void request(Answer answer) override
    {
        const char* setting = std::getenv("TACTIVO_RECORD_PERMISSION");
        const bool granted = !(setting && std::strcmp(setting, "denied") == 0);
        // As on platforms that prompt, the answer does not come on the caller's thread.
        platform::DispatchQueue::global().async([answer = std::move(answer), granted] {
            if (answer)
                answer(granted);
        });
    }
};

} // namespace

std::shared_ptr<RecordPermission> RecordPermission::system()
{
    static const auto shared = std::make_shared<SystemRecordPermission>();
    return shared;
}

} // namespace tactivo
