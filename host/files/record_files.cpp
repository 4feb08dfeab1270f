#include "host/files/record_files.h"

#include "host/files/disk_files.h"
#include "toolkit/files/errno_fault.h"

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

    FileFault Create(const std::string& name, int& handle) override {
        if (name != kRecord) return disk->Create(name, handle);
        if (recordMade) return disk->Create(recordFile, handle);
        return FaultOfErrno(CreateRecord(handle), FileCall::Create);
    }
    FileFault Append(const std::string& name, int& handle) override {
        return disk->Append(name == kRecord && recordMade ? recordFile : name, handle);
    }
    FileFault Write(int handle, const uint8_t* data, size_t size) override { return disk->Write(handle, data, size); }
    FileFault Close(int handle) override {
        FileFault fault = disk->Close(handle);
        Lost(handle, bool(fault));
        return fault;
    }
    FileFault Discard(int handle) override {
        FileFault fault = disk->Discard(handle);
        Lost(handle, true);
        return fault;
    }
    FileFault Size(int handle, uint64_t& size) override { return disk->Size(handle, size); }
    FileFault Truncate(int handle, uint64_t size) override { return disk->Truncate(handle, size); }
    std::string PathOf(const std::string& name) const override {
        return disk->PathOf(name == kRecord && !recordFile.empty() ? recordFile : name);
    }
    bool RecordsKept() const override { return true; }
};

std::string StampedName(const std::string& prefix, std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d.QPH", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return prefix + stamp;
}

// The digits at s[i], if there are from `least` to `most` of them; advances i.
bool Digits(const std::string& s, size_t& i, size_t least, size_t most) {
    size_t n = 0;
    while (i + n < s.size() && n < most && s[i + n] >= '0' && s[i + n] <= '9') ++n;
    i += n;
    return n >= least;
}

constexpr size_t kNamePartBytes = 24;

bool NameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A caller's words as part of a record's name: see RloginRecordFileName.
std::string NamePart(const std::string& words) {
    std::string part;
    for (char c : words) {
        if (NameChar(c)) part += c;
        else if (!part.empty() && part.back() != '_') part += '_';
        if (part.size() == kNamePartBytes) break;
    }
    while (!part.empty() && part.back() == '_') part.pop_back();
    return part.empty() ? "_" : part;
}

// Where a part of a name as NamePart makes it ends, from i: past its
// letters, digits and '_' (no further than a part goes); the name's end
// where no part starts at i.
size_t NamePartEnd(const std::string& s, size_t i) {
    size_t j = i;
    while (j < s.size() && j - i < kNamePartBytes && (NameChar(s[j]) || s[j] == '_')) ++j;
    return j == i ? s.size() : j;
}

// Whether the name goes on from i as <YYYYMMDD>-<HHMMSS>.QPH, with -2, -3,
// ... before .QPH where the first name was taken.
bool StampToEnd(const std::string& s, size_t i) {
    if (!Digits(s, i, 8, 8) || i >= s.size() || s[i++] != '-' || !Digits(s, i, 6, 6)) return false;
    if (i < s.size() && s[i] == '-' && !Digits(s, ++i, 1, 20)) return false;
    return s.compare(i, std::string::npos, ".QPH") == 0;
}

}  // namespace

std::string RecordFileName(std::optional<int> node, std::time_t callStart) {
    return StampedName(node ? "APPLIED-" + std::to_string(*node) + "-" : "APPLIED-", callStart);
}

std::string WebRecordFileName(std::time_t arrival) { return StampedName("APPLIED-WEB-", arrival); }

std::string RloginRecordFileName(const std::string& tag, const std::string& alias, std::time_t callStart) {
    return StampedName("APPLIED-RLOGIN-" + NamePart(tag) + "-" + NamePart(alias) + "-", callStart);
}

RecordOrigin OriginOfRecordName(const std::string& name) {
    RecordOrigin o;
    const std::string head = "APPLIED-";
    if (name.compare(0, head.size(), head) != 0) return o;
    const size_t i = head.size();
    size_t j = i;
    size_t tagEnd = 0, aliasEnd = 0;
    if (name.compare(i, 4, "WEB-") == 0 && StampToEnd(name, i + 4)) {
        o.way = RecordOrigin::Way::Web;
    } else if (name.compare(i, 7, "RLOGIN-") == 0 && (tagEnd = NamePartEnd(name, i + 7)) < name.size() &&
               name[tagEnd] == '-' && (aliasEnd = NamePartEnd(name, tagEnd + 1)) < name.size() &&
               name[aliasEnd] == '-' && StampToEnd(name, aliasEnd + 1)) {
        o.way = RecordOrigin::Way::Rlogin;
        o.tag = name.substr(i + 7, tagEnd - (i + 7));
        o.alias = name.substr(tagEnd + 1, aliasEnd - (tagEnd + 1));
        if (o.tag == "_") o.tag.clear();
        if (o.alias == "_") o.alias.clear();
    } else if (StampToEnd(name, i)) {
        o.way = RecordOrigin::Way::Ssh;
    } else if (Digits(name, j, 1, 5) && j < name.size() && name[j] == '-' && StampToEnd(name, j + 1)) {
        o.way = RecordOrigin::Way::Door;
        o.node = std::stoi(name.substr(i, j - i));
    }
    return o;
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
