// A fresh emulated PC with the console, the direct screen and the field
// input module started as the program starts them, for the tests of the
// field input and direct screen modules.
#pragma once

#include "app/program_state.h"
#include "input/field_editor.h"
#include "input/key_wait.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "screen/direct_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class FieldInputTest : public ::testing::Test {
  protected:
    std::unique_ptr<Machine> machine;
    std::unique_ptr<ProgramState> program;
    std::optional<RunContext> run;

    void SetUp() override { Boot(MachineType::Vga); }

    void Boot(MachineType type, WallClock start = {}) {
        run.reset();
        machine = std::make_unique<Machine>();
        PowerOn(*machine, type, start);
        program = std::make_unique<ProgramState>();
        run.emplace(*machine, *program);
        InitConsole();
        InitDirectScreen();
        InitFieldInput();
    }

    Machine& M() { return *machine; }

    static int Cell(int column, int row) { return (row - 1) * 80 + (column - 1); }
    uint8_t CharAt(int column, int row) { return CellChar(M(), Cell(column, row)); }
    uint8_t AttrAt(int column, int row) { return CellAttr(M(), Cell(column, row)); }

    // A page where every cell differs from its neighbours, in many colours.
    void FillPage() {
        for (int c = 0; c < 2000; ++c) {
            M().text[size_t(2 * c)] = uint8_t('!' + c % 90);
            M().text[size_t(2 * c + 1)] = uint8_t(1 + c % 126);
        }
    }

    std::vector<uint8_t> Page() { return {M().text.begin(), M().text.begin() + 4000}; }

    void PushKey(uint8_t b) { M().keyboard.push_back(b); }
    void PushExtended(uint8_t scan) {
        M().keyboard.push_back(0);
        M().keyboard.push_back(scan);
    }
};
