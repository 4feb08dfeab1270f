// The files of the emulated PC: what the DOS file services open, read and
// write through. The machine has no disk of its own; the host gives it one
// (a directory of its own disk, the door's records, files in memory) and a
// machine that was given none refuses every file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Every call returns 0 or an errno value; ENXIO means the name is there but
// is not a regular file. A test can put a layer in between that fails on
// purpose.
struct FileLayer {
    virtual ~FileLayer() = default;
    // A new file for `name`. It takes the place of the file of that name
    // only when it is closed whole; until then that one stays as it was.
    virtual int Create(const std::string& name, int& handle) = 0;
    virtual int Append(const std::string& name, int& handle) = 0;  // existing file, at its end
    virtual int Write(int handle, const uint8_t* data, size_t size) = 0;  // whole or error
    // Puts what was written on the disk and closes the file; a created file
    // then takes its name. When that fails, a created file is gone and the
    // earlier one of its name stays as it was.
    virtual int Close(int handle) = 0;
    // A created file given up: closed and gone, the earlier one of its name
    // left as it was.
    virtual int Discard(int handle) = 0;
    // What a failed append is taken back with: the size of an open file and
    // cutting it back to a size.
    virtual int Size(int handle, uint64_t& size) = 0;
    virtual int Truncate(int handle, uint64_t size) = 0;
    // Where the file of that name is, for messages.
    virtual std::string PathOf(const std::string& name) const { return name; }
    // The host keeps every application itself (a door, an SSH service), so
    // there is nothing for the applicant to upload.
    virtual bool RecordsKept() const { return false; }
};

// The files of a machine without a disk: every call fails with ENODEV, so a
// program that writes one stops with its run-time error.
std::unique_ptr<FileLayer> MakeNoFiles();

// The system's reason for an error of a file layer, for messages.
std::string FileErrorText(int err);
