// The disk's file layer keeps what it writes: each file closed is synced to
// the disk before it is taken as written, and the directory that a new file
// is moved into is synced once the file has its name there. And the check
// at the start of where the records may go.
#include "host/files/disk_files.h"
#include "host/files/record_files.h"
#include "tests/support/harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// What each sync of this process was for: the file (by its inode), and for
// a directory whether the record's name was in it then.
struct Synced {
    dev_t dev;
    ino_t ino;
    bool directory;
    bool holdsRecord;
};
std::vector<Synced> synced;
const char* const kRecord = "APPLIED.QPH";

void NoteSync(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return;
    const bool directory = S_ISDIR(st.st_mode);
    struct stat entry{};
    const bool holds = directory && ::fstatat(fd, kRecord, &entry, AT_SYMLINK_NOFOLLOW) == 0;
    synced.push_back({st.st_dev, st.st_ino, directory, holds});
}

}  // namespace

// The syncs of the layers linked into this test program come here: a sync
// leaves nothing else to see. Each is noted and then done.
extern "C" int fsync(int fd) {
    NoteSync(fd);
    return int(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
    NoteSync(fd);
    return int(::syscall(SYS_fdatasync, fd));
}

namespace {

bool WasSynced(const std::string& path, bool holdingRecord = false) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    for (const Synced& s : synced)
        if (s.dev == st.st_dev && s.ino == st.st_ino && (!holdingRecord || s.holdsRecord)) return true;
    return false;
}

TEST(DiskFiles, AClosedFileIsOnTheDiskAndSoIsItsName) {
    const TempDirOwner dir{MakeTempDir()};
    auto files = MakePosixFileLayer(dir.path);
    const std::string page = "Applied on Monday.\r\n";
    int handle = -1;
    ASSERT_EQ(files->Create(kRecord, handle), 0);
    ASSERT_EQ(files->Write(handle, reinterpret_cast<const uint8_t*>(page.data()), page.size()), 0);
    synced.clear();
    ASSERT_EQ(files->Close(handle), 0);
    EXPECT_TRUE(WasSynced(dir.path + "/" + kRecord)) << "page 1's file was not synced";
    EXPECT_TRUE(WasSynced(dir.path, true)) << "the directory was not synced with the record's name in it";

    ASSERT_EQ(files->Append(kRecord, handle), 0);
    ASSERT_EQ(files->Write(handle, reinterpret_cast<const uint8_t*>(page.data()), page.size()), 0);
    synced.clear();
    ASSERT_EQ(files->Close(handle), 0);
    EXPECT_TRUE(WasSynced(dir.path + "/" + kRecord)) << "page 2's append was not synced";
}

TEST(RecordDirectory, TakenOnlyWhereRecordsCanBeMade) {
    const TempDirOwner dir{MakeTempDir()};
    EXPECT_EQ(RecordDirectoryProblem(dir.path), "");
    const std::string file = dir.path + "/a-file";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0644));
    EXPECT_NE(RecordDirectoryProblem(file), "") << "a file";
    EXPECT_NE(RecordDirectoryProblem(dir.path + "/missing"), "") << "a directory that is not there";
    if (::geteuid() != 0) {  // root may write anywhere
        const std::string closed = dir.path + "/closed";
        ASSERT_EQ(::mkdir(closed.c_str(), 0555), 0);
        EXPECT_NE(RecordDirectoryProblem(closed), "") << "a directory that cannot be written";
    }
}

}  // namespace
