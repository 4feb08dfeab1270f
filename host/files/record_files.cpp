#include "host/files/record_files.h"

#include "host/files/disk_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kRecord[] = "APPLIED.QPH";

struct RecordFileLayer : FileLayer {
    std::string dir;
    std::string recordName;  // first choice for APPLIED.QPH
    // The call's record: the file page 1 made, or the one it tried to make.
    std::string recordFile;
    bool recordMade = false;
    std::set<int> making;  // handles of a record file not closed yet
    std::unique_ptr<FileLayer> disk;  // DIR's files: every other name, and the writes

    std::string Path(const std::string& file) const { return dir + "/" + file; }

    // A new file for the record: the first free one of NAME.QPH,
    // NAME-2.QPH, ... so that no earlier application is overwritten.
    int CreateRecord(int& handle) {
        const std::string stem = recordName.substr(0, recordName.size() - 4);
        // Every taken name is a file in the directory, so the count ends.
        for (long n = 1;; ++n) {
            recordFile = n == 1 ? recordName : stem + "-" + std::to_string(n) + ".QPH";
            int err = OpenForWriting(Path(recordFile), O_CREAT | O_EXCL, handle);
            if (err == EEXIST) continue;
            if (!err) making.insert(handle);
            return err;
        }
    }

    // A record file that did not become whole is taken away again.
    void Lost(int handle, bool lost) {
        if (!making.erase(handle)) return;
        if (lost) (void)::unlink(Path(recordFile).c_str());
        else recordMade = true;
    }

    int Create(const std::string& name, int& handle) override {
        if (name != kRecord) return disk->Create(name, handle);
        if (recordMade) return disk->Create(recordFile, handle);
        return CreateRecord(handle);
    }
    int Append(const std::string& name, int& handle) override {
        return disk->Append(name == kRecord && recordMade ? recordFile : name, handle);
    }
    int Write(int handle, const uint8_t* data, size_t size) override { return disk->Write(handle, data, size); }
    int Close(int handle) override {
        const int err = disk->Close(handle);
        Lost(handle, err != 0);
        return err;
    }
    int Discard(int handle) override {
        const int err = disk->Discard(handle);
        Lost(handle, true);
        return err;
    }
    int Size(int handle, uint64_t& size) override { return disk->Size(handle, size); }
    int Truncate(int handle, uint64_t size) override { return disk->Truncate(handle, size); }
    std::string PathOf(const std::string& name) const override {
        return disk->PathOf(name == kRecord && !recordFile.empty() ? recordFile : name);
    }
    bool RecordsKept() const override { return true; }
};

}  // namespace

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
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "not a directory";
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
