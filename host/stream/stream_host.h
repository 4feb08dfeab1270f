// The host of a terminal at the other end of a byte stream: the terminal
// the program was started in, or a BBS caller's line. One loop serves both.
// It waits for the stream, the signals' wake pipe and the next deadline,
// reads what is waiting, turns it into keys, and sends each frame as the
// bytes that change the terminal's picture, queued while the stream cannot
// take them and skipped while it still carries the last one.
//
// The stream is borrowed: a terminal is put in raw mode and a stream of the
// host's own made non-blocking while the program runs, the enter bytes take
// the terminal's screen, and on every way out (the end of the run, an
// exception, a deadly signal, a suspend) the end bytes and the settings are
// given back; only a stream whose other end is gone gets nothing more. What
// a signal handler needs for that is ready before the handlers are set, so
// that it calls only write() and the terminal's settings.
//
// A frontend sets it up from one StreamOptions value, and adds what is its
// own by overriding the hooks below: what the bytes read mean, its next
// deadline and its limits, its signals' wake-ups, what it takes of the
// terminal's identity, and the last touches to a frame. What the signal
// handlers share with it is in host/stream/taken_stream.h.
#pragma once

#include "host/stream/signals.h"
#include "pc/machine.h"
#include "toolkit/clock/realtime.h"
#include "toolkit/encoder/ansi_encoder.h"
#include "toolkit/files/run_error_log.h"
#include "toolkit/keys/key_decoder.h"
#include "toolkit/looks/terminal_looks.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How long the last bytes may take to leave before the host gives up on them.
inline constexpr int64_t kStreamEndFlushNs = 2'000'000'000;

// Where the bytes sent so far have left the terminal: inside an escape
// sequence, a UTF-8 character or a telnet IAC pair, or between them.
struct SentTail {
    enum class State { Between, Esc, Csi, Utf8, Iac } state = State::Between;
    int utf8Left = 0;
    // FFh starts a pair (a telnet line): UTF-8 never goes on such a line
    // with code page 437.
    bool iacPairs = false;

    void Take(uint8_t b);
};

// What each signal does to a stream host's run. The crash signals are
// always deadly.
struct StreamSignals {
    std::vector<int> ending;   // end the run at the host's next look at its stream
    std::vector<int> deadly;   // give the stream back, then die of the signal
    std::vector<int> ignored;
    std::vector<std::pair<int, void (*)(int)>> caught;  // the frontend's own handlers
};

// Everything a frontend gives its stream host, once, before it is taken.
struct StreamOptions {
    int in = -1, out = -1;  // the same descriptor for a socket or a line
    // The stream is the host's alone (a caller's line): non-blocking while
    // taken. A terminal shared with the shell stays as it is.
    bool nonBlocking = false;
    // A terminal that was already raw at the start gets sane settings back
    // (the user's own terminal; a line keeps what its owner set).
    bool giveBackSane = false;
    // A line of known speed (bit/s): a frame goes only once the last one has
    // left it, at 10 bits a byte.
    long baud = 0;
    // FFh starts a pair on the stream (a telnet line with code page 437).
    bool telnetPairs = false;
    // Bytes that take the terminal's screen when the stream is taken (with
    // the probe's first queries), that take it again after a suspend, and
    // that give it back.
    std::string enterBytes, resumeBytes, endBytes;
    // Run inside a deadly signal's handler after the stream is given back.
    void (*alsoBeforeDeath)() = nullptr;
    StreamSignals signals;

    // The terminal: what it can do and the strings that drive it, how its
    // key bytes read, what it shows at the start, and its palette and font
    // with the probe started (StartLooks; the queries go with the enter
    // bytes). The host reads the probe's answers, takes up what the
    // terminal allows, and puts what gives the terminal its own back before
    // the end bytes.
    TermAbilities abilities;
    TermStrings strings;
    KeyDecoder decoder;
    TermOutput output;
    TerminalLooks looks;
};

class StreamHost : public Host {
public:
    explicit StreamHost(StreamOptions options);
    StreamHost(const StreamHost&) = delete;
    StreamHost& operator=(const StreamHost&) = delete;
    ~StreamHost() override;

    void Advance(Machine& m, uint64_t until, bool wakeOnKey) final;
    // The program waits for a key with nothing to change before `until`:
    // the frame goes out now, and the host sleeps until a key, `until` or
    // a deadline of its own. A frame that the stream could not take then
    // goes as soon as it can.
    bool AwaitKey(Machine& m, uint64_t until) final;
    void PresentFrame(const Machine& m) override;
    void Bell(const Machine& m) override;
    void RunErrorStop(const Machine&, const RunErrorReport& e) override { LogRunError(e); }

    // ---- the end of a run, in this order ----
    // Sends `goodbye` and the end bytes before it, as the stream takes them
    // within a moment; one that does not gets only the rest of the sequence
    // in flight and the end bytes.
    void SendEnd(const std::string& goodbye = {});
    // Gives the stream's settings and the signals back (no bytes: those are
    // SendEnd's, or none for a stream whose other end is gone).
    void Release();
    // The run ended because the other end went, or an ending signal came.
    bool HungUp() const { return hungUp_; }
    // The ending signal that stopped the run, or 0.
    int EndSignal() const;

protected:
    // Saves the stream's settings, sets the signals' handlers and takes the
    // stream: raw mode on a terminal, non-blocking where asked, the enter
    // bytes sent. One stream host is taken in a process at a time. The
    // frontend's host takes it in its own start, with what goes with it.
    void Take();

    // ---- what the frontend's host does with the stream ----
    // Queues `bytes` and sends as much as the stream takes now.
    void Send(const std::string& bytes);
    // Waits up to `limitNs` for the stream to take what is queued.
    void FlushWithin(int64_t limitNs);
    // What is queued is dropped: the other end is not to get it.
    void DropUnsent() { pending_.clear(); }
    // The frame of the machine now, sent whatever the stream still carries.
    void SendFrame(const Machine& m);
    // After the run: drops what the user typed ahead (a key held down, the
    // rest of a flood), and waits for a new key, true, or until `untilNs`,
    // a hang-up or an ending signal, false. Telnet commands and NULs are
    // no keys.
    void DropWaiting();
    bool WaitForKey(int64_t untilNs);

    int In() const { return options_.in; }
    int Out() const { return options_.out; }
    int64_t Now() const { return clock_.now(); }
    // The other end is gone: a read or write failed, or it hung up.
    bool Lost() const { return lost_; }
    // When the last key came; the moment the stream was taken until one does.
    int64_t LastKeyNs() const { return lastKeyNs_; }

    // ---- the hooks: what a frontend decides ----
    // What the bytes read mean: turns them into `keys` (by default the probe
    // takes its answers and the key decoder the rest). Never more key bytes
    // than bytes given and bytes held.
    virtual void DecodeInput(const uint8_t* data, size_t size, uint64_t nowUs);
    // The next moment the frontend has something to do, or INT64_MAX.
    virtual int64_t NextDeadline() const { return INT64_MAX; }
    // After each look at the stream, with its keys in the keyboard: the
    // frontend's limits (StopRun ends the run) and what it sends of its own.
    virtual void AfterInput(Machine&, int64_t /*now*/) {}
    // What the frontend's own signals ask for: `why` holds the bytes their
    // handlers woke the host with (HostSignals::Wake).
    virtual void AfterWakeUps(Machine&, std::string_view /*why*/) {}
    // Keys go to the program (not while it cannot be seen).
    virtual bool TakesKeys() const { return true; }
    // Frames go out.
    virtual bool Shows() const { return true; }
    // The last touches to a frame before it is encoded.
    virtual void FinishFrame(TermFrame&) {}
    // The probe has ended and the palette is taken up: what the frontend
    // takes of the terminal's identity besides (UseOf(looks), the answers
    // in looks.probe.reader.id).
    virtual void TakeUpIdentity() {}

    // For DecodeInput: bytes read, before they become keys; the probe's
    // answers are among them (the key decoder drops them).
    void ReadProbeAnswers(const uint8_t* data, size_t size) { TakeLooksInput(looks, data, size); }
    // What FinishFrame adds has changed: the frame goes out again, at once
    // while the program waits for a key (else with the next retrace's).
    void FrameChanged() { frameOwed_ = true; }

    // The terminal as the host knows it, which the hooks may change.
    TermAbilities abilities;
    TermStrings strings;
    KeyDecoder decoder;
    TermOutput output;
    TerminalLooks looks;
    // The keys of this look at the stream, before they reach the keyboard.
    std::vector<uint8_t> keys;

private:
    struct Reading {
        int64_t now = 0;
        uint64_t nowUs = 0;
        bool drained = false;  // nothing more waits on the stream
        char why[64];          // what the signal handlers woke the host with
        size_t woken = 0;
    };
    // `toWrite`: a frame waits for the stream to take it.
    Reading ReadStream(int64_t timeoutNs, size_t keyboardRoom, bool toWrite);
    // One look at the stream: takes the keys that came and sends what the
    // stream can take.
    void LookAtStream(Machine& m, int64_t timeoutNs);
    // Reads what waits on the stream while the keyboard has room for it;
    // true when nothing more waits.
    bool ReadWaiting(size_t keyboardRoom, uint64_t nowUs);
    // How many bytes may be read now: the keyboard's room less the key
    // bytes already held.
    size_t ReadRoom(size_t keyboardRoom) const;
    // With a baud rate: `bytes` more on the line from now.
    void MarkLineBusy(size_t bytes);
    void StepProbe(int64_t now);
    void Flush();
    void SetEndBytes(const std::string& bytes);

    // As the frontend gave them; the terminal's parts change in the members
    // above.
    const StreamOptions options_;
    RealTimeClock clock_;
    TermFrame frame_;
    std::unique_ptr<HostSignals> signals_;
    std::string endBytes_;     // what every way out sends: the looks given back, then the frontend's
    std::string pending_;      // bytes the stream has not taken yet
    SentTail tail_;            // where what was sent so far left the terminal
    bool lost_ = false;
    bool hungUp_ = false;
    int64_t lastKeyNs_ = 0;
    int64_t lineFreeNs_ = 0;   // with a baud rate: when the bytes sent so far have left
    std::string frameBytes_;
    bool awaitingKey_ = false;  // in AwaitKey: no frame comes unless the host sends one
    bool frameOwed_ = false;    // a frame was skipped, or FinishFrame changed, since the last one sent
};
