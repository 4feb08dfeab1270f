/*
 * Finds the program state attached for the current thread's run.
 */
#include "app/program_state.h"

ProgramState& Program() { return Attached<ProgramState>("no program attached"); }
