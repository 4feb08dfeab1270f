// qphapply: the QUENTAPHiR application program on an emulated PC.
#include "frontends/frontends.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

const char kUsage[] =
    "usage: qphapply [options]\n"
    "  (no option)             run in this terminal\n"
    "  --window                run in a window of its own\n"
    "  --headless              run without a terminal, on a virtual clock\n"
    "  --machine vga|ega|cga|mda   the display adapter of the emulated PC (default vga)\n"
    "headless options:\n"
    "  --keys SCRIPT           keys to type, e.g. '<Down><Enter>Handle<Tab><Esc>'\n"
    "  --keys-file FILE        the key script from a file\n"
    "  --clock 'YYYY-MM-DD HH:MM:SS'  where the virtual clock starts (default now)\n"
    "  --screen FILE           write the last screen as text\n"
    "  --png FILE              write the last frame as PNG\n"
    "  --frames DIR            write every frame as PNG into DIR\n"
    "door options (the program as a BBS door):\n"
    "  --door DROPFILE         run for the caller of a DOOR32.SYS or DOOR.SYS drop file\n"
    "  --door-local            run the door on this terminal, for the sysop\n"
    "  --door-utf8             send UTF-8 to the caller rather than code page 437\n"
    "  --door-dir DIR          where the applications are kept (default .)\n"
    "  --door-idle SECONDS     end the door after this long without a key (default 300)\n"
    "  --help, --version\n"
    "key names: <Enter> <Esc> <Tab> <BS> <Up> <Down> <Left> <Right> <Home> <End> <PgUp> <PgDn>\n"
    "  <Ins> <Del> <F1>..<F12> <C-a>..<C-z> <0xNN> <lt> <wait 121s> <wait 500ms>\n";

int Usage(const std::string& why) {
    std::cerr << "qphapply: " << why << " (try --help)\n";
    return 2;
}

bool ParseClock(const std::string& s, WallClock& w) {
    int n = 0;
    if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d%n", &w.year, &w.month, &w.day, &w.hour, &w.minute, &w.second, &n) != 6 ||
        size_t(n) != s.size())
        return false;
    if (w.year < 1980 || w.year > 2099 || w.month < 1 || w.month > 12) return false;
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = w.year % 4 == 0 && (w.year % 100 != 0 || w.year % 400 == 0);
    const int days = w.month == 2 && !leap ? 28 : kDays[w.month - 1];
    return w.day >= 1 && w.day <= days && w.hour >= 0 && w.hour <= 23 && w.minute >= 0 && w.minute <= 59 &&
           w.second >= 0 && w.second <= 59;
}

}  // namespace

int main(int argc, char** argv) {
    LaunchOptions o;
    bool headlessOnly = false, doorOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--version") {
            std::cout << "qphapply " << QPH_VERSION << "\n";
            return 0;
        } else if (a == "--headless") {
            o.frontend = LaunchOptions::Frontend::Headless;
        } else if (a == "--window") {
            o.frontend = LaunchOptions::Frontend::Window;
        } else if (a == "--machine") {
            if (!value(v)) return Usage("--machine needs a type");
            if (v == "vga") o.machine = MachineType::Vga;
            else if (v == "ega") o.machine = MachineType::Ega;
            else if (v == "cga") o.machine = MachineType::Cga;
            else if (v == "mda") o.machine = MachineType::Mda;
            else return Usage("unknown machine type '" + v + "'");
        } else if (a == "--keys") {
            if (!value(o.keys)) return Usage("--keys needs a script");
            headlessOnly = true;
        } else if (a == "--keys-file") {
            if (!value(v)) return Usage("--keys-file needs a file");
            std::ifstream f(v, std::ios::binary);
            if (!f) return Usage("cannot read " + v);
            std::ostringstream ss;
            ss << f.rdbuf();
            o.keys = ss.str();
            headlessOnly = true;
        } else if (a == "--clock") {
            WallClock w;
            if (!value(v) || !ParseClock(v, w)) return Usage("--clock wants 'YYYY-MM-DD HH:MM:SS'");
            o.clock = w;
            headlessOnly = true;
        } else if (a == "--screen") {
            if (!value(o.screenFile)) return Usage("--screen needs a file");
            headlessOnly = true;
        } else if (a == "--png") {
            if (!value(o.pngFile)) return Usage("--png needs a file");
            headlessOnly = true;
        } else if (a == "--frames") {
            if (!value(o.framesDir)) return Usage("--frames needs a directory");
            headlessOnly = true;
        } else if (a == "--door") {
            if (!value(o.doorDropFile)) return Usage("--door needs a drop file");
            o.door = true;
        } else if (a == "--door-local") {
            o.door = o.doorLocal = true;
        } else if (a == "--door-utf8") {
            o.doorUtf8 = doorOnly = true;
        } else if (a == "--door-dir") {
            if (!value(o.doorDir)) return Usage("--door-dir needs a directory");
            doorOnly = true;
        } else if (a == "--door-idle") {
            char* end = nullptr;
            long seconds = value(v) ? std::strtol(v.c_str(), &end, 10) : 0;
            if (seconds <= 0 || seconds > 86400 || *end) return Usage("--door-idle wants 1 to 86400 seconds");
            o.doorIdleSeconds = int(seconds);
            doorOnly = true;
        } else {
            return Usage("unknown argument '" + a + "'");
        }
    }
    if (headlessOnly && o.frontend != LaunchOptions::Frontend::Headless)
        return Usage("--keys, --keys-file, --clock, --screen, --png and --frames go with --headless");
    if (doorOnly && !o.door) return Usage("--door-utf8, --door-dir and --door-idle go with --door or --door-local");
    if (o.door && (headlessOnly || o.frontend != LaunchOptions::Frontend::Terminal))
        return Usage("--door and --door-local take no frontend options");
    if (o.door) return RunDoor(o);
    switch (o.frontend) {
    case LaunchOptions::Frontend::Headless: return RunHeadless(o);
    case LaunchOptions::Frontend::Window: return RunWindow(o);
    case LaunchOptions::Frontend::Terminal: break;
    }
    return RunTerminal(o);
}
