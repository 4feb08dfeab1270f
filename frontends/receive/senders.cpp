/*
 * Turns a request's peer and forwarding headers into one numeric address, then into a key under
 * which stored records are counted. Both sides of the proxy comparison go through the same
 * normalising, so different spellings of an address match. WaitFor only asks, so a caller must
 * call Stored itself once a record is kept. Times are in seconds.
 */
#include "frontends/receive/senders.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

constexpr int64_t kHour = 3600;

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

std::optional<std::string> NumericAddress(const std::string& text) {
    char out[INET6_ADDRSTRLEN];
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return std::string(::inet_ntop(AF_INET, &v4, out, sizeof out));
    // An IPv6 address may come in brackets (a proxy's header for one).
    std::string bare = text;
    // Empty brackets keep their two characters and fail the parse below.
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, bare.c_str(), &v6) != 1) return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        return std::string(::inet_ntop(AF_INET, &v4, out, sizeof out));
    }
    return std::string(::inet_ntop(AF_INET6, &v6, out, sizeof out));
}

std::string SenderAddress(const std::string& peer, const std::vector<std::string>& forwardedFor,
                          const std::vector<std::string>& proxies) {
    const std::string self = NumericAddress(peer).value_or(peer);
    bool fromProxy = false;
    // A proxy text that is no address gives an empty optional, which equals no peer.
    for (const std::string& p : proxies) fromProxy = fromProxy || NumericAddress(p) == self;
    if (!fromProxy || forwardedFor.empty()) return self;
    const std::string& last = forwardedFor.back();
    const size_t comma = last.rfind(',');
    return NumericAddress(Trimmed(comma == std::string::npos ? last : last.substr(comma + 1))).value_or(self);
}

std::string SenderKey(const std::string& address) {
    in6_addr v6{};
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
    // Clearing the low eight bytes gives addresses that share their first 64 bits the same key.
    std::memset(v6.s6_addr + 8, 0, 8);
    char out[INET6_ADDRSTRLEN];
    return std::string(::inet_ntop(AF_INET6, &v6, out, sizeof out)) + "/64";
}

int64_t SenderCounts::WaitFor(const std::string& key, int64_t now) {
    const auto it = stored.find(key);
    if (it == stored.end()) return 0;
    std::deque<int64_t>& times = it->second;
    while (!times.empty() && times.front() <= now - kHour) times.pop_front();
    // With perHour 3, times 1000, 1200 and 1500 and now 2000, the wait is 1000 + 3600 - 2000 =
    // 2600 seconds.
    if (times.size() < size_t(perHour)) return 0;
    // The oldest of the hour's records leaves the hour then.
    return times[times.size() - size_t(perHour)] + kHour - now;
}

// Times must come in rising order, because pruning stops at the first recent one.
void SenderCounts::Stored(const std::string& key, int64_t now) { stored[key].push_back(now); }

// WaitFor prunes just the key it is asked about, so keys not asked about again go here.
void SenderCounts::Forget(int64_t now) {
    for (auto it = stored.begin(); it != stored.end();) {
        std::deque<int64_t>& times = it->second;
        while (!times.empty() && times.front() <= now - kHour) times.pop_front();
        it = times.empty() ? stored.erase(it) : std::next(it);
    }
}
