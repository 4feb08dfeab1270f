// A process's resident memory, for the door's memory test and its load bench.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/types.h>

// In KiB, from /proc; -1 when it cannot be read.
inline long ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}
