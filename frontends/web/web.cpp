// The web page's frontend: the program and its PC on the page's one thread.
// The machine waits the way it always does, in loops that ask the host to let
// time pass; here that wait gives the thread back to the browser (Asyncify
// unwinds the program's stack into memory and winds it back when the timer
// fires or a key comes), so keys, drawing and the page's own work happen in
// between. (The other way, the machine in a Worker blocked on Atomics.wait,
// needs SharedArrayBuffer, which browsers give only to cross-origin isolated
// pages: headers that a plain static host does not send and that would keep
// the page out of the iframes of other sites.) Frames go to the page, which
// puts the latest one on the canvas at each of the display's refreshes; the
// record file lives in the page's memory and is handed to the page when the
// program has ended.
#include "app/program.h"
#include "frontends/web/dom_keys.h"
#include "host/realtime.h"
#include "host/screen_text.h"
#include "host/shown_picture.h"
#include "pc/machine.h"

#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace {

// The page: window.qph.page, set up by qph.js before the program starts.
// `aheadMs`: how far the frame's time is ahead of the page's clock.
EM_JS(void, PageFrame, (const uint8_t* rgba, double number, double aheadMs), {
    qph.page.frame(HEAPU8.subarray(rgba, rgba + 720 * 400 * 4), number, aheadMs);
});
// Gives the thread back to the browser for `ms`, or until a key comes when
// `wakeOnKey` is set: the page calls qph.page.wake for every key.
EM_JS(void, PageSleep, (double ms, int wakeOnKey), {
    Asyncify.handleSleep(function(wakeUp) {
        var done = false;
        var wake = function() {
            if (done) return;
            done = true;
            clearTimeout(timer);
            qph.page.wake = null;
            wakeUp();
        };
        var timer = setTimeout(wake, ms);
        if (wakeOnKey) qph.page.wake = wake;
    });
});
EM_JS(void, PageRunning, (), { qph.page.running(); });
EM_JS(void, PageText, (const char* utf8), { qph.page.text(UTF8ToString(utf8)); });
EM_JS(void, PageBell, (), { qph.page.bell(); });
EM_JS(void, PageEnded, (int code, const uint8_t* record, int size), {
    qph.page.ended(code, size < 0 ? null : HEAPU8.slice(record, record + size));
});

// Running without a wait for this long, the program still lets the page
// breathe: a tab that stops answering is worse than a late frame.
constexpr int64_t kLongestBusyNs = 50'000'000;
constexpr uint64_t kEffectSlackDots = DotsFromMicroseconds(2'000);

struct WebHost : Host {
    RealTimeClock clock;
    Machine* machine = nullptr;
    ShownPicture shown;
    std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kPictureWidth) * kPictureHeight * 4);
    std::string text;
    // Keys typed ahead of the keyboard buffer's room wait here.
    std::deque<uint8_t> pending;
    double frames = 0;
    int64_t lastYieldNs = 0;
    bool running = false;

    void Yield(int64_t ns, bool wakeOnKey) {
        PageSleep(double(ns) / 1e6, wakeOnKey);
        lastYieldNs = MonotonicNs();
    }

    void TakeKeys(Machine& m) {
        while (!pending.empty() && m.keyboard.Room() > 0) {
            m.keyboard.push_back(pending.front());
            pending.pop_front();
        }
    }

    void Advance(Machine& m, uint64_t until, bool wakeOnKey) override {
        // Waiting for a key, the machine runs up to a frame ahead and then
        // sleeps until a key or the frame's time, which keeps a waiting
        // program's 1 ms polls down to one wake a frame. In an effect the
        // frames come close to their time.
        clock.aheadSlackDots = wakeOnKey ? kDotsPerFrame : kEffectSlackDots;
        if (!running) {
            running = true;
            PageRunning();
        }
        AdvanceInRealTime(clock, m, until, wakeOnKey, [this, &m, wakeOnKey](int64_t timeoutNs) {
            TakeKeys(m);
            if (wakeOnKey && !m.keyboard.empty()) return;
            if (timeoutNs > 0 || MonotonicNs() - lastYieldNs >= kLongestBusyNs) Yield(timeoutNs, wakeOnKey);
            TakeKeys(m);
        });
    }

    void PresentFrame(const Machine& m) override {
        if (!shown.Update(m)) return;
        const Picture& p = shown.picture();
        for (size_t i = 0; i < p.size(); ++i) {
            rgba[4 * i] = uint8_t(p[i] >> 16);
            rgba[4 * i + 1] = uint8_t(p[i] >> 8);
            rgba[4 * i + 2] = uint8_t(p[i]);
            rgba[4 * i + 3] = 0xFF;
        }
        const double ahead = clock.anchored ? (double(m.clock) - double(clock.RealDots(MonotonicNs()))) : 0;
        PageFrame(rgba.data(), ++frames, ahead * 1000 / double(kDotClockHz));
        std::string now = ScreenText(m);
        if (now != text) {
            text.swap(now);
            PageText(text.c_str());
        }
    }

    void Bell(const Machine&) override { PageBell(); }
};

WebHost* gHost = nullptr;
char gKeyBuffer[256];

void Deliver(const DomKeyAction& a) {
    if (gHost) gHost->pending.insert(gHost->pending.end(), a.bytes.begin(), a.bytes.end());
    if (a.bell) PageBell();
}

std::vector<uint8_t> ReadRecord(const char* path, bool& found) {
    std::vector<uint8_t> bytes;
    found = false;
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return bytes;
    FILE* f = std::fopen(path, "rb");
    if (!f) return bytes;
    found = true;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

}  // namespace

extern "C" {

// Where the page writes a key's `code` and `key`, each ended by a 0 byte.
EMSCRIPTEN_KEEPALIVE char* qph_key_buffer() { return gKeyBuffer; }

// A keydown: 1 when the key is the program's, so the page keeps it from the
// browser. Flags: 1 Shift, 2 Ctrl, 4 Alt, 8 Meta, 16 AltGraph.
EMSCRIPTEN_KEEPALIVE int qph_key(int flags) {
    gKeyBuffer[sizeof gKeyBuffer - 1] = 0;
    DomKey k;
    k.code = gKeyBuffer;
    const size_t second = k.code.size() + 1;
    k.key = second < sizeof gKeyBuffer ? gKeyBuffer + second : "";
    k.shift = flags & 1;
    k.ctrl = flags & 2;
    k.alt = flags & 4;
    k.meta = flags & 8;
    k.altGraph = flags & 16;
    const DomKeyAction a = ActionOfDomKey(k);
    Deliver(a);
    return a.handled ? 1 : 0;
}

// Bytes in the keyboard buffer that the program has not taken yet.
EMSCRIPTEN_KEEPALIVE int qph_keys_waiting() {
    return gHost ? int(gHost->pending.size() + gHost->machine->keyboard.size()) : 0;
}

// Text that came without a key the page could read (a phone's keyboard, a paste).
EMSCRIPTEN_KEEPALIVE void qph_text() {
    gKeyBuffer[sizeof gKeyBuffer - 1] = 0;
    Deliver(ActionOfDomText(gKeyBuffer));
}

}  // extern "C"

int main() {
    static Machine m;
    static WebHost host;
    host.machine = &m;
    gHost = &host;
    const int code = RunProgramOn(m, host, MachineType::Vga, WallClockNow());
    host.PresentFrame(m);
    bool found = false;
    const std::vector<uint8_t> record = ReadRecord("APPLIED.QPH", found);
    PageEnded(code, record.data(), found ? int(record.size()) : -1);
    // Back at the DOS prompt the PC stays on: what the program left on the
    // screen stays shown, under a blinking cursor.
    for (;;) AdvanceClock(m, m.clock + kDotsPerFrame, false);
}
