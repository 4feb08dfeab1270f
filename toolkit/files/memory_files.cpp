#include "toolkit/files/memory_files.h"

#include <cerrno>

int MemoryFileLayer::OpenFile(const std::string& name, bool create, int& handle) {
    if (refusal_) return refusal_;
    if (!create && !files_.count(name)) return ENOENT;
    handle = nextHandle_++;
    open_[handle] = Open{name, create, {}};
    return 0;
}

std::vector<uint8_t>& MemoryFileLayer::BytesOf(Open& f) { return f.created ? f.bytes : files_[f.name]; }

int MemoryFileLayer::Create(const std::string& name, int& handle) { return OpenFile(name, true, handle); }
int MemoryFileLayer::Append(const std::string& name, int& handle) { return OpenFile(name, false, handle); }

int MemoryFileLayer::Write(int handle, const uint8_t* data, size_t size) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return EBADF;
    std::vector<uint8_t>& bytes = BytesOf(it->second);
    bytes.insert(bytes.end(), data, data + size);
    return 0;
}

int MemoryFileLayer::Close(int handle) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return EBADF;
    if (it->second.created) files_[it->second.name] = std::move(it->second.bytes);
    open_.erase(it);
    return 0;
}

int MemoryFileLayer::Discard(int handle) { return open_.erase(handle) ? 0 : EBADF; }

int MemoryFileLayer::Size(int handle, uint64_t& size) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return EBADF;
    size = BytesOf(it->second).size();
    return 0;
}

int MemoryFileLayer::Truncate(int handle, uint64_t size) {
    const auto it = open_.find(handle);
    if (it == open_.end()) return EBADF;
    std::vector<uint8_t>& bytes = BytesOf(it->second);
    if (size > bytes.max_size()) return EFBIG;  // beyond a 32-bit page's memory
    bytes.resize(size_t(size));
    return 0;
}

const std::vector<uint8_t>* MemoryFileLayer::Contents(const std::string& name) const {
    const auto it = files_.find(name);
    return it == files_.end() ? nullptr : &it->second;
}
