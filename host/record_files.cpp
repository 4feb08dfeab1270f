/*
 * A file layer that puts a program's files in one directory and gives APPLIED.QPH a name no
 * existing file has. Create settles the name and remembers it in `chosen`; Append, Remove and
 * PathOf look it up there, so the program goes on using its own name. Once a file is open, its
 * handle is passed straight to the disk layer.
 */
#include "host/record_files.h"

#include "host/disk_files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>

namespace {

struct RecordFileLayer : FileLayer {
    std::string dir;
    std::string recordName;            // first choice for APPLIED.QPH
    std::map<std::string, std::string> chosen;  // program's name -> the file it got

    std::string Path(const std::string& file) const { return dir + "/" + file; }

    std::unique_ptr<FileLayer> disk = MakePosixFileLayer();  // writes and closes as the program's own files

    static int Open(const std::string& path, int flags, int& handle) { return OpenForWriting(path, flags, handle); }

    // A new file for the record: the first free one of NAME.QPH,
    // NAME-2.QPH, ... so that no earlier application is overwritten.
    int CreateRecord(const std::string& programName, int& handle) {
        // The last four characters are taken to be the extension: for A.QPH the stem is A, and the
        // second name tried is A-2.QPH.
        const std::string stem = recordName.substr(0, recordName.size() - 4);
        // Every taken name is a file in the directory, so the count ends.
        for (long n = 1;; ++n) {
            std::string file = n == 1 ? recordName : stem + "-" + std::to_string(n) + ".QPH";
            // O_CREAT with O_EXCL tests for the name and creates the file in one step, so two
            // sessions starting together cannot both get it.
            int err = Open(Path(file), O_CREAT | O_EXCL, handle);
            // Only a taken name leads to another try; any other error, such as a missing
            // directory, ends the loop and goes to the caller.
            if (err == EEXIST) continue;
            if (!err) chosen[programName] = file;
            return err;
        }
    }

    std::string FileOf(const std::string& name) const {
        auto it = chosen.find(name);
        return it != chosen.end() ? it->second : name;
    }

    int Create(const std::string& name, int& handle) override {
        auto it = chosen.find(name);
        // Creating the record again in the same session empties the file it already has instead of
        // taking another number.
        if (it != chosen.end()) return Open(Path(it->second), O_CREAT | O_TRUNC, handle);
        if (name == "APPLIED.QPH") return CreateRecord(name, handle);
        return Open(Path(name), O_CREAT | O_TRUNC, handle);
    }
    int Append(const std::string& name, int& handle) override { return Open(Path(FileOf(name)), O_APPEND, handle); }
    int Write(int handle, const uint8_t* data, size_t size) override { return disk->Write(handle, data, size); }
    int Close(int handle) override { return disk->Close(handle); }
    int Size(int handle, uint64_t& size) override { return disk->Size(handle, size); }
    int Truncate(int handle, uint64_t size) override { return disk->Truncate(handle, size); }
    int Remove(const std::string& name) override {
        // The path must be worked out before the entry in `chosen` is erased. After that, creating
        // APPLIED.QPH searches for a free name again.
        int err = disk->Remove(Path(FileOf(name)));
        chosen.erase(name);
        return err;
    }
    std::string PathOf(const std::string& name) const override { return disk->PathOf(Path(FileOf(name))); }
    bool RecordsKept() const override { return true; }
};

}  // namespace

std::string RecordFileName(std::optional<int> node, std::time_t callStart) {
    std::tm tm{};
    localtime_r(&callStart, &tm);
    const std::string prefix = node ? "APPLIED-" + std::to_string(*node) + "-" : "APPLIED-";
    char stamp[80];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. The zero padding makes
    // names with the same prefix sort by time.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d.QPH", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return prefix + stamp;
}

std::unique_ptr<FileLayer> MakeRecordFileLayer(const std::string& dir, const std::string& recordName) {
    auto layer = std::make_unique<RecordFileLayer>();
    // With an empty directory, Path would give "/name", which lies in the root directory.
    layer->dir = dir.empty() ? "." : dir;
    layer->recordName = recordName;
    return layer;
}
