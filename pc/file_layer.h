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
    virtual int Create(const std::string& name, int& handle) = 0;  // create or empty
    virtual int Append(const std::string& name, int& handle) = 0;  // existing file, at its end
    virtual int Write(int handle, const uint8_t* data, size_t size) = 0;  // whole or error
    virtual int Close(int handle) = 0;
    // What a failed write is taken back with: the size of an open file,
    // cutting it back to a size, and removing a file by its name.
    virtual int Size(int handle, uint64_t& size) = 0;
    virtual int Truncate(int handle, uint64_t size) = 0;
    virtual int Remove(const std::string& name) = 0;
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
