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
    call.recordName = [h = client.handshake](std::time_t start) { return RloginRecordFileName(h.tag, h.alias, start); };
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
