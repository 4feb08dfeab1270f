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

struct ProgramState {
    ShellState shell;
    InfoViewerState infoViewer;
    FormState form;
    FieldEditorState fieldEditor;
    KeyWaitState keyWait;
    DirectScreenState directScreen;
    TransitionState transitions;
};

// One run of the program on this thread: the machine that PC() reaches and
// the program state, whole (Program()) and each module's part, which the
// module reaches through its own accessor without seeing the others'. They
// are attached for this object's life; at its end what was attached before
// is back, so an ended run leaves the thread nothing of it.
class RunContext {
  public:
    RunContext(Machine& m, ProgramState& p)
        : machine_(&m), program_(&p), shell_(&p.shell), infoViewer_(&p.infoViewer), form_(&p.form),
          fieldEditor_(&p.fieldEditor), keyWait_(&p.keyWait), directScreen_(&p.directScreen),
          transitions_(&p.transitions) {}

  private:
    Attachment<Machine> machine_;
    Attachment<ProgramState> program_;
    Attachment<ShellState> shell_;
    Attachment<InfoViewerState> infoViewer_;
    Attachment<FormState> form_;
    Attachment<FieldEditorState> fieldEditor_;
    Attachment<KeyWaitState> keyWait_;
    Attachment<DirectScreenState> directScreen_;
    Attachment<TransitionState> transitions_;
};

// The program state of this thread's run.
ProgramState& Program();
