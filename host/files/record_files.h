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
// The first name of a record the web page sent to qphapply-receive:
// APPLIED-WEB-<YYYYMMDD>-<HHMMSS>.QPH (its arrival in local time).
std::string WebRecordFileName(std::time_t arrival);
// The first name of an RLogin caller's record:
// APPLIED-RLOGIN-<TAG>-<alias>-<YYYYMMDD>-<HHMMSS>.QPH. Of the tag and the
// alias the caller's board sent, only the letters and digits of ASCII go in,
// each run of anything else one '_', at most 24 of each ("_" for none): no
// caller's text reaches another directory or another name's form.
std::string RloginRecordFileName(const std::string& tag, const std::string& alias, std::time_t callStart);

// Where a record came from, as its name tells: a door's node, the service
// of --records (SSH), the web page through the receiver, or an RLogin
// caller's tag and alias; Unknown for any other name (APPLIED.QPH of a
// single run, a file renamed).
struct RecordOrigin {
    enum class Way { Unknown, Door, Ssh, Web, Rlogin } way = Way::Unknown;
    int node = 0;            // a door's
    std::string tag, alias;  // an RLogin caller's, as its name has them ("" for none)
};
RecordOrigin OriginOfRecordName(const std::string& name);

// Why the records cannot go into `dir`, "" when they can ("does not
// exist", "not a directory", ...): it must be a directory in which this
// user (by the effective rights, as a set-user-ID board's door has them)
// may create files. Found at the start, not when a caller has typed a page.
std::string RecordDirectoryProblem(const std::string& dir);

// Files of one call: APPLIED.QPH becomes a new record in DIR, and page 2
// goes to the file page 1 got; other names go to DIR. Page 1 is written
// under a name of its own beside the records (<recordName>.<pid>.part, made
// with O_EXCL) and takes a record's name only once it is whole on the disk:
// linked under the first free one of <recordName>, then with -2, -3, ...
// before .QPH (a link never replaces a file, nor follows a symbolic one),
// the temporary name then removed and the directory synced. So no crash or
// power loss leaves an empty or partial file under a record's name, no
// record overwrites another, and a page 1 that cannot be written leaves no
// file. Messages name the record's own file (PathOf). The layer says that
// it keeps the records (RecordsKept). The names are tried from the
// `firstNumber`th on (1: recordName itself), for a writer that took those
// before it itself.
std::unique_ptr<FileLayer> MakeRecordFileLayer(const std::string& dir, const std::string& recordName,
                                               long firstNumber = 1);
