// Records kept for an operator (a door's sysop, the group behind an SSH
// service): each application a file of its own in the operator's
// directory, named after the moment the session began, so that no caller's
// record overwrites another's.
#pragma once

#include "pc/machine.h"

#include <ctime>
#include <memory>
#include <string>

// The first name a session's record gets: APPLIED-<node>-<YYYYMMDD>-<HHMMSS>.QPH
// (local time), without the node when `node` is negative.
std::string RecordFileName(int node, std::time_t sessionStart);

// Files of a session: APPLIED.QPH goes to DIR/recordName, or with -2, -3,
// ... before .QPH when that name is taken (O_EXCL, never through a link);
// page 2 appends to the file page 1 created; other names go to DIR.
std::unique_ptr<FileLayer> MakeRecordFileLayer(const std::string& dir, const std::string& recordName);
