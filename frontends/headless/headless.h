// The headless frontend: a virtual clock that jumps straight to whatever the
// program waits for, keys from a script, and pictures written to files.
#pragma once

#include "pc/machine.h"
#include "toolkit/files/run_error_log.h"
#include "toolkit/keys/keyscript.h"
#include "toolkit/picture/picture.h"

#include <functional>
#include <string>
#include <vector>

struct HeadlessHost : Host {
    std::vector<ScriptStep> steps;
    size_t next = 0;
    uint64_t readyAt = 0;         // the next key may arrive from this moment
    std::string framesDir;        // every presented frame as PNG when set
    bool frameStates = false;     // and its VGA state beside it
    uint64_t framesPresented = 0;
    uint64_t framesWritten = 0;
    std::string framesError;      // the first frame file that could not be written
    Picture lastFrame;            // the picture of the last frame file
    std::function<void(const Machine&)> onFrame;  // for tests
    // The program waited for a key when the script had none left: the run
    // was stopped with exit code 124.
    bool ranOut = false;

    void Advance(Machine& m, uint64_t until, bool wakeOnKey) override;
    void PresentFrame(const Machine& m) override;
    void RunErrorStop(const Machine&, const RunErrorReport& e) override { LogRunError(e); }
    // The state the run ended in, as one more frame file when it differs
    // from the last one (the last grow step, the exit screen).
    void WriteLastFrame(const Machine& m);

  private:
    void Feed(Machine& m);
    void WriteFrame(const Machine& m, Picture& p);
};
