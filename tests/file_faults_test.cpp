// Every way a record file operation can fail ends the program with its DOS
// run-time error, and the file keeps only whole pages: a page whose write
// fails is taken back.
#include "app/program.h"
#include "app/shell.h"
#include "host/run_error_log.h"
#include "tests/harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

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
    int Create(const std::string& n, int& h) override { return Fail(Op::Create) ? err : real->Create(n, h); }
    int Append(const std::string& n, int& h) override { return Fail(Op::Append) ? err : real->Append(n, h); }
    int Write(int h, const uint8_t* d, size_t s) override { return Fail(Op::Write) ? err : real->Write(h, d, s); }
    int Close(int h) override {
        int e = real->Close(h);
        return Fail(Op::Close) ? err : e;
    }
    int Size(int h, uint64_t& size) override { return real->Size(h, size); }
    int Truncate(int h, uint64_t size) override { return real->Truncate(h, size); }
    int Remove(const std::string& n) override { return real->Remove(n); }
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
        {Op::Write, "WriteFileString", "", false},  // the stamp line was the first write: the record goes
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
    int Create(const std::string& n, int& h) override { return real->Create(n, h); }
    int Append(const std::string& n, int& h) override {
        page1 = false;
        return real->Append(n, h);
    }
    int Write(int h, const uint8_t* d, size_t s) override {
        writes->push_back({std::string(reinterpret_cast<const char*>(d), s), page1});
        if (writes->size() != failAt) return real->Write(h, d, s);
        switch (how) {
        case NoSpace: return ENOSPC;
        case Quota: return EDQUOT;
        case TooLarge: return EFBIG;
        case ShortThenNoSpace:
            // Part of it reached the disk before it filled.
            if (s > 1) (void)real->Write(h, d, s / 2);
            return ENOSPC;
        }
        return 0;
    }
    int Close(int h) override { return real->Close(h); }
    int Size(int h, uint64_t& size) override { return real->Size(h, size); }
    int Truncate(int h, uint64_t size) override { return real->Truncate(h, size); }
    int Remove(const std::string& n) override { return real->Remove(n); }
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
            const char* routine = all[k - 1].bytes == "\r\n" ? "WriteFileLine" : "WriteFileString";
            SCOPED_TRACE("write " + std::to_string(k) + " (" + routine + "), " + h.what);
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
    EXPECT_FALSE(program.shell.HasApplied);
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0].number, 5);
    EXPECT_EQ(host.reports[0].where, "CreateTextFile");
    EXPECT_EQ(host.reports[0].cause, "APPLIED.QPH: " + FileErrorText(ENODEV));
    EXPECT_EQ(RunErrorText(host.reports[0]), "runtime error 005 at CreateTextFile: APPLIED.QPH: " + FileErrorText(ENODEV));
    std::string screen;
    for (int i = 0; i < 2000; ++i) screen += char(CellChar(m, i));
    EXPECT_NE(screen.find("Runtime error 005 at CreateTextFile."), std::string::npos);
}

}  // namespace
