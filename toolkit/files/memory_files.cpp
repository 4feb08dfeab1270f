/*
 * Keeps files as byte vectors under their names, reached through numbered handles. A created file
 * gathers its bytes in its handle and replaces the named one only at Close, while an appended file
 * changes the stored bytes at once. Failures start as errno values and leave through FaultOfErrno.
 */
#include "toolkit/files/memory_files.h"

#include "toolkit/files/errno_fault.h"

#include <cerrno>

int MemoryFileLayer::OpenFile(const std::string& name, bool create, int& handle) {
    // Tested only at opening, so handles already open go on working after Refuse.
    if (refusal_) return refusal_;
    if (!create && !files_.count(name)) return ENOENT;
    handle = nextHandle_++;
    open_[handle] = Open{name, create, {}};
    return 0;
}

// An appended file is looked up by name at each call, so it sees what another handle's Close has
// put there meanwhile.
std::vector<uint8_t>& MemoryFileLayer::BytesOf(Open& f) { return f.created ? f.bytes : files_[f.name]; }

FileFault MemoryFileLayer::Create(const std::string& name, int& handle) {
    return FaultOfErrno(OpenFile(name, true, handle), FileCall::Create);
}
FileFault MemoryFileLayer::Append(const std::string& name, int& handle) {
    return FaultOfErrno(OpenFile(name, false, handle), FileCall::Open);
}

FileFault MemoryFileLayer::Write(int handle, const uint8_t* data, size_t size) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return FaultOfErrno(EBADF, FileCall::Write);
    std::vector<uint8_t>& bytes = BytesOf(it->second);
    bytes.insert(bytes.end(), data, data + size);
    return {};
}

FileFault MemoryFileLayer::Close(int handle) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return FaultOfErrno(EBADF, FileCall::Write);
    int& writes = writes_[it->second.name];
    if (it->second.created) {
        files_[it->second.name] = std::move(it->second.bytes);
        // The increment below makes this 1: a create and two appends, each closed, count 3.
        writes = 0;
    }
    ++writes;
    open_.erase(it);
    return {};
}

// A created file's bytes go with its handle; appended ones are already in files_ and stay.
FileFault MemoryFileLayer::Discard(int handle) {
    return open_.erase(handle) ? FileFault{} : FaultOfErrno(EBADF, FileCall::Write);
}

FileFault MemoryFileLayer::Size(int handle, uint64_t& size) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return FaultOfErrno(EBADF, FileCall::Open);
    size = BytesOf(it->second).size();
    return {};
}

FileFault MemoryFileLayer::Truncate(int handle, uint64_t size) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return FaultOfErrno(EBADF, FileCall::Write);
    std::vector<uint8_t>& bytes = BytesOf(it->second);
    if (size > bytes.max_size()) return FaultOfErrno(EFBIG, FileCall::Write);  // beyond a 32-bit page's memory
    // A size beyond the present end pads with zero bytes.
    bytes.resize(size_t(size));
    return {};
}

const std::vector<uint8_t>* MemoryFileLayer::Contents(const std::string& name) const {
    const auto it = files_.find(name);
    return it == files_.end() ? nullptr : &it->second;
}

int MemoryFileLayer::Writes(const std::string& name) const {
    const auto it = writes_.find(name);
    return it == writes_.end() ? 0 : it->second;
}
