#include "host/files/record_files.h"

#include "host/files/disk_files.h"
#include "toolkit/files/errno_fault.h"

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

// A record being made, under its temporary name.
struct NewRecord {
    int handle = -1;     // open for writing while it is made
    std::string dir;     // the records' directory
    std::string name;    // the first name it may take
    long first = 1;      // the number of the first it may take: name, then -2, -3, ...
    std::string temp;    // its path while it is made
};

// Opens a new record for `name` in `dir`; 0 or an errno value.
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

// Syncs and closes it and gives it the first free name, in `placed`. On
// an error it is gone and no record's name was taken.
int PlaceRecord(NewRecord& r, std::string& placed) {
    int err = 0;
    if (::fsync(r.handle) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    if (::close(r.handle) != 0 && !err) err = errno;
    r.handle = -1;
    // Every taken name is a file in the directory, so the count ends.
    for (long n = r.first; !err; ++n) {
        placed = Numbered(r.name, n);
        if (::link(r.temp.c_str(), (r.dir + "/" + placed).c_str()) == 0) break;
        if (errno != EEXIST) err = errno;
    }
    (void)::unlink(r.temp.c_str());
    if (err) return err;
    SyncDirectoryOf(r.dir + "/" + placed);
    return 0;
}

// Closes it and takes it away: no record. 0 or the close's error.
int DropRecord(NewRecord& r) {
    int err = ::close(r.handle) == 0 ? 0 : errno;
    r.handle = -1;
    if (::unlink(r.temp.c_str()) != 0 && !err) err = errno;
    return err;
}

struct RecordFileLayer : FileLayer {
    std::string dir;
    std::string recordName;  // first choice for APPLIED.QPH
    long firstNumber = 1;    // of the names tried: recordName, then -2, -3, ...
    // The call's record: the file page 1 made, or the one it is making.
    std::string recordFile;
    bool recordMade = false;
    std::map<int, NewRecord> making;  // a record file not placed yet, by its handle
    std::unique_ptr<FileLayer> disk;  // DIR's files: every other name, and the writes

    // The name a record made now would take, for messages.
    std::string FirstFree() const {
        struct stat st{};
        for (long n = firstNumber;; ++n) {
            const std::string name = Numbered(recordName, n);
            if (::lstat((dir + "/" + name).c_str(), &st) != 0) return name;
        }
    }

    FileFault Create(const std::string& name, int& handle) override {
        if (name != kRecord) return disk->Create(name, handle);
        if (recordMade) return disk->Create(recordFile, handle);
        recordFile = FirstFree();
        NewRecord r;
        if (const int err = BeginRecord(dir, recordName, r)) return FaultOfErrno(err, FileCall::Create);
        r.first = firstNumber;
        handle = r.handle;
        making[handle] = std::move(r);
        return {};
    }
    FileFault Append(const std::string& name, int& handle) override {
        return disk->Append(name == kRecord && recordMade ? recordFile : name, handle);
    }
    FileFault Write(int handle, const uint8_t* data, size_t size) override { return disk->Write(handle, data, size); }
    FileFault Close(int handle) override {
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
        return FaultOfErrno(err, FileCall::Write);
    }
    FileFault Discard(int handle) override {
        const auto it = making.find(handle);
        if (it == making.end()) return disk->Discard(handle);
        NewRecord r = std::move(it->second);
        making.erase(it);
        return FaultOfErrno(DropRecord(r), FileCall::Write);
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
    if (::stat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
        return "cannot be reached (" + std::string(std::strerror(errno)) + ")";
    }
    if (!S_ISDIR(st.st_mode)) return "not a directory";
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "the records cannot be written there (" + std::string(std::strerror(errno)) + ")";
    return "";
}

std::unique_ptr<FileLayer> MakeRecordFileLayer(const std::string& dir, const std::string& recordName,
                                               long firstNumber) {
    auto layer = std::make_unique<RecordFileLayer>();
    layer->dir = dir.empty() ? "." : dir;
    layer->recordName = recordName;
    layer->firstNumber = firstNumber;
    layer->disk = MakePosixFileLayer(layer->dir);
    return layer;
}
