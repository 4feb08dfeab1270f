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

// The program run of this thread, beside its machine (PC()): the whole and
// each module's part, which the module reaches through its own accessor
// (pc/attachment.h) without seeing the others'.
void AttachProgram(ProgramState* p);
ProgramState& Program();
