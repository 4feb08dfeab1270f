// Every way a record file operation can fail ends the program with its DOS
// run-time error, and the file keeps exactly what reached it.
#include "app/shell.h"
#include "tests/harness.h"

#include <gtest/gtest.h>

#include <cerrno>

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
        {Op::Write, "WriteFileString", "", true},  // the stamp line was the first write
        {Op::Close, "CloseTextFile", "page1", true},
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

}  // namespace
