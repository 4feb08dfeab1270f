// DOS services: the clock, random numbers, text files, the heap and the end
// of the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DosDate {
    uint16_t year = 0;
    uint8_t month = 0, day = 0, dayOfWeek = 0;  // dayOfWeek 0 = Sunday
};
struct DosTime {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
DosDate GetSystemDate();
DosTime GetSystemTime();

struct Machine;
// The machine clock (in dots) at which GetSystemTime's second next changes.
uint64_t NextSecondClock(const Machine& m);

// 0 .. n-1 from the run's linear congruential generator (seed 0 at start).
uint16_t RandomBelow(uint16_t n);

// Thrown to end the process: unwinds to the launcher, which gives the
// frontend back and exits with the code.
struct ProgramExit {
    int code;
};
[[noreturn]] void ExitProgram(int code);

// The run-time error stop: the host is told (with the cause, when there is
// one) for its log, "Runtime error NNN at <where>." goes through the
// console, then the process ends with that number.
[[noreturn]] void RunError(int number, const char* where, const std::string& cause = "");


// Text files, through the files the host gave the machine. No operation
// returns an error: a failure ends the program with its run-time error,
// whose cause names the file and the system's reason.
//
// What is written between an open and the close is one whole. The file's
// buffer holds it until the close, which writes it in one go and has it put
// on the disk; a created file takes the place of the earlier one of its
// name only then. A close that fails puts the file back as the open found
// it (an appended file cut back to its size then, a created one gone and
// the earlier one as it was), so that a full disk or a size limit never
// leaves part of a page, nor loses the record before it.
struct TextFile {
    int handle = -1;
    std::string name;
    bool created = false;
    uint64_t sizeAtOpen = 0;
    std::string buffer;  // what was written since the open
};
void CreateTextFile(TextFile& f, const std::string& name);
void AppendTextFile(TextFile& f, const std::string& name);
void WriteFileString(TextFile& f, const std::string& text);
void WriteFileLine(TextFile& f);
void CloseTextFile(TextFile& f);
// The files go where the host keeps every application itself (a door, an
// SSH service), so there is nothing for the applicant to upload.
bool HostKeepsRecords();

// The heap: blocks of the machine's memory; a request that cannot be met
// ends the program with run-time error 203.
uint32_t GetMem(uint16_t size);
void FreeMem(uint32_t address, uint16_t size);

// What the DOS services keep between calls; each machine has its own.
struct DosState {
    uint32_t randSeed = 0;
    uint32_t heapLimit = 0;  // 0: the whole heap region
    struct Block {
        uint32_t address, size;
    };
    std::vector<Block> freeList;  // empty and !heapReady: the whole region is free
    bool heapReady = false;
};
