// Many callers at once, each a door of its own on a TCP connection of the
// loopback, as a board with that many nodes runs them: every caller goes
// into the form and types a key every 200 ms (an Enter after each 40), and
// the driver measures how long each key takes to come back as the door's
// first bytes after it, the CPU each door uses while it serves its caller,
// its resident memory, and how long the doors take to end once every
// caller has hung up at the same moment. Before the typing, every caller
// waits without a key at the menu and then in the field for half that
// time each, and the CPU of all the doors together is measured there.
//
//   qph_door_load BINARY [CALLERS [SECONDS]]
//
// Prints one line of figures: the idle doors' CPU together in % of one
// core, key-to-echo median and 99th percentile in ms, CPU per door in % of
// one core, RSS per door (mean and largest) in MiB, and the slowest end
// after the hang-up in ms.
#include "tests/support/resident_memory.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Caller {
    pid_t pid = -1;
    int sock = -1;
    std::string dir;
    bool waitingEcho = false;
    Clock::time_point sentAt, nextKey;
    int typed = 0;
    bool ended = false;
};

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "door_load: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// Ticks of CPU (user and system) the process has used.
long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < all.size()) {
        size_t end = all.find(' ', at);
        fields.push_back(all.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // Fields 14 and 15 of the line; the list starts at field 3.
    return fields.size() > 12 ? std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()) : -1;
}

// Milliseconds of CPU the process has used, to the microsecond: the clock
// ticks of /proc/PID/stat are too coarse for a hundred doors that sleep.
double CpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/sched");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("se.sum_exec_runtime", 0) != 0) continue;
        const size_t colon = line.find(':');
        return colon == std::string::npos ? -1 : std::atof(line.c_str() + colon + 1);
    }
    return -1;
}

void Send(Caller& c, const char* bytes) {
    size_t n = std::strlen(bytes);
    if (::write(c.sock, bytes, n) != ssize_t(n)) Die("write to a door");
}

// Reads what the door sent; true when something came.
bool Drain(Caller& c) {
    char buf[65536];
    bool got = false;
    for (;;) {
        ssize_t n = ::read(c.sock, buf, sizeof buf);
        if (n > 0) {
            got = true;
            continue;
        }
        if (n == 0) c.ended = true;
        return got;
    }
}

void Pump(std::vector<Caller>& callers, double seconds, std::vector<double>* latencies) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<pollfd> fds(callers.size());
    for (;;) {
        const auto now = Clock::now();
        if (now >= end) return;
        auto wake = end;
        for (size_t i = 0; i < callers.size(); ++i) {
            Caller& c = callers[i];
            if (latencies && !c.waitingEcho && now >= c.nextKey) {
                // A letter, and an Enter to the next field after 40 of them.
                const bool enter = ++c.typed % 41 == 0;
                Send(c, enter ? "\r" : "a");
                c.sentAt = Clock::now();
                c.waitingEcho = true;
            }
            if (latencies && !c.waitingEcho) wake = std::min(wake, c.nextKey);
            fds[i] = {c.sock, POLLIN, 0};
        }
        const int ms = std::max(0, int(Ms(wake - Clock::now())));
        if (::poll(fds.data(), fds.size(), ms) < 0 && errno != EINTR) Die("poll");
        for (size_t i = 0; i < callers.size(); ++i) {
            Caller& c = callers[i];
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const auto at = Clock::now();
            if (Drain(c) && c.waitingEcho && latencies) {
                latencies->push_back(Ms(at - c.sentAt));
                c.waitingEcho = false;
                c.nextKey = at + std::chrono::milliseconds(150 + std::rand() % 100);
            }
        }
    }
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qph_door_load BINARY [CALLERS [SECONDS]]\n");
        return 2;
    }
    const std::string binary = argv[1];
    const int count = argc > 2 ? std::atoi(argv[2]) : 100;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 20;
    ::signal(SIGPIPE, SIG_IGN);

    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 128) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        Die("listen");

    char base[] = "/tmp/qph-door-load.XXXXXX";
    if (!::mkdtemp(base)) Die("mkdtemp");
    std::vector<Caller> callers(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        Caller& c = callers[size_t(i)];
        c.sock = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(c.sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Die("connect");
        const int one = 1;
        ::setsockopt(c.sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int door = ::accept(listener, nullptr, nullptr);
        if (door < 0) Die("accept");
        c.dir = std::string(base) + "/node" + std::to_string(i + 1);
        ::mkdir(c.dir.c_str(), 0755);
        std::ofstream(c.dir + "/DOOR32.SYS") << "2\r\n" << door << "\r\n115200\r\nLoad\r\n1\r\nCaller " << i + 1
                                              << "\r\nC" << i + 1 << "\r\n50\r\n60\r\n1\r\n" << i + 1 << "\r\n";
        c.pid = ::fork();
        if (c.pid < 0) Die("fork");
        if (c.pid == 0) {
            ::close(listener);
            for (int k = 0; k < i; ++k) ::close(callers[size_t(k)].sock);
            ::close(c.sock);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            const std::string drop = c.dir + "/DOOR32.SYS";
            ::execl(binary.c_str(), binary.c_str(), "--door", drop.c_str(), "--door-dir", c.dir.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(door);
        ::fcntl(c.sock, F_SETFL, O_NONBLOCK);
    }
    ::close(listener);

    // The CPU of all the doors together, in % of one core, while every
    // caller waits without a key for `idle` seconds.
    auto idleCpu = [&](double idle) {
        std::vector<double> before;
        for (Caller& c : callers) before.push_back(CpuMs(c.pid));
        const auto start = Clock::now();
        Pump(callers, idle, nullptr);
        double ms = 0;
        for (size_t i = 0; i < callers.size(); ++i) ms += CpuMs(callers[i].pid) - before[i];
        return ms / Ms(Clock::now() - start) * 100;
    };
    // The menu, then into the form; its transitions run meanwhile. The
    // doors idle at the menu and in the field before the typing.
    Pump(callers, 3, nullptr);
    const double idleMenu = idleCpu(seconds / 2);
    for (Caller& c : callers) Send(c, "\x1b[B\r");
    Pump(callers, 3, nullptr);
    const double idleField = idleCpu(seconds / 2);

    std::vector<long> ticksBefore;
    for (Caller& c : callers) ticksBefore.push_back(CpuTicks(c.pid));
    const auto measureStart = Clock::now();
    std::vector<double> latencies;
    for (Caller& c : callers) c.nextKey = Clock::now() + std::chrono::milliseconds(std::rand() % 200);
    Pump(callers, seconds, &latencies);
    const double measured = Ms(Clock::now() - measureStart) / 1000;
    double cpu = 0, rss = 0, rssMost = 0;
    for (size_t i = 0; i < callers.size(); ++i) {
        cpu += double(CpuTicks(callers[i].pid) - ticksBefore[i]);
        const double r = double(ResidentKiB(callers[i].pid)) / 1024;
        rss += r;
        rssMost = std::max(rssMost, r);
    }
    cpu = cpu / double(::sysconf(_SC_CLK_TCK)) / measured / double(count) * 100;
    rss /= double(count);

    // Every caller hangs up at once.
    const auto hangup = Clock::now();
    for (Caller& c : callers) ::close(c.sock);
    double slowest = 0;
    int failed = 0;
    for (Caller& c : callers) {
        int st = 0;
        ::waitpid(c.pid, &st, 0);
        slowest = std::max(slowest, Ms(Clock::now() - hangup));
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) ++failed;
    }
    std::string cleanup = std::string("rm -rf ") + base;
    if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "door_load: %s is left\n", base);

    std::printf("callers %d  idle-menu %.2f %%  idle-field %.2f %%  keys %zu  key-to-echo median %.2f ms  p99 %.2f ms  "
                "cpu/door %.2f %%  rss/door %.1f MiB (largest %.1f)  end after hang-up %.0f ms  failed %d\n",
                count, idleMenu, idleField, latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                cpu, rss, rssMost, slowest, failed);
    return failed ? 1 : 0;
}
