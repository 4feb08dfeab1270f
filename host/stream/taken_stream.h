// The taken stream as the signal handlers see it: what gives it back (a
// deadly signal, a suspend) and takes it again (the resume after it).
//
// A handler reaches no object and may call only functions that are safe in
// a handler (write(), tcsetattr(), fcntl()), so what it needs is one value
// global to the process, kept in taken_stream.cpp alone: the descriptors,
// the saved settings, the enter and end bytes. The stream host sets it
// before it sets the handlers, and changes it only with the held signals
// blocked; one stream is taken in a process at a time.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

// What a handler needs of the stream, given when it is taken.
struct StreamHandover {
    int in = -1, out = -1;
    // The stream is the host's alone: non-blocking while taken.
    bool nonBlocking = false;
    // A terminal that was already raw gets sane settings back.
    bool giveBackSane = false;
    std::string enter, end;
    void (*alsoBeforeDeath)() = nullptr;  // after the stream is given back
    sigset_t held{};
};

// Saves the stream's settings and flags for the handlers; the stream is not
// taken yet (TakeStreamNow).
void HandOverStream(const StreamHandover& h);
// What a resume sends, and what every way out sends.
void SetTakenEnterBytes(const std::string& bytes);
void SetTakenEndBytes(const std::string& bytes);
// The end bytes go with the run's last bytes from now on, not with the
// giving back: true the first time while the stream is taken.
bool MarkEndSent();
// The stream given back without the end bytes: they went with the run's
// last bytes, or none are owed.
void GiveStreamBackSilently();

// A deadly signal's restore: the stream given back, then the frontend's own.
void RestoreBeforeDeath();
// The handler of an ending signal: the run ends at the host's next look.
void OnEndingSignal(int sig);
// The ending signal that came, or 0.
int TakenEndSignal();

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
