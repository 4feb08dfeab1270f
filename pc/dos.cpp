// DOS services of the emulated PC.
#include "pc/dos.h"

#include "pc/console.h"
#include "pc/machine.h"
#include "pc/pc.h"

#include <cstdio>
#include <string>

namespace {

// Days since 1970-01-01 of a civil date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years run from March here, so January and February belong to the year before and the leap
    // day comes last.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // Days since 1 March: April is month 1 and starts at (153 + 2) / 5 = 31. Adding -3 to the
    // unsigned month wraps round to the right value.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Dividing by 365 alone would run ahead because of leap days. Day 1460, the 29 February that
    // ends the fourth year, gives (1460 - 1) / 365 = 3, still that year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

constexpr uint64_t kDotsPerCentisecond = kDotClockHz / 100;

// Rounds down where plain division rounds towards zero: -1 by 100 gives -1. Moments before 1970
// need this to fall in the right day and second.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : (a - b + 1) / b; }

// Hundredths of a second since 1970 at the machine's clock 0.
int64_t StartCentis(const WallClock& w) {
    return DaysFromCivil(w.year, unsigned(w.month), unsigned(w.day)) * 8'640'000 +
           (w.hour * 3600 + w.minute * 60 + w.second) * 100;
}

// Hundredths of a second since the machine's start-of-day clock.
struct Now {
    int64_t days;
    int64_t centis;  // within the day
};

Now CurrentMoment() {
    const Machine& m = PC();
    int64_t t = StartCentis(m.startTime) + int64_t(m.clock / kDotsPerCentisecond);
    int64_t days = FloorDiv(t, 8'640'000);
    return {days, t - days * 8'640'000};
}

}  // namespace

DosDate GetSystemDate() {
    Now n = CurrentMoment();
    int y, mo, d;
    CivilFromDays(n.days, y, mo, d);
    DosDate r;
    r.year = uint16_t(y);
    r.month = uint8_t(mo);
    r.day = uint8_t(d);
    // The remainder can be as low as -6, and adding 11 keeps the sum positive. Day 0 gives 11 % 7
    // = 4, counting from Sunday as 0.
    r.dayOfWeek = uint8_t(((n.days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    return r;
}

DosTime GetSystemTime() {
    Now n = CurrentMoment();
    DosTime t;
    t.hour = uint8_t(n.centis / 360000);
    t.minute = uint8_t(n.centis / 6000 % 60);
    t.second = uint8_t(n.centis / 100 % 60);
    t.hundredths = uint8_t(n.centis % 100);
    return t;
}

// The clock value at which the seconds next change. It is always later than the present clock:
// exactly on a second, it is the one after.
uint64_t NextSecondClock(const Machine& m) {
    const int64_t start = StartCentis(m.startTime);
    const int64_t now = start + int64_t(m.clock / kDotsPerCentisecond);
    const int64_t nextSecond = (FloorDiv(now, 100) + 1) * 100;
    return uint64_t(nextSecond - start) * kDotsPerCentisecond;
}

// Steps the shared seed, then scales it to 0 .. n - 1 by taking the high half of the product; a
// seed of 80000000h with n = 26 gives 13. Each call moves the seed, so the order of draws affects
// the results.
uint16_t RandomBelow(uint16_t n) {
    DosState& dos = PC().dos;
    dos.randSeed = dos.randSeed * 134775813u + 1u;
    return uint16_t((uint64_t(dos.randSeed) * n) >> 32);
}

void ExitProgram(int code) { throw ProgramExit{code}; }

// Never returns, as ExitProgram throws. The host gets the cause before the screen changes; the
// screen line has only the number and the place.
void RunError(int number, const char* where, const std::string& cause) {
    char line[96];
    std::snprintf(line, sizeof line, "Runtime error %03d at %s.", number, where);
    Machine& m = PC();
    if (m.host) m.host->RunErrorStop(m, RunErrorReport{number, where, cause});
    WriteLineString(line);
    ExitProgram(number);
}

// ---- text files ----

namespace {

[[noreturn]] void FileError(const TextFile& f, const FileFault& fault, const char* where) {
    RunError(int(fault.error), where, PC().files->PathOf(f.name) + ": " + fault.cause);
}

// The file as the open found it, before the run-time error of a failed write.
void PutBack(TextFile& f) {
    // Results are ignored because the caller reports the fault that led here.
    FileLayer& files = *PC().files;
    if (f.created) {
        (void)files.Discard(f.handle);
    } else {
        (void)files.Truncate(f.handle, f.sizeAtOpen);
        (void)files.Close(f.handle);
    }
    f.handle = -1;
}

}  // namespace

void CreateTextFile(TextFile& f, const std::string& name) {
    f.name = name;
    f.buffer.clear();
    const FileFault fault = PC().files->Create(name, f.handle);
    if (fault) FileError(f, fault, "CreateTextFile");
    f.created = true;
    f.sizeAtOpen = 0;
}

void AppendTextFile(TextFile& f, const std::string& name) {
    f.name = name;
    f.buffer.clear();
    FileLayer& files = *PC().files;
    FileFault fault = files.Append(name, f.handle);
    if (!fault) {
        fault = files.Size(f.handle, f.sizeAtOpen);
        // Without the size a failed write could not be undone, so the open fails too. The handle
        // is closed first, since FileError throws.
        if (fault) {
            (void)files.Close(f.handle);
            f.handle = -1;
        }
    }
    if (fault) FileError(f, fault, "AppendTextFile");
    f.created = false;
}

// Text only gathers in memory; CloseTextFile writes it all at once.
void WriteFileString(TextFile& f, const std::string& text) { f.buffer += text; }

void WriteFileLine(TextFile& f) { f.buffer += "\r\n"; }

void CloseTextFile(TextFile& f) {
    FileLayer& files = *PC().files;
    std::string page;
    // Emptied before anything can throw, so a failed close leaves no old text in the buffer.
    page.swap(f.buffer);
    FileFault fault;
    if (!page.empty()) fault = files.Write(f.handle, reinterpret_cast<const uint8_t*>(page.data()), page.size());
    if (fault) {
        PutBack(f);
        FileError(f, fault, "CloseTextFile");
    }
    fault = files.Close(f.handle);
    f.handle = -1;
    if (!fault) return;
    // The system could not say the page is on the disk: it is taken back
    // as a failed write is. A created file's layer has let go of it; an
    // appended one is cut back through the file opened again.
    if (!f.created && !files.Append(f.name, f.handle)) {
        (void)files.Truncate(f.handle, f.sizeAtOpen);
        (void)files.Close(f.handle);
        f.handle = -1;
    }
    FileError(f, fault, "CloseTextFile");
}

bool HostKeepsRecords() { return PC().files->RecordsKept(); }

// ---- heap ----

uint32_t GetMem(uint16_t size) {
    DosState& dos = PC().dos;
    // The free list is set up on first use, so heapLimit must be set before then; 0 means the
    // whole heap.
    if (!dos.heapReady) {
        uint32_t end = dos.heapLimit ? kHeapStart + dos.heapLimit : kHeapEnd;
        dos.freeList = {{kHeapStart, end - kHeapStart}};
        dos.heapReady = true;
    }
    uint32_t need = (uint32_t(size) + 7u) & ~7u;  // blocks of 8 bytes, as the heap keeps them
    for (size_t i = 0; i < dos.freeList.size(); ++i) {
        auto& b = dos.freeList[i];
        // First fit: the lowest block that is large enough gives up its front.
        if (b.size < need) continue;
        uint32_t at = b.address;
        b.address += need;
        b.size -= need;
        if (b.size == 0) dos.freeList.erase(dos.freeList.begin() + long(i));
        return at;
    }
    RunError(203, "GetMem");
}

// Blocks carry no header, so the caller must pass the size given to GetMem; both round it alike,
// 13 to 16.
void FreeMem(uint32_t address, uint16_t size) {
    uint32_t len = (uint32_t(size) + 7u) & ~7u;
    auto& fl = PC().dos.freeList;
    size_t i = 0;
    while (i < fl.size() && fl[i].address < address) ++i;
    // The list stays sorted by address, which lets the joins below look only at direct neighbours.
    fl.insert(fl.begin() + long(i), {address, len});
    // Join with the neighbours so the heap does not crumble.
    if (i + 1 < fl.size() && fl[i].address + fl[i].size == fl[i + 1].address) {
        fl[i].size += fl[i + 1].size;
        fl.erase(fl.begin() + long(i + 1));
    }
    // The block after was joined first, so i still names the freed block and this join can span
    // all three.
    if (i > 0 && fl[i - 1].address + fl[i - 1].size == fl[i].address) {
        fl[i - 1].size += fl[i].size;
        fl.erase(fl.begin() + long(i));
    }
}
