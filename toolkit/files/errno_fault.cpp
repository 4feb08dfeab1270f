#include "toolkit/files/errno_fault.h"

#include <cerrno>
#include <cstring>

namespace {

DosError DosErrorOf(int err, bool writing) {
    switch (err) {
    case ENOENT: return DosError::FileNotFound;
    case ENOTDIR: case ENAMETOOLONG: return DosError::PathNotFound;
    case EMFILE: case ENFILE: return DosError::TooManyOpenFiles;
    case EACCES: case EPERM: case EISDIR:
    case ELOOP: case ETXTBSY: case EEXIST: return DosError::AccessDenied;
    case EBADF: return DosError::InvalidHandle;
    // A file-size limit stops a write as a full disk does: DOS reports
    // both as a short write, which is error 101.
    case ENOSPC: case EFBIG: case EDQUOT: return DosError::DiskWriteError;
    case EROFS: return DosError::WriteProtected;
    case EIO: return writing ? DosError::DiskWriteError : DosError::HardwareFailure;
    default: return writing ? DosError::DiskWriteError : DosError::AccessDenied;
    }
}

}  // namespace

FileFault FaultOfErrno(int err, FileCall call) {
    if (err == 0) return {};
    // A file being created cannot be missing: what is, is its path.
    const DosError error = call == FileCall::Create && err == ENOENT ? DosError::PathNotFound
                                                                      : DosErrorOf(err, call == FileCall::Write);
    return {error, err == ENXIO ? "not a regular file" : std::strerror(err)};
}
