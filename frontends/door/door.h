// Door mode: the program run by a BBS for one caller. The BBS describes the
// call in a drop file (DOOR32.SYS or DOOR.SYS), hands over the caller's
// line (an inherited socket, a serial line, or standard input and output),
// and expects the door to keep the caller's time limit and to end when the
// caller hangs up.
#pragma once

#include "pc/machine.h"
#include "toolkit/encoder/ansi_encoder.h"
#include "toolkit/keys/key_decoder.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// ---- drop files ----

enum class DropFormat { Door32, DoorSys, DorInfo, ChainTxt, BbsDev };

// Where the caller is, as the drop file tells it.
enum class CallerKind {
    Local,   // the sysop at the console
    Stdio,   // the BBS passes the caller on standard input and output
    Socket,  // a connection on an inherited socket descriptor
    Serial,  // a serial line on an inherited descriptor
};

struct DropFile {
    DropFormat format = DropFormat::Door32;
    CallerKind caller = CallerKind::Local;
    int handle = -1;          // descriptor of the caller's line (Socket, Serial)
    size_t handleLine = 2;    // the file's line that gives it
    bool telnet = true;       // a Socket carries telnet (false: its bytes are the caller's own)
    std::string realName, alias;
    long secondsLeft = -1;    // of this call; -1: no limit the door enforces
    int emulation = 1;        // 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 max (as DOOR32.SYS numbers them)
    long baud = 0;            // the line's speed in bit/s as the BBS gives it (300 or more); 0: not given
    int node = 1;
    bool synchronet = false;  // written by Synchronet (DOOR32.SYS line 4)
    bool utf8 = false;        // the caller's terminal takes UTF-8 (BBSDEV.DRP)
    // What the door made of values a board does not mean literally, for the
    // log: "line 9: 546 minutes left is taken as no limit; ...".
    std::vector<std::string> notes;
};

// Parses a drop file's text (a UTF-8 byte-order mark at its start skipped).
// The format is the file name's (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF or
// DORINFOn.DEF, CHAIN.TXT, BBSDEV.DRP, in any case), or for another name
// the one its first line shows. On failure `error` says which line and why
// ("line 9: ...").
bool ParseDropFile(const std::string& fileName, const std::string& text, DropFile& out, std::string& error);

// Reads and parses the drop file at `path`. A directory stands for the
// drop file in it (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT, BBSDEV.DRP,
// the first found in that order); a name that does not exist is looked up
// in its directory without regard to case. On failure `error` is the
// one-line message for the sysop, naming the file (and the line); the
// notes name the file too.
bool LoadDropFile(const std::string& path, DropFile& out, std::string& error);

// ---- the board's log ----

// Whether stderr is the caller's line `callerFd` (the same file).
bool StderrIsTheCallersLine(int callerFd);
// Says `line` (without the program's name) in the board's log: on stderr,
// or in the system's log where stderr is the caller's line.
void TellBoard(int callerFd, const std::string& line);

// ---- a call ----

struct LaunchOptions;

// Who is calling and over what: from the drop file and the command line,
// or from an RLogin client's handshake.
struct DoorCall {
    DropFile drop;
    bool haveDrop = false;
    std::string dir;          // where the records go
    // The record's first name for the call's start (RecordFileName's forms).
    std::function<std::string(std::time_t)> recordName;
    int in = -1, out = -1;
    bool telnet = false;
    bool rlogin = false;      // RLogin's window sizes come among the keys
    bool local = false;       // the sysop at the console
    bool cp437 = true;
    bool socket = false;      // `out` is a stream socket
    bool noAnsi = false;      // the caller's terminal takes no ANSI
    bool systemLog = false;   // run-time errors go to syslog too (stderr reaches no sysop)
    long baud = 0;            // the line's speed that paces the frames; 0: none
    long secondsLeft = -1;    // of the call; -1: no limit
    int idleSeconds = 0;      // the inactivity limit; 0: none
};

// The program for the caller of `call`, from taking the line to giving it
// back: its exit code.
int ServeCall(const LaunchOptions& o, const DoorCall& call);

// ---- the caller's line ----

// Telnet commands and options stripped from the caller's bytes, and Enter
// taken from CR NUL and CR LF as the one CR it stands for.
//
// The door offers WILL ECHO and WILL SGA and asks nothing of the client; a
// client that offers its window size (WILL NAWS, RFC 1073) is told DO, and
// its size is kept from the subnegotiations that follow. Every other
// request is refused (DO with WONT, WILL with DONT, and a DONT of one of
// its own with WONT). Each is answered once per option and direction, as
// RFC 1143 has it, so that a strict client does not wait for an answer.
struct LineDecoder {
    enum class State { Data, AfterCr, Iac, Option, Sub, SubIac } state = State::Data;
    uint8_t verb = 0;            // WILL, WONT, DO or DONT before its option
    std::string answers;         // answers to send the client
    uint64_t refused[2][4]{};    // options answered: [0] to DO, [1] to WILL
    std::string sub;             // the subnegotiation so far (its first bytes)
    size_t subBytes = 0;         // the bytes it has taken, IAC SE aside
    int windowColumns = 0, windowRows = 0;  // the client's window size; 0: not told
};

// Telnet options: those the door itself offers, and the client's window size.
inline constexpr uint8_t kTelnetEcho = 1, kTelnetSuppressGoAhead = 3, kTelnetWindowSize = 31;
// The most bytes a subnegotiation runs to before its IAC SE: a window size
// takes at most 9 (every byte of its size doubled). Past this it is dropped
// and the bytes after it are the caller's again.
inline constexpr size_t kLongestTelnetSub = 64;

// Appends the caller's keyboard bytes in `data` to `out`: with `telnet`,
// IAC sequences are taken out (and answered in `d.answers`), IAC IAC is one
// 0xFF.
void DecodeLineBytes(LineDecoder& d, bool telnet, const uint8_t* data, size_t size, std::string& out);

// How the caller's text is read. With code page 437 (the door's default) as
// ReadAsCp437 has it, so that both kinds of caller are right: a board
// converts the door's output for a caller on a UTF-8 terminal but passes
// that caller's keys on as they come (é as C3 A9). Without it
// (--door-utf8): UTF-8 alone.
void ReadAsCaller(KeyDecoder& d, bool cp437);

// One character for the caller, its byte as Cp437Glyph gives it (the
// look-alikes of the control codes, or for a CTerm caller, `cterm`, the
// glyphs it draws); with `telnet` its 0xFF doubled.
void AppendLineGlyph(std::string& out, char32_t ch, bool telnet, bool cterm = false);

// ---- the board's time ----

enum class DoorEnd { None, TimeUp, Idle, CarrierLost };

// What the board allows a call: its time on the board and its time without
// a key, as a plain value that the door steps at the moments it looks (a
// test steps it at any moments it likes). Moments are nanoseconds on one
// clock.
struct BoardTime {
    int64_t startNs = 0;
    int64_t limitNs = INT64_MAX;      // the call's time from its start; INT64_MAX: none
    int64_t idleLimitNs = INT64_MAX;  // without a key; INT64_MAX: none
    size_t warningsGiven = 0;         // of the time-left warnings, in order
    int64_t idleWarnedForKeyNs = INT64_MIN;  // the last key whose idle warning was given
    std::string notice;               // shown on row 25 until noticeUntilNs
    int64_t noticeUntilNs = 0;
    bool idleNotice = false;          // the notice is the idle warning
};

struct BoardStep {
    bool bell = false;  // a notice came up
    DoorEnd end = DoorEnd::None;
};

// The board's time at `now`, the last key having come at `lastKeyNs`: 2
// minutes and 1 minute before the call's time runs out (a call that began
// with just 2 minutes or 1 gets that warning at once, one that began with
// less only the warnings still ahead, and one with less than a minute the
// 1-minute warning at once) and a minute before the idle
// limit ("No key for 4 minutes: the door closes in a minute.", taken back
// by a key), a notice on row 25 with the bell for 5 seconds; the end of the
// call when its time is up or no key came for the idle limit.
BoardStep StepBoardTime(BoardTime& t, int64_t now, int64_t lastKeyNs);
// The next moment StepBoardTime has something to do, or INT64_MAX.
int64_t BoardTimeDeadline(const BoardTime& t, int64_t lastKeyNs);

// What the door takes of a BBS terminal: 16 colours, with bright
// foregrounds as bold in code page 437 (as ANSI.SYS does), back-colour
// erase, EL and clear, and neither ECH nor REP, which not all have; the
// characters as code page 437 bytes or UTF-8.
TermAbilities DoorAbilities(bool cp437, bool telnet, bool cterm = false);
