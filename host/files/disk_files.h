// The emulated PC's files in a directory of the host's disk.
#pragma once

#include "pc/file_layer.h"

#include <memory>
#include <string>

// The host's files in `dir`, under the names the program gives them.
std::unique_ptr<FileLayer> MakePosixFileLayer(const std::string& dir = ".");
// How the disk's layer opens a file for writing (flags as for open(2), with
// O_WRONLY added): never through a symbolic link, so that a link planted
// under a record's name cannot make the program empty or extend another
// file, and only a regular file (ENXIO for a FIFO, a device or a socket,
// which would block or swallow the record), without waiting on it.
int OpenForWriting(const std::string& path, int flags, int& handle);
// Has the directory of `path` put its entries on the disk, so that a file
// moved or linked into its name stays there.
void SyncDirectoryOf(const std::string& path);
