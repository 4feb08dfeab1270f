/*
 * Keeps no state: each override returns one of two fixed faults, so a machine has a layer to call
 * before the host gives it one.
 */
#include "pc/file_layer.h"

namespace {

// The cause as the system words a disk that is not there.
constexpr char kNoDevice[] = "No such device";

struct NoFiles : FileLayer {
    static FileFault Opening() { return {DosError::AccessDenied, kNoDevice}; }
    static FileFault Writing() { return {DosError::DiskWriteError, kNoDevice}; }
    // The fault is the only result; `handle` keeps whatever value the caller put there.
    FileFault Create(const std::string&, int&) override { return Opening(); }
    FileFault Append(const std::string&, int&) override { return Opening(); }
    FileFault Write(int, const uint8_t*, size_t) override { return Writing(); }
    FileFault Close(int) override { return Writing(); }
    FileFault Discard(int) override { return Writing(); }
    // Counts with the opens, so it gives 5 rather than 101, and `size` stays unwritten.
    FileFault Size(int, uint64_t&) override { return Opening(); }
    FileFault Truncate(int, uint64_t) override { return Writing(); }
};

}  // namespace

std::unique_ptr<FileLayer> MakeNoFiles() { return std::make_unique<NoFiles>(); }
