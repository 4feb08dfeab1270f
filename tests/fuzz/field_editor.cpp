// Fuzz target: EditField with any kind, window, maximum length, navigation
// mode, insert mode, colours and starting text, and any keys. Before every
// key it checks the editor's state and the screen: the cursor inside the
// window and on the cell the state names, the window showing the text from
// FirstVisible, nothing outside the window changed, no write outside video
// memory; after the edit, what was stored and the exit codes.
//
// Input: kind, width, column, row, maxlen, FieldNav, InsertMode, attribute,
// text length, text, then the key bytes (0 then a scan code for an extended
// key).
#include "app/program_state.h"
#include "input/field_editor.h"
#include "input/key_wait.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "pc/scan_codes.h"
#include "screen/direct_screen.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Run {
    std::unique_ptr<Machine> machine;
    std::unique_ptr<ProgramState> program;
    std::optional<RunContext> context;  // the two as this thread's run
    int column = 1, row = 1, width = 1, maxlen = 1, longest = 0;
    std::vector<uint8_t> page;  // the text page before the edit
    uint64_t keysHandled = 0;
    const uint8_t* keys = nullptr;  // the input's key bytes not yet in the keyboard
    size_t keysLeft = 0;
};
Run run;

// Whole keys into the keyboard while it has room for them; a 0 that has no
// scan code after it is left out.
void TopUpKeyboard() {
    KeyboardBuffer& k = run.machine->keyboard;
    while (run.keysLeft > 0 && k.Room() >= 2) {
        if (run.keys[0] == 0 && run.keysLeft == 1) {
            run.keysLeft = 0;
            break;
        }
        const size_t n = run.keys[0] == 0 ? 2 : 1;
        for (size_t i = 0; i < n; ++i) k.push_back(run.keys[i]);
        run.keys += n;
        run.keysLeft -= n;
    }
}

struct KeysRanOut {};

[[noreturn]] void Fail(const char* what) {
    const FieldEditorState& e = run.program->Part<FieldEditorState>();
    std::fprintf(stderr,
                 "field editor: %s after %llu keys (column %d row %d width %d maxlen %d; length %d FirstVisible %d "
                 "CursorPos %d)\n",
                 what, static_cast<unsigned long long>(run.keysHandled), run.column, run.row, run.width, run.maxlen,
                 e.length, e.FirstVisible, e.CursorPos);
    std::abort();
}

bool InWindow(int cell) {
    return cell / 80 == run.row - 1 && cell % 80 >= run.column - 1 && cell % 80 < run.column - 1 + run.width;
}

// Called by the key wait on every poll, once the field has been drawn.
void CheckBeforeKey() {
    TopUpKeyboard();
    const Machine& m = *run.machine;
    const FieldEditorState& e = run.program->Part<FieldEditorState>();
    if (!(e.FirstVisible <= e.CursorPos && e.CursorPos <= e.FirstVisible + run.width - 1))
        Fail("the cursor left the window");
    if (e.CursorPos < 1 || e.CursorPos > e.length + 1) Fail("the cursor is off the text");
    if (e.length < 0 || e.length > run.longest) Fail("the text grew past its maximum length");
    const CursorView cursor = CursorOf(m);
    if (cursor.row != run.row - 1 || cursor.column != run.column - 1 + e.CursorPos - e.FirstVisible)
        Fail("the screen cursor is not on the cursor position");
    for (int i = 0; i < run.width; ++i) {
        const size_t position = size_t(e.FirstVisible - 1 + i);
        const uint8_t want = position < e.WorkText.size() ? uint8_t(e.WorkText[position]) : kFieldBlank;
        if (CellChar(m, (run.row - 1) * 80 + run.column - 1 + i) != want) Fail("the window does not show the text");
    }
    for (int cell = 0; cell < 2000; ++cell) {
        if (InWindow(cell)) continue;
        if (m.text[size_t(2 * cell)] != run.page[size_t(2 * cell)] ||
            m.text[size_t(2 * cell + 1)] != run.page[size_t(2 * cell + 1)])
            Fail("a cell outside the window changed");
    }
    if (m.outOfRangeWrites != 0) Fail("a write outside video memory");
    if (m.keyboard.empty()) throw KeysRanOut{};
    ++run.keysHandled;
}

// The keys are in the keyboard before each key read and the key wait stops
// the run when they are used up, so time never has to pass.
struct NoTimeHost : Host {
    void Advance(Machine& m, uint64_t until, bool) override {
        TopUpKeyboard();
        if (m.keyboard.empty()) Fail("a key read waited for a key that never comes");
        m.clock = std::max(m.clock, until);
    }
};
NoTimeHost host;

void Boot() {
    run.context.reset();
    run.machine = std::make_unique<Machine>();
    run.machine->host = &host;
    PowerOn(*run.machine, MachineType::Vga, WallClock{});
    run.program = std::make_unique<ProgramState>();
    run.context.emplace(*run.machine, *run.program);
    InitConsole();
    InitDirectScreen();
    InitFieldInput();
    Program().Part<KeyWaitState>().IdleHook = CheckBeforeKey;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    const uint8_t kind = data[0] % 8;
    run.row = 1 + data[3] % 25;
    run.width = 1 + data[1] % 80;
    run.column = 1 + data[2] % (81 - run.width);
    run.maxlen = 1 + data[4] % 255;
    uint8_t nav = data[5] & 7;
    uint8_t insert = data[6];
    const uint8_t attribute = data[7];
    size_t i = 9;
    const size_t textLength = std::min<size_t>(data[8], size - i);
    std::string text(reinterpret_cast<const char*>(data + i), textLength);
    i += textLength;
    run.longest = std::max(int(textLength), run.maxlen);
    run.keysHandled = 0;

    Boot();
    Machine& m = *run.machine;
    for (int c = 0; c < 2000; ++c) {
        m.text[size_t(2 * c)] = uint8_t('!' + c % 90);
        m.text[size_t(2 * c + 1)] = uint8_t(1 + c % 126);
    }
    run.page.assign(m.text.begin(), m.text.begin() + 4000);
    SetCurrentAttr(0x1E);
    run.keys = data + i;
    run.keysLeft = size - i;
    TopUpKeyboard();

    const uint8_t navBefore = nav;
    bool ended = true;
    uint8_t last = 0;
    try {
        last = EditField(uint8_t(run.column), uint8_t(run.row), uint8_t(run.width), uint8_t(run.maxlen), text, kind,
                         nav, insert, attribute);
    } catch (const KeysRanOut&) {
        ended = false;
    }
    if (m.outOfRangeWrites != 0) Fail("a write outside video memory");
    if (!ended) return 0;

    // The key that ended the edit, what it stored and the code it left.
    const FieldEditorState& e = run.program->Part<FieldEditorState>();
    if (last != run.program->Part<KeyWaitState>().LastKey) Fail("the key that ended the edit is not the last key read");
    const std::string edited = e.WorkText.substr(0, size_t(e.length));
    switch (last) {
    case 27:
        if (text != edited) Fail("Esc did not store the text");
        if (nav != (navBefore == NavNone ? NavNone : NavEscape)) Fail("Esc left the wrong FieldNav");
        break;
    case 13:
        if (text != edited) Fail("Enter did not store the text");
        if (nav != (navBefore == NavNone ? NavNone : NavEnter)) Fail("Enter left the wrong FieldNav");
        break;
    case 9:
        if (text != edited || nav != NavDown) Fail("Tab did not store the text or left the wrong FieldNav");
        break;
    case kScanUp:
    case kScanDown:
        if (navBefore == NavNone) Fail("Up or Down ended an edit in FieldNav 0");
        if (text != edited || nav != (last == kScanUp ? NavUp : NavDown)) Fail("Up or Down stored wrongly");
        break;
    default: Fail("the edit ended on a key that does not end it");
    }
    if (int(text.size()) > run.longest) Fail("the stored text is longer than allowed");
    return 0;
}
