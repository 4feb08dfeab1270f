// The emulated PC's files in a directory of the host's disk, through the
// POSIX calls.
#include "host/disk_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Methods return 0 or an errno value, and handles are plain file descriptors. Names are resolved
// against dir, except absolute ones, which are used as they are.
struct PosixFileLayer : FileLayer {
    std::string dir;
    std::string Path(const std::string& name) const {
        return dir == "." || (!name.empty() && name[0] == '/') ? name : dir + "/" + name;
    }
    int Create(const std::string& name, int& handle) override {
        return OpenForWriting(Path(name), O_CREAT | O_TRUNC, handle);
    }
    int Append(const std::string& name, int& handle) override { return OpenForWriting(Path(name), O_APPEND, handle); }
    int Write(int handle, const uint8_t* data, size_t size) override {
        // One write may take only part of the data, so the loop goes on from where it stopped. An
        // interrupted call is repeated, and a call that takes nothing is reported as a full disk,
        // which also keeps the loop from spinning.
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
        // EINVAL and EROFS mean the file cannot be synced at all, which does not count as a
        // failure. The descriptor is closed whatever fsync said, and the first error is the one
        // returned.
        if (::fsync(handle) != 0 && errno != EINVAL && errno != EROFS) err = errno;
        if (::close(handle) != 0 && !err) err = errno;
        return err;
    }
    int Size(int handle, uint64_t& size) override {
        struct stat st{};
        if (::fstat(handle, &st) != 0) return errno;
        size = uint64_t(st.st_size);
        return 0;
    }
    int Truncate(int handle, uint64_t size) override {
        while (::ftruncate(handle, off_t(size)) != 0) {
            if (errno != EINTR) return errno;
        }
        return 0;
    }
    int Remove(const std::string& name) override { return ::unlink(Path(name).c_str()) == 0 ? 0 : errno; }
    std::string PathOf(const std::string& name) const override {
        const std::string path = Path(name);
        char cwd[4096];
        if (path.empty() || path[0] == '/' || !::getcwd(cwd, sizeof cwd)) return path;
        // In the root directory cwd is "/" alone and needs no second slash: "/" and "A.TXT" give
        // "/A.TXT".
        return std::string(cwd) + (cwd[1] ? "/" : "") + path;
    }
};

}  // namespace

std::unique_ptr<FileLayer> MakePosixFileLayer(const std::string& dir) {
    auto layer = std::make_unique<PosixFileLayer>();
    layer->dir = dir.empty() ? "." : dir;
    return layer;
}

int OpenForWriting(const std::string& path, int flags, int& handle) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no reader, and O_NOFOLLOW refuses
    // a symbolic link as the last part of the path.
    int fd = ::open(path.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return errno;
    struct stat st{};
    // Devices and other special files can open without error, so the type is checked on the
    // descriptor itself. The caller's handle is set only on success.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ENXIO;
    }
    handle = fd;
    return 0;
}
