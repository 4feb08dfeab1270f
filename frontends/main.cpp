// qphapply: the QUENTAPHiR application program on an emulated PC.
#include "frontends/frontends.h"
#include "frontends/records/record_list.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

// Says what the manual page says, in short;
// tests/scripts/project/manual_page.sh holds the two to the same options,
// key names, exit codes, files and variables.
const char kUsage[] =
    "usage: qphapply [--window | --headless] [--machine TYPE]\n"
    "       qphapply [--records DIR] [--idle-limit SECONDS] [--palette WHEN]\n"
    "       qphapply --headless [--keys SCRIPT | --keys-file FILE]\n"
    "                [--clock 'YYYY-MM-DD HH:MM:SS'] [--screen FILE] [--png FILE]\n"
    "                [--frames DIR] [--dump-state FILE]\n"
    "       qphapply --door [DROPFILE] [--door-dir DIR] [--door-utf8]\n"
    "                [--door-idle SECONDS] [--door-esc-ms MS] [--door-raw]\n"
    "                [--door-baud N] [--palette WHEN] [--font WHEN]\n"
    "       qphapply --door-local [--door DROPFILE] [--door-dir DIR]\n"
    "       qphapply --rlogin --rlogin-allow FILE --records DIR\n"
    "                [--idle-limit SECONDS] [--time-limit MINUTES]\n"
    "                [--palette WHEN] [--font WHEN]\n"
    "       qphapply --list DIR [--json] | --show FILE\n"
    "The QUENTAPHiR membership application on an emulated PC, in this terminal\n"
    "unless an option says otherwise.\n"
    "options:\n"
    "  --window                run in a window of its own (drawn by qphapply-window)\n"
    "  --headless              run without a terminal, on a virtual clock\n"
    "  --machine TYPE          the emulated PC's display adapter: vga (default), ega,\n"
    "                          cga, mda\n"
    "  --palette WHEN          the VGA's 16 colours in the terminal's palette, also a\n"
    "                          door caller's: auto (default: where the terminal\n"
    "                          repaints with it), on, off\n"
    "terminal options (the program as a service for many callers, e.g. over SSH):\n"
    "  --records DIR           keep each application as its own file in DIR\n"
    "  --idle-limit SECONDS    end the program after this long without a key\n"
    "headless options:\n"
    "  --keys SCRIPT           keys to type, e.g. '<Down><Enter>Handle<Tab><Esc>'\n"
    "  --keys-file FILE        the key script from a file\n"
    "  --clock 'YYYY-MM-DD HH:MM:SS'  where the virtual clock starts (default now)\n"
    "  --screen FILE           write the last screen as text\n"
    "  --png FILE              write the last frame as PNG\n"
    "  --frames DIR            write every frame as PNG into DIR\n"
    "  --dump-state FILE       write the VGA state of the last frame (with --frames,\n"
    "                          also DIR/frameNNNNNN.vga for every frame)\n"
    "door options (the program as a BBS door):\n"
    "  --door [DROPFILE]       run for the caller of a DOOR32.SYS, DOOR.SYS,\n"
    "                          DORINFOn.DEF, CHAIN.TXT or BBSDEV.DRP file (without\n"
    "                          one, the file that BBSDEV_DRP names)\n"
    "  --door-local            run the door on this terminal, for the sysop\n"
    "  --door-utf8             send UTF-8 to the caller rather than code page 437\n"
    "  --door-dir DIR          where the applications are kept (default .)\n"
    "  --door-idle SECONDS     end the door after SECONDS without a key (default 300)\n"
    "  --door-baud N           the caller's line carries N bit/s: send no faster\n"
    "                          (default: the drop file's speed where it is a modem's,\n"
    "                          up to 57600)\n"
    "  --door-esc-ms MS        how long an Esc waits for the rest of a key's sequence\n"
    "                          (default 250 for a caller, 25 at the console)\n"
    "  --door-raw              the caller's socket carries no telnet (a board that\n"
    "                          takes it off itself, as Synchronet does)\n"
    "  --font WHEN             the group's font in a SyncTERM caller's terminal: auto\n"
    "                          (default: where it loads fonts), on, off\n"
    "RLogin options (the program as a door of door networks, by RLogin):\n"
    "  --rlogin                serve one caller on standard input and output, as\n"
    "                          inetd or a systemd socket starts a server\n"
    "  --rlogin-allow FILE     the boards that may send callers, and their tags\n"
    "  --time-limit MINUTES    a caller's time on the door (default: no limit)\n"
    "the applications kept (the door's, the SSH service's, the receiver's):\n"
    "  --list DIR              one line each, newest first: made, from, handle,\n"
    "                          group, file\n"
    "  --json                  with --list: every answer under its question, UTF-8\n"
    "  --show FILE             one application as the form shows it\n"
    "other options:\n"
    "  --help, -h              print this help\n"
    "  --version               print the version and the licence\n"
    "key names in a script:\n"
    "  <Enter> <Esc> <Tab> <BS> <Up> <Down> <Left> <Right> <Home> <End> <PgUp> <PgDn>\n"
    "  <Ins> <Del> <F1>..<F12> <C-a>..<C-z> <0xNN> <lt> <wait 121s> <wait 500ms>\n"
    "exit codes:\n"
    "  0 a normal end, or an RLogin caller refused; 1 --show of a file that is no\n"
    "  record; 2 a bad command line, no terminal or no window, a --list or --show\n"
    "  that cannot be read, a door or server that cannot start;\n"
    "  2, 3, 4, 5, 101, 150, 162 the DOS run-time error of a record not written;\n"
    "  124 a headless key script ran out; 203 the program's memory ran out\n"
    "files:\n"
    "  APPLIED.QPH in the current directory; in a door DIR/APPLIED-NODE-YYYYMMDD-\n"
    "  HHMMSS.QPH, with --records DIR/APPLIED-YYYYMMDD-HHMMSS.QPH, with --rlogin\n"
    "  DIR/APPLIED-RLOGIN-TAG-ALIAS-YYYYMMDD-HHMMSS.QPH (DIR/...-2.QPH and so on\n"
    "  where that name is taken); from qphapply-receive\n"
    "  DIR/APPLIED-WEB-YYYYMMDD-HHMMSS.QPH\n"
    "environment:\n"
    "  TERM COLORTERM LANG LC_ALL LC_CTYPE TZ DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER\n"
    "  BBSDEV_DRP SBBSNODE SBBSNNUM\n"
    "More in the manual page qphapply(6).\n";

// QPH_VERSION has to be a string literal: the compiler joins it to the pieces on either side,
// which it could not do with a number or a variable.
const char kVersion[] =
    "qphapply " QPH_VERSION "\n"
    "Copyright (C) 2026 the qphapply developers.\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n"
    "\n"
    "The adapter font is derived from Terminus Font, Copyright (C) 2019\n"
    "Dimitar Toshkov Zhekov, under the SIL Open Font License, Version 1.1.\n";

// Writes to stderr, so that the complaint does not mix with what a run prints on stdout. Handing
// back the exit code lets a check return the call itself, both where an int is due and where an
// optional is: the optional then holds 2, and main ends with it.
int Usage(const std::string& why) {
    std::cerr << "qphapply: " << why << " (try --help)\n";
    return 2;
}

// An option's value as a whole number from `lo` to `hi`.
bool WholeNumber(const std::string& v, long lo, long hi, long& out) {
    // strtol leaves end at the first character it did not use, so 10s and 1.5 are turned down for
    // what follows the digits. Blanks and a plus sign in front are accepted.
    char* end = nullptr;
    // A number too large for a long comes back as the largest or smallest long, which is outside
    // the ranges asked for here, so errno need not be looked at. An empty value reads as 0, below
    // the lower limit the callers give (1 or 300). out is overwritten even when the answer is
    // false.
    out = std::strtol(v.c_str(), &end, 10);
    return *end == 0 && out >= lo && out <= hi;
}

// auto, on or off.
bool ParseChoice(const std::string& v, Choice& out) {
    // The match is exact and in lower case: for On or yes the answer is false, and out keeps the
    // value it had.
    if (v == "auto") out = Choice::Auto;
    else if (v == "on") out = Choice::On;
    else if (v == "off") out = Choice::Off;
    else return false;
    return true;
}

// Reads a date and time into w and answers whether they exist in the calendar. The fields are
// filled as they are read, so after false w may hold half a date and must not be used.
bool ParseClock(const std::string& s, WallClock& w) {
    int n = 0;
    // %n stores how many characters were read and does not count among the six fields. It has to
    // equal the length, or something follows the seconds: 1995-06-01 12:00:00 gives 19 of 19 and
    // passes, while a Z behind it makes the length 20 and fails. Padding is not asked for, so
    // 1995-6-1 1:2:3 is read too.
    if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d%n", &w.year, &w.month, &w.day, &w.hour, &w.minute, &w.second, &n) != 6 ||
        size_t(n) != s.size())
        return false;
    // The month has to be checked before it becomes an index below: 0 or 13 would read outside the
    // twelve entries of kDays.
    if (w.year < 1980 || w.year > 2099 || w.month < 1 || w.month > 12) return false;
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = w.year % 4 == 0 && (w.year % 100 != 0 || w.year % 400 == 0);
    // The table has 29 for February, and a common year replaces it with 28. So 2023-02-29 is
    // refused, while 2024-02-29 and 2000-02-29 pass, 2000 being divisible by 400.
    const int days = w.month == 2 && !leap ? 28 : kDays[w.month - 1];
    return w.day >= 1 && w.day <= days && w.hour >= 0 && w.hour <= 23 && w.minute >= 0 && w.minute <= 59 &&
           w.second >= 0 && w.second <= 59;
}

// What the command line gave besides the options' values: the frontend it
// named, and the options that go with one frontend alone.
struct OptionsGiven {
    // Both are kept because o.frontend holds just the last one named. After --window --headless it
    // says Headless, and these two flags are what shows CheckTogether the contradiction.
    bool headless = false, window = false;
    // Each is set as soon as one option of its group is read. terminalOnly is wider than its name:
    // CheckTogether lets --records and --idle-limit through with --rlogin as well.
    bool headlessOnly = false, doorOnly = false, terminalOnly = false, rloginOnly = false;
    bool font = false;  // the door's and the RLogin server's
    // Set by --palette whatever its value. The value in the options could not tell a given auto
    // from the default, yet --headless --palette auto has to be refused.
    bool streamOnly = false;  // the terminal's or the door's
};

// Reads the command line into `o` and `given`; an exit code when the
// program is done with it (help or the version printed, or a bad argument).
std::optional<int> ReadArguments(int argc, char** argv, LaunchOptions& o, OptionsGiven& given) {
    o.commandLine.assign(argv + 1, argv + argc);
    // Arguments are read from left to right, and the first problem ends the reading. So --help
    // prints the help when everything before it was good, whatever comes after it. Where an option
    // with a value is repeated, the last one counts.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and moves i onto it, so that the loop does
        // not read the value as an option. What it takes is not looked at: --keys --png makes
        // --png the key script. False means that the command line ended.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            // Zero is an answer here too: main asks whether the optional holds a value, not
            // whether that value is zero.
            return 0;
        } else if (a == "--version") {
            std::cout << kVersion;
            return 0;
        } else if (a == "--headless") {
            o.frontend = LaunchOptions::Frontend::Headless;
            given.headless = true;
        } else if (a == "--window") {
            o.frontend = LaunchOptions::Frontend::Window;
            given.window = true;
        } else if (a == "--machine") {
            if (!value(v)) return Usage("--machine needs a type");
            if (v == "vga") o.machine = MachineType::Vga;
            else if (v == "ega") o.machine = MachineType::Ega;
            else if (v == "cga") o.machine = MachineType::Cga;
            else if (v == "mda") o.machine = MachineType::Mda;
            else return Usage("unknown machine type '" + v + "'");
        } else if (a == "--keys") {
            // An empty script is accepted. --keys-file fills the same string, so of the two the
            // later one supplies the keys.
            if (!value(o.keys)) return Usage("--keys needs a script");
            given.headlessOnly = true;
        } else if (a == "--keys-file") {
            if (!value(v)) return Usage("--keys-file needs a file");
            // Opened as binary, so that the script arrives byte for byte, line ends included.
            std::ifstream f(v, std::ios::binary);
            if (!f) return Usage("cannot read " + v);
            std::ostringstream ss;
            // With an empty file nothing is copied and ss gets its fail bit, but str() still
            // returns an empty string: the result is an empty script and no error.
            ss << f.rdbuf();
            o.keys = ss.str();
            given.headlessOnly = true;
        } else if (a == "--clock") {
            // A local clock, so that a half-read date never reaches the options.
            WallClock w;
            if (!value(v) || !ParseClock(v, w)) return Usage("--clock wants 'YYYY-MM-DD HH:MM:SS' from 1980 to 2099");
            o.clock = w;
            given.headlessOnly = true;
        } else if (a == "--screen") {
            if (!value(o.screenFile)) return Usage("--screen needs a file");
            given.headlessOnly = true;
        } else if (a == "--png") {
            if (!value(o.pngFile)) return Usage("--png needs a file");
            given.headlessOnly = true;
        } else if (a == "--frames") {
            if (!value(o.framesDir)) return Usage("--frames needs a directory");
            given.headlessOnly = true;
        } else if (a == "--dump-state") {
            if (!value(o.stateFile)) return Usage("--dump-state needs a file");
            given.headlessOnly = true;
        } else if (a == "--records") {
            // An empty name is refused because CheckTogether takes an empty recordsDir to mean
            // that --records was not given.
            if (!value(o.recordsDir) || o.recordsDir.empty()) return Usage("--records needs a directory");
            given.terminalOnly = true;
        } else if (a == "--idle-limit") {
            long seconds = 0;
            // The upper limit is one day. It also keeps the cast to int below from losing
            // anything.
            if (!value(v) || !WholeNumber(v, 1, 86400, seconds)) return Usage("--idle-limit wants 1 to 86400 seconds");
            o.idleLimitSeconds = int(seconds);
            given.terminalOnly = true;
        } else if (a == "--palette") {
            if (!value(v) || !ParseChoice(v, o.palette)) return Usage("--palette wants auto, on or off");
            given.streamOnly = true;
        } else if (a == "--font") {
            if (!value(v) || !ParseChoice(v, o.font)) return Usage("--font wants auto, on or off");
            given.font = true;
        } else if (a == "--door") {
            // Without a drop file of its own (the next argument an option,
            // or none), the one the board names in BBSDEV_DRP.
            if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                // Two dashes are what marks an option here. So --door -h takes -h as the drop
                // file, and a drop file whose name begins with two dashes has to be written with
                // its directory, as ./--name.
                o.doorDropFile = argv[++i];
            } else {
                const char* env = std::getenv("BBSDEV_DRP");
                // A variable that is set but empty counts as not set.
                if (!env || !*env) return Usage("--door needs a drop file, or one named in BBSDEV_DRP");
                o.doorDropFile = env;
            }
            // Catches an empty argument after --door; the name from the environment was checked
            // above.
            if (o.doorDropFile.empty()) return Usage("--door needs a drop file");
            o.door = true;
        } else if (a == "--door-local") {
            // Setting o.door as well sends RunFrontend to RunDoor and lets the door's options pass
            // CheckTogether. The drop file may stay empty on this path, since --door is what fills
            // it.
            o.door = o.doorLocal = true;
        } else if (a == "--door-utf8") {
            o.doorUtf8 = given.doorOnly = true;
        } else if (a == "--door-dir") {
            if (!value(o.doorDir)) return Usage("--door-dir needs a directory");
            given.doorOnly = true;
        } else if (a == "--door-idle") {
            long seconds = 0;
            if (!value(v) || !WholeNumber(v, 1, 86400, seconds)) return Usage("--door-idle wants 1 to 86400 seconds");
            o.doorIdleSeconds = int(seconds);
            given.doorOnly = true;
        } else if (a == "--door-baud") {
            long baud = 0;
            // The upper limit fits a long of 32 bits too, so the range means the same on every
            // platform.
            if (!value(v) || !WholeNumber(v, 300, 1'000'000'000, baud))
                return Usage("--door-baud wants 300 to 1000000000 bit/s");
            o.doorBaud = baud;
            given.doorOnly = true;
        } else if (a == "--door-esc-ms") {
            long ms = 0;
            if (!value(v) || !WholeNumber(v, 1, 5000, ms)) return Usage("--door-esc-ms wants 1 to 5000 milliseconds");
            o.doorEscMs = int(ms);
            given.doorOnly = true;
        } else if (a == "--door-raw") {
            o.doorRaw = given.doorOnly = true;
        } else if (a == "--rlogin") {
            o.rlogin = true;
        } else if (a == "--rlogin-allow") {
            // An empty name is refused here with a message of its own; CheckTogether would report
            // it as an option left out.
            if (!value(o.rloginAllowList) || o.rloginAllowList.empty()) return Usage("--rlogin-allow needs a file");
            given.rloginOnly = true;
        } else if (a == "--time-limit") {
            long minutes = 0;
            // 1440 minutes are one day, the same ceiling as the 86400 seconds of the idle limits.
            if (!value(v) || !WholeNumber(v, 1, 1440, minutes)) return Usage("--time-limit wants 1 to 1440 minutes");
            o.timeLimitMinutes = int(minutes);
            given.rloginOnly = true;
        } else {
            // Bare words end here too, as no argument is taken without an option in front of it.
            return Usage("unknown argument '" + a + "'");
        }
    }
    return std::nullopt;
}

// Options that go with another frontend than the one asked for: the usage
// error, or none.
std::optional<int> CheckTogether(const LaunchOptions& o, const OptionsGiven& g) {
    // These rules run once the whole line is read, so --keys X --headless and --headless --keys X
    // are judged alike. The first rule broken supplies the message, and later rules lean on the
    // earlier ones having passed.
    if (g.headless && g.window) return Usage("--window and --headless do not go together");
    if (g.headlessOnly && o.frontend != LaunchOptions::Frontend::Headless)
        return Usage("--keys, --keys-file, --clock, --screen, --png, --frames and --dump-state go with --headless");
    if (g.doorOnly && !o.door)
        return Usage("--door-utf8, --door-dir, --door-idle, --door-esc-ms, --door-raw and --door-baud go with --door "
                     "or --door-local");
    if (g.font && !o.door && !o.rlogin) return Usage("--font goes with --door, --door-local or --rlogin");
    if (g.rloginOnly && !o.rlogin) return Usage("--rlogin-allow and --time-limit go with --rlogin");
    // The door's own options need no test here: without a door they were refused above, and with
    // one o.door is true.
    if (o.rlogin && (o.door || g.headlessOnly || o.frontend != LaunchOptions::Frontend::Terminal))
        return Usage("--rlogin takes no door or frontend options");
    if (o.rlogin && (o.rloginAllowList.empty() || o.recordsDir.empty()))
        return Usage("--rlogin needs --rlogin-allow FILE and --records DIR");
    if (o.door && (g.headlessOnly || o.frontend != LaunchOptions::Frontend::Terminal))
        return Usage("--door and --door-local take no frontend options");
    // A door or an RLogin run that gets this far has Terminal as its frontend, so --palette passes
    // for both.
    if (g.streamOnly && o.frontend != LaunchOptions::Frontend::Terminal)
        return Usage("--palette goes with the terminal or the door");
    // o.rlogin is left out on purpose of the rule: --rlogin with --records has no door and the
    // Terminal frontend, and so passes.
    if (g.terminalOnly && (o.door || o.frontend != LaunchOptions::Frontend::Terminal))
        return Usage("--records and --idle-limit go with the terminal or --rlogin");
    return std::nullopt;
}

// The door and RLogin are asked for before the switch because neither is a value of o.frontend. It
// still says Terminal for them, and the switch would start the plain terminal. CheckTogether has
// seen to it that not both are set.
int RunFrontend(const LaunchOptions& o) {
    if (o.door) return RunDoor(o);
    if (o.rlogin) return RunRlogin(o);
    switch (o.frontend) {
    case LaunchOptions::Frontend::Headless: return RunHeadless(o);
    case LaunchOptions::Frontend::Window: return RunWindow(o);
    // Leaves the switch so that the function ends in a return for whatever value. Without a
    // default branch, a compiler can warn about a frontend added later that has no case.
    case LaunchOptions::Frontend::Terminal: break;
    }
    return RunTerminal(o);
}

// The group's view of the applications kept, which takes no other option:
// its exit code, or nothing for a command line without --list and --show.
std::optional<int> RecordsView(const std::vector<std::string>& args) {
    std::string dir, file;
    bool json = false, view = false;
    // One --list or --show anywhere makes the whole line a view, even where it stands as another
    // option's value: --keys --list comes here and is refused below for --keys.
    for (const std::string& a : args) view = view || a == "--list" || a == "--show";
    if (!view) return std::nullopt;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Checked before the name is taken. This keeps the index below inside args, and it keeps
        // out empty names, since an empty dir or file stands for an option not given.
        if ((a == "--list" || a == "--show") && (i + 1 >= args.size() || args[i + 1].empty()))
            return Usage(a + (a == "--list" ? " needs a directory" : " needs a file"));
        // The test for empty also refuses a repeated option: in --list A --list B the second one
        // finds dir filled and falls through to the last branch. The name is taken as it stands,
        // so --list --json looks for a directory called --json.
        if (a == "--list" && dir.empty()) dir = args[++i];
        else if (a == "--show" && file.empty()) file = args[++i];
        else if (a == "--json") json = true;
        else return Usage("--list and --show take no other option but --json");
    }
    // At least one of the two is filled by now, as each option seen either took a name or
    // returned. After this test it is exactly one, which the choice in the last line relies on.
    if (!dir.empty() && !file.empty()) return Usage("--list and --show do not go together");
    if (json && dir.empty()) return Usage("--json goes with --list");
    return file.empty() ? ListRecords(dir, json, stdout) : ShowRecord(file, stdout);
}

}  // namespace

// Goes through the stages in a fixed order: the view of kept records, reading, checking, running.
// The view has to come first because ReadArguments knows neither --list nor --show and would call
// them unknown. Each stage before the run can end the program by returning an exit code.
int main(int argc, char** argv) {
    // Under a file-size limit a write that passes it fails with EFBIG, which
    // the program reports and takes back, instead of the signal killing it.
    std::signal(SIGXFSZ, SIG_IGN);
    // The two pointers are taken as a range, giving the arguments without the program's name.
    if (const std::optional<int> viewed = RecordsView({argv + 1, argv + argc})) return *viewed;
    LaunchOptions o;
    OptionsGiven given;
    if (const std::optional<int> done = ReadArguments(argc, argv, o, given)) return *done;
    if (const std::optional<int> refused = CheckTogether(o, given)) return *refused;
    return RunFrontend(o);
}
