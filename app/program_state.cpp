#include "app/program_state.h"

#include "pc/attachment.h"

void AttachProgram(ProgramState* p) {
    Attach(p);
    Attach(p ? &p->shell : nullptr);
    Attach(p ? &p->infoViewer : nullptr);
    Attach(p ? &p->form : nullptr);
    Attach(p ? &p->fieldEditor : nullptr);
    Attach(p ? &p->keyWait : nullptr);
    Attach(p ? &p->directScreen : nullptr);
    Attach(p ? &p->transitions : nullptr);
}

ProgramState& Program() { return Attached<ProgramState>("no program attached"); }
