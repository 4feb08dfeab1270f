// The program as the hosts see it: one entry point that runs it on a machine.
#pragma once

#include "pc/machine.h"

struct ProgramState;

// The record file the program writes each application to, in the PC's
// current directory: what a host that keeps the files (the web page's
// memory) reads back.
inline constexpr const char* kAppliedFileName = "APPLIED.QPH";
// The record is written a page at a time, each page in one write: it is
// whole once every page is in.
inline constexpr int kRecordPages = 2;

// Powers the machine on, loads the program and runs it to its end; returns
// the exit code, the program's own or the one its host stopped it with
// (StopRun). Other exceptions pass through. The machine and the program are
// the thread's for the run alone (RunContext): afterwards the thread has
// what it had before.
int RunProgramOn(Machine& m, Host& host, MachineType type, const WallClock& start);
// The same with the program's state in `program`, which starts afresh and
// after the run holds what the run left there (for tests). The run is this
// thread's: another thread can run another machine and program meanwhile.
int RunProgramOn(Machine& m, ProgramState& program, Host& host, MachineType type, const WallClock& start);
