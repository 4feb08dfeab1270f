// qphapply-receive: takes the web page's records over HTTP into the group's
// records directory.
#include "frontends/receive/listen_socket.h"
#include "frontends/receive/receiver.h"
#include "frontends/receive/senders.h"
#include "host/files/record_files.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <syslog.h>

namespace {

// Says what the manual page says, in short; receive_manual_page.sh holds
// the two to the same options and exit codes.
const char kUsage[] =
    "usage: qphapply-receive --records DIR [--listen ADDR:PORT] [--origin URL]\n"
    "                        [--per-hour N] [--max-records N] [--proxy ADDR]...\n"
    "                        [--connections N] [--timeout SECONDS]\n"
    "Takes the application records that the qphapply web page sends (a POST of\n"
    "one record, application/octet-stream) into DIR, each a file of its own,\n"
    "DIR/APPLIED-WEB-YYYYMMDD-HHMMSS.QPH, and answers 201 with its name. Anything\n"
    "that is no record as the program writes it is refused, and nothing stored.\n"
    "options:\n"
    "  --records DIR        where the records go (the SSH service's directory too)\n"
    "  --listen ADDR:PORT   the address to serve on (default 127.0.0.1:8081;\n"
    "                       [::1]:8081 for IPv6); under systemd, its socket\n"
    "  --origin URL         the page's origin (https://apply.example.org): its\n"
    "                       browsers may post across origins; no other may\n"
    "  --per-hour N         records one address may store in an hour (default 3)\n"
    "  --max-records N      files the directory may hold before records are\n"
    "                       refused (default 10000)\n"
    "  --proxy ADDR         the reverse proxy in front: a request from ADDR counts\n"
    "                       under the address its X-Forwarded-For ends with\n"
    "  --connections N      connections open at once (default 2000)\n"
    "  --timeout SECONDS    the most a request may take from its connection on,\n"
    "                       idle or trickling (default 10)\n"
    "  --help, -h           print this help\n"
    "  --version            print the version\n"
    "Each request gets a line in syslog (ident qphapply-receive); no record's\n"
    "contents go there.\n"
    "exit codes:\n"
    "  0 stopped by SIGTERM or SIGINT; 1 the server could not start; 2 a bad\n"
    "  command line, a records directory that cannot be written or an address\n"
    "  that cannot be served on\n"
    "More in the manual page qphapply-receive(8).\n";

// Complains on stderr and returns the exit code for a bad command line, so that main can return
// the call itself.
int Usage(const std::string& why) {
    std::cerr << "qphapply-receive: " << why << " (try --help)\n";
    return 2;
}

// Accepts decimal digits with nothing behind them, within the limits. The test for an empty text
// is needed because strtol leaves end at the terminating zero there, just as after a good number.
// A number too large for a long is clamped by strtol and then fails the range.
bool WholeNumber(const std::string& v, long lo, long hi, long& out) {
    char* end = nullptr;
    out = std::strtol(v.c_str(), &end, 10);
    return !v.empty() && *end == 0 && out >= lo && out <= hi;
}

}  // namespace

// Reads the options, then checks the records directory, then gets the socket, and only then hands
// over to RunReceiver. Everything that can fail before the server starts is reported on stderr
// with exit code 2; from openlog on, messages go to syslog. A repeated option keeps its last
// value, except --proxy, which adds to a list.
int main(int argc, char** argv) {
    ReceiveOptions o;
    std::string listen;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string v;
        // Puts the next argument into v and steps over it, so that the loop does not read it as an
        // option. False means that the command line ended.
        const auto value = [&] {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        long n = 0;
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--version") {
            std::cout << "qphapply-receive " QPH_VERSION "\n";
            return 0;
        } else if (a == "--records") {
            if (!value() || v.empty()) return Usage("--records needs a directory");
            o.records = v;
        } else if (a == "--listen") {
            if (!value() || v.empty()) return Usage("--listen needs ADDR:PORT");
            listen = v;
        } else if (a == "--origin") {
            if (!value() || v.empty() || v.back() == '/' || v.find("://") == std::string::npos)
                return Usage("--origin wants the page's origin, e.g. https://apply.example.org");
            o.origin = v;
        } else if (a == "--per-hour") {
            if (!value() || !WholeNumber(v, 1, 1000000, n)) return Usage("--per-hour wants 1 to 1000000");
            // The ranges above keep this cast, and those for the connections and the timeout,
            // within an int.
            o.perHour = int(n);
        } else if (a == "--max-records") {
            if (!value() || !WholeNumber(v, 1, 100000000, n)) return Usage("--max-records wants 1 to 100000000");
            o.maxRecords = n;
        } else if (a == "--proxy") {
            if (!value() || !NumericAddress(v)) return Usage("--proxy wants an IP address");
            o.proxies.push_back(v);
        } else if (a == "--connections") {
            if (!value() || !WholeNumber(v, 1, 100000, n)) return Usage("--connections wants 1 to 100000");
            o.connections = int(n);
        } else if (a == "--timeout") {
            if (!value() || !WholeNumber(v, 1, 3600, n)) return Usage("--timeout wants 1 to 3600 seconds");
            o.requestSeconds = int(n);
        } else {
            return Usage("unknown argument '" + a + "'");
        }
    }
    if (o.records.empty()) return Usage("--records DIR is needed");
    // The answer is a reason in words, and an empty one means that the directory will do. Asked at
    // the start, so that the problem shows before any record is sent.
    if (const std::string why = RecordDirectoryProblem(o.records); !why.empty()) {
        std::cerr << "qphapply-receive: --records " << o.records << ": " << why << "\n";
        return 2;
    }
    // Asked once and kept, because ListeningSocket clears systemd's variables when it takes the
    // socket over.
    const bool passed = SocketPassed();
    if (passed && !listen.empty()) return Usage("--listen and a socket from systemd do not go together");
    // The default fills in only when systemd passed nothing. Otherwise listen stays empty, which
    // is how ListeningSocket is told to take the passed socket; an empty text without one must not
    // reach it.
    if (!passed && listen.empty()) listen = "127.0.0.1:8081";
    std::string why;
    const int fd = ListeningSocket(listen, why);
    if (fd < 0) {
        std::cerr << "qphapply-receive: " << (passed ? std::string("systemd's socket") : "--listen " + listen) << ": "
                  << why << "\n";
        return 2;
    }
    // openlog keeps the pointer to the name rather than a copy, so it has to be a text that lasts
    // as long as the program, as a literal does.
    openlog("qphapply-receive", LOG_PID, LOG_DAEMON);
    syslog(LOG_INFO, "records into %s, on %s%s%s", o.records.c_str(), SocketAddressText(fd).c_str(),
           o.origin.empty() ? "" : ", for pages of ", o.origin.c_str());
    return RunReceiver(o, fd);
}
