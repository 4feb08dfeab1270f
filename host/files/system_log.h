// The run-time error's line in the system's log too (syslog, ident
// qphapply), for a service whose stderr is the caller's own screen (the
// terminal under sshd): there it would reach the caller, not the sysop.
#pragma once

#include "pc/machine.h"

void LogRunErrorToSystem(const RunErrorReport& e);
