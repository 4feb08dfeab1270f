// Who sent a record to the receiver, and how many that sender stored in the
// last hour (--per-hour).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

// An IP address as the receiver compares them: IPv4 as a.b.c.d (also when
// it comes IPv4-mapped in IPv6), IPv6 in its short form; nothing for text
// that is no address.
std::optional<std::string> NumericAddress(const std::string& text);

// The address a request counts under. The peer's own, unless the peer is
// one of `proxies` (the group's reverse proxy, --proxy): then the last
// address of the last X-Forwarded-For header, the one that proxy added for
// the client it saw. Addresses before it came from the client and may be
// made up, so they never count; a proxy that sent none (or no address)
// leaves the peer's own.
std::string SenderAddress(const std::string& peer, const std::vector<std::string>& forwardedFor,
                          const std::vector<std::string>& proxies);

// What a sender is counted by: its IPv4 address, or the /64 of an IPv6 one,
// the least a site hands to one customer.
std::string SenderKey(const std::string& address);

// The records each sender stored in the last hour, by the second each came.
struct SenderCounts {
    int perHour = 3;
    std::map<std::string, std::deque<int64_t>> stored;

    // Seconds until `key` may store one more; 0 when it may now.
    int64_t WaitFor(const std::string& key, int64_t now);
    void Stored(const std::string& key, int64_t now);
    // Drops every count older than an hour, so that senders long gone take
    // no memory.
    void Forget(int64_t now);
};
