// The emulated PC's disk: the DOS file services write into a directory of the
// host through the POSIX calls.
#include "pc/machine.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct PosixFileLayer : FileLayer {
    int Create(const std::string& name, int& handle) override { return OpenForWriting(name, O_CREAT | O_TRUNC, handle); }
    // Without O_CREAT a missing file fails with ENOENT, DOS error 2.
    int Append(const std::string& name, int& handle) override { return OpenForWriting(name, O_APPEND, handle); }
    int Write(int handle, const uint8_t* data, size_t size) override {
        while (size > 0) {
            // A write may take only part: if 300 of 1000 bytes go, the next pass offers the other
            // 700.
            ssize_t n = ::write(handle, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            // Zero sets no errno and could repeat forever, so it counts as a full disk.
            if (n == 0) return ENOSPC;
            data += n;
            size -= size_t(n);
        }
        return 0;
    }
    int Close(int handle) override {
        int err = 0;
        // A file that cannot be synced (EINVAL, EROFS) is no failure; after any other error the
        // close still runs, and the first error is returned.
        if (::fsync(handle) != 0 && errno != EINVAL && errno != EROFS) err = errno;
        if (::close(handle) != 0 && !err) err = errno;
        return err;
    }
};

}  // namespace

std::unique_ptr<FileLayer> MakePosixFileLayer() { return std::make_unique<PosixFileLayer>(); }

int OpenForWriting(const std::string& path, int flags, int& handle) {
    // O_NOFOLLOW makes a symbolic link as the last path part fail with ELOOP.
    int fd = ::open(path.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    handle = fd;
    return 0;
}
