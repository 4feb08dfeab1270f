// The emulated PC's disk: the DOS file services write into a directory of the
// host through the POSIX calls.
#include "pc/machine.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct PosixFileLayer : FileLayer {
    std::string dir;
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    int Create(const std::string& name, int& handle) override {
        return OpenForWriting(Path(name), O_CREAT | O_TRUNC, handle);
    }
    int Append(const std::string& name, int& handle) override { return OpenForWriting(Path(name), O_APPEND, handle); }
    int Write(int handle, const uint8_t* data, size_t size) override {
        while (size > 0) {
            ssize_t n = ::write(handle, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (n == 0) return ENOSPC;
            data += n;
            size -= size_t(n);
        }
        return 0;
    }
    int Close(int handle) override {
        int err = 0;
        if (::fsync(handle) != 0 && errno != EINVAL && errno != EROFS) err = errno;
        if (::close(handle) != 0 && !err) err = errno;
        return err;
    }
};

}  // namespace

std::unique_ptr<FileLayer> MakePosixFileLayer(const std::string& dir) {
    auto layer = std::make_unique<PosixFileLayer>();
    layer->dir = dir.empty() ? "." : dir;
    return layer;
}

int OpenForWriting(const std::string& path, int flags, int& handle) {
    int fd = ::open(path.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    handle = fd;
    return 0;
}
