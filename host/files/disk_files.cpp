// The emulated PC's files in a directory of the host's disk, through the
// POSIX calls.
#include "host/files/disk_files.h"

#include "toolkit/files/errno_fault.h"

#include <cerrno>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The calls on the disk, in the system's words (errno).
struct PosixFiles {
    std::string dir;
    // The created files not closed yet: each written beside the name it is
    // for, and moved over that name once it is whole on the disk.
    struct Beside {
        std::string file, name;
    };
    std::map<int, Beside> created;
    // Files written in their own place, where the directory takes no new
    // file but the file there may be written: true until the first write
    // cuts it, so that a page given up before then leaves it as it was.
    std::map<int, bool> inPlace;

    std::string Path(const std::string& name) const {
        return dir == "." || (!name.empty() && name[0] == '/') ? name : dir + "/" + name;
    }
    int Create(const std::string& name, int& handle) {
        const std::string path = Path(name);
        // The file there now is refused as writing into it would be (a link,
        // no regular file, no right to write it); its mode goes to the new one.
        int there = -1;
        mode_t mode = 0;
        int err = OpenForWriting(path, 0, there);
        const bool writable = !err;
        if (writable) {
            struct stat st{};
            if (::fstat(there, &st) == 0) mode = st.st_mode & 07777;
            ::close(there);
        } else if (err != ENOENT) {
            return err;
        }
        const std::string stem = path + "." + std::to_string(::getpid());
        for (int n = 1;; ++n) {
            const std::string file = n == 1 ? stem + ".part" : stem + "-" + std::to_string(n) + ".part";
            err = OpenForWriting(file, O_CREAT | O_EXCL, handle);
            if (err == EEXIST) continue;
            // A directory that takes no new file: the one there is written
            // in its place, as it always could be.
            if ((err == EACCES || err == EPERM || err == EROFS) && writable) {
                err = OpenForWriting(path, 0, handle);
                if (!err) inPlace[handle] = true;
            }
            if (err || inPlace.count(handle)) return err;
            if (mode) (void)::fchmod(handle, mode);
            created[handle] = {file, path};
            return 0;
        }
    }
    int Append(const std::string& name, int& handle) { return OpenForWriting(Path(name), O_APPEND, handle); }
    int Write(int handle, const uint8_t* data, size_t size) {
        const auto uncut = inPlace.find(handle);
        if (uncut != inPlace.end() && uncut->second) {
            if (::ftruncate(handle, 0) != 0) return errno;
            uncut->second = false;
        }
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
    int Close(int handle) {
        int err = 0;
        if (::fsync(handle) != 0 && errno != EINVAL && errno != EROFS) err = errno;
        if (::close(handle) != 0 && !err) err = errno;
        inPlace.erase(handle);
        const auto it = created.find(handle);
        if (it == created.end()) return err;
        const Beside b = it->second;
        created.erase(it);
        if (!err && ::rename(b.file.c_str(), b.name.c_str()) != 0) err = errno;
        if (err) {
            (void)::unlink(b.file.c_str());
            return err;
        }
        SyncDirectoryOf(b.name);
        return 0;
    }
    int Discard(int handle) {
        // What was written in place is taken back to nothing: no page.
        int err = 0;
        const auto there = inPlace.find(handle);
        if (there != inPlace.end() && !there->second && ::ftruncate(handle, 0) != 0) err = errno;
        if (there != inPlace.end()) inPlace.erase(there);
        if (::close(handle) != 0 && !err) err = errno;
        const auto it = created.find(handle);
        if (it != created.end()) {
            if (::unlink(it->second.file.c_str()) != 0 && !err) err = errno;
            created.erase(it);
        }
        return err;
    }
    int Size(int handle, uint64_t& size) {
        struct stat st{};
        if (::fstat(handle, &st) != 0) return errno;
        size = uint64_t(st.st_size);
        return 0;
    }
    int Truncate(int handle, uint64_t size) {
        while (::ftruncate(handle, off_t(size)) != 0) {
            if (errno != EINTR) return errno;
        }
        return 0;
    }
    std::string PathOf(const std::string& name) const {
        const std::string path = Path(name);
        char cwd[4096];
        if (path.empty() || path[0] == '/' || !::getcwd(cwd, sizeof cwd)) return path;
        return std::string(cwd) + (cwd[1] ? "/" : "") + path;
    }
};

// The disk's files as the PC takes them, in its own words.
struct PosixFileLayer : FileLayer {
    PosixFiles files;

    FileFault Create(const std::string& name, int& handle) override {
        return FaultOfErrno(files.Create(name, handle), FileCall::Create);
    }
    FileFault Append(const std::string& name, int& handle) override {
        return FaultOfErrno(files.Append(name, handle), FileCall::Open);
    }
    FileFault Write(int handle, const uint8_t* data, size_t size) override {
        return FaultOfErrno(files.Write(handle, data, size), FileCall::Write);
    }
    FileFault Close(int handle) override { return FaultOfErrno(files.Close(handle), FileCall::Write); }
    FileFault Discard(int handle) override { return FaultOfErrno(files.Discard(handle), FileCall::Write); }
    FileFault Size(int handle, uint64_t& size) override { return FaultOfErrno(files.Size(handle, size), FileCall::Open); }
    FileFault Truncate(int handle, uint64_t size) override {
        return FaultOfErrno(files.Truncate(handle, size), FileCall::Write);
    }
    std::string PathOf(const std::string& name) const override { return files.PathOf(name); }
};

}  // namespace

void SyncDirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

std::unique_ptr<FileLayer> MakePosixFileLayer(const std::string& dir) {
    auto layer = std::make_unique<PosixFileLayer>();
    layer->files.dir = dir.empty() ? "." : dir;
    return layer;
}

int OpenForWriting(const std::string& path, int flags, int& handle) {
    int fd = ::open(path.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return errno;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ENXIO;
    }
    handle = fd;
    return 0;
}
