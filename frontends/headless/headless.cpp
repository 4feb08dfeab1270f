/*
 * Runs the program with no display, its keys coming from a script and its screen going to files.
 * RunHeadless parses the script into the host's steps, runs the program on a machine with that
 * host, and writes the outputs asked for afterwards. During the run Advance moves the machine's
 * clock by setting it, without sleeping, and Feed hands over the script's keys as the clock
 * reaches them. PresentFrame and WriteLastFrame save pictures through WriteFrame, which keeps the
 * first failure for RunHeadless to report at the end.
 */
#include "frontends/headless/headless.h"

#include "frontends/frontends.h"
#include "host/files/disk_files.h"
#include "host/picture/png.h"
#include "toolkit/picture/picture.h"
#include "toolkit/picture/screen_text.h"
#include "toolkit/picture/vga_state.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

void HeadlessHost::Feed(Machine& m) {
    // Keys come one at a time, each as soon as the program has taken the
    // one before: a user who types exactly when the program is ready.
    while (m.keyboard.empty() && next < steps.size()) {
        const ScriptStep& s = steps[next];
        if (s.bytes.empty()) {
            // Waits in a row add up, counted from now or from the end of the wait before,
            // whichever is later: two of 100000 microseconds hold the next key back by 200000.
            readyAt = std::max(readyAt, m.clock) + DotsFromMicroseconds(s.waitMicroseconds);
            ++next;
            continue;
        }
        // The key is not due yet; `next` stays on it, so a later call tries again.
        if (m.clock < readyAt) return;
        m.keyboard.Push(s.bytes);
        ++next;
    }
}

void HeadlessHost::Advance(Machine& m, uint64_t until, bool wakeOnKey) {
    Feed(m);
    if (wakeOnKey && m.keyboard.empty()) {
        // Nothing is left to type, and a wait that ends the script has passed too: the program
        // would wait for ever. `ranOut` is set before the stop so that RunHeadless can say why the
        // run ended.
        if (next >= steps.size() && m.clock >= readyAt) {
            ranOut = true;
            StopRun(124);
        }
        // Moves the clock only as far as the end of the script's wait, so that the key arrives at
        // its own time and not at `until`.
        if (readyAt > m.clock && readyAt < until) {
            m.clock = readyAt;
            Feed(m);
            return;
        }
    }
    // A key already there ends the wait at once, with the clock left as it is.
    if (wakeOnKey && !m.keyboard.empty()) return;
    // An `until` in the past must not turn the clock back.
    m.clock = std::max(m.clock, until);
    Feed(m);
}

void HeadlessHost::WriteFrame(const Machine& m, Picture& p) {
    char name[32];
    // Counts before use, so the first files are frame000001.
    std::snprintf(name, sizeof name, "/frame%06llu", static_cast<unsigned long long>(++framesWritten));
    const std::string png = framesDir + name + ".png";
    if (!WritePng(png, p) && framesError.empty()) framesError = png;
    if (frameStates && !WriteVgaState(framesDir + name + ".vga", m) && framesError.empty())
        framesError = framesDir + name + ".vga";
    // Keeps the picture for WriteLastFrame to compare without copying it; the caller's `p` holds
    // the frame before afterwards.
    lastFrame.swap(p);
}

void HeadlessHost::PresentFrame(const Machine& m) {
    // The count and the callback come for every frame, the costlier rendering only when frames are
    // to be saved.
    ++framesPresented;
    if (onFrame) onFrame(m);
    if (framesDir.empty()) return;
    Picture p;
    RenderPicture(m, p);
    WriteFrame(m, p);
}

// Saves what the program drew after the last frame it presented; a screen equal to the last one
// saved gets no second file.
void HeadlessHost::WriteLastFrame(const Machine& m) {
    if (framesDir.empty()) return;
    Picture p;
    RenderPicture(m, p);
    if (p != lastFrame) WriteFrame(m, p);
}

int RunHeadless(const LaunchOptions& o) {
    HeadlessHost host;
    std::string error;
    if (!ParseKeyScript(o.keys, host.steps, error)) {
        std::cerr << "qphapply: key script: " << error << "\n";
        return 2;
    }
    host.framesDir = o.framesDir;
    // Naming a state file also asks for the state beside every frame.
    host.frameStates = !o.stateFile.empty();
    if (!o.framesDir.empty()) {
        // The overload with an error code reports a missing path through the file type instead of
        // throwing. The check comes before the run, so a bad directory costs no run.
        std::error_code unknown;
        const std::filesystem::file_type kind = std::filesystem::status(o.framesDir, unknown).type();
        if (kind != std::filesystem::file_type::directory) {
            const bool missing = kind == std::filesystem::file_type::not_found;
            std::cerr << "qphapply: cannot write frames into " << o.framesDir << ": "
                      << (missing ? "does not exist" : "not a directory") << "\n";
            return 2;
        }
    }
    Machine m;
    m.files = MakePosixFileLayer();  // the current directory
    const int code = RunProgramOn(m, host, o.machine, o.clock ? *o.clock : WallClockNow());
    if (host.ranOut) std::cerr << "qphapply: the key script ran out while the program waits for a key\n";
    host.WriteLastFrame(m);
    // Asked after WriteLastFrame, which can itself fail to write. A failed output gives 2 in place
    // of the program's own exit code.
    if (!host.framesError.empty()) {
        std::cerr << "qphapply: cannot write " << host.framesError << "\n";
        return 2;
    }
    if (!o.screenFile.empty()) {
        std::ofstream f(o.screenFile, std::ios::binary);
        f << ScreenText(m);
        if (!f) {
            std::cerr << "qphapply: cannot write " << o.screenFile << "\n";
            return 2;
        }
    }
    if (!o.pngFile.empty()) {
        Picture p;
        RenderPicture(m, p);
        if (!WritePng(o.pngFile, p)) {
            std::cerr << "qphapply: cannot write " << o.pngFile << "\n";
            return 2;
        }
    }
    if (!o.stateFile.empty() && !WriteVgaState(o.stateFile, m)) {
        std::cerr << "qphapply: cannot write " << o.stateFile << "\n";
        return 2;
    }
    return code;
}
