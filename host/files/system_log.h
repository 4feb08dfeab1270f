// The run-time error's whole line in the system's log (syslog, ident
// qphapply), for a service whose stderr is the caller's own screen (the
// terminal under sshd): there it would reach the caller, not the sysop,
// and show the caller the server's paths.
#pragma once

#include "pc/machine.h"

#include <string>

void LogRunErrorToSystem(const RunErrorReport& e);
// Any other line for the log of a service whose stderr reaches its caller.
void LogLineToSystem(const std::string& line);
