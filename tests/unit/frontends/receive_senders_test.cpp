// Who sent a record to the receiver and how many it stored in the hour
// (frontends/receive/senders): a forwarded address counts only from the
// group's proxy, and then only the one that proxy added.
#include "frontends/receive/senders.h"

#include <gtest/gtest.h>

namespace {

// Each row goes through SenderAddress alone, and its name is printed on a mismatch, so a new case
// needs only a new row.
TEST(ReceiveSenders, AForwardedAddressCountsOnlyFromTheGroupsProxy) {
    const std::vector<std::string> proxy = {"127.0.0.1"};
    const struct {
        const char* name;
        std::string peer;
        std::vector<std::string> forwarded;
        std::vector<std::string> proxies;
        std::string sender;
    } cases[] = {
        {"no proxy: the peer", "203.0.113.5", {}, {}, "203.0.113.5"},
        {"no proxy named: a forwarded address is the client's own word", "203.0.113.5", {"198.51.100.1"}, {},
         "203.0.113.5"},
        {"a peer that is not the proxy", "203.0.113.5", {"198.51.100.1"}, proxy, "203.0.113.5"},
        {"the proxy: the address it added", "127.0.0.1", {"198.51.100.1"}, proxy, "198.51.100.1"},
        {"the proxy behind a made-up list: its own last entry", "127.0.0.1", {"10.9.9.9, 10.8.8.8, 198.51.100.1"},
         proxy, "198.51.100.1"},
        {"a header the client sent before the proxy's", "127.0.0.1", {"10.9.9.9", "198.51.100.1"}, proxy,
         "198.51.100.1"},
        {"the proxy with no header: the proxy", "127.0.0.1", {}, proxy, "127.0.0.1"},
        {"the proxy with no address in it: the proxy", "127.0.0.1", {"unknown"}, proxy, "127.0.0.1"},
        {"an IPv6 client in brackets", "127.0.0.1", {"[2001:db8::7]"}, proxy, "2001:db8::7"},
        {"an IPv6 proxy written another way", "::ffff:127.0.0.1", {"198.51.100.1"}, proxy, "198.51.100.1"},
        {"an IPv4-mapped peer", "::ffff:203.0.113.5", {}, {}, "203.0.113.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(SenderAddress(c.peer, c.forwarded, c.proxies), c.sender) << c.name;
}

TEST(ReceiveSenders, AnIpv6SenderCountsByItsSlash64) {
    EXPECT_EQ(SenderKey("203.0.113.5"), "203.0.113.5");
    EXPECT_EQ(SenderKey("2001:db8:1:2:aaaa::1"), "2001:db8:1:2::/64");
    // These two differ only in the lower 64 bits, which a host can choose freely, so they must
    // share one count.
    EXPECT_EQ(SenderKey("2001:db8:1:2:bbbb::9"), SenderKey("2001:db8:1:2:aaaa::1"));
    EXPECT_NE(SenderKey("2001:db8:1:3::1"), SenderKey("2001:db8:1:2::1"));
    EXPECT_FALSE(NumericAddress("example.org"));
    EXPECT_FALSE(NumericAddress("1.2.3"));
}

TEST(ReceiveSenders, SoManyAnHourThenAWaitUntilTheOldestLeavesTheHour) {
    SenderCounts counts;
    counts.perHour = 2;
    const int64_t t0 = 1'000'000;
    EXPECT_EQ(counts.WaitFor("a", t0), 0);
    counts.Stored("a", t0);
    counts.Stored("a", t0 + 100);
    // The limit of 2 is reached and the oldest record, at t0, leaves at t0 + 3600, hence 3600 -
    // 200 = 3400.
    EXPECT_EQ(counts.WaitFor("a", t0 + 200), 3400);
    EXPECT_EQ(counts.WaitFor("b", t0 + 200), 0) << "another sender";
    EXPECT_EQ(counts.WaitFor("a", t0 + 3599), 1);
    EXPECT_EQ(counts.WaitFor("a", t0 + 3600), 0) << "the first left the hour";
    counts.Stored("a", t0 + 3600);
    // The records at t0 + 100 and t0 + 3600 now fill the hour; the older leaves at t0 + 3700.
    EXPECT_EQ(counts.WaitFor("a", t0 + 3600), 100);
    // The newest record stopped counting at t0 + 7200, 100 seconds before this moment, so no entry
    // may remain.
    counts.Forget(t0 + 3700 + 3600);
    EXPECT_TRUE(counts.stored.empty()) << "senders long gone take no memory";
}

}  // namespace
