#include "frontends/receive/record_store.h"

#include "app/program.h"
#include "host/files/record_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Files in the directory, up to `most`; -1 when it cannot be read.
long FilesIn(const std::string& dir, long most) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return -1;
    long n = 0;
    while (n < most) {
        const dirent* e = ::readdir(d);
        if (!e) break;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
    }
    ::closedir(d);
    return n;
}

Stored Refused(bool noRoom, const std::string& detail) {
    Stored s;
    s.detail = detail;
    if (noRoom) {
        s.status = 507;
        s.reason = "no room for the record on the group's disk";
    } else {
        s.status = 500;
        s.reason = "the records directory cannot be written";
    }
    return s;
}

Stored Refused(int err) { return Refused(err == ENOSPC || err == EDQUOT || err == EFBIG, std::strerror(err)); }

// A disk write error is how the file layer, in DOS's words, tells a disk
// without room for the bytes.
Stored Refused(const FileFault& fault) { return Refused(fault.error == DosError::DiskWriteError, fault.cause); }

// The number of a record's name: 1 for NAME.QPH, n for NAME-n.QPH.
long NumberOf(const std::string& placed, const std::string& first) {
    if (placed == first) return 1;
    const std::string stem = first.substr(0, first.size() - 4) + "-";
    return placed.compare(0, stem.size(), stem) == 0 ? std::strtol(placed.c_str() + stem.size(), nullptr, 10) : 1;
}

}  // namespace

Stored KeepRecord(const std::string& dir, std::string_view bytes, long most, std::time_t now, DirectoryCount& count,
                  SecondsNames& names) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) return Refused(errno);
    const bool same = st.st_mtim.tv_sec == count.changed.tv_sec && st.st_mtim.tv_nsec == count.changed.tv_nsec;
    if (count.files < 0 || !same || count.countedAt != now) {
        count.files = FilesIn(dir, most);
        if (count.files < 0) return Refused(errno);
        count.changed = st.st_mtim;
        count.countedAt = now;
    }
    if (count.files >= most) {
        Stored s;
        s.status = 507;
        s.reason = "the records directory is full";
        s.detail = std::to_string(most) + " files";
        return s;
    }
    // The layer makes the file new under the first free name from after
    // this second's last one, and takes it away again when a write or the
    // close (the sync) fails.
    if (names.second != now) names = {now, 1};
    const std::string first = WebRecordFileName(now);
    const std::unique_ptr<FileLayer> files = MakeRecordFileLayer(dir, first, names.next);
    int handle = -1;
    if (const FileFault fault = files->Create(kAppliedFileName, handle)) return Refused(fault);
    if (const FileFault fault = files->Write(handle, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
        (void)files->Discard(handle);
        return Refused(fault);
    }
    if (const FileFault fault = files->Close(handle)) return Refused(fault);
    // The directory's change is this record's.
    ++count.files;
    if (::stat(dir.c_str(), &st) == 0) count.changed = st.st_mtim;
    Stored s;
    const std::string path = files->PathOf(kAppliedFileName);
    s.name = path.substr(path.rfind('/') + 1);
    names.next = NumberOf(s.name, first) + 1;
    return s;
}
