#include "app/program.h"

#include "app/shell.h"
#include "pc/dos.h"
#include "pc/pc.h"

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
