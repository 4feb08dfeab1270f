// The ways to run the program: in the terminal, in a window, or headless.
#pragma once

#include "app/program.h"
#include "pc/machine.h"
#include "toolkit/clock/realtime.h"
#include "toolkit/looks/terminal_probe.h"

#include <optional>
#include <string>
#include <vector>

struct LaunchOptions {
    MachineType machine = MachineType::Vga;
    enum class Frontend { Terminal, Window, Headless } frontend = Frontend::Terminal;
    std::string keys;            // headless key script
    std::optional<WallClock> clock;  // headless start time (default: now)
    std::string screenFile;      // headless: the last screen as text
    std::string pngFile;         // headless: the last frame as PNG
    std::string framesDir;       // headless: every frame as PNG
    std::string stateFile;       // headless: the last frame's VGA state (and every frame's with framesDir)
    std::vector<std::string> commandLine;  // the arguments as given, for qphapply-window
    // Door mode: the program as a BBS door for one caller.
    bool door = false;
    std::string doorDropFile;    // the drop file or its directory ("" with --door-local alone)
    bool doorUtf8 = false;       // UTF-8 to the caller rather than code page 437
    bool doorLocal = false;      // on this terminal, for the sysop
    std::string doorDir = ".";   // where the records go
    int doorIdleSeconds = 300;   // the door ends after this long without a key
    long doorBaud = 0;           // the caller's line speed in bit/s; 0: the drop file's
    int doorEscMs = 0;           // the Esc key's wait; 0: the door's default
    bool doorRaw = false;        // no telnet on the caller's socket
    // The terminal as a service for many callers (sshd's ForceCommand): each
    // application its own file in recordsDir; idleLimitSeconds ends the
    // program after that long without a key (0: never).
    std::string recordsDir;
    int idleLimitSeconds = 0;
    // The RLogin server for door networks: one caller on standard input and
    // output, from a board the allow-list names, its records in recordsDir,
    // the door's idle limit unless idleLimitSeconds says another; a call's
    // time of timeLimitMinutes (0: no limit).
    bool rlogin = false;
    std::string rloginAllowList;
    int timeLimitMinutes = 0;
    // The terminal's palette holding the VGA's colours (terminal and door),
    // and a CTerm caller's font (door): where the terminal is known to show
    // them, always, or never.
    Choice palette = Choice::Auto;
    Choice font = Choice::Auto;
};

int RunHeadless(const LaunchOptions& o);
int RunTerminal(const LaunchOptions& o);
int RunWindow(const LaunchOptions& o);
int RunDoor(const LaunchOptions& o);
int RunRlogin(const LaunchOptions& o);
