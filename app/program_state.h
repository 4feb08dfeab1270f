// Everything the program changes while it runs, one part a module, as the
// Machine holds everything of the PC. A fresh value is a program that has not
// started, so a run begins with one assignment and no list of resets; two
// runs in one process (tests, fuzzers) each have their own value.
#pragma once

#include "app/application_form.h"
#include "app/info_viewer.h"
#include "app/shell.h"
#include "input/field_editor.h"
#include "input/key_wait.h"
#include "pc/attachment.h"
#include "pc/machine.h"
#include "screen/direct_screen.h"
#include "video/transitions.h"

#include <tuple>

struct ProgramState {
    // The modules' parts, one of each type. A run attaches every one of them
    // (RunContext), so a part added to this list is reached by its module
    // with no other change.
    std::tuple<ShellState, InfoViewerState, FormState, FieldEditorState, KeyWaitState, DirectScreenState,
               TransitionState>
        parts;

    template <class T>
    T& Part() { return std::get<T>(parts); }
    template <class T>
    const T& Part() const { return std::get<T>(parts); }
};

// One run of the program on this thread: the machine that PC() reaches and
// the program state, whole (Program()) and each module's part, which the
// module reaches through its own accessor without seeing the others'. They
// are attached for this object's life; at its end what was attached before
// is back, so an ended run leaves the thread nothing of it.
class RunContext {
  public:
    RunContext(Machine& m, ProgramState& p) : machine_(&m), program_(&p), parts_(p.parts) {}

  private:
    Attachment<Machine> machine_;
    Attachment<ProgramState> program_;
    EachAttached<decltype(ProgramState::parts)> parts_;
};

// The program state of this thread's run.
ProgramState& Program();
