// A record the receiver took, into the records directory: through the same
// record files as the SSH service's (host/record_files), under a name of its
// own (APPLIED-WEB-<YYYYMMDD>-<HHMMSS>.QPH, -2 ... where taken), in one
// write synced to the disk, or not at all.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <sys/stat.h>

struct Stored {
    int status = 201;    // 201, or the 5xx of a record that could not be kept
    std::string name;    // the record's file (201)
    std::string reason;  // why not, for the sender
    std::string detail;  // the system's word for it, for the log
};

// The files the records directory holds, so that a flood of records does
// not read it whole for each: counted again when the directory changed
// other than by the receiver's own records, and at least once a second.
struct DirectoryCount {
    long files = -1;     // -1: not counted yet
    timespec changed{};  // the directory's time of change when counted
    std::time_t countedAt = 0;
};

// The names the receiver's records took in one second (NAME, NAME-2, ...),
// so that a burst of records in a second does not try each taken name again.
struct SecondsNames {
    std::time_t second = -1;
    long next = 1;  // the number the next record's name is tried from
};

// Stores `bytes` unless the directory holds `most` files already.
Stored KeepRecord(const std::string& dir, std::string_view bytes, long most, std::time_t now, DirectoryCount& count,
                  SecondsNames& names);
