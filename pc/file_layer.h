// The files of the emulated PC: what the DOS file services open, read and
// write through. The machine has no disk of its own; the host gives it one
// (a directory of its own disk, the door's records, files in memory) and a
// machine that was given none refuses every file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// DOS's errors of a file, as the program reports them in its run-time error.
enum class DosError {
    None = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    DiskWriteError = 101,
    WriteProtected = 150,
    HardwareFailure = 162,
};

// What a file call tells the PC: DOS's error (None: it went well), and the
// host's own words for its cause, for messages.
struct FileFault {
    DosError error = DosError::None;
    std::string cause;

    explicit operator bool() const { return error != DosError::None; }
};

// Every call returns a fault, empty when it went well. A test can put a
// layer in between that fails on purpose.
struct FileLayer {
    virtual ~FileLayer() = default;
    // A new file for `name`. It takes the place of the file of that name
    // only when it is closed whole; until then that one stays as it was.
    virtual FileFault Create(const std::string& name, int& handle) = 0;
    virtual FileFault Append(const std::string& name, int& handle) = 0;  // existing file, at its end
    virtual FileFault Write(int handle, const uint8_t* data, size_t size) = 0;  // whole or error
    // Puts what was written on the disk and closes the file; a created file
    // then takes its name. When that fails, a created file is gone and the
    // earlier one of its name stays as it was.
    virtual FileFault Close(int handle) = 0;
    // A created file given up: closed and gone, the earlier one of its name
    // left as it was.
    virtual FileFault Discard(int handle) = 0;
    // What a failed append is taken back with: the size of an open file and
    // cutting it back to a size.
    virtual FileFault Size(int handle, uint64_t& size) = 0;
    virtual FileFault Truncate(int handle, uint64_t size) = 0;
    // Where the file of that name is, for messages.
    virtual std::string PathOf(const std::string& name) const { return name; }
    // The host keeps every application itself (a door, an SSH service), so
    // there is nothing for the applicant to upload.
    virtual bool RecordsKept() const { return false; }
};

// The files of a machine without a disk: every call fails (access denied,
// or a disk write error for a write), so a program that writes one stops
// with its run-time error.
std::unique_ptr<FileLayer> MakeNoFiles();
