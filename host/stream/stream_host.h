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
// A frontend adds what is its own by overriding the hooks below: what the
// bytes read mean, its deadlines and limits, its wake-ups, and the last
// touches to a frame.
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

struct StreamHost : Host {
    // ---- set by the frontend before Take ----
    int in = -1, out = -1;  // the same descriptor for a socket or a line
    // The stream is the host's alone (a caller's line): non-blocking while
    // taken. A terminal shared with the shell stays as it is.
    bool nonBlocking = false;
    // Bytes that take the terminal's screen, and that give it back.
    std::string enterBytes, endBytes;
    // Run inside a deadly signal's handler after the stream is given back.
    void (*alsoBeforeDeath)() = nullptr;
    // A line of known speed (bit/s): a frame goes only once the last one has
    // left it, at 10 bits a byte.
    long baud = 0;
    // A terminal that was already raw at the start gets sane settings back
    // (the user's own terminal; a line keeps what its owner set).
    bool giveBackSane = false;

    // The terminal's palette and font: the frontend starts the probe
    // (StartLooks) and sends its queries with the enter bytes; the host
    // reads the answers, takes up what the terminal allows, and puts what
    // gives the terminal its own back before the end bytes.
    TerminalLooks looks;

    RealTimeClock clock;
    KeyDecoder decoder;
    TermAbilities abilities;
    TermStrings strings;
    TermOutput output;
    TermFrame frame;

    // ---- the run ----
    std::string pending;     // bytes the stream has not taken yet
    SentTail tail;           // where what was sent so far left the terminal
    bool lost = false;       // the other end is gone: a read or write failed, or it hung up
    bool hungUp = false;     // the run ended because of that or of an ending signal
    int64_t lastKeyNs = 0;   // when the last key came; the start until one does
    int64_t lineFreeNs = 0;  // with `baud`: when the bytes sent so far have left

    StreamHost() = default;
    StreamHost(const StreamHost&) = delete;
    StreamHost& operator=(const StreamHost&) = delete;
    ~StreamHost() override;

    // Saves the stream's settings, sets the signals' handlers and takes the
    // stream: raw mode on a terminal, non-blocking where asked, the enter
    // bytes sent. One stream host is taken in a process at a time.
    void Take(const StreamSignals& signals);
    // Sends `goodbye` and the end bytes before it, as the stream takes them
    // within a moment; one that does not gets only the rest of the sequence
    // in flight and the end bytes.
    void SendEnd(const std::string& goodbye = {});
    // Gives the stream's settings and the signals back (no bytes: those are
    // SendEnd's, or none for a stream whose other end is gone).
    void Release();
    // The ending signal that stopped the run, or 0.
    int EndSignal() const;

    // What a resume sends (the enter bytes) and what every way out sends
    // (the end bytes), changed while the stream is taken.
    void SetEnterBytes(const std::string& bytes);
    void SetEndBytes(const std::string& bytes);

    // Queues `bytes` and sends as much as the stream takes now.
    void Send(const std::string& bytes);
    void Flush();
    // Waits up to `limitNs` for the stream to take what is queued.
    void FlushWithin(int64_t limitNs);
    // The frame of the machine now, sent whatever the stream still carries.
    void SendFrame(const Machine& m);

    // After the run: drops what the user typed ahead (a key held down, the
    // rest of a flood), and waits for a new key, true, or until `untilNs`,
    // a hang-up or an ending signal, false. Telnet commands and NULs are
    // no keys.
    void DropWaiting();
    bool WaitForKey(int64_t untilNs);

    void Advance(Machine& m, uint64_t until, bool wakeOnKey) final;
    // The program waits for a key with nothing to change before `until`:
    // the frame goes out now, and the host sleeps until a key, `until` or
    // a deadline of its own. A frame that the stream could not take then
    // goes as soon as it can.
    bool AwaitKey(Machine& m, uint64_t until) final;
    void PresentFrame(const Machine& m) override;
    void Bell(const Machine& m) override;
    void RunErrorStop(const Machine&, const RunErrorReport& e) override { LogRunError(e); }

protected:
    // ---- what a frontend adds ----
    // Turns bytes read from the stream into `keys` (by default the key
    // decoder's). Never more key bytes than bytes given and bytes held.
    virtual void TakeBytes(const uint8_t* data, size_t size, uint64_t nowUs);
    // The next moment the frontend has something to do, or INT64_MAX.
    virtual int64_t Deadline() const { return INT64_MAX; }
    // After each look at the stream, with its keys in the keyboard: the
    // frontend's limits (StopRun ends the run) and what it sends of its own.
    virtual void AfterInput(Machine&, int64_t) {}
    // The bytes a signal handler woke the host with.
    virtual void Woken(Machine&, const char*, size_t) {}
    // Keys go to the program (not while it cannot be seen).
    virtual bool TakesKeys() const { return true; }
    // Frames go out.
    virtual bool Shows() const { return true; }
    // The last touches to a frame before it is encoded.
    virtual void Compose(TermFrame&) {}
    // The probe has ended and the palette is taken up: what the frontend
    // takes of the terminal's identity besides (UseOf(looks), the answers
    // in looks.probe.reader.id).
    virtual void Identified() {}
    // Bytes read, before TakeBytes makes keys of them: the probe's answers
    // are among them (the key decoder drops them).
    void TakeAnswers(const uint8_t* data, size_t size) { TakeLooksInput(looks, data, size); }

    // What Compose adds has changed: the frame goes out again, at once
    // while the program waits for a key (else with the next retrace's).
    void Repaint() { frameOwed_ = true; }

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
    void Check(Machine& m, int64_t timeoutNs);
    // Reads what waits on the stream while the keyboard has room for it;
    // true when nothing more waits.
    bool ReadWaiting(size_t keyboardRoom, uint64_t nowUs);
    size_t Room(size_t keyboardRoom) const;
    void Carried(size_t bytes);
    void StepProbe(int64_t now);

    std::unique_ptr<HostSignals> signals_;
    std::string frameBytes_;
    std::string frontendEnd_;  // the frontend's end bytes, without the looks given back
    bool awaitingKey_ = false;  // in AwaitKey: no frame comes unless the host sends one
    bool frameOwed_ = false;    // a frame was skipped, or Compose changed, since the last one sent
};

// All of `data` to `fd`, from anywhere a signal handler may be: a stream
// that takes nothing for 2 seconds gets no more.
void WriteAllNow(int fd, const char* data, size_t size);

// The stream given back and taken again from inside a signal handler (a
// suspend and the resume after it): write() and the terminal's settings only.
void GiveStreamBackNow();
void TakeStreamNow();
// The taken stream's host is showing (not given back for a suspend).
bool StreamTaken();
// The signals held while the stream changes hands or a frame is written.
const sigset_t& StreamSignalsHeld();
