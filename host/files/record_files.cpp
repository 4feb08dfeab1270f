#include "host/files/record_files.h"

#include "host/files/disk_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kRecord[] = "APPLIED.QPH";

// NAME, then NAME-2, NAME-3, ... before its extension.
std::string Numbered(const std::string& name, long n) {
    if (n == 1) return name;
    const size_t dot = name.rfind('.');
    const size_t at = dot == std::string::npos ? name.size() : dot;
    return name.substr(0, at) + "-" + std::to_string(n) + name.substr(at);
}

struct RecordFileLayer : FileLayer {
    std::string dir;
    std::string recordName;  // first choice for APPLIED.QPH
    // The call's record: the file page 1 made, or the one it is making.
    std::string recordFile;
    bool recordMade = false;
    std::map<int, NewRecord> making;  // a record file not placed yet, by its handle
    std::unique_ptr<FileLayer> disk;  // DIR's files: every other name, and the writes

    // The name a record made now would take, for messages.
    std::string FirstFree() const {
        struct stat st{};
        for (long n = 1;; ++n) {
            const std::string name = Numbered(recordName, n);
            if (::lstat((dir + "/" + name).c_str(), &st) != 0) return name;
        }
    }

    int Create(const std::string& name, int& handle) override {
        if (name != kRecord) return disk->Create(name, handle);
        if (recordMade) return disk->Create(recordFile, handle);
        recordFile = FirstFree();
        NewRecord r;
        const int err = BeginRecord(dir, recordName, r);
        if (err) return err;
        handle = r.handle;
        making[handle] = std::move(r);
        return 0;
    }
    int Append(const std::string& name, int& handle) override {
        return disk->Append(name == kRecord && recordMade ? recordFile : name, handle);
    }
    int Write(int handle, const uint8_t* data, size_t size) override { return disk->Write(handle, data, size); }
    int Close(int handle) override {
        const auto it = making.find(handle);
        if (it == making.end()) return disk->Close(handle);
        NewRecord r = std::move(it->second);
        making.erase(it);
        std::string placed;
        const int err = PlaceRecord(r, placed);
        if (!err) {
            recordFile = placed;
            recordMade = true;
        }
        return err;
    }
    int Discard(int handle) override {
        const auto it = making.find(handle);
        if (it == making.end()) return disk->Discard(handle);
        NewRecord r = std::move(it->second);
        making.erase(it);
        return DropRecord(r);
    }
    int Size(int handle, uint64_t& size) override { return disk->Size(handle, size); }
    int Truncate(int handle, uint64_t size) override { return disk->Truncate(handle, size); }
    std::string PathOf(const std::string& name) const override {
        return disk->PathOf(name == kRecord && !recordFile.empty() ? recordFile : name);
    }
    bool RecordsKept() const override { return true; }
};

}  // namespace

int BeginRecord(const std::string& dir, const std::string& name, NewRecord& r) {
    r = NewRecord{};
    r.dir = dir.empty() ? "." : dir;
    r.name = name;
    const std::string stem = r.dir + "/" + name + "." + std::to_string(::getpid());
    for (int n = 1;; ++n) {
        r.temp = n == 1 ? stem + ".part" : stem + "-" + std::to_string(n) + ".part";
        const int err = OpenForWriting(r.temp, O_CREAT | O_EXCL, r.handle);
        if (err != EEXIST) return err;
    }
}

int PlaceRecord(NewRecord& r, std::string& placed) {
    int err = 0;
    if (::fsync(r.handle) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    if (::close(r.handle) != 0 && !err) err = errno;
    r.handle = -1;
    // Every taken name is a file in the directory, so the count ends.
    for (long n = 1; !err; ++n) {
        placed = Numbered(r.name, n);
        if (::link(r.temp.c_str(), (r.dir + "/" + placed).c_str()) == 0) break;
        if (errno != EEXIST) err = errno;
    }
    (void)::unlink(r.temp.c_str());
    if (err) return err;
    SyncDirectoryOf(r.dir + "/" + placed);
    return 0;
}

int DropRecord(NewRecord& r) {
    int err = ::close(r.handle) == 0 ? 0 : errno;
    r.handle = -1;
    if (::unlink(r.temp.c_str()) != 0 && !err) err = errno;
    return err;
}

int StoreRecord(const std::string& dir, const std::string& name, const uint8_t* data, size_t size,
                std::string& placed) {
    NewRecord r;
    int err = BeginRecord(dir, name, r);
    if (err) return err;
    while (size > 0) {
        const ssize_t n = ::write(r.handle, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            (void)DropRecord(r);
            return err;
        }
        data += n;
        size -= size_t(n);
    }
    return PlaceRecord(r, placed);
}

std::string RecordFileName(std::optional<int> node, std::time_t callStart) {
    std::tm tm{};
    localtime_r(&callStart, &tm);
    const std::string prefix = node ? "APPLIED-" + std::to_string(*node) + "-" : "APPLIED-";
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d.QPH", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return prefix + stamp;
}

std::string RecordDirectoryProblem(const std::string& dir) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
        return "cannot be reached (" + std::string(std::strerror(errno)) + ")";
    }
    if (!S_ISDIR(st.st_mode)) return "not a directory";
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "the records cannot be written there (" + std::string(std::strerror(errno)) + ")";
    return "";
}

std::unique_ptr<FileLayer> MakeRecordFileLayer(const std::string& dir, const std::string& recordName) {
    auto layer = std::make_unique<RecordFileLayer>();
    layer->dir = dir.empty() ? "." : dir;
    layer->recordName = recordName;
    layer->disk = MakePosixFileLayer(layer->dir);
    return layer;
}
