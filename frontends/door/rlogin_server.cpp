// The door as an RLogin server: one caller on standard input and output,
// as inetd or a systemd socket (Accept=yes) starts a server for each
// connection. The client is met (its board's address and tag on the
// allow-list, its handshake), and the caller then has the door as a board's
// caller has it: the same records, time limit and idle limit.
#include "frontends/door/door.h"
#include "frontends/door/rlogin.h"
#include "frontends/frontends.h"

#include "host/files/record_files.h"
#include "host/files/system_log.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a caller may go without a key unless --idle-limit says: the door's.
constexpr int kIdleSeconds = 300;
// The most of a tag or an alias that goes into a record's name.
constexpr size_t kNamePartBytes = 24;

// A caller's words as part of a file's name: the letters and digits of
// ASCII as they are, every run of anything else one '_', at most
// kNamePartBytes; so that no caller's text reaches another directory or
// another name's form.
std::string NamePart(const std::string& words) {
    std::string part;
    for (unsigned char c : words) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (kept) part += char(c);
        else if (!part.empty() && part.back() != '_') part += '_';
        if (part.size() == kNamePartBytes) break;
    }
    while (!part.empty() && part.back() == '_') part.pop_back();
    return part;
}

// The record's label: TAG-alias, or what of them there is.
std::string RecordLabel(const RloginHandshake& h) {
    const std::string tag = NamePart(h.tag), alias = NamePart(h.alias);
    if (tag.empty() || alias.empty()) return tag + alias;
    return tag + "-" + alias;
}

bool IsSocket(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

int RunRlogin(const LaunchOptions& o) {
    // Under inetd stderr is the caller's socket too: what the server has to
    // say goes to syslog then, and nothing of stderr reaches the caller.
    const bool systemLog = StderrIsTheCallersLine(STDIN_FILENO);
    if (systemLog) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
    const auto say = [&](const std::string& line) {
        if (systemLog) LogLineToSystem(line);
        else std::fprintf(stderr, "qphapply: %s\n", line.c_str());
    };

    std::vector<RloginBoard> boards;
    std::string error;
    if (!LoadRloginAllowList(o.rloginAllowList, boards, error)) {
        say("--rlogin-allow " + error);
        return 2;
    }
    if (const std::string why = RecordDirectoryProblem(o.recordsDir); !why.empty()) {
        say("--records " + o.recordsDir + ": " + why);
        return 2;
    }
    RloginClient client;
    if (const std::string why = MeetRloginClient(STDIN_FILENO, boards, client); !why.empty()) {
        say(why);
        return 0;
    }

    DoorCall call;
    call.dir = o.recordsDir;
    call.recordLabel = RecordLabel(client.handshake);
    call.in = STDIN_FILENO;
    call.out = STDOUT_FILENO;
    call.rlogin = true;
    call.socket = IsSocket(call.out);
    call.cp437 = !RloginTerminalTakesUtf8(client.handshake.terminalType);
    call.systemLog = systemLog;
    call.idleSeconds = o.idleLimitSeconds > 0 ? o.idleLimitSeconds : kIdleSeconds;
    if (o.timeLimitMinutes > 0) call.secondsLeft = long(o.timeLimitMinutes) * 60;
    return ServeCall(o, call);
}
