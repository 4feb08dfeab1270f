// Runs the whole program headless on a virtual clock with a key script, with
// its files in a fresh directory, and hands back the machine and the
// program's state as the run left them.
#pragma once

#include "app/program_state.h"
#include "frontends/headless/headless.h"
#include "pc/machine.h"

#include <functional>
#include <memory>
#include <string>

struct HarnessOptions {
    WallClock clock{1997, 2, 16, 15, 32, 28};  // a Sunday
    MachineType machine = MachineType::Vga;
    // Puts a layer between the program and the real files of the run's
    // directory, which it is handed; default: the real files alone.
    std::function<std::unique_ptr<FileLayer>(std::unique_ptr<FileLayer> disk)> files;
    std::function<void(const Machine&)> onFrame;
    std::string workDir;                        // default: a new temporary directory
};

// A directory removed with everything in it when the last owner goes.
struct TempDirOwner {
    std::string path;
    ~TempDirOwner();
};

struct RunResult {
    std::unique_ptr<Machine> machine;
    std::unique_ptr<ProgramState> program;
    std::shared_ptr<TempDirOwner> ownedDir;  // the temporary directory made for the run
    int exitCode = -1;
    bool ranOut = false;      // the script ran out while the program waited for a key
    std::string runError;     // what a run-time error told the host's log (RunErrorText); "" for none
    uint64_t frames = 0;      // frames presented
    std::string dir;          // where the run's files went

    uint8_t Char(int column, int row) const;  // 1-based
    uint8_t Attr(int column, int row) const;
    std::string RowBytes(int row) const;      // code page 437, 80 bytes
    std::string Row(int row) const;           // UTF-8, trailing blanks trimmed
    std::string File(const std::string& name) const;  // bytes; "" if missing
    bool FileExists(const std::string& name) const;
    double Seconds() const;   // machine time of the run
};

RunResult RunScript(const std::string& keys, HarnessOptions options = {});

// The main menu's entry (1-4) drawn black on magenta, the others white on
// black; 0 when the bars do not look like that.
int HighlightedMenuEntry(const RunResult& r);

// A fresh temporary directory (in $TMPDIR, else /tmp), removed when the
// test program ends if no owner has removed it before.
std::string MakeTempDir();
