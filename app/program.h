// The program as the hosts see it: one entry point that runs it on a machine.
#pragma once

#include "pc/machine.h"

// Powers the machine on, loads the program and runs it to its end; returns
// the exit code, the program's own or the one its host stopped it with
// (StopRun). Other exceptions pass through.
int RunProgramOn(Machine& m, Host& host, MachineType type, const WallClock& start);
