// The PC's file fault for a system's error number, for the file layers
// whose files come from a system (the host's disk) or behave as its would
// (the files kept in memory).
#pragma once

#include "pc/file_layer.h"

// What kind of call failed: DOS names a missing file of a create by its
// path, and a failed write apart from a failed open.
enum class FileCall { Create, Open, Write };

// The fault of `err` (0: none) in a call of that kind, with the system's
// words for it; ENXIO stands for a name that is there but is no regular
// file.
FileFault FaultOfErrno(int err, FileCall call);
