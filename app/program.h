// The program as the hosts see it: one entry point that runs it on a machine.
#pragma once

#include "pc/machine.h"

// Powers the machine on, loads the program and runs it to its end; returns
// the exit code. Exceptions other than the program's own end pass through.
int RunProgramOn(Machine& m, Host& host, MachineType type, const WallClock& start);
