/*
 * Keeps files as byte vectors in a map keyed by name, so a program's file calls work without
 * touching a disk. Opening hands out a fresh number that maps to a name, and each later call goes
 * from handle to name to bytes. Calls report errors as errno values, with 0 for success.
 */
#include "host/memory_files.h"

#include <cerrno>

int MemoryFileLayer::Open(const std::string& name, bool create, int& handle) {
    // The refusal comes first, so a refused open neither empties an existing file nor uses up a
    // handle.
    if (refusal_) return refusal_;
    if (create) files_[name].clear();
    else if (!files_.count(name)) return ENOENT;
    handle = nextHandle_++;
    open_[handle] = name;
    return 0;
}

int MemoryFileLayer::Create(const std::string& name, int& handle) { return Open(name, true, handle); }
int MemoryFileLayer::Append(const std::string& name, int& handle) { return Open(name, false, handle); }

int MemoryFileLayer::Write(int handle, const uint8_t* data, size_t size) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return EBADF;
    // A file removed while open (as POSIX allows) takes its writes nowhere.
    const auto file = files_.find(it->second);
    // Data goes to the end whichever way the file was opened; there is no position per handle.
    if (file != files_.end()) file->second.insert(file->second.end(), data, data + size);
    return 0;
}

int MemoryFileLayer::Close(int handle) { return open_.erase(handle) ? 0 : EBADF; }

int MemoryFileLayer::Size(int handle, uint64_t& size) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return EBADF;
    const auto file = files_.find(it->second);
    size = file == files_.end() ? 0 : file->second.size();
    return 0;
}

int MemoryFileLayer::Truncate(int handle, uint64_t size) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return EBADF;
    const auto file = files_.find(it->second);
    // Growing a file this way fills the new bytes with zeros.
    if (file != files_.end()) file->second.resize(size);
    return 0;
}

// Handles to the name stay open: Size then reports 0, and Close still succeeds.
int MemoryFileLayer::Remove(const std::string& name) { return files_.erase(name) ? 0 : ENOENT; }

const std::vector<uint8_t>* MemoryFileLayer::Contents(const std::string& name) const {
    const auto it = files_.find(name);
    return it == files_.end() ? nullptr : &it->second;
}
