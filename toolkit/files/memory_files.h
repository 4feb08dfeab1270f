// Files kept in memory, for a host that has no disk to give the program (the
// web page): the record is read back from here once the program has written
// it, and goes to the page's user from there.
#pragma once

#include "pc/machine.h"

#include <map>
#include <string>
#include <vector>

class MemoryFileLayer : public FileLayer {
  public:
    FileFault Create(const std::string& name, int& handle) override;
    FileFault Append(const std::string& name, int& handle) override;
    FileFault Write(int handle, const uint8_t* data, size_t size) override;
    FileFault Close(int handle) override;
    FileFault Discard(int handle) override;
    FileFault Size(int handle, uint64_t& size) override;
    FileFault Truncate(int handle, uint64_t size) override;

    // The bytes of a file, or null when there is none of that name.
    const std::vector<uint8_t>* Contents(const std::string& name) const;
    // How many writes the file of that name has had since it was created,
    // each one a handle closed: for a record written a page at a time, its
    // pages. 0 when there is none.
    int Writes(const std::string& name) const;
    // From now on every file is refused with `err` (an errno value), as a
    // disk would that cannot be written; 0 takes files again. Its errors,
    // as a disk's, reach the PC in DOS's words (FaultOfErrno).
    void Refuse(int err) { refusal_ = err; }

  private:
    int OpenFile(const std::string& name, bool create, int& handle);

    // An open file: its name, and for a created one what it holds until it
    // takes the name's place at its close.
    struct Open {
        std::string name;
        bool created = false;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t>& BytesOf(Open& f);

    std::map<std::string, std::vector<uint8_t>> files_;
    std::map<std::string, int> writes_;
    std::map<int, Open> open_;
    int nextHandle_ = 1;
    int refusal_ = 0;
};
