// Fuzz target: the whole program, headless, driven by random key bytes and
// pauses through the menu, the info viewer, the member-list notice, the form
// and the idle clock. Every run must end by the exit screen or by running
// out of keys, within a bounded machine time, without a write outside video
// memory; a record file must hold the stamp and the answers the form kept,
// 13 lines after page 1 and exactly 25 once page 2 is appended, each ended
// by CR LF.
//
// Input: key bytes, where FFh starts an escape: FFh FFh is the key byte FFh,
// FFh n a pause of 25 ms, 500 ms, 2 s, 30 s or 121 s (n mod 5). A 0 joins
// the byte after it into one extended key.
#include "app/application_form.h"
#include "app/program_state.h"
#include "frontends/frontends.h"
#include "frontends/headless/headless.h"
#include "host/files/disk_files.h"
#include "pc/machine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kPauses[] = {25'000, 500'000, 2'000'000, 30'000'000, 121'000'000};
constexpr uint64_t kMostPausing = 400'000'000;  // beyond this the rest of the pauses are dropped
// Machine time that any one key may take: a screen change with its effects
// is under two seconds.
constexpr uint64_t kSecondsPerKey = 10;

std::string workDir;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "program: %s\n", what);
    std::abort();
}

struct BoundedHost : HeadlessHost {
    uint64_t limit = 0;
    void Advance(Machine& m, uint64_t until, bool wakeOnKey) override {
        HeadlessHost::Advance(m, until, wakeOnKey);
        if (m.clock > limit) Fail("the program ran past its machine time bound without waiting for a key");
    }
};

// The real files, with a count of the record writes that completed.
struct CountingFiles : FileLayer {
    std::unique_ptr<FileLayer> real = MakePosixFileLayer(workDir);
    int* created;
    int* appended;
    int openKind = 0;  // 1 created, 2 appended
    CountingFiles(int* c, int* a) : created(c), appended(a) {}
    int Create(const std::string& name, int& handle) override {
        openKind = 1;
        return real->Create(name, handle);
    }
    int Append(const std::string& name, int& handle) override {
        openKind = 2;
        return real->Append(name, handle);
    }
    int Write(int handle, const uint8_t* data, size_t size) override { return real->Write(handle, data, size); }
    int Close(int handle) override {
        int r = real->Close(handle);
        if (r == 0) ++*(openKind == 1 ? created : appended);
        return r;
    }
    int Size(int h, uint64_t& size) override { return real->Size(h, size); }
    int Truncate(int h, uint64_t size) override { return real->Truncate(h, size); }
    int Discard(int h) override { return real->Discard(h); }
};

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void CheckRecord(const std::string& bytes, int pages, const FormState& form) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) Fail("the record's last line has no CR LF");
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    if (lines.size() != size_t(1 + 12 * pages)) Fail("the record has the wrong number of lines");
    const std::string& stamp = lines[0];
    if (stamp.rfind("Applied on ", 0) != 0 || stamp.back() != '.') Fail("the record's first line is not its stamp");
    for (int p = 0; p < pages; ++p)
        for (int k = 0; k < 12; ++k) {
            const std::string& answer = form.FormAnswers[size_t(p)][size_t(k)];
            if (lines[size_t(1 + 12 * p + k)] != answer) Fail("a record line differs from the answer the form kept");
            if (answer.size() > 42) Fail("an answer longer than its field");
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/qphfuzz.XXXXXX";
    if (!mkdtemp(tmpl)) Fail("no working directory");
    workDir = tmpl;
    std::atexit([] {
        unlink((workDir + "/" + kAppliedFileName).c_str());
        rmdir(workDir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BoundedHost host;
    uint64_t pausing = 0;
    size_t keys = 0;
    for (size_t i = 0; i < size; ++i) {
        uint8_t b = data[i];
        if (b == 0xFF) {
            if (++i == size) break;
            if (data[i] != 0xFF) {
                const uint64_t us = kPauses[data[i] % 5];
                if (pausing + us > kMostPausing) continue;
                pausing += us;
                host.steps.push_back({{}, us});
                continue;
            }
        }
        ScriptStep s;
        s.bytes.push_back(b);
        if (b == 0) {
            if (++i == size) break;
            s.bytes.push_back(data[i]);
        }
        host.steps.push_back(s);
        ++keys;
    }
    host.limit = DotsFromMicroseconds(pausing) + (keys + 1) * kSecondsPerKey * kDotClockHz;

    const std::string recordPath = workDir + "/" + kAppliedFileName;
    unlink(recordPath.c_str());
    int created = 0, appended = 0;
    Machine m;
    ProgramState program;
    m.files = std::make_unique<CountingFiles>(&created, &appended);
    const int code = RunProgramOn(m, program, host, MachineType::Vga, WallClock{1997, 2, 16, 15, 32, 28});
    const std::string record = ReadFile(recordPath);
    const bool recordExists = access(recordPath.c_str(), F_OK) == 0;
    if (code != 0 && code != 124) Fail("the program ended with an error");
    if (m.outOfRangeWrites != 0) Fail("a write outside video memory");
    if (created > 1 || appended > 1 || appended > created) Fail("the record was written out of order");
    if (created == 1) CheckRecord(record, appended == 1 ? 2 : 1, program.form);
    else if (recordExists) Fail("a record file without a completed page");
    return 0;
}
