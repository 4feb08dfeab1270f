#include "app/program.h"

#include "app/program_state.h"
#include "app/shell.h"
#include "pc/dos.h"
#include "pc/pc.h"

int RunProgramOn(Machine& m, Host& host, MachineType type, const WallClock& start) {
    ProgramState program;
    // The state ends with this call, and so does its place as the thread's run.
    struct Detach {
        ~Detach() { AttachProgram(nullptr); }
    } detach;
    return RunProgramOn(m, program, host, type, start);
}

int RunProgramOn(Machine& m, ProgramState& program, Host& host, MachineType type, const WallClock& start) {
    m.host = &host;
    PowerOn(m, type, start);
    program = ProgramState{};
    AttachMachine(&m);
    AttachProgram(&program);
    LoadProgramImage();
    try {
        ProgramMain();
    } catch (const ProgramExit& e) {
        return e.code;
    } catch (const HostStop& s) {
        return s.exitCode;
    }
}
