// Lines for the board's log. A board keeps a door's stderr in its log, but
// where stderr is the caller's own line (a stdio door on the caller's pty,
// a server that inetd gave the socket as all three) a line there would be
// on the caller's screen: it goes to the system's log instead.
#include "frontends/door/door.h"

#include "host/files/system_log.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

bool StderrIsTheCallersLine(int callerFd) {
    struct stat err{}, line{};
    if (::fstat(STDERR_FILENO, &err) != 0 || ::fstat(callerFd, &line) != 0) return false;
    return err.st_dev == line.st_dev && err.st_ino == line.st_ino;
}

void TellBoard(int callerFd, const std::string& line) {
    if (callerFd >= 0 && StderrIsTheCallersLine(callerFd)) LogLineToSystem(line);
    else std::fprintf(stderr, "qphapply: %s\n", line.c_str());
}
