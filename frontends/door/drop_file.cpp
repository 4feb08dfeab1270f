// Drop files a BBS writes for a door.
//
// DOOR32.SYS, 11 lines:
//   1 comm type (0 local, 1 serial, 2 telnet)   2 comm or socket handle
//   3 baud rate   4 BBS name (Synchronet: its own name and version)
//   5 user record   6 real name   7 alias   8 security level
//   9 minutes left   10 emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 max)
//   11 node
// DOOR.SYS, 31 lines or the 52 of the longer form; those read here:
//   1 port (COM0: local, COMn: the caller)   2 baud rate   4 node   10 real name
//   18 seconds left   19 minutes left   20 graphics (GR ANSI, NG ASCII,
//   7E 7-bit, RIP)   36 alias (52-line form)
// DORINFO1.DEF, or DORINFOn.DEF for node n (1-9, 0 for 10, A-Z for 11-36),
// 13 lines (the last, the FOSSIL flag, left out by some):
//   1 BBS name   2, 3 sysop's first and last name   4 port (COM0 local,
//   COMn the caller)   5 speed and framing ("38400 BAUD,N,8,1")
//   6 0   7, 8 caller's first and last name   9 location
//   10 graphics (0 ASCII, 1 ANSI, 2 Avatar, 3 ANSI and Avatar)
//   11 security level   12 minutes left   13 FOSSIL (-1 yes, 0 no)
// CHAIN.TXT (WWIV's), 31 lines or more; those read here:
//   2 alias   3 real name   14 ANSI (1 yes, 0 no)   15 remote (1) or local (0)
//   16 seconds left (a whole number, or with decimals: "3600.00")
//   21 speed ("KB" at the console)
// BBSDEV.DRP: UTF-8 text, a KEY=VALUE a line (keys in any case, blanks
// around both taken off), '#' or ';' starting a comment line, blank lines
// and unknown keys passed over, the last of a key counting:
//   CONNECTION  LOCAL, STDIO, TELNET, SSH, RLOGIN or SERIAL (the one key
//               that must be there)
//   HANDLE      the socket's or line's descriptor (TELNET, SSH, RLOGIN,
//               SERIAL; left out or -1: the caller on standard input and
//               output)
//   NODE  USER_REAL_NAME  USER_ALIAS  SPEED (bit/s)
//   EMULATION   ASCII, ANSI, AVATAR or RIP (default ANSI)
//   ENCODING    CP437 (default) or UTF-8: what the caller's terminal takes
//   SECONDS_LEFT  of this call (left out: no limit)
//
// A time left of 546 minutes or more (the most a signed 16-bit count of
// seconds holds, in whole minutes), and DOOR.SYS's 15360 seconds or 256
// minutes, are what boards write for a caller without a limit: no limit
// the door enforces, said in a note.
#include "frontends/door/door.h"

#include "pc/cp437.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kDoor32Lines = 11;
constexpr size_t kDoorSysLines = 31;
constexpr size_t kDorInfoLines = 12;
constexpr size_t kChainLines = 31;
constexpr size_t kLargestDropFile = 64 * 1024;
constexpr long kSlowestLine = 300;
constexpr long kNoLimitSeconds = 546 * 60;
// DOOR.SYS's stand-ins for no limit: 256 minutes, and as seconds.
constexpr long kDoorSysNoLimitMinutes = 256;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// DORINFOn.DEF in lower case: the node of its n, or 0 for another name.
int DorInfoNode(const std::string& lowerName) {
    if (lowerName.size() != 12 || lowerName.compare(0, 7, "dorinfo") != 0 || lowerName.compare(8, 4, ".def") != 0)
        return 0;
    const char n = lowerName[7];
    if (n >= '1' && n <= '9') return n - '0';
    if (n == '0') return 10;
    if (n >= 'a' && n <= 'z') return 11 + (n - 'a');
    return 0;
}

// Lines without their CR LF or LF, and without the blanks some BBSes leave
// at their ends. A last line without its end counts; nothing after a final
// line end does.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

bool Number(const std::string& s, long& out) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return false;
    const char* start = s.c_str() + i;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(start, &end, 10);
    if (errno || end == start || *end != '\0') return false;
    out = v;
    return true;
}

// A whole number that may have decimals after it ("3600.00"), which count
// for nothing.
bool NumberWithDecimals(const std::string& s, long& out) {
    const size_t dot = s.find('.');
    if (dot == std::string::npos) return Number(s, out);
    const std::string decimals = s.substr(dot + 1);
    if (!std::all_of(decimals.begin(), decimals.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return Number(s.substr(0, dot), out);
}

// Whether `s` is UTF-8 well formed throughout.
bool WellFormedUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const Utf8Scan scan = ScanUtf8(s.data() + i, s.size() - i);
        if (!scan.wellFormed) return false;
        i += scan.length;
    }
    return true;
}

struct Reader {
    const std::vector<std::string>& lines;
    std::string& error;
    std::vector<std::string>& notes;

    const std::string& At(size_t n) const { return lines[n - 1]; }
    bool Fail(size_t n, const std::string& why) {
        error = "line " + std::to_string(n) + ": " + why;
        return false;
    }
    bool Ends(size_t need, const char* what) {
        if (lines.size() >= need) return false;
        Fail(lines.size() + 1, std::string("the file ends here; ") + what);
        return true;
    }
    void Note(size_t n, const std::string& what) { notes.push_back("line " + std::to_string(n) + ": " + what); }
    bool NumberAt(size_t n, const char* what, long low, long high, long& out) {
        if (!Number(At(n), out)) return Fail(n, std::string(what) + " is not a number: '" + At(n) + "'");
        if (out < low || out > high) return Fail(n, std::string(what) + " is out of range: " + At(n));
        return true;
    }

    // A baud rate as BBSes write it; anything else (a BBS may leave the line
    // blank or write a word) is no speed at all rather than a broken file.
    // A line slower than any modem's is taken at the slowest one's speed.
    long Baud(size_t n, const std::string& text) {
        long v = 0;
        if (!Number(text, v) || v <= 0 || v > 1'000'000'000) return 0;
        if (v >= kSlowestLine) return v;
        Note(n, "a speed of " + std::to_string(v) + " bit/s is under 300; the door sends at 300 bit/s");
        return kSlowestLine;
    }

    // The seconds left as the board means them: -1 for no limit (see above).
    long SecondsLeft(size_t n, long seconds, const std::string& said, bool standIn = false) {
        if (seconds < kNoLimitSeconds && !standIn) return seconds;
        Note(n, said + " left is taken as no limit; the door enforces none");
        return -1;
    }
};

bool ParseDoor32(Reader r, DropFile& d) {
    if (r.Ends(kDoor32Lines, "DOOR32.SYS has 11 lines")) return false;
    long comm, handle, minutes, emulation, node;
    if (!r.NumberAt(1, "the comm type", 0, 2, comm) || !r.NumberAt(2, "the comm handle", -1, 1'000'000, handle) ||
        !r.NumberAt(9, "the minutes left", 0, 1'000'000, minutes) ||
        !r.NumberAt(10, "the emulation", 0, 4, emulation) || !r.NumberAt(11, "the node", 0, 65535, node))
        return false;
    d.format = DropFormat::Door32;
    d.handle = int(handle);
    // No handle of its own: the caller is on standard input and output
    // (Synchronet's stdio doors write comm type 0, ENiGMA's type 2).
    if (handle < 0) d.caller = CallerKind::Stdio;
    else if (comm == 0) d.caller = CallerKind::Local;
    else if (comm == 1) d.caller = CallerKind::Serial;
    else d.caller = CallerKind::Socket;
    d.synchronet = Lower(r.At(4)).rfind("synchronet bbs for ", 0) == 0;
    d.realName = r.At(6);
    d.alias = r.At(7).empty() ? d.realName : r.At(7);
    d.secondsLeft = r.SecondsLeft(9, minutes * 60, std::to_string(minutes) + " minutes");
    d.emulation = int(emulation);
    d.node = int(node);
    d.baud = r.Baud(3, r.At(3));
    return true;
}

// COM0: to COMn: (the colon optional where `colon` is false) as its number,
// or -1.
long PortNumber(const std::string& text, bool colon) {
    std::string port = Lower(text);
    if (port.size() < 4 || port.compare(0, 3, "com") != 0) return -1;
    port = port.substr(3);
    if (!port.empty() && port.back() == ':') port.pop_back();
    else if (colon) return -1;
    long n = -1;
    return Number(port, n) && n >= 0 && n <= 255 && port[0] != ' ' ? n : -1;
}

bool ParseDoorSys(Reader r, DropFile& d) {
    if (r.Ends(kDoorSysLines, "DOOR.SYS has 31 or 52 lines")) return false;
    const long portNumber = PortNumber(r.At(1), true);
    if (portNumber < 0) return r.Fail(1, "the port is not COM0: to COMn: '" + r.At(1) + "'");
    long node, seconds, minutes;
    if (!r.NumberAt(4, "the node", 0, 65535, node) || !r.NumberAt(18, "the seconds left", 0, 60'000'000, seconds) ||
        !r.NumberAt(19, "the minutes left", 0, 1'000'000, minutes))
        return false;
    d.format = DropFormat::DoorSys;
    // DOOR.SYS names no handle: a caller comes on standard input and output.
    d.caller = portNumber == 0 ? CallerKind::Local : CallerKind::Stdio;
    d.handle = -1;
    d.node = int(node);
    d.realName = r.At(10);
    d.alias = r.lines.size() >= 36 && !r.At(36).empty() ? r.At(36) : d.realName;
    // Line 18 is the finer of the two; a BBS that leaves it 0 still has 19.
    if (seconds > 0)
        d.secondsLeft = r.SecondsLeft(18, seconds, std::to_string(seconds) + " seconds",
                                      seconds == kDoorSysNoLimitMinutes * 60);
    else
        d.secondsLeft = r.SecondsLeft(19, minutes * 60, std::to_string(minutes) + " minutes",
                                      minutes == kDoorSysNoLimitMinutes);
    const std::string graphics = Lower(r.At(20));
    d.emulation = graphics == "ng" || graphics == "7e" ? 0 : graphics == "rip" ? 3 : 1;
    d.baud = r.Baud(2, r.At(2));
    return true;
}

bool ParseDorInfo(Reader r, DropFile& d, int node) {
    if (r.Ends(kDorInfoLines, "DORINFO1.DEF has 12 or 13 lines")) return false;
    const long portNumber = PortNumber(r.At(4), false);
    if (portNumber < 0) return r.Fail(4, "the port is not COM0 to COMn: '" + r.At(4) + "'");
    long graphics, minutes;
    if (!r.NumberAt(10, "the graphics mode", 0, 255, graphics) ||
        !r.NumberAt(12, "the minutes left", 0, 1'000'000, minutes))
        return false;
    d.format = DropFormat::DorInfo;
    d.caller = portNumber == 0 ? CallerKind::Local : CallerKind::Stdio;
    d.handle = -1;
    d.node = node;
    d.realName = Trim(r.At(7) + " " + r.At(8));
    d.alias = d.realName;
    d.emulation = graphics == 0 ? 0 : 1;
    d.secondsLeft = r.SecondsLeft(12, minutes * 60, std::to_string(minutes) + " minutes");
    // "38400 BAUD,N,8,1": the speed is the first word.
    const std::string speed = r.At(5).substr(0, r.At(5).find_first_of(" ,"));
    d.baud = r.Baud(5, speed);
    return true;
}

bool ParseChainTxt(Reader r, DropFile& d) {
    if (r.Ends(kChainLines, "CHAIN.TXT has 31 lines or more")) return false;
    long ansi, remote, seconds;
    if (!r.NumberAt(14, "the ANSI flag", 0, 1, ansi) || !r.NumberAt(15, "the remote flag", 0, 1, remote))
        return false;
    if (!NumberWithDecimals(r.At(16), seconds))
        return r.Fail(16, "the seconds left is not a number: '" + r.At(16) + "'");
    if (seconds < 0 || seconds > 60'000'000) return r.Fail(16, "the seconds left is out of range: " + r.At(16));
    d.format = DropFormat::ChainTxt;
    d.caller = remote ? CallerKind::Stdio : CallerKind::Local;
    d.handle = -1;
    d.realName = r.At(3);
    d.alias = r.At(2).empty() ? d.realName : r.At(2);
    d.emulation = int(ansi);
    d.secondsLeft = r.SecondsLeft(16, seconds, std::to_string(seconds) + " seconds");
    d.baud = r.Baud(21, r.At(21));
    return true;
}

bool ParseBbsDev(Reader r, DropFile& d) {
    d.format = DropFormat::BbsDev;
    d.handle = -1;
    std::string connection;
    std::string name, alias;
    for (size_t n = 1; n <= r.lines.size(); ++n) {
        const std::string line = Trim(r.At(n));
        if (!WellFormedUtf8(line)) return r.Fail(n, "not UTF-8");
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return r.Fail(n, "not KEY=VALUE: '" + line + "'");
        const std::string key = Lower(Trim(line.substr(0, eq))), value = Trim(line.substr(eq + 1));
        const std::string what = Lower(value);
        long v = 0;
        const auto number = [&](const char* said, long low, long high) {
            if (!Number(value, v)) return r.Fail(n, std::string(said) + " is not a number: '" + value + "'");
            if (v < low || v > high) return r.Fail(n, std::string(said) + " is out of range: " + value);
            return true;
        };
        if (key == "connection") {
            if (what != "local" && what != "stdio" && what != "telnet" && what != "ssh" && what != "rlogin" &&
                what != "serial")
                return r.Fail(n, "the connection is not LOCAL, STDIO, TELNET, SSH, RLOGIN or SERIAL: '" + value + "'");
            connection = what;
        } else if (key == "handle") {
            if (!number("the handle", -1, 1'000'000)) return false;
            d.handle = int(v);
            d.handleLine = n;
        } else if (key == "node") {
            if (!number("the node", 0, 65535)) return false;
            d.node = int(v);
        } else if (key == "seconds_left") {
            if (!number("the seconds left", 0, 60'000'000)) return false;
            d.secondsLeft = r.SecondsLeft(n, v, std::to_string(v) + " seconds");
        } else if (key == "speed") {
            d.baud = r.Baud(n, value);
        } else if (key == "emulation") {
            if (what == "ascii") d.emulation = 0;
            else if (what == "ansi") d.emulation = 1;
            else if (what == "avatar") d.emulation = 2;
            else if (what == "rip") d.emulation = 3;
            else return r.Fail(n, "the emulation is not ASCII, ANSI, AVATAR or RIP: '" + value + "'");
        } else if (key == "encoding") {
            if (what != "cp437" && what != "utf-8")
                return r.Fail(n, "the encoding is not CP437 or UTF-8: '" + value + "'");
            d.utf8 = what == "utf-8";
        } else if (key == "user_real_name") {
            name = value;
        } else if (key == "user_alias") {
            alias = value;
        }
    }
    if (connection.empty()) return r.Fail(r.lines.size() + 1, "the file ends here with no CONNECTION");
    d.realName = name;
    d.alias = alias.empty() ? name : alias;
    const bool line = connection != "local" && connection != "stdio";
    if (!line || d.handle < 0) {
        d.handle = -1;
        d.caller = connection == "local" ? CallerKind::Local : CallerKind::Stdio;
    } else if (connection == "serial") {
        d.caller = CallerKind::Serial;
    } else {
        d.caller = CallerKind::Socket;
        d.telnet = connection == "telnet";
    }
    return true;
}

// The entry of `dir` whose name is `name` in any case (or, for a name that
// is "dorinfo?.def", the first DORINFOn.DEF by name), or "".
std::string FindWithoutCase(const std::string& dir, const std::string& name) {
    DIR* dp = ::opendir(dir.c_str());
    if (!dp) return "";
    std::string found;
    const std::string want = Lower(name);
    const bool anyDorInfo = want == "dorinfo?.def";
    while (dirent* e = ::readdir(dp)) {
        const std::string lower = Lower(e->d_name);
        if (anyDorInfo ? DorInfoNode(lower) == 0 || (!found.empty() && lower >= Lower(BaseName(found)))
                       : lower != want)
            continue;
        found = (dir == "/" ? "/" : dir + "/") + e->d_name;
        if (!anyDorInfo) break;
    }
    ::closedir(dp);
    return found;
}

}  // namespace

bool ParseDropFile(const std::string& fileName, const std::string& text, DropFile& out, std::string& error) {
    const std::string body = text.rfind(kByteOrderMark, 0) == 0 ? text.substr(3) : text;
    const std::vector<std::string> lines = SplitLines(body);
    const std::string name = Lower(BaseName(fileName));
    DropFormat format = DropFormat::Door32;
    const int dorInfoNode = DorInfoNode(name);
    if (name == "door.sys") format = DropFormat::DoorSys;
    else if (dorInfoNode) format = DropFormat::DorInfo;
    else if (name == "chain.txt") format = DropFormat::ChainTxt;
    else if (name == "bbsdev.drp") format = DropFormat::BbsDev;
    else if (name != "door32.sys" && !lines.empty()) {
        const std::string first = Lower(lines[0]);
        if (first.compare(0, 3, "com") == 0) format = DropFormat::DoorSys;
        else if (first.find('=') != std::string::npos || first[0] == '#' || first[0] == ';')
            format = DropFormat::BbsDev;
    }
    DropFile d;
    Reader r{lines, error, d.notes};
    bool ok = false;
    switch (format) {
    case DropFormat::Door32: ok = ParseDoor32(r, d); break;
    case DropFormat::DoorSys: ok = ParseDoorSys(r, d); break;
    case DropFormat::DorInfo: ok = ParseDorInfo(r, d, dorInfoNode); break;
    case DropFormat::ChainTxt: ok = ParseChainTxt(r, d); break;
    case DropFormat::BbsDev: ok = ParseBbsDev(r, d); break;
    }
    if (!ok) return false;
    out = d;
    return true;
}

bool LoadDropFile(const std::string& path, DropFile& out, std::string& error) {
    std::string file = path;
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        file.clear();
        for (const char* name : {"door32.sys", "door.sys", "dorinfo?.def", "chain.txt", "bbsdev.drp"})
            if (file.empty()) file = FindWithoutCase(path, name);
        if (file.empty()) {
            error = path + ": no DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT or BBSDEV.DRP in this directory";
            return false;
        }
    } else if (::stat(file.c_str(), &st) != 0) {
        std::string other = FindWithoutCase(DirName(path), BaseName(path));
        if (!other.empty()) file = other;
    }
    // Opened once and looked at through the descriptor, so that what is
    // read is what was checked; without waiting, so that a FIFO or a device
    // under the name cannot hang the door.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = file + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = file + ": not a plain file";
    } else {
        char buf[4096];
        ssize_t n;
        while (text.size() <= kLargestDropFile && (n = ::read(fd, buf, sizeof buf)) != 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = file + ": " + std::strerror(errno);
                break;
            }
            text.append(buf, size_t(n));
        }
        if (error.empty() && text.size() > kLargestDropFile) error = file + ": too large for a drop file";
    }
    ::close(fd);
    if (!error.empty()) return false;
    if (!ParseDropFile(file, text, out, error)) {
        error = file + " " + error;
        return false;
    }
    for (std::string& note : out.notes) note = file + " " + note;
    return true;
}
