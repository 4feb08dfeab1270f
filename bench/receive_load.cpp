// The load that bench/receive.sh puts on qphapply-receive, on loopback:
//
//   qph_receive_load senders PORT RECORD SENDERS SECONDS
//     SENDERS connections at once, each posting RECORD again and again on
//     its keep-alive connection; prints "stored N in S s" and the statuses
//     that were not 201.
//   qph_receive_load slow PORT RECORD CONNECTIONS POSTS
//     CONNECTIONS connections that send a request's head a byte every half
//     second, never whole; with them open, POSTS posts one after the other
//     on connections of their own; prints "open N post-ms median M max X".
//     Waits for a line on stdin before it closes them, so that the script
//     can read the receiver's memory under the load.
//
// A client for a benchmark only: it writes its requests by hand and reads
// no more of an answer than its status and length.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

// One answer's status, its head and body read; 0 when the connection ended.
int ReadAnswer(int fd, std::string& held) {
    for (;;) {
        const size_t end = held.find("\r\n\r\n");
        if (end != std::string::npos) {
            const int status = std::atoi(held.c_str() + 9);
            size_t length = 0;
            const size_t at = held.find("Content-Length: ");
            if (at != std::string::npos && at < end) length = std::strtoul(held.c_str() + at + 16, nullptr, 10);
            if (held.size() >= end + 4 + length) {
                held.erase(0, end + 4 + length);
                return status;
            }
        }
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return 0;
        held.append(buf, size_t(n));
    }
}

std::string Post(const std::string& record) {
    return "POST /apply/record HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
           "Content-Length: " +
           std::to_string(record.size()) + "\r\n\r\n" + record;
}

int Senders(int port, const std::string& record, int senders, double seconds) {
    const std::string request = Post(record);
    std::atomic<long> stored{0};
    std::mutex m;
    std::map<int, long> others;
    const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < senders; ++i) {
        threads.emplace_back([&] {
            int fd = -1;
            std::string held;
            while (Clock::now() < until) {
                if (fd < 0) {
                    fd = Connect(port);
                    held.clear();
                    if (fd < 0) continue;
                }
                const int status = SendAll(fd, request) ? ReadAnswer(fd, held) : 0;
                if (status == 201) {
                    ++stored;
                    continue;
                }
                std::lock_guard<std::mutex> lock(m);
                ++others[status];
                ::close(fd);
                fd = -1;
            }
            if (fd >= 0) ::close(fd);
        });
    }
    for (std::thread& t : threads) t.join();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("stored %ld in %.2f s", stored.load(), took);
    for (const auto& [status, n] : others) std::printf(" status-%d %ld", status, n);
    std::printf("\n");
    return 0;
}

int Slow(int port, const std::string& record, int connections, int posts) {
    std::vector<int> slow;
    for (int i = 0; i < connections; ++i) {
        const int fd = Connect(port);
        if (fd < 0 || !SendAll(fd, "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")) break;
        slow.push_back(fd);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done) {
            for (int fd : slow) (void)::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    std::vector<double> ms;
    for (int i = 0; i < posts; ++i) {
        const Clock::time_point t0 = Clock::now();
        const int fd = Connect(port);
        std::string held;
        const int status = fd >= 0 && SendAll(fd, Post(record)) ? ReadAnswer(fd, held) : 0;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (fd >= 0) ::close(fd);
        if (status != 201) std::fprintf(stderr, "a post beside the slow connections: status %d\n", status);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("open %zu post-ms median %.1f max %.1f\n", slow.size(), ms[ms.size() / 2], ms.back());
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    done = true;
    trickle.join();
    for (int fd : slow) ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: qph_receive_load senders|slow PORT RECORD N SECONDS|POSTS\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int port = std::atoi(argv[2]);
    std::ifstream f(argv[3], std::ios::binary);
    const std::string record{std::istreambuf_iterator<char>(f), {}};
    if (mode == "senders") return Senders(port, record, std::atoi(argv[4]), std::atof(argv[5]));
    if (mode == "slow") return Slow(port, record, std::atoi(argv[4]), std::atoi(argv[5]));
    return 2;
}
