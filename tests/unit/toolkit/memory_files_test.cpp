// The files kept in memory (the web page's) hold what the program writes as
// the directory's do: a whole application, and what every failed write of it
// leaves behind once the program has taken the page back.
#include "tests/support/harness.h"
#include "toolkit/files/errno_fault.h"
#include "toolkit/files/memory_files.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The adjacent literals join into one script. It leaves two pages with Esc and y, and the test
// below expects one write for each.
const char kApplication[] = "<Down><Enter>Handle<Enter>Group<Enter><Esc>y" "Board<Enter><Esc>y" "x<Esc>";

// Another layer's files, with its `failAt`-th write (1-based) failing.
struct FailingWrite : FileLayer {
    // The count goes up before it is compared, so it is at least 1 by then and a `failAt` of 0
    // never matches.
    size_t failAt = 0, writes = 0;
    std::unique_ptr<FileLayer> real;
    explicit FailingWrite(std::unique_ptr<FileLayer> r) : real(std::move(r)) {}
    FileFault Create(const std::string& n, int& h) override { return real->Create(n, h); }
    FileFault Append(const std::string& n, int& h) override { return real->Append(n, h); }
    FileFault Write(int h, const uint8_t* d, size_t s) override {
        // Only the one chosen write fails. Later ones, a repeat of the same data among them, have
        // higher numbers and go through.
        if (++writes != failAt) return real->Write(h, d, s);
        // Of 9 bytes, 4 reach the real layer; a single byte leaves nothing behind. The inner
        // result is dropped because the caller is told of a full disk either way.
        if (s > 1) (void)real->Write(h, d, s / 2);  // part of it got through
        return FaultOfErrno(ENOSPC, FileCall::Write);
    }
    FileFault Close(int h) override { return real->Close(h); }
    FileFault Size(int h, uint64_t& size) override { return real->Size(h, size); }
    FileFault Truncate(int h, uint64_t size) override { return real->Truncate(h, size); }
    FileFault Discard(int h) override { return real->Discard(h); }
};

// `record` is empty both for a missing file and for an empty one; `exists` tells the two apart.
struct Outcome {
    int exitCode;
    bool exists;
    std::string record;
};

// The run in memory, failing write `failAt` (0: none).
Outcome InMemory(size_t failAt, int refusal = 0) {
    // The run owns the layer through FailingWrite, and this pointer only looks into it. It is read
    // after RunScript returns, so the layer has to live as long as `r`.
    MemoryFileLayer* memory = nullptr;
    HarnessOptions o;
    // The directory's layer offered here is ignored, so the program's files go to memory alone.
    o.files = [&](std::unique_ptr<FileLayer>) {
        auto layer = std::make_unique<MemoryFileLayer>();
        layer->Refuse(refusal);
        memory = layer.get();
        auto failing = std::make_unique<FailingWrite>(std::move(layer));
        failing->failAt = failAt;
        return failing;
    };
    RunResult r = RunScript(kApplication, std::move(o));
    const std::vector<uint8_t>* bytes = memory->Contents("APPLIED.QPH");
    return {r.exitCode, bytes != nullptr, bytes ? std::string(bytes->begin(), bytes->end()) : ""};
}

// The same run on the directory's files.
Outcome OnDisk(size_t failAt, size_t* writes = nullptr) {
    FailingWrite* failing = nullptr;
    HarnessOptions o;
    // Here the offered layer is kept and wrapped, so both runs count and fail their writes by the
    // same rule.
    o.files = [&](std::unique_ptr<FileLayer> disk) {
        auto layer = std::make_unique<FailingWrite>(std::move(disk));
        layer->failAt = failAt;
        failing = layer.get();
        return layer;
    };
    RunResult r = RunScript(kApplication, std::move(o));
    // The total is known only once the script has run to its end.
    if (writes) *writes = failing->writes;
    return {r.exitCode, r.FileExists("APPLIED.QPH"), r.File("APPLIED.QPH")};
}

TEST(MemoryFiles, AnApplicationAndEachFailedWriteLeaveWhatTheDirectoryKeeps) {
    size_t writes = 0;
    const Outcome disk = OnDisk(0, &writes);
    ASSERT_EQ(disk.exitCode, 0);
    ASSERT_EQ(writes, 2u) << "one write a page";
    const Outcome memory = InMemory(0);
    EXPECT_EQ(memory.exitCode, 0);
    EXPECT_TRUE(memory.exists);
    EXPECT_EQ(memory.record, disk.record);
    // The number of writes comes from the run without a failure, so each of them gets its turn to
    // fail, on both kinds of files.
    for (size_t k = 1; k <= writes; ++k) {
        SCOPED_TRACE("write " + std::to_string(k) + " fails");
        const Outcome d = OnDisk(k), m = InMemory(k);
        EXPECT_EQ(m.exitCode, d.exitCode);
        EXPECT_EQ(m.exists, d.exists);
        EXPECT_EQ(m.record, d.record);
    }
}

TEST(MemoryFiles, RefusedFilesEndTheProgramWithItsRunTimeError) {
    // No write is made to fail here; the layer itself refuses with EACCES.
    const Outcome o = InMemory(0, EACCES);
    EXPECT_EQ(o.exitCode, 5);
    EXPECT_FALSE(o.exists);
}

TEST(MemoryFiles, HandlesAndNames) {
    MemoryFileLayer files;
    int h = 0, other = 0;
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(files.Append("A", h).error, DosError::FileNotFound) << "appending needs the file";
    ASSERT_FALSE(files.Create("A", h));
    ASSERT_FALSE(files.Write(h, abc, 3));
    ASSERT_FALSE(files.Close(h));
    EXPECT_EQ(files.Write(h, abc, 3).error, DosError::InvalidHandle) << "a closed handle";
    EXPECT_EQ(files.Close(h).error, DosError::InvalidHandle);
    ASSERT_FALSE(files.Append("A", other));
    EXPECT_NE(other, h) << "handles are not reused";
    ASSERT_FALSE(files.Write(other, abc, 2));
    uint64_t size = 0;
    ASSERT_FALSE(files.Size(other, size));
    // Three bytes from the first handle and two appended make five.
    EXPECT_EQ(size, 5u);
    // The cut leaves only the a, and the c written next lands right behind it, not at the old
    // offset 5.
    ASSERT_FALSE(files.Truncate(other, 1));
    ASSERT_FALSE(files.Write(other, abc + 2, 1));
    EXPECT_EQ(*files.Contents("A"), (std::vector<uint8_t>{'a', 'c'})) << "writes go to the end after a cut";
    // Two calls of Write have gone through by now besides the first file's one, or will have by
    // the close, yet the count rises by one: it goes by closed handles, not by calls.
    EXPECT_EQ(files.Writes("A"), 1) << "the append not yet closed";
    ASSERT_FALSE(files.Close(other));
    EXPECT_EQ(files.Writes("A"), 2);
    ASSERT_FALSE(files.Create("A", h));
    ASSERT_FALSE(files.Write(h, abc, 1));
    // What is written after a Create is kept apart from the file of that name until Close puts it
    // in place; the Discard further down relies on the same rule.
    EXPECT_EQ(*files.Contents("A"), (std::vector<uint8_t>{'a', 'c'})) << "the earlier file stays until the close";
    ASSERT_FALSE(files.Close(h));
    EXPECT_EQ(*files.Contents("A"), (std::vector<uint8_t>{'a'})) << "and is replaced then";
    EXPECT_EQ(files.Writes("A"), 1) << "a new file's first write";
    ASSERT_FALSE(files.Create("A", h));
    ASSERT_FALSE(files.Write(h, abc, 3));
    ASSERT_FALSE(files.Discard(h));
    EXPECT_EQ(*files.Contents("A"), (std::vector<uint8_t>{'a'})) << "a file given up leaves the earlier one";
    // Giving a file up also ends its handle, just as closing does.
    EXPECT_EQ(files.Discard(h).error, DosError::InvalidHandle);
    ASSERT_FALSE(files.Create("B", h));
    ASSERT_FALSE(files.Discard(h));
    EXPECT_EQ(files.Contents("B"), nullptr) << "and makes none";
    // Neither discarded handle has added to a count.
    EXPECT_EQ(files.Writes("A"), 1);
    EXPECT_EQ(files.Writes("B"), 0);
}

}  // namespace
