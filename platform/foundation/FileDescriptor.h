#pragma once

#include <unistd.h>

namespace tactivo::platform {

// An open file descriptor, closed when it goes unless released.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) { }
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor_; }
    int release()
    {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }
    // What close(2) says; 0 when nothing was open. A failed close of a file
    // just written means its data may not have reached the disk.
    int close()
    {
        const int result = descriptor_ >= 0 ? ::close(descriptor_) : 0;
        descriptor_ = -1;
        return result;
    }

private:
    int descriptor_;
};

} // namespace tactivo::platform
