// The line a run-time error leaves in the log of the shell or the board
// that started the program, e.g.
//   qphapply: runtime error 101 at CloseTextFile: /srv/qph/APPLIED.QPH: File too large
#pragma once

#include "pc/machine.h"

#include <string>

// The line without the program's name and the line end.
std::string RunErrorText(const RunErrorReport& e);
// Its start, the program's own words: the error number and the routine, as
// the program shows them ("runtime error 150 at CreateTextFile"), without
// the file and the system's reason.
std::string RunErrorWords(const RunErrorReport& e);
// The whole line on stderr.
void LogRunError(const RunErrorReport& e);
