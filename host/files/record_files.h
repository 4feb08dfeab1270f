// Where a service that takes many callers keeps their applications: one
// file per application in the group's directory, named after the moment the
// call began, so that no caller's record overwrites another's.
#pragma once

#include "pc/machine.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>

// The first name of a call's record: APPLIED-<node>-<YYYYMMDD>-<HHMMSS>.QPH
// for a door's node, APPLIED-<YYYYMMDD>-<HHMMSS>.QPH without one (the
// call's start in local time).
std::string RecordFileName(std::optional<int> node, std::time_t callStart);

// Why the records cannot go into `dir`, "" when they can: it must be a
// directory in which this user (by the effective rights, as a set-user-ID
// board's door has them) may create files. Found at the start, not when a
// caller has typed a page.
std::string RecordDirectoryProblem(const std::string& dir);

// Files of one call: APPLIED.QPH goes to DIR/<recordName>, or with -2, -3,
// ... before .QPH when that name is taken (created with O_EXCL, no
// symbolic link followed; a page 1 that cannot be written leaves no file),
// and page 2 to the file page 1 got; other names go to DIR. Messages name
// the record's own file (PathOf). The layer says that it keeps the records
// (RecordsKept).
std::unique_ptr<FileLayer> MakeRecordFileLayer(const std::string& dir, const std::string& recordName);
