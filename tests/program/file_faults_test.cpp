// Every way a record file operation can fail ends the program with its DOS
// run-time error, and the file keeps only whole pages: a page whose write
// fails is taken back.
#include "app/program.h"
#include "app/shell.h"
#include "host/files/disk_files.h"
#include "host/files/record_files.h"
#include "tests/support/harness.h"
#include "tests/support/other_user.h"
#include "toolkit/files/errno_fault.h"
#include "toolkit/files/run_error_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <sys/wait.h>

namespace {

enum class Op { Create, Append, Write, Close };

// Fails one operation with one error, the first time it is asked for (the
// first write of all, or the first close); everything else reaches the disk.
struct FaultyFiles : FileLayer {
    Op op;
    int err;
    bool failed = false;
    std::unique_ptr<FileLayer> real;
    FaultyFiles(Op o, int e, std::unique_ptr<FileLayer> disk) : op(o), err(e), real(std::move(disk)) {}
    bool Fail(Op o) {
        if (o != op || failed) return false;
        failed = true;
        return true;
    }
    std::set<int> created;
    FileFault Create(const std::string& n, int& h) override {
        if (Fail(Op::Create)) return FaultOfErrno(err, FileCall::Create);
        FileFault fault = real->Create(n, h);
        if (!fault) created.insert(h);
        return fault;
    }
    FileFault Append(const std::string& n, int& h) override {
        return Fail(Op::Append) ? FaultOfErrno(err, FileCall::Open) : real->Append(n, h);
    }
    FileFault Write(int h, const uint8_t* d, size_t s) override {
        return Fail(Op::Write) ? FaultOfErrno(err, FileCall::Write) : real->Write(h, d, s);
    }
    FileFault Close(int h) override {
        const bool made = created.erase(h) > 0;
        if (!Fail(Op::Close)) return real->Close(h);
        // A failed close leaves a created file gone, as its layer tells;
        // an appended one is written but not known to be on the disk.
        if (made) (void)real->Discard(h);
        else (void)real->Close(h);
        return FaultOfErrno(err, FileCall::Write);
    }
    FileFault Size(int h, uint64_t& size) override { return real->Size(h, size); }
    FileFault Truncate(int h, uint64_t size) override { return real->Truncate(h, size); }
    FileFault Discard(int h) override { return real->Discard(h); }
    std::string PathOf(const std::string& n) const override { return real->PathOf(n); }
};

TEST(FileFaults, EachOperationAndErrorGivesItsRunTimeError) {
    const std::string keys = "<Down><Enter>Handle<Enter><Esc>y" "Board<Enter><Esc>y" "x<Esc>";
    struct Error {
        int err;
        int openNumber, writeNumber;
        const char* what;
    } errors[] = {
        {ENOSPC, 101, 101, "no space"},        {EDQUOT, 101, 101, "quota"},
        {EACCES, 5, 5, "no permission"},       {EPERM, 5, 5, "not permitted"},
        {ENOENT, 2, 2, "not found"},           {ENOTDIR, 3, 3, "path not found"},
        {EMFILE, 4, 4, "too many open files"}, {ENFILE, 4, 4, "too many files in the system"},
        {EIO, 162, 101, "I/O error"},          {EROFS, 150, 150, "read-only file system"},
    };
    struct Where {
        Op op;
        const char* routine;
        const char* kept;  // what the file holds afterwards
        bool exists;
    } wheres[] = {
        {Op::Create, "CreateTextFile", "", false},
        {Op::Write, "CloseTextFile", "", false},  // the page's one write, at its close: the record goes
        {Op::Close, "CloseTextFile", "", false},  // page 1 not known to be on the disk: taken back
        {Op::Append, "AppendTextFile", "page1", true},
    };
    HarnessOptions good;
    RunResult whole = RunScript(keys, std::move(good));
    ASSERT_EQ(whole.exitCode, 0);
    const std::string record = whole.File("APPLIED.QPH");
    const std::string page1 = record.substr(0, record.find("Board"));

    for (const Where& w : wheres) {
        for (const Error& e : errors) {
            SCOPED_TRACE(std::string(w.routine) + ", " + e.what);
            const bool opening = w.op == Op::Create || w.op == Op::Append;
            int number = opening ? e.openNumber : e.writeNumber;
            if (w.op == Op::Create && e.err == ENOENT) number = 3;  // creating, only the path can be missing
            HarnessOptions o;
            o.files = [&](std::unique_ptr<FileLayer> disk) {
                return std::make_unique<FaultyFiles>(w.op, e.err, std::move(disk));
            };
            RunResult r = RunScript(keys, std::move(o));
            EXPECT_FALSE(r.ranOut);
            EXPECT_EQ(r.exitCode, number);
            char line[64];
            std::snprintf(line, sizeof line, "Runtime error %03d at %s.", number, w.routine);
            std::string screen;  // the rows run on, as the line wraps from column 60
            for (int row = 1; row <= 25; ++row) screen += r.RowBytes(row);
            EXPECT_NE(screen.find(line), std::string::npos) << line;
            EXPECT_EQ(r.FileExists("APPLIED.QPH"), w.exists);
            EXPECT_EQ(r.File("APPLIED.QPH"), std::string(w.kept) == "page1" ? page1 : std::string(w.kept));
            EXPECT_NE(r.RowBytes(1).substr(0, 10), std::string(kBanner).substr(0, 10)) << "no exit screen";
        }
    }
}

// Each write, as the record got it, and whether it was of the first page.
struct RecordWrite {
    std::string bytes;
    bool page1;
};

// The real files, failing the `failAt`-th write (1-based) as `how` says and
// noting every write that is asked for.
struct FailingWrite : FileLayer {
    enum How { NoSpace, Quota, TooLarge, ShortThenNoSpace } how = NoSpace;
    size_t failAt = 0;  // 0: none
    std::vector<RecordWrite>* writes;
    bool page1 = true;
    std::unique_ptr<FileLayer> real;
    FailingWrite(std::vector<RecordWrite>* w, std::unique_ptr<FileLayer> disk) : writes(w), real(std::move(disk)) {}
    FileFault Create(const std::string& n, int& h) override { return real->Create(n, h); }
    FileFault Append(const std::string& n, int& h) override {
        page1 = false;
        return real->Append(n, h);
    }
    FileFault Write(int h, const uint8_t* d, size_t s) override {
        writes->push_back({std::string(reinterpret_cast<const char*>(d), s), page1});
        if (writes->size() != failAt) return real->Write(h, d, s);
        switch (how) {
        case NoSpace: return FaultOfErrno(ENOSPC, FileCall::Write);
        case Quota: return FaultOfErrno(EDQUOT, FileCall::Write);
        case TooLarge: return FaultOfErrno(EFBIG, FileCall::Write);
        case ShortThenNoSpace:
            // Part of it reached the disk before it filled.
            if (s > 1) (void)real->Write(h, d, s / 2);
            return FaultOfErrno(ENOSPC, FileCall::Write);
        }
        return {};
    }
    FileFault Close(int h) override { return real->Close(h); }
    FileFault Size(int h, uint64_t& size) override { return real->Size(h, size); }
    FileFault Truncate(int h, uint64_t size) override { return real->Truncate(h, size); }
    FileFault Discard(int h) override { return real->Discard(h); }
    std::string PathOf(const std::string& n) const override { return real->PathOf(n); }
};

TEST(FileFaults, AFailedWriteOnEitherPageLeavesOnlyWholePages) {
    const std::string keys = "<Down><Enter>Handle<Enter>Group<Enter><Esc>y" "Board<Enter><Esc>y" "x<Esc>";
    std::vector<RecordWrite> writes;
    HarnessOptions good;
    good.files = [&](std::unique_ptr<FileLayer> disk) { return std::make_unique<FailingWrite>(&writes, std::move(disk)); };
    RunResult whole = RunScript(keys, std::move(good));
    ASSERT_EQ(whole.exitCode, 0);
    const std::string record = whole.File("APPLIED.QPH");
    std::string page1;
    for (const RecordWrite& w : writes)
        if (w.page1) page1 += w.bytes;
    ASSERT_EQ(record.substr(0, page1.size()), page1);
    ASSERT_LT(page1.size(), record.size());
    // A page goes to the disk in one write, so that no end of the program
    // between two writes can leave part of it.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_TRUE(writes[0].page1);
    EXPECT_FALSE(writes[1].page1);

    const struct {
        FailingWrite::How how;
        const char* what;
    } hows[] = {{FailingWrite::NoSpace, "no space"},
                {FailingWrite::Quota, "quota"},
                {FailingWrite::TooLarge, "file-size limit"},
                {FailingWrite::ShortThenNoSpace, "short write, then no space"}};
    const std::vector<RecordWrite> all = writes;
    for (size_t k = 1; k <= all.size(); ++k) {
        for (const auto& h : hows) {
            const char* routine = "CloseTextFile";  // where the page's write is
            SCOPED_TRACE("write " + std::to_string(k) + ", " + h.what);
            std::vector<RecordWrite> seen;
            HarnessOptions o;
            o.files = [&](std::unique_ptr<FileLayer> disk) {
                auto files = std::make_unique<FailingWrite>(&seen, std::move(disk));
                files->failAt = k;
                files->how = h.how;
                return files;
            };
            RunResult r = RunScript(keys, std::move(o));
            EXPECT_FALSE(r.ranOut);
            EXPECT_EQ(r.exitCode, 101);
            std::string screen;
            for (int row = 1; row <= 25; ++row) screen += r.RowBytes(row);
            const std::string line = std::string("Runtime error 101 at ") + routine + ".";
            EXPECT_NE(screen.find(line), std::string::npos) << line;
            EXPECT_EQ(r.FileExists("APPLIED.QPH"), !all[k - 1].page1);
            EXPECT_EQ(r.File("APPLIED.QPH"), all[k - 1].page1 ? "" : page1);
        }
    }
}

// What is in a directory: each file's name and bytes.
std::map<std::string, std::string> FilesIn(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// An earlier applicant's APPLIED.QPH stays as it was until the new first
// page is whole on the disk beside it, and is replaced by it then; nothing
// is left beside it either way.
TEST(FileFaults, AnEarlierRecordStaysUntilTheNewFirstPageIsWhole) {
    const std::string earlier = "Applied on Friday 14 Feb 1997 at 09:00:00.\r\nan earlier applicant\r\n";
    const std::string page1Keys = "<Down><Enter>Handle<Enter>Group<Enter><Esc>y";
    const std::string whole = page1Keys + "Board<Enter><Esc>y" + "x<Esc>";
    const std::string newRecord = RunScript(whole).File("APPLIED.QPH");
    const std::string newPage1 = RunScript(page1Keys).File("APPLIED.QPH");
    ASSERT_LT(newPage1.size(), newRecord.size());
    enum Fault { None, Write, Close, Create };
    const struct {
        const char* what;
        std::string keys;
        Fault fault;
        size_t failAt;  // for Write: which write; the first is page 1's
        FailingWrite::How how;
        int exitCode;
        std::string record;
    } cases[] = {
        {"page 1 finds no room", whole, Write, 1, FailingWrite::NoSpace, 101, earlier},
        {"page 1 passes a size limit", whole, Write, 1, FailingWrite::TooLarge, 101, earlier},
        {"page 1 partly written", whole, Write, 1, FailingWrite::ShortThenNoSpace, 101, earlier},
        {"page 1 not known to be on the disk", whole, Close, 0, FailingWrite::NoSpace, 101, earlier},
        {"page 1 cannot be made", whole, Create, 0, FailingWrite::NoSpace, 5, earlier},
        {"page 2 finds no room", whole, Write, 2, FailingWrite::NoSpace, 101, newPage1},
        {"the run ends at page 2", page1Keys, None, 0, FailingWrite::NoSpace, 124, newPage1},
        {"a whole application", whole, None, 0, FailingWrite::NoSpace, 0, newRecord},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirOwner dir{MakeTempDir()};
        { std::ofstream(dir.path + "/APPLIED.QPH", std::ios::binary) << earlier; }
        std::vector<RecordWrite> writes;
        HarnessOptions o;
        o.workDir = dir.path;
        o.files = [&](std::unique_ptr<FileLayer> disk) -> std::unique_ptr<FileLayer> {
            if (c.fault == Close) return std::make_unique<FaultyFiles>(Op::Close, EIO, std::move(disk));
            if (c.fault == Create) return std::make_unique<FaultyFiles>(Op::Create, EACCES, std::move(disk));
            auto files = std::make_unique<FailingWrite>(&writes, std::move(disk));
            if (c.fault == Write) files->failAt = c.failAt;
            files->how = c.how;
            return files;
        };
        RunResult r = RunScript(c.keys, std::move(o));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.runError;
        EXPECT_EQ(FilesIn(dir.path), (std::map<std::string, std::string>{{"APPLIED.QPH", c.record}}));
    }
}

// A call killed at any step of its first page, as by a crash (or a power
// loss once what it wrote reached the disk): no file under a record's name
// is empty or holds part of a page. Killed between page 1's creation and
// its write, or between the write and the close, the call leaves no
// record at all; once the close has returned, page 1 is whole.
TEST(FileFaults, AKilledCallLeavesNoEmptyOrPartialRecord) {
    const std::string name = "APPLIED-1-19970216-153228.QPH";
    const std::string page = "Applied on Sunday 16 Feb 1997 at 15:32:28.\r\nZed\r\n";
    enum class Step { Create, Write, Close };
    const struct {
        const char* what;
        Step killedAfter;
        std::map<std::string, std::string> records;
    } cases[] = {
        {"between create and write", Step::Create, {}},
        {"between write and close", Step::Write, {}},
        {"after the close", Step::Close, {{name, page}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirOwner dir{MakeTempDir()};
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto files = MakeRecordFileLayer(dir.path, name);
            int h = -1;
            if (files->Create("APPLIED.QPH", h)) ::_exit(1);
            if (c.killedAfter == Step::Create) ::raise(SIGKILL);
            if (files->Write(h, reinterpret_cast<const uint8_t*>(page.data()), page.size())) ::_exit(2);
            if (c.killedAfter == Step::Write) ::raise(SIGKILL);
            if (files->Close(h)) ::_exit(3);
            ::raise(SIGKILL);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped at step " << WEXITSTATUS(status);
        std::map<std::string, std::string> records;
        for (const auto& [file, bytes] : FilesIn(dir.path))
            if (file.rfind("APPLIED-", 0) == 0 && file.size() > 4 && file.substr(file.size() - 4) == ".QPH")
                records[file] = bytes;
        EXPECT_EQ(records, c.records);
    }
}

// A run-time error's line for the log names the file the page went to: in
// a directory of records, the call's own record, not APPLIED.QPH.
TEST(FileFaults, TheErrorLineNamesTheFileBeingMade) {
    const std::string keys = "<Down><Enter>Handle<Enter><Esc>y" "Board<Enter><Esc>y" "x<Esc>";
    const std::string name = "APPLIED-19970216-153228.QPH";
    const std::string noSpace = std::strerror(ENOSPC);
    const struct {
        const char* what;
        bool records;          // a directory of records, else APPLIED.QPH in the directory
        bool taken;            // an earlier caller has the call's first name
        std::string subdir;    // the records' directory in the run's directory ("" itself)
        size_t failAt;         // the write that fails (0: none)
        int exitCode;
        std::string file;      // named in the line, in the records' directory
        std::string why;
    } cases[] = {
        {"page 1 without room", true, false, "", 1, 101, name, noSpace},
        {"page 1 under a taken name", true, true, "", 1, 101, "APPLIED-19970216-153228-2.QPH", noSpace},
        {"page 2 without room", true, false, "", 2, 101, name, noSpace},
        {"no such directory", true, false, "gone", 0, 3, name, std::strerror(ENOENT)},
        {"APPLIED.QPH without room", false, false, "", 1, 101, "APPLIED.QPH", noSpace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDirOwner dir{MakeTempDir()};
        const std::string records = c.subdir.empty() ? dir.path : dir.path + "/" + c.subdir;
        if (c.taken) std::ofstream(dir.path + "/" + name) << "earlier";
        std::vector<RecordWrite> writes;
        HarnessOptions o;
        o.workDir = dir.path;
        o.files = [&](std::unique_ptr<FileLayer> disk) {
            auto files = std::make_unique<FailingWrite>(
                &writes, c.records ? MakeRecordFileLayer(records, name) : std::move(disk));
            files->failAt = c.failAt;
            return files;
        };
        RunResult r = RunScript(keys, std::move(o));
        EXPECT_EQ(r.exitCode, c.exitCode);
        const char* where = c.failAt ? "CloseTextFile" : "CreateTextFile";
        char number[4];
        std::snprintf(number, sizeof number, "%03d", c.exitCode);
        EXPECT_EQ(r.runError, std::string("runtime error ") + number + " at " + where + ": " + records + "/" + c.file +
                                  ": " + c.why);
        if (c.failAt == 1) {
            EXPECT_FALSE(r.FileExists(c.file)) << "a first page that failed leaves no record";
        }
    }
}

// A machine has the files its host gives it. One given none refuses every
// file, so the program stops at its first page with its run-time error, and
// what it stopped with reaches the host for its log.
TEST(FileFaults, AMachineGivenNoFilesStopsAtPageOneAndTellsItsHost) {
    struct LoggingHost : HeadlessHost {
        std::vector<RunErrorReport> reports;
        void RunErrorStop(const Machine&, const RunErrorReport& e) override { reports.push_back(e); }
    } host;
    std::string error;
    ASSERT_TRUE(ParseKeyScript("<Down><Enter>Handle<Esc>y", host.steps, error)) << error;
    Machine m;
    ProgramState program;
    const int code = RunProgramOn(m, program, host, MachineType::Vga, WallClock{1997, 2, 16, 15, 32, 28});
    EXPECT_EQ(code, 5);
    EXPECT_FALSE(host.ranOut);
    EXPECT_FALSE(program.Part<ShellState>().HasApplied);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0].number, 5);
    EXPECT_EQ(host.reports[0].where, "CreateTextFile");
    EXPECT_EQ(host.reports[0].cause, "APPLIED.QPH: No such device");
    EXPECT_EQ(RunErrorText(host.reports[0]), "runtime error 005 at CreateTextFile: APPLIED.QPH: No such device");
    std::string screen;
    for (int i = 0; i < 2000; ++i) screen += char(CellChar(m, i));
    EXPECT_NE(screen.find("Runtime error 005 at CreateTextFile."), std::string::npos);
}

}  // namespace

// A directory that takes no new file (another user's, or read-only) with a
// record there that this user may write: page 1 goes into that file in its
// place, as the program always could, and the record stays as it was until
// the page's one write. As root the layer runs as nobody, in a child.
TEST(FileFaults, ARecordInADirectoryThatTakesNoNewFileIsWrittenInItsPlace) {
    const OtherUser user;
    if (!user.found) GTEST_SKIP() << "root, and no user nobody to write as";
    TempDirOwner dir{MakeTempDir()};
    const std::string record = dir.path + "/APPLIED.QPH";
    const std::string earlier = "an earlier record\r\n", page = "the new page 1\r\n";
    { std::ofstream(record, std::ios::binary) << earlier; }
    ASSERT_EQ(::chown(record.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0555), 0);
    // The child's answer: 0, or the step that went wrong.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!user.Become()) ::_exit(10);
        std::unique_ptr<FileLayer> files = MakePosixFileLayer(dir.path);
        int h = -1;
        if (files->Create("APPLIED.QPH", h)) ::_exit(11);
        if (files->Discard(h)) ::_exit(12);  // given up before its write
        std::ifstream kept(record, std::ios::binary);
        if (std::string(std::istreambuf_iterator<char>(kept), {}) != earlier) ::_exit(13);
        if (files->Create("APPLIED.QPH", h)) ::_exit(14);
        if (files->Write(h, reinterpret_cast<const uint8_t*>(page.data()), page.size())) ::_exit(15);
        ::_exit(files->Close(h) ? 16 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(dir.path.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot become the user; 11-16: the step that failed";
    EXPECT_EQ(FilesIn(dir.path), (std::map<std::string, std::string>{{"APPLIED.QPH", page}}));
}
