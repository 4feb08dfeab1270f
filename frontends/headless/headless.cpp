#include "frontends/headless/headless.h"

#include "pc/cp437.h"
#include "frontends/frontends.h"
#include "host/picture.h"

#include <cstdio>
#include <fstream>
#include <iostream>

void HeadlessHost::Feed(Machine& m) {
    // Keys come one at a time, each as soon as the program has taken the
    // one before: a user who types exactly when the program is ready.
    while (m.keyboard.empty() && next < steps.size()) {
        const ScriptStep& s = steps[next];
        if (s.bytes.empty()) {
            readyAt = std::max(readyAt, m.clock) + DotsFromMicroseconds(s.waitMicroseconds);
            ++next;
            continue;
        }
        if (m.clock < readyAt) return;
        m.keyboard.insert(m.keyboard.end(), s.bytes.begin(), s.bytes.end());
        ++next;
    }
}

void HeadlessHost::Advance(Machine& m, uint64_t until, bool wakeOnKey) {
    Feed(m);
    if (wakeOnKey && m.keyboard.empty()) {
        if (next >= steps.size() && m.clock >= readyAt) throw ScriptExhausted{};
        if (readyAt > m.clock && readyAt < until) {
            m.clock = readyAt;
            Feed(m);
            return;
        }
    }
    if (wakeOnKey && !m.keyboard.empty()) return;
    m.clock = std::max(m.clock, until);
    Feed(m);
}

void HeadlessHost::PresentFrame(const Machine& m) {
    ++framesPresented;
    if (onFrame) onFrame(m);
    if (framesDir.empty()) return;
    Picture p;
    RenderPicture(m, p);
    char name[32];
    std::snprintf(name, sizeof name, "/frame%06llu.png", static_cast<unsigned long long>(framesPresented));
    WritePng(framesDir + name, p);
}

std::string ScreenText(const Machine& m) {
    std::string out;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) AppendUtf8(out, UnicodeOfCp437(CellChar(m, row * 80 + col)));
        out += '\n';
    }
    return out;
}

int RunHeadless(const LaunchOptions& o) {
    HeadlessHost host;
    std::string error;
    if (!ParseKeyScript(o.keys, host.steps, error)) {
        std::cerr << "qphapply: key script: " << error << "\n";
        return 2;
    }
    host.framesDir = o.framesDir;
    Machine m;
    int code;
    try {
        code = RunProgramOn(m, host, o.machine, o.clock ? *o.clock : WallClockNow());
    } catch (const ScriptExhausted&) {
        std::cerr << "qphapply: the key script ran out while the program waits for a key\n";
        code = 124;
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
    return code;
}
