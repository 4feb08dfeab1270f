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

// Why the records cannot go into `dir`, "" when they can ("does not
// exist", "not a directory", ...): it must be a directory in which this user (by the effective rights, as a set-user-ID
// board's door has them) may create files. Found at the start, not when a
// caller has typed a page.
std::string RecordDirectoryProblem(const std::string& dir);

// A new record in a directory of records. It is written under a name of
// its own beside them (NAME.<pid>.part, made with O_EXCL) and takes a
// record's name only once it is whole on the disk: linked under the first
// free one of NAME, NAME-2, NAME-3, ... (a link never replaces a file, nor
// follows a symbolic one), the temporary name then removed and the
// directory synced. So no crash or power loss leaves an empty or partial
// file under a record's name, and no record overwrites another.
struct NewRecord {
    int handle = -1;     // open for writing while it is made
    std::string dir;     // the records' directory
    std::string name;    // the first name it may take
    std::string temp;    // its path while it is made
};

// Opens a new record for `name` in `dir`; 0 or an errno value.
int BeginRecord(const std::string& dir, const std::string& name, NewRecord& r);
// Syncs and closes it and gives it the first free name, in `placed`. On
// an error it is gone and no record's name was taken.
int PlaceRecord(NewRecord& r, std::string& placed);
// Closes it and takes it away: no record. 0 or the close's error.
int DropRecord(NewRecord& r);
// A whole record at once: `data` in one write, then placed as above.
int StoreRecord(const std::string& dir, const std::string& name, const uint8_t* data, size_t size,
                std::string& placed);

// Files of one call: APPLIED.QPH becomes a new record in DIR, first named
// <recordName> (BeginRecord, PlaceRecord; a page 1 that cannot be written
// leaves no file), and page 2 goes to the file page 1 got; other names go
// to DIR. Messages name the record's own file (PathOf). The layer says that
// it keeps the records (RecordsKept).
std::unique_ptr<FileLayer> MakeRecordFileLayer(const std::string& dir, const std::string& recordName);
