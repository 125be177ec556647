#pragma once

#include <unistd.h>

namespace kavo {

// Owns a file descriptor and closes it on every way out. -1 holds nothing.
struct FileDescriptor {
    int fd = -1;

    explicit FileDescriptor(int fd) : fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // An error while closing here is of no consequence; callers that must know use close().
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Closes now and reports whether that worked (a write may only fail here).
    bool close()
    {
        const int result = ::close(fd);
        fd = -1;
        return result == 0;
    }
};

} // namespace kavo
