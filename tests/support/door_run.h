// The door test's fixture: the real binary as a door on a socketpair (or a
// TCP connection), the way a BBS runs it, with the caller's end of its line
// here and the caller's terminal, a terminal emulator (libvterm) that turns
// what the door sends into cells to compare with the headless run's.
#pragma once

#include "tests/support/harness.h"

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>
#include <vterm.h>

using Clock = std::chrono::steady_clock;

// Seconds from `t` to now.
double SecondsSince(Clock::time_point t);

// A file's bytes ("" when it cannot be read).
std::string ReadFile(const std::string& path);
// The names in `dir`, without those that start with a dot.
std::vector<std::string> FilesIn(const std::string& dir);

// A door process and the caller's end of its line.
struct DoorRun {
    TempDirOwner dir{MakeTempDir()};
    pid_t pid = -1;
    int peer = -1;
    std::string received;
    Clock::time_point started;
    int status = -1;
    bool cterm = false;  // the caller's terminal draws the control codes' glyphs, as CTerm does
    int rows = 25;       // the caller's terminal's
    // Set before the start: the door's stderr, the board's log, goes to this
    // file (else the test's own).
    std::string stderrFile;

    ~DoorRun();

    // Starts the binary with the drop file `drop` (its "{fd}" replaced by
    // the door's descriptor); with `stdio` the line is its stdin and stdout.
    void Start(const std::string& dropName, std::string drop, bool stdio, std::vector<std::string> args,
               int lineBuffer = 0);

    // The same with the door's end of the line `line` (closed here once the
    // door has it) and the caller's end `callerEnd` (-1: none).
    void StartOn(int line, int callerEnd, const std::string& dropName, std::string drop, bool stdio,
                 std::vector<std::string> args);

    // MSG_NOSIGNAL: a door that has ended is a failed send, not a SIGPIPE that ends every test.
    void Send(const std::string& bytes);

    // Reads what the door sends for up to `seconds`; false once it closed.
    bool Pump(double seconds);

    // Until the door has sent nothing for `quiet` seconds (false after
    // `limit`): the frames of a squash may still be on their way when the
    // screen already shows its text.
    bool PumpUntilQuiet(double quiet, double limit);

    // Until the caller's screen shows `text` (false after `limit` seconds).
    bool WaitForText(const std::string& text, bool telnet, bool cp437, double limit = 10);

    // Until the door has sent `bytes` (false after `limit` seconds).
    bool WaitForBytes(const std::string& bytes, double limit);

    // The door holds its last screen for the caller: still there after a
    // moment, and gone soon after a key.
    void ExpectHeldUntilAKey(const std::string& key = "x");
    std::string sentAfterKey;  // what the door sent once the key ended its hold

    // The caller hangs up once page 1 is confirmed; the door ends with 0 and
    // its record for `node` holds the headless record of `script` after
    // the stamp line (the door's own clock).
    void HangUpAndExpectPageOne(int node, const std::string& script);

    // Until the caller's screen (telnet, code page 437 or else UTF-8)
    // matches the headless run's, for up to 10 s: the difference left, ""
    // when they match, and what the caller sees in `text`.
    std::string SettleTo(const RunResult& headless, std::string& text, bool cp437 = true);

    // Waits up to `limit` seconds for the door to end; its exit code or -1.
    int WaitExit(double limit);

    // The door has not ended yet.
    bool Running();
};

// The caller's terminal: strips the door's telnet commands, takes code
// page 437 bytes (or UTF-8) and keeps the cells.
struct CallerScreen {
    int rows;
    VTerm* vt;
    VTermScreen* screen = nullptr;
    explicit CallerScreen(int r = 25) : rows(r), vt(vterm_new(r, 80)) {
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~CallerScreen() { vterm_free(vt); }

    // Takes what the door sent: telnet commands stripped (with `telnet`),
    // code page 437 bytes read as such (with `cp437`, and the control
    // codes' glyphs with `cterm`), else UTF-8.
    void Feed(const std::string& line, bool telnet, bool cp437, bool cterm = false);

    // A cell colour's index of the 16 (bright where bold), or -1.
    static int Index(const VTermColor& c, bool bold);

    // Differences with the machine's screen: characters, and the colours of
    // the attributes where they show, of the first `lastShown` rows (all
    // when 0). A screen of 24 rows holds the 24 that hold something.
    std::string Compare(const RunResult& r, int lastShown = 0) const;

    // The screen's characters, a line a row.
    std::string Text() const;
};

// A TCP connection on the loopback: the door's end and the caller's.
bool TcpPair(int& doorEnd, int& callerEnd);
