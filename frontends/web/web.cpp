// The web page's frontend: the program and its PC on the page's one thread.
// The machine waits the way it always does, in loops that ask the host to let
// time pass; here that wait gives the thread back to the browser (Asyncify
// unwinds the program's stack into memory and winds it back when the timer
// fires or a key comes), so keys, drawing and the page's own work happen in
// between. (The other way, the machine in a Worker blocked on Atomics.wait,
// needs SharedArrayBuffer, which browsers give only to cross-origin isolated
// pages: headers that a plain static host does not send and that would keep
// the page out of the iframes of other sites.) Everything goes to the page
// object that the page made the program with (`Module.page`): frames, which
// the page puts on the canvas at the display's refreshes; what to tell a
// screen reader; the keys given, which the page keeps so that a reload can
// give them again; the bell; and at the end the record, which the program
// wrote into files kept in memory.
#include "app/program.h"
#include "frontends/web/announce.h"
#include "frontends/web/dom_keys.h"
#include "pc/cp437.h"
#include "pc/machine.h"
#include "toolkit/clock/realtime.h"
#include "toolkit/files/memory_files.h"
#include "toolkit/files/run_error_log.h"
#include "toolkit/picture/picture.h"
#include "toolkit/picture/sharp_scale.h"
#include "toolkit/picture/shown_picture.h"

#include <emscripten.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

// `aheadMs`: how far the frame's time is ahead of the page's clock; rows
// [first, end) of the 720x400 `rgba` changed, and rows [scaledFirst,
// scaledEnd) of `scaled`, the picture at the canvas' `width` x `height`.
EM_JS(void, PageFrame, (const uint8_t* rgba, double aheadMs, int first, int end, const uint8_t* scaled, int width,
                        int height, int scaledFirst, int scaledEnd), {
    Module.page.frame(HEAPU8.subarray(rgba, rgba + 720 * 400 * 4), aheadMs, first, end,
                      HEAPU8.subarray(scaled, scaled + width * height * 4), width, height, scaledFirst, scaledEnd);
});
// Gives the thread back to the browser for `ms`, or until a key comes when
// `wakeOnKey` is set: the page calls Module.page.wake for every key.
// A negative `ms`: no timer at all, only a key (or the page, when it is shown
// again) wakes the program. Each sleep is counted for the benchmark.
EM_JS(void, PageSleep, (double ms, int wakeOnKey), {
    Asyncify.handleSleep(function(wakeUp) {
        var done = false;
        var timer = 0;
        var wake = function() {
            if (done) return;
            done = true;
            if (timer) clearTimeout(timer);
            Module.page.wake = null;
            wakeUp();
        };
        Module.page.slept();
        if (ms >= 0) timer = setTimeout(wake, ms);
        if (wakeOnKey) Module.page.wake = wake;
    });
});
EM_JS(void, PageRunning, (), { Module.page.running(); });
// What a screen reader is to say now.
EM_JS(void, PageSay, (const char* utf8), { Module.page.say(UTF8ToString(utf8)); });
// The program has come to its form: what is typed from now on is an
// application, which the page keeps until it has been handed over.
EM_JS(void, PageApplying, (), { Module.page.applying(); });
// Whether the program waits in a field, where text can be typed.
EM_JS(void, PageTyping, (int typing), { Module.page.typing(typing); });
// Key bytes given to the program, for the page to keep; characters that code
// page 437 lacks, refused.
EM_JS(void, PageKeys, (const uint8_t* bytes, int size), { Module.page.keys(HEAPU8.slice(bytes, bytes + size)); });
EM_JS(void, PageRefused, (const char* utf8), { Module.page.refused(UTF8ToString(utf8)); });
EM_JS(void, PageBell, (), { Module.page.bell(); });
// The record as it stands once a page of it is written: its bytes, its text
// as UTF-8 to show, and whether every page is in.
EM_JS(void, PageRecord, (const uint8_t* record, int size, const char* text, int whole), {
    Module.page.record(HEAPU8.slice(record, record + size), UTF8ToString(text), whole !== 0);
});
// The screen's rows as a reader reads them, one a line, to be read again.
EM_JS(void, PageScreen, (const char* utf8), { Module.page.screen(UTF8ToString(utf8)); });
// Of `given` characters pasted into a field, it kept `kept`.
EM_JS(void, PageTrimmed, (int kept, int given), { Module.page.trimmed(kept, given); });
EM_JS(void, PageEnded, (int code), { Module.page.ended(code); });

// Running without a wait for this long, the program still lets the page
// breathe: a tab that stops answering is worse than a late frame.
constexpr int64_t kLongestBusyNs = 50'000'000;
constexpr int64_t kKeyWaitLagNs = 28'500'000;  // two frames
constexpr int64_t kIdleAfterNs = 1'000'000'000;
// A wait this long is no wait for a timer: only a key ends it.
constexpr int64_t kForeverNs = int64_t(3600) * 1'000'000'000;

// Lines ended by CR LF, each from code page 437, ended by a line feed.
std::string RecordText(const std::vector<uint8_t>& bytes) {
    std::string text, line;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            text += Utf8FromCp437(line) + "\n";
            line.clear();
            ++i;
        } else {
            line += char(bytes[i]);
        }
    }
    return text + Utf8FromCp437(line);
}

// The canvas' size in pixels, as the page last gave it.
int gCanvasWidth = kPictureWidth, gCanvasHeight = kPictureHeight;

struct WebHost : Host {
    // The machine runs at most 2 ms ahead of the page's clock, so that the
    // frames of an effect come close to their time.
    RealTimeClock clock{DotsFromMicroseconds(2'000)};
    Machine* machine = nullptr;
    ShownPicture shown;
    std::vector<uint8_t> rgba = std::vector<uint8_t>(size_t(kPictureWidth) * kPictureHeight * 4);
    // The picture scaled to the canvas' size, as the canvas takes it.
    SharpScale scale;
    // The screen as a reader last heard it, and whether keys have come since.
    ScreenReading heard;
    ScreenReading::Kind heardKind = ScreenReading::Kind::Nothing;
    bool readingDue = true;
    bool applying = false;
    // The files the program writes, and how many writes of the record the
    // page has been given.
    MemoryFileLayer* files = nullptr;
    int recordWrites = 0;
    // Characters given as text since the screen was last read, and whether
    // any of them came many at once (a paste), when the page is told how
    // many of them a field kept.
    size_t textGiven = 0;
    bool pasted = false;
    bool ended = false;
    // Keys typed ahead of the keyboard buffer's room wait here.
    std::deque<uint8_t> pending;
    int64_t lastYieldNs = 0;
    int64_t lastKeyNs = 0;
    bool running = false;
    // The program waits for a key with nothing to change before its time.
    bool awaiting = false;
    // The page is out of sight (a hidden tab): nothing is drawn for it.
    bool hidden = false;

    void Yield(int64_t ns, bool wakeOnKey) {
        PageSleep(ns >= kForeverNs ? -1 : double(ns) / 1e6, wakeOnKey);
        lastYieldNs = MonotonicNs();
    }

    // Sleeping through a wait for a key: the screen goes out now; until the
    // key, or the program's next moment, only the blink can change what
    // shows, and only while a cursor or blinking text is there and the page
    // is in sight. At the menu that is no timer at all.
    bool AwaitKey(Machine& m, uint64_t until) override {
        if (readingDue && pending.empty()) Tell(m);
        PresentFrame(m);
        awaiting = true;
        Advance(m, until, true);
        awaiting = false;
        return true;
    }

    int64_t UntilBlink(const Machine& m, int64_t timeoutNs) const {
        if (hidden || !PictureBlinks(m)) return timeoutNs;
        const uint64_t turn = NextBlinkTurn(m.clock), real = clock.RealDots(MonotonicNs());
        return std::min(timeoutNs, turn > real ? NsOfDots(turn - real) : 0);
    }

    void TakeKeys(Machine& m) {
        while (!pending.empty() && m.keyboard.Room() > 0) {
            m.keyboard.push_back(pending.front());
            pending.pop_front();
            readingDue = true;
        }
    }

    // Once the program has answered the keys and waits for the next, what
    // changed is told; the screen saver, which runs while the program waits,
    // is never read.
    void Tell(const Machine& m) {
        const ScreenReading now = ReadScreen(m);
        const std::string said = Announcement(heard, now);
        const bool sameField = heard.kind == ScreenReading::Kind::Field &&
                               now.kind == ScreenReading::Kind::Field && heard.fieldRow == now.fieldRow;
        const size_t kept = sameField ? TypedCharacters(heard, now) : 0;
        if (heard.rows != now.rows) PageScreen(ScreenText(now).c_str());
        heard = now;
        readingDue = false;
        if (!said.empty()) PageSay(said.c_str());
        if (pasted && sameField && kept < textGiven) PageTrimmed(int(kept), int(textGiven));
        pasted = false;
        textGiven = 0;
        TellRecord();
        const bool field = now.kind == ScreenReading::Kind::Field;
        if (field != (heardKind == ScreenReading::Kind::Field)) PageTyping(field);
        heardKind = now.kind;
        if (!applying && field) {
            applying = true;
            PageApplying();
        }
    }

    // A page of the record that the page has not had yet goes to it.
    void TellRecord() {
        const int writes = files->Writes(kAppliedFileName);
        if (writes == recordWrites) return;
        recordWrites = writes;
        const std::vector<uint8_t>* record = files->Contents(kAppliedFileName);
        if (!record) return;
        PageRecord(record->data(), int(record->size()), RecordText(*record).c_str(), writes >= kRecordPages);
    }

    void Advance(Machine& m, uint64_t until, bool wakeOnKey) override {
        if (!running) {
            running = true;
            PageRunning();
        }
        if (wakeOnKey && readingDue && m.keyboard.empty() && pending.empty()) Tell(m);
        AdvanceInRealTime(clock, m, until, wakeOnKey, [this, &m, wakeOnKey](int64_t timeoutNs) {
            TakeKeys(m);
            if (wakeOnKey && !m.keyboard.empty()) return;
            if (awaiting) {
                // The clock has followed real time: the blink shows as it
                // turns, while the page is in sight.
                if (!hidden) PresentFrame(m);
                const int64_t ns = UntilBlink(m, timeoutNs);
                if (ns > 0) Yield(ns, true);
                TakeKeys(m);
                return;
            }
            // Waiting for a key a while after the last, the program sleeps a
            // little past its time and then catches up: its 1 ms polls come
            // in bursts between few sleeps, and a key, which ends the sleep
            // at once, is still seen at once (the machine runs behind, never
            // ahead). Right after a key, what it drew shows on time.
            const bool idle = wakeOnKey && MonotonicNs() - lastKeyNs >= kIdleAfterNs;
            if (timeoutNs > 0) Yield(timeoutNs + (idle ? kKeyWaitLagNs : 0), wakeOnKey);
            else if (MonotonicNs() - lastYieldNs >= kLongestBusyNs) Yield(0, false);
            TakeKeys(m);
        });
        // The key came while the machine ran behind: it goes on from now.
        if (wakeOnKey && !m.keyboard.empty() && clock.anchored) {
            lastKeyNs = MonotonicNs();
            m.clock = std::max(m.clock, clock.RealDots(lastKeyNs));
        }
    }

    void PresentFrame(const Machine& m) override {
        // Out of sight nothing is drawn; what changed meanwhile is drawn
        // when the page is shown again and the program woken.
        if (hidden || !shown.Update(m)) return;
        Post(shown.firstChangedRow(), shown.endChangedRow());
    }

    // Rows [first, end) of the picture shown, changed, go to the page,
    // scaled to the canvas' size too.
    void Post(int first, int end) {
        const Picture& p = shown.picture();
        for (size_t i = size_t(first) * kPictureWidth; i < size_t(end) * kPictureWidth; ++i) {
            rgba[4 * i] = uint8_t(p[i] >> 16);
            rgba[4 * i + 1] = uint8_t(p[i] >> 8);
            rgba[4 * i + 2] = uint8_t(p[i]);
            rgba[4 * i + 3] = 0xFF;
        }
        const int canvasWidth = gCanvasWidth, canvasHeight = gCanvasHeight;
        if (scale.width() != canvasWidth || scale.height() != canvasHeight) {
            scale.Resize(canvasWidth, canvasHeight, SharpScale::Order::CanvasBytes);
            first = 0;
            end = kPictureHeight;
        }
        int scaledFirst = 0, scaledEnd = 0;
        scale.Update(p, first, end, scaledFirst, scaledEnd);
        const uint8_t* scaled = reinterpret_cast<const uint8_t*>(scale.pixels().data());
        const Machine& m = *machine;
        const double ahead = clock.anchored ? (double(m.clock) - double(clock.RealDots(MonotonicNs()))) : 0;
        PageFrame(rgba.data(), ahead * 1000 / double(kDotClockHz), first, end, scaled, canvasWidth, canvasHeight,
                  scaledFirst, scaledEnd);
    }

    void Bell(const Machine&) override { PageBell(); }
    void RunErrorStop(const Machine&, const RunErrorReport& e) override { LogRunError(e); }
};

WebHost* gHost = nullptr;
MemoryFileLayer* gFiles = nullptr;
char gKeyBuffer[256];

void Deliver(const DomKeyAction& a, bool text = false) {
    if (gHost && gHost->ended) return;
    if (gHost && text) {
        gHost->textGiven += a.bytes.size();
        gHost->pasted = gHost->pasted || a.bytes.size() > 1;
    }
    if (gHost && !a.bytes.empty()) {
        gHost->pending.insert(gHost->pending.end(), a.bytes.begin(), a.bytes.end());
        PageKeys(a.bytes.data(), int(a.bytes.size()));
    }
    if (a.bell) PageBell();
    if (!a.refused.empty()) PageRefused(a.refused.c_str());
}

// The key the page wrote into the key buffer. Flags: 1 Shift, 2 Ctrl, 4 Alt,
// 8 Meta, 16 AltGraph.
DomKey BufferedKey(int flags) {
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
    return k;
}

}  // namespace

extern "C" {

// Where the page writes a key's `code` and `key`, each ended by a 0 byte.
EMSCRIPTEN_KEEPALIVE char* qph_key_buffer() { return gKeyBuffer; }

// Whether a keydown is the program's, so that the page keeps it from the browser.
EMSCRIPTEN_KEEPALIVE int qph_key_is_program(int flags) { return ActionOfDomKey(BufferedKey(flags)).handled; }

// A keydown for the program.
EMSCRIPTEN_KEEPALIVE void qph_key(int flags) { Deliver(ActionOfDomKey(BufferedKey(flags))); }

// Bytes in the keyboard buffer that the program has not taken yet; none once
// it has ended, when nothing takes them any more.
EMSCRIPTEN_KEEPALIVE int qph_keys_waiting() {
    return gHost && !gHost->ended ? int(gHost->pending.size() + gHost->machine->keyboard.size()) : 0;
}

// The page went out of sight or came back; back, the program wakes at once,
// so that what it shows is of this moment.
EMSCRIPTEN_KEEPALIVE void qph_visible(int visible) {
    if (gHost) gHost->hidden = !visible;
}

// The canvas has `width` x `height` pixels: the picture is scaled to them,
// and what is shown goes to the page again at once.
EMSCRIPTEN_KEEPALIVE void qph_picture_size(int width, int height) {
    if (width < 1 || height < 1) return;
    gCanvasWidth = width;
    gCanvasHeight = height;
    if (gHost && !gHost->shown.empty()) gHost->Post(0, kPictureHeight);
}

// A key byte given again after a reload, in the order first given.
EMSCRIPTEN_KEEPALIVE void qph_replay(int byte) {
    if (gHost) gHost->pending.push_back(uint8_t(byte));
}

// From now on the record cannot be written, as on a full disk: the program's
// own way out of a failed write, for the page's tests.
EMSCRIPTEN_KEEPALIVE void qph_refuse_files() {
    if (gFiles) gFiles->Refuse(EACCES);
}

// Text that came without a key the page could read (a phone's keyboard, a paste).
EMSCRIPTEN_KEEPALIVE void qph_text() {
    gKeyBuffer[sizeof gKeyBuffer - 1] = 0;
    Deliver(ActionOfDomText(gKeyBuffer), true);
}

}  // extern "C"

int main() {
    static Machine m;
    static WebHost host;
    auto files = std::make_unique<MemoryFileLayer>();
    gFiles = files.get();
    m.files = std::move(files);
    host.machine = &m;
    host.files = gFiles;
    gHost = &host;
    const int code = RunProgramOn(m, host, MachineType::Vga, WallClockNow());
    host.ended = true;
    host.PresentFrame(m);
    host.Tell(m);
    PageEnded(code);
    // Back at the DOS prompt the PC stays on: what the program left on the
    // screen stays shown, under a blinking cursor; nothing takes keys any
    // more, so the page sleeps from blink to blink.
    host.pending.clear();
    m.keyboard.clear();
    for (;;) host.AwaitKey(m, UINT64_MAX);
}
