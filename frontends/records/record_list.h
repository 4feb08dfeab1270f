// The group's view of the applications: a directory of records from the
// door, the SSH service or the receiver (qphapply --list DIR, one line each
// in the terminal's character set, or --json with every answer in UTF-8),
// and one record as the form shows it (qphapply --show FILE).
#pragma once

#include <cstdio>
#include <string>

// Each returns the program's exit code: 0, or 2 for a directory or file
// that cannot be read (with a line on stderr); --show of a file that is no
// record says why on stderr and gives 1.
int ListRecords(const std::string& dir, bool json, std::FILE* out);
int ShowRecord(const std::string& file, std::FILE* out);
