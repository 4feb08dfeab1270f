/*
 * Serves HTTP with libmicrohttpd and stores each valid record posted to it. RunReceiver owns the
 * loop and the Server state; the library calls back from inside MHD_run on that same thread, so
 * nothing is locked. For a request, Access runs first with the head, then with pieces of the body,
 * then once more at its end, where TakeRecord stores and Answer replies; Completed logs the
 * outcome and frees the Request. Connection keeps the table of open sockets, from which CutOverdue
 * ends those that take too long.
 */
#include "frontends/receive/receiver.h"

#include "frontends/receive/record_store.h"
#include "frontends/receive/senders.h"
#include "frontends/records/record.h"

#include <microhttpd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The request headers' own bytes a connection may hold (libmicrohttpd's
// buffer of each connection); a page's POST needs about one kilobyte.
constexpr size_t kConnectionMemory = 16 * 1024;
// How often the time limits are looked at, at the most.
constexpr int kSweepMs = 250;

// What one request has come to.
struct Request {
    // One Request lives from the first call of Access to Completed. A status of 0 means undecided:
    // the body is still wanted, and TakeRecord may run.
    std::string method;
    std::string sender;       // the address it counts under
    bool fromOrigin = false;  // from the page's origin: the answer carries CORS headers
    int status = 0;           // the refusal decided, or the answer given
    std::string reason;       // a refusal's, for the sender and the log
    // For a 429 this is the bare number of seconds to wait, which Answer also sends as
    // Retry-After.
    std::string detail;       // what only the log says
    std::string body;
    std::string stored;  // the record's file
    bool answered = false;
};

// The state shared by all callbacks. It lives on the stack of RunReceiver, which stops the daemon
// before returning, so the pointer given to the library stays good. The options are held by
// reference and have to outlive it.
struct Server {
    const ReceiveOptions& o;
    SenderCounts counts;
    DirectoryCount held;
    SecondsNames names;
    // Every open connection's socket and since when its request runs (its
    // connection, or the end of the request before on the same connection).
    struct Open {
        Clock::time_point since;
        // Borrowed from the library, which closes it. With -1 the time limit passes the connection
        // over.
        int fd = -1;
        bool cut = false;  // shut for being over the time limit
    };
    std::map<MHD_Connection*, Open> open;
};

// Quotes a text for JSON: quotes and backslashes get a backslash in front, and control characters
// are dropped. The cast to unsigned matters where char is signed: a UTF-8 byte such as 0xC3 would
// count as negative and be dropped too.
std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (uint8_t(c) >= 0x20) out += c;
    }
    return out + "\"";
}

const char* Header(MHD_Connection* c, const char* name) {
    return MHD_lookup_connection_value(c, MHD_HEADER_KIND, name);
}

// Gathers every X-Forwarded-For header, since a request may carry several and a lookup by name
// yields one. Returning MHD_YES keeps the library going through the rest.
MHD_Result CollectForwarded(void* cls, MHD_ValueKind, const char* key, const char* value) {
    if (value && strcasecmp(key, "X-Forwarded-For") == 0) static_cast<std::vector<std::string>*>(cls)->push_back(value);
    return MHD_YES;
}

// The address at the other end of the connection, which may be a proxy's; ReadHead lets
// SenderAddress decide whom to count. It stays numeric because a name lookup would hold up the
// single thread.
std::string PeerAddress(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char host[NI_MAXHOST];
    if (!info || !info->client_addr) return "?";
    const socklen_t len = info->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (::getnameinfo(info->client_addr, len, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return "?";
    return host;
}

// Compares without regard to case and allows parameters behind the type: application/octet-stream;
// x=1 passes, application/octet-streams does not.
bool IsRecordType(const char* type) {
    if (!type) return false;
    const std::string t = type;
    const std::string want = "application/octet-stream";
    if (strncasecmp(t.c_str(), want.c_str(), want.size()) != 0) return false;
    const std::string rest = t.substr(want.size());
    return rest.empty() || rest[0] == ';' || rest[0] == ' ';
}

// Records the decision and sends nothing; Answer does that. ReadHead also uses it for the 204 to
// an OPTIONS request, which is no refusal but likewise needs no body.
void Refuse(Request& r, int status, const std::string& reason) {
    r.status = status;
    r.reason = reason;
}

// What the head alone decides: a refusal, or none (status 0) to read the body.
void ReadHead(Server& s, MHD_Connection* c, Request& r) {
    std::vector<std::string> forwarded;
    MHD_get_connection_values(c, MHD_HEADER_KIND, &CollectForwarded, &forwarded);
    // Worked out before any refusal, so that the log has an address for each of them.
    r.sender = SenderAddress(PeerAddress(c), forwarded, s.o.proxies);
    const char* origin = Header(c, "Origin");
    r.fromOrigin = origin && !s.o.origin.empty() && s.o.origin == origin;
    // A request without an Origin header goes on, as programs other than browsers send none. If no
    // origin is configured, any request that names one is refused.
    if (origin && !r.fromOrigin) return Refuse(r, 403, "records are not taken from this origin");
    // Stands after the origin test, so a preflight from a foreign page gets 403 and no CORS
    // headers.
    if (r.method == "OPTIONS") return Refuse(r, 204, "");
    if (r.method != "POST") return Refuse(r, 405, "a record comes by POST");
    if (!IsRecordType(Header(c, "Content-Type"))) return Refuse(r, 415, "a record comes as application/octet-stream");
    if (const char* length = Header(c, "Content-Length");
        length && std::strtoull(length, nullptr, 10) > LargestRecordSize())
        return Refuse(r, 413, "larger than any record");
    if (const int64_t wait = s.counts.WaitFor(SenderKey(r.sender), std::time(nullptr)); wait > 0) {
        Refuse(r, 429, "too many records from this address in the last hour");
        r.detail = std::to_string(wait);
    }
}

// The whole body is in: checked, counted and stored.
void TakeRecord(Server& s, Request& r) {
    Record record;
    if (const std::string problem = ReadRecord(r.body, record); !problem.empty())
        return Refuse(r, 400, "not a record: " + problem);
    const std::string key = SenderKey(r.sender);
    const std::time_t now = std::time(nullptr);
    // Asked again: other requests of the sender may have been stored meanwhile.
    if (const int64_t wait = s.counts.WaitFor(key, now); wait > 0) {
        Refuse(r, 429, "too many records from this address in the last hour");
        r.detail = std::to_string(wait);
        return;
    }
    const Stored st = KeepRecord(s.o.records, r.body, s.o.maxRecords, now, s.held, s.names);
    if (st.status != 201) {
        Refuse(r, st.status, st.reason);
        r.detail = st.detail;
        return;
    }
    // Counted only once the file is stored, so a refused record uses up none of the sender's
    // hourly share.
    s.counts.Stored(key, now);
    r.status = 201;
    r.stored = st.name;
}

MHD_Result Answer(Server& s, MHD_Connection* c, Request& r) {
    const std::string body = r.status == 204   ? ""
                             : r.status == 201 ? "{\"record\": " + JsonText(r.stored) + "}\n"
                                               : "{\"error\": " + JsonText(r.reason) + "}\n";
    MHD_Response* a =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    // MHD_NO makes the library close the connection. answered stays false, and Completed logs the
    // request as unanswered.
    if (!a) return MHD_NO;
    if (!body.empty()) MHD_add_response_header(a, "Content-Type", "application/json");
    MHD_add_response_header(a, "Cache-Control", "no-store");
    // Sent with refusals as well: without these headers the browser would keep the reason from the
    // page's script.
    if (r.fromOrigin) {
        MHD_add_response_header(a, "Access-Control-Allow-Origin", s.o.origin.c_str());
        MHD_add_response_header(a, "Vary", "Origin");
    }
    if (r.status == 204) {
        MHD_add_response_header(a, "Allow", "OPTIONS, POST");
        // The answer to a browser's preflight, which it makes because application/octet-stream is
        // not among the types a page may post across origins unasked. It may be remembered for 600
        // seconds.
        if (r.fromOrigin) {
            MHD_add_response_header(a, "Access-Control-Allow-Methods", "POST");
            MHD_add_response_header(a, "Access-Control-Allow-Headers", "Content-Type");
            MHD_add_response_header(a, "Access-Control-Max-Age", "600");
        }
    }
    if (r.status == 405) MHD_add_response_header(a, "Allow", "OPTIONS, POST");
    if (r.status == 429) MHD_add_response_header(a, "Retry-After", r.detail.c_str());
    const MHD_Result queued = MHD_queue_response(c, unsigned(r.status), a);
    // Gives up this function's reference only; a queued response is kept by the library until it
    // is sent.
    MHD_destroy_response(a);
    r.answered = queued == MHD_YES;
    return queued;
}

// The library's handler, called several times for one request. A null state marks the first call,
// a size above zero a piece of the body, and a size of zero after that the end.
MHD_Result Access(void* cls, MHD_Connection* c, const char*, const char* method, const char*, const char* data,
                  size_t* size, void** state) {
    Server& s = *static_cast<Server*>(cls);
    auto* r = static_cast<Request*>(*state);
    if (!r) {
        r = new Request;
        *state = r;
        r->method = method;
        ReadHead(s, c, *r);
        // A refusal is answered at once, the body left unread.
        return r->status ? Answer(s, c, *r) : MHD_YES;
    }
    if (*size) {
        // Exactly the largest size still passes. Beyond it the status is set and the text swapped
        // away, which frees the memory where clear might keep it. Later pieces are then dropped,
        // and the 413 goes out when the body ends, as no answer can be queued while data is being
        // handed over.
        if (!r->status && r->body.size() + *size > LargestRecordSize()) {
            Refuse(*r, 413, "larger than any record");
            std::string().swap(r->body);
        }
        if (!r->status) r->body.append(data, *size);
        *size = 0;
        return MHD_YES;
    }
    if (r->answered) return MHD_YES;
    if (!r->status) TakeRecord(s, *r);
    return Answer(s, c, *r);
}

// One line a request in the log, the record's name but none of its bytes.
void Completed(void* cls, MHD_Connection* c, void** state, MHD_RequestTerminationCode how) {
    Server& s = *static_cast<Server*>(cls);
    const auto open = s.open.find(c);
    // Takes ownership, so the Request is freed on every way out of this function.
    std::unique_ptr<Request> r(static_cast<Request*>(*state));
    *state = nullptr;
    // Restarts the time limit for the next request on a connection kept open; waiting idle for
    // that request counts too.
    if (open != s.open.end()) open->second.since = Clock::now();
    if (!r) return;
    const char* who = r->sender.c_str();
    if (!r->answered) {
        // Asked before the library's own reason, because a connection shut by CutOverdue looks to
        // the library like a sender who left.
        const bool cut = open != s.open.end() && open->second.cut;
        const char* why = cut                                             ? "over the time limit"
                          : how == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED ? "idle too long"
                          : how == MHD_REQUEST_TERMINATED_DAEMON_SHUTDOWN ? "the receiver stopped"
                                                                          : "the sender left";
        syslog(LOG_INFO, "%s from %s: no answer, the request ended before it was whole (%s)", r->method.c_str(), who,
               why);
    } else if (r->status == 201) {
        syslog(LOG_INFO, "%s from %s: 201 %s (%zu bytes)", r->method.c_str(), who, r->stored.c_str(), r->body.size());
    } else if (r->status == 429) {
        syslog(LOG_INFO, "%s from %s: 429 %s (again in %s s)", r->method.c_str(), who, r->reason.c_str(),
               r->detail.c_str());
    } else {
        syslog(r->status >= 500 ? LOG_ERR : LOG_INFO, "%s from %s: %d %s%s%s%s", r->method.c_str(), who, r->status,
               r->reason.c_str(), r->detail.empty() ? "" : " (", r->detail.c_str(), r->detail.empty() ? "" : ")");
    }
}

// Enters a connection when it opens, so the limit also runs for one that never sends a byte. The
// entry has to go when it closes: its descriptor number may soon belong to another socket.
void Connection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode what) {
    Server& s = *static_cast<Server*>(cls);
    if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
        s.open.erase(c);
        return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    s.open[c] = {Clock::now(), info ? info->connect_fd : -1, false};
}

// A request past the time limit has its connection shut, however slowly it
// trickles in: libmicrohttpd then finds it closed and ends it. Done between
// the library's runs, on the thread that runs it, so that the socket is
// still the connection's own.
void CutOverdue(Server& s) {
    const Clock::time_point limit = Clock::now() - std::chrono::seconds(s.o.requestSeconds);
    for (auto& [c, open] : s.open) {
        // With a limit of 10 s, a request begun at second 100 is left alone at 109, as 100 is
        // later than 99, and cut at 110. The socket is shut down and not closed, since closing it
        // is up to the library.
        if (open.cut || open.since > limit || open.fd < 0) continue;
        (void)::shutdown(open.fd, SHUT_RDWR);
        open.cut = true;
    }
}

void LibraryLog(void*, const char* format, va_list args) { vsyslog(LOG_WARNING, format, args); }

// Room for a descriptor each connection and a few more.
void RaiseFileLimit(int connections) {
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return;
    const rlim_t want = rlim_t(connections) + 32;
    if (r.rlim_cur >= want) return;
    // Never lowers the limit and never asks for more than the hard one: 2000 connections want
    // 2032, but a hard limit of 1500 gives 1500.
    r.rlim_cur = r.rlim_max == RLIM_INFINITY || r.rlim_max > want ? want : r.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &r);
}

}  // namespace

int RunReceiver(const ReceiveOptions& o, int listenFd) {
    RaiseFileLimit(o.connections);
    // Writing to a connection the sender has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    // The signals have to be blocked, or they would end the process at once instead of making
    // stopFd readable.
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int stopFd = ::signalfd(-1, &stops, SFD_CLOEXEC);

    // The initialisers follow the order of the members of Server.
    Server s{o, {}, {}, {}, {}};
    s.counts.perHour = o.perHour;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const bool v6 = ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.ss_family == AF_INET6;
    // The logger first, so that the library says nothing on stderr before it.
    MHD_Daemon* d = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_USE_ERROR_LOG | (v6 ? MHD_USE_IPv6 : 0), 0, nullptr, nullptr, &Access, &s,
        MHD_OPTION_EXTERNAL_LOGGER, &LibraryLog, nullptr, MHD_OPTION_LISTEN_SOCKET, MHD_socket(listenFd),
        MHD_OPTION_CONNECTION_LIMIT, unsigned(o.connections), MHD_OPTION_CONNECTION_TIMEOUT,
        unsigned(o.requestSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_NOTIFY_COMPLETED, &Completed, &s, MHD_OPTION_NOTIFY_CONNECTION, &Connection, &s, MHD_OPTION_END);
    const MHD_DaemonInfo* info = d ? MHD_get_daemon_info(d, MHD_DAEMON_INFO_EPOLL_FD) : nullptr;
    if (!info || stopFd < 0) {
        std::fprintf(stderr, "qphapply-receive: the HTTP server could not start\n");
        if (d) MHD_stop_daemon(d);
        return 1;
    }
    pollfd fds[2] = {{info->epoll_fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int64_t lastForget = std::time(nullptr);
    for (;;) {
        MHD_UNSIGNED_LONG_LONG next = kSweepMs;
        int wait = kSweepMs;
        // Sleeps until the library's next deadline, but for 250 ms at most so that CutOverdue gets
        // its turn.
        if (MHD_get_timeout(d, &next) == MHD_YES && next < static_cast<MHD_UNSIGNED_LONG_LONG>(kSweepMs))
            wait = int(next);
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        // Run after a plain timeout as well, since the library acts on its own deadlines in here.
        MHD_run(d);
        CutOverdue(s);
        if (const int64_t now = std::time(nullptr); now - lastForget >= 60) {
            // Once a minute is enough for clearing out old counts.
            s.counts.Forget(now);
            lastForget = now;
        }
    }
    syslog(LOG_INFO, "stopped");
    // Ends the requests still open, which calls Completed for them, so s has to be alive here and
    // their log lines follow the one above.
    MHD_stop_daemon(d);
    ::close(stopFd);
    return 0;
}
