/*
 * Powers on and attaches a machine, then runs the program on it until a thrown ProgramExit brings
 * back the exit code.
 */
#include "app/shell.h"
#include "platform/dos.h"
#include "platform/frontends.h"
#include "platform/pc.h"

#include <ctime>

WallClock WallClockNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0: 97 and 1 give February 1997.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

int RunProgramOn(Machine& m, Host& host, MachineType type, const WallClock& start) {
    m.host = &host;
    PowerOn(m, type, start);
    AttachMachine(&m);
    ResetProgramState();
    LoadProgramImage();
    try {
        ProgramMain();
    } catch (const ProgramExit& e) {
        return e.code;
    }
}
