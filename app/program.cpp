/*
 * Brings a machine and the program's state to their starting condition, attaches both to the
 * thread and turns the way the run ends into an exit code.
 */
#include "app/program.h"

#include "app/program_state.h"
#include "app/shell.h"
#include "pc/dos.h"
#include "pc/pc.h"

int RunProgramOn(Machine& m, Host& host, MachineType type, const WallClock& start) {
    ProgramState program;
    return RunProgramOn(m, program, host, type, start);
}

int RunProgramOn(Machine& m, ProgramState& program, Host& host, MachineType type, const WallClock& start) {
    m.host = &host;
    PowerOn(m, type, start);
    program = ProgramState{};
    const RunContext run(m, program);
    LoadProgramImage();
    try {
        // This call has no normal return, so a result comes only from the handlers below.
        ProgramMain();
    } catch (const ProgramExit& e) {
        return e.code;
    } catch (const HostStop& s) {
        return s.exitCode;
    }
}
