/*
 * Refuses every file operation with ENODEV for a machine without a disk, and turns a layer's errno
 * values into message text.
 */
#include "pc/file_layer.h"

#include <cerrno>
#include <cstring>

namespace {

struct NoFiles : FileLayer {
    int Create(const std::string&, int&) override { return ENODEV; }
    int Append(const std::string&, int&) override { return ENODEV; }
    int Write(int, const uint8_t*, size_t) override { return ENODEV; }
    int Close(int) override { return ENODEV; }
    int Discard(int) override { return ENODEV; }
    int Size(int, uint64_t&) override { return ENODEV; }
    int Truncate(int, uint64_t) override { return ENODEV; }
};

}  // namespace

std::unique_ptr<FileLayer> MakeNoFiles() { return std::make_unique<NoFiles>(); }

std::string FileErrorText(int err) {
    // Layers return ENXIO for a name that is no regular file, where strerror would speak of a
    // device.
    if (err == ENXIO) return "not a regular file";
    return std::strerror(err);
}
