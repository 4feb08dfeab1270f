// Drop files a BBS writes for a door.
//
// DOOR32.SYS, 11 lines:
//   1 comm type (0 local, 1 serial, 2 telnet)   2 comm or socket handle
//   3 baud rate   4 BBS name   5 user record   6 real name   7 alias
//   8 security level   9 minutes left   10 emulation (0 ASCII, 1 ANSI,
//   2 Avatar, 3 RIP, 4 max)   11 node
// DOOR.SYS, 31 lines or the 52 of the longer form; those read here:
//   1 port (COM0: local, COMn: the caller)   2 baud rate   4 node   10 real name
//   18 seconds left   19 minutes left   20 graphics (GR ANSI, NG ASCII,
//   7E 7-bit, RIP)   36 alias (52-line form)
#include "frontends/door/door.h"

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
constexpr size_t kLargestDropFile = 64 * 1024;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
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

// A baud rate as BBSes write it; anything else (a BBS may leave the line
// blank or write a word) is no speed at all rather than a broken file.
long Baud(const std::string& s) {
    long v = 0;
    return Number(s, v) && v > 0 && v <= 1'000'000'000 ? v : 0;
}

struct Lines {
    const std::vector<std::string>& lines;
    std::string& error;

    const std::string& At(size_t n) const { return lines[n - 1]; }
    bool Fail(size_t n, const std::string& why) {
        error = "line " + std::to_string(n) + ": " + why;
        return false;
    }
    bool NumberAt(size_t n, const char* what, long low, long high, long& out) {
        if (!Number(At(n), out)) return Fail(n, std::string(what) + " is not a number: '" + At(n) + "'");
        if (out < low || out > high) return Fail(n, std::string(what) + " is out of range: " + At(n));
        return true;
    }
};

bool ParseDoor32(Lines l, DropFile& d) {
    if (l.lines.size() < kDoor32Lines)
        return l.Fail(l.lines.size() + 1, "the file ends here; DOOR32.SYS has 11 lines");
    long comm, handle, minutes, emulation, node;
    if (!l.NumberAt(1, "the comm type", 0, 2, comm) || !l.NumberAt(2, "the comm handle", -1, 1'000'000, handle) ||
        !l.NumberAt(9, "the minutes left", 0, 1'000'000, minutes) ||
        !l.NumberAt(10, "the emulation", 0, 4, emulation) || !l.NumberAt(11, "the node", 0, 65535, node))
        return false;
    d.format = DropFormat::Door32;
    d.handle = int(handle);
    // No handle of its own: the caller is on standard input and output
    // (Synchronet's stdio doors write comm type 0, ENiGMA's type 2).
    if (handle < 0) d.caller = CallerKind::Stdio;
    else if (comm == 0) d.caller = CallerKind::Local;
    else if (comm == 1) d.caller = CallerKind::Serial;
    else d.caller = CallerKind::Socket;
    d.realName = l.At(6);
    d.alias = l.At(7).empty() ? d.realName : l.At(7);
    d.secondsLeft = minutes * 60;
    d.emulation = int(emulation);
    d.node = int(node);
    d.baud = Baud(l.At(3));
    return true;
}

bool ParseDoorSys(Lines l, DropFile& d) {
    if (l.lines.size() < kDoorSysLines)
        return l.Fail(l.lines.size() + 1, "the file ends here; DOOR.SYS has 31 or 52 lines");
    const std::string port = Lower(l.At(1));
    long portNumber = -1;
    std::string digits = port.size() > 3 && port.compare(0, 3, "com") == 0 ? port.substr(3) : "";
    if (!digits.empty() && digits.back() == ':') digits.pop_back();
    if (!Number(digits, portNumber) || portNumber < 0 || portNumber > 255)
        return l.Fail(1, "the port is not COM0: to COMn: '" + l.At(1) + "'");
    long node, seconds, minutes;
    if (!l.NumberAt(4, "the node", 0, 65535, node) || !l.NumberAt(18, "the seconds left", 0, 60'000'000, seconds) ||
        !l.NumberAt(19, "the minutes left", 0, 1'000'000, minutes))
        return false;
    d.format = DropFormat::DoorSys;
    // DOOR.SYS names no handle: a caller comes on standard input and output.
    d.caller = portNumber == 0 ? CallerKind::Local : CallerKind::Stdio;
    d.handle = -1;
    d.node = int(node);
    d.realName = l.At(10);
    d.alias = l.lines.size() >= 36 && !l.At(36).empty() ? l.At(36) : d.realName;
    // Line 18 is the finer of the two; a BBS that leaves it 0 still has 19.
    d.secondsLeft = seconds > 0 ? seconds : minutes * 60;
    const std::string graphics = Lower(l.At(20));
    d.emulation = graphics == "ng" || graphics == "7e" ? 0 : graphics == "rip" ? 3 : 1;
    d.baud = Baud(l.At(2));
    return true;
}

// The entry of `dir` whose name is `name` in any case, or "".
std::string FindWithoutCase(const std::string& dir, const std::string& name) {
    DIR* dp = ::opendir(dir.c_str());
    if (!dp) return "";
    std::string found;
    const std::string want = Lower(name);
    while (dirent* e = ::readdir(dp)) {
        if (Lower(e->d_name) == want) {
            found = (dir == "/" ? "/" : dir + "/") + e->d_name;
            break;
        }
    }
    ::closedir(dp);
    return found;
}

}  // namespace

bool ParseDropFile(const std::string& fileName, const std::string& text, DropFile& out, std::string& error) {
    const std::vector<std::string> lines = SplitLines(text);
    const std::string name = Lower(BaseName(fileName));
    bool doorSys = name == "door.sys";
    if (name != "door.sys" && name != "door32.sys")
        doorSys = !lines.empty() && Lower(lines[0]).compare(0, 3, "com") == 0;
    DropFile d;
    Lines l{lines, error};
    if (!(doorSys ? ParseDoorSys(l, d) : ParseDoor32(l, d))) return false;
    out = d;
    return true;
}

bool LoadDropFile(const std::string& path, DropFile& out, std::string& error) {
    std::string file = path;
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        file = FindWithoutCase(path, "door32.sys");
        if (file.empty()) file = FindWithoutCase(path, "door.sys");
        if (file.empty()) {
            error = path + ": no DOOR32.SYS or DOOR.SYS in this directory";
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
    return true;
}
