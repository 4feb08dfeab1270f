#include "app/program_state.h"

#include <stdexcept>

namespace {

// Like the current machine: one for each thread.
thread_local ProgramState* current = nullptr;

}  // namespace

void AttachProgram(ProgramState* p) { current = p; }

ProgramState& Program() {
    if (!current) throw std::logic_error("no program attached");
    return *current;
}
