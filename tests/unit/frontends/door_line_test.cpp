// The caller's line both ways, and where a door session's or an SSH
// caller's record goes.
#include "frontends/door/door.h"
#include "host/files/disk_files.h"
#include "host/files/record_files.h"
#include "pc/cp437.h"

#include "tests/support/harness.h"
#include "tests/support/time_zone.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Decode(bool telnet, const std::vector<std::string>& chunks) {
    LineDecoder d;
    std::string out;
    for (const std::string& c : chunks) DecodeLineBytes(d, telnet, reinterpret_cast<const uint8_t*>(c.data()), c.size(), out);
    return out;
}

TEST(DoorLine, TelnetCommandsOutEnterAsOneCr) {
    struct Case {
        const char* name;
        bool telnet;
        std::vector<std::string> chunks;
        std::string keys;
    };
    const Case cases[] = {
        {"CR NUL and CR LF are Enter", true, {std::string("a\r\0b\r\nc\r", 8)}, "a\rb\rc\r"},
        {"CR NUL split between reads", true, {"x\r", std::string("\0y", 2)}, "x\ry"},
        {"two CRs are two Enters", true, {"\r\r\n"}, "\r\r"},
        {"options stripped", true, {"\xff\xfd\x18" "A\xff\xfb\x1f" "B\xff\xfe\x01"}, "AB"},
        {"subnegotiation stripped", true, {std::string("\xff\xfa\x18\x00VT100\xff\xf0Q", 12)}, "Q"},
        {"IAC IAC inside a subnegotiation", true, {"\xff\xfa\x1f\xff\xff\x50\xff\xf0Z"}, "Z"},
        {"commands split between reads", true, {"1\xff", "\xfb", "\x03" "2\xff\xfa", "\x18", "\xff", "\xf0" "3"}, "123"},
        {"IAC IAC is a data byte", true, {"\xff\xff\x81"}, "\xff\x81"},
        {"NOP and AYT dropped", true, {"\xff\xf1" "a\xff\xf6" "b"}, "ab"},
        // IAC SB that never ends: its bytes up to the bound are dropped, the
        // rest is the caller's, in one read or many.
        {"an unended subnegotiation, then junk", true,
         {"a\xff\xfa" + std::string(kLongestTelnetSub, 'j') + "bc"}, "abc"},
        {"an unended subnegotiation across reads", true,
         {"a\xff", "\xfa", std::string(kLongestTelnetSub - 1, '\xff'), "\x01", "b"}, "ab"},
        {"a subnegotiation ended at its bound", true,
         {"\xff\xfa" + std::string(kLongestTelnetSub - 1, 'j') + "\xff\xf0" "d"}, "d"},
        {"without telnet FF is data", false, {"\xff\xfd\x18"}, "\xff\xfd\x18"},
        {"without telnet CR LF is still Enter", false, {"k\r\n"}, "k\r"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.telnet, c.chunks), c.keys) << c.name;
}

// What the door answers to the client's negotiation: a request for what it
// does not do is refused once, its own offers are taken back on DONT, a
// client's offer of its window size is taken, and acknowledgements and
// refusals get no answer.
TEST(DoorLine, TelnetRequestsAreRefusedOncePerOption) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string in;
        std::string answers;
    } cases[] = {
        {"DO terminal type: WONT", "\xff\xfd\x18", "\xff\xfc\x18"},
        {"WILL window size: DO", "\xff\xfb\x1f", "\xff\xfd\x1f"},
        {"WILL window size twice: one DO", "\xff\xfb\x1f\xff\xfb\x1f", "\xff\xfd\x1f"},
        {"WILL terminal type and speed", "\xff\xfb\x18\xff\xfb\x20", "\xff\xfe\x18\xff\xfe\x20"},
        {"DO ECHO and DO SGA acknowledge the door's offers", "\xff\xfd\x01\xff\xfd\x03", ""},
        {"DONT ECHO: the door stops, WONT", "\xff\xfe\x01", "\xff\xfc\x01"},
        {"WONT and DONT of what was never offered: nothing", "\xff\xfc\x18\xff\xfe\x18", ""},
        {"the same request twice: one answer", "\xff\xfd\x27\xff\xfd\x27", "\xff\xfc\x27"},
        {"DO and WILL of one option: one answer each", "\xff\xfd\x22\xff\xfb\x22", "\xff\xfc\x22\xff\xfe\x22"},
        {"option 255 and option 0", "\xff\xfd\xff\xff\xfb\x00"s, "\xff\xfc\xff\xff\xfe\x00"s},
        {"IAC IAC is data, not a command", "\xff\xff" "A", ""},
    };
    for (const Case& c : cases) {
        LineDecoder d;
        std::string out;
        // Byte by byte, as a slow line may bring it.
        for (char b : c.in) DecodeLineBytes(d, true, reinterpret_cast<const uint8_t*>(&b), 1, out);
        EXPECT_EQ(d.answers, c.answers) << c.name;
    }
}

// What a door's callers type, read as the door reads it: a caller whose
// terminal sends code page 437 and one on a UTF-8 terminal behind a board
// that passes its keys on unchanged are both right without --door-utf8;
// with it, UTF-8 alone. Each case whole and byte by byte, the bytes read
// far apart; the wait then settles a lead byte that nothing followed.
TEST(DoorLine, BothKindsOfCallerTypeTheirText) {
    const struct {
        const char* name;
        bool cp437;
        std::string typed;
        std::string keys;  // code page 437 bytes
        unsigned refused = 0;
    } cases[] = {
        {"UTF-8 caller: Zéphyr", true, "Z\xc3\xa9phyr", "Z\x82phyr"},
        {"UTF-8 caller: ü, ß, ½, £", true, "\xc3\xbc\xc3\x9f\xc2\xbd\xc2\xa3", "\x81\xe1\xab\x9c"},
        {"UTF-8 caller: box drawing and a shade", true, "\xe2\x95\x94\xe2\x95\x90\xe2\x96\x91", "\xc9\xcd\xb0"},
        {"UTF-8 caller: a typographic quote is its plain form", true, "\xe2\x80\x99", "'"},
        {"code page 437 caller: Zéphyr", true, "Z\x82phyr", "Z\x82phyr"},
        {"code page 437 caller: ╔═╗ (no UTF-8 in it)", true, "\xc9\xcd\xbb", "\xc9\xcd\xbb"},
        {"code page 437 caller: ░▒▓█", true, "\xb0\xb1\xb2\xdb", "\xb0\xb1\xb2\xdb"},
        {"code page 437 caller: αß at the end of a line", true, "\xe0\xe1\r", "\xe0\xe1\r"},
        {"code page 437 caller: a lead byte alone at the end", true, "ab\xc3", "ab\xc3"},
        {"well-formed UTF-8 of what code page 437 lacks: its bytes", true, "\xe2\x82\xac", "\xe2\x82\xac"},
        {"an overlong form: its bytes", true, "\xe0\x80\xaf", "\xe0\x80\xaf"},
        {"a surrogate: its bytes", true, "\xed\xa0\x80", "\xed\xa0\x80"},
        {"--door-utf8: Zéphyr", false, "Z\xc3\xa9phyr", "Z\x82phyr"},
        {"--door-utf8: code page 437 bytes are refused", false, "Z\x82phyr", "Zphyr", 1},
        {"--door-utf8: what code page 437 lacks is refused", false, "\xe2\x82\xac!", "!", 1},
    };
    constexpr uint64_t kApart = 1'000'000;  // microseconds
    for (const auto& c : cases) {
        for (bool split : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (split ? ", byte by byte" : ", whole"));
            KeyDecoder d;
            ReadAsCaller(d, c.cp437);
            std::vector<uint8_t> keys;
            uint64_t now = kApart;
            const size_t step = split ? 1 : c.typed.size();
            for (size_t at = 0; at < c.typed.size(); at += step, now += kApart) {
                const size_t n = std::min(step, c.typed.size() - at);
                DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(c.typed.data() + at), n, now, keys);
            }
            ExpireKeyDecoder(d, now + kApart, keys);
            EXPECT_EQ(std::string(keys.begin(), keys.end()), c.keys);
            EXPECT_EQ(d.refused, c.refused);
        }
    }
}

// The window size a client tells (NAWS): width and height, two bytes each,
// high first, FFh doubled; the last one told stands; other subnegotiations
// and malformed ones leave it.
TEST(DoorLine, WindowSizeFromTheClientsSubnegotiation) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string in;
        int columns, rows;
        std::string keys;
    } cases[] = {
        {"80x24 (SyncTERM's, recorded)", "\xff\xfb\x1f\xff\xfa\x1f\x00P\x00\x18\xff\xf0"s, 80, 24, ""},
        {"132x50 among keys", "a\xff\xfa\x1f\x00\x84\x00\x32\xff\xf0" "b"s, 132, 50, "ab"},
        {"a width of 255, its FFh doubled", "\xff\xfa\x1f\x00\xff\xff\x00\x19\xff\xf0"s, 255, 25, ""},
        {"a width of 256", "\xff\xfa\x1f\x01\x00\x00\x19\xff\xf0"s, 256, 25, ""},
        {"the last one told", "\xff\xfa\x1f\x00P\x00\x18\xff\xf0\xff\xfa\x1f\x00P\x00\x19\xff\xf0"s, 80, 25, ""},
        {"too short", "\xff\xfa\x1f\x00P\x00\xff\xf0"s, 0, 0, ""},
        {"too long", "\xff\xfa\x1f\x00P\x00\x18\x00\xff\xf0"s, 0, 0, ""},
        {"another option's", "\xff\xfa\x18\x00P\x00\x18\xff\xf0"s, 0, 0, ""},
    };
    for (const Case& c : cases) {
        for (bool split : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (split ? ", byte by byte" : ""));
            LineDecoder d;
            std::string out;
            if (split)
                for (char b : c.in) DecodeLineBytes(d, true, reinterpret_cast<const uint8_t*>(&b), 1, out);
            else DecodeLineBytes(d, true, reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), out);
            EXPECT_EQ(d.windowColumns, c.columns);
            EXPECT_EQ(d.windowRows, c.rows);
            EXPECT_EQ(out, c.keys);
        }
    }
}

// A CTerm caller draws the glyphs of the control codes it does not act on,
// and of 7Fh: those go as their bytes; BEL, BS, HT, LF, FF, CR and ESC keep
// their look-alikes, as for every other caller.
TEST(DoorLine, CtermCallerGetsTheControlCodesGlyphs) {
    for (int c = 0; c < 0x80; ++c) {
        if (c >= 0x20 && c < 0x7F) continue;
        const char32_t ch = UnicodeOfCp437(uint8_t(c));
        std::string plain, cterm;
        AppendLineGlyph(plain, ch, true, false);
        AppendLineGlyph(cterm, ch, true, true);
        const bool acted = c == 0 || (c >= 0x07 && c <= 0x0A) || c == 0x0C || c == 0x0D || c == 0x1B;
        ASSERT_EQ(plain.size(), 1u) << c;
        EXPECT_TRUE(uint8_t(plain[0]) >= 0x20 && uint8_t(plain[0]) < 0x7F) << c;
        EXPECT_EQ(cterm, acted ? plain : std::string(1, char(c))) << c;
    }
}

TEST(DoorLine, CodePage437BytesBoldBrightsAndDoubledIac) {
    // A known black screen, then one row of cells: white on magenta, magenta
    // on magenta, magenta on light blue (a background BBS terminals show dark).
    const Rgb black{}, white{255, 255, 255}, magenta{170, 0, 170}, lightBlue{85, 85, 255};
    TermFrame blank;
    for (TermCell& c : blank.cells) c = {U' ', black, black};
    TermFrame frame = blank;
    const TermCell row[] = {{U'\u00A0', white, magenta}, {U'\u2592', white, magenta}, {U'\u263A', magenta, magenta},
                            {U'\u2302', magenta, magenta}, {U'A', magenta, lightBlue}, {U'\u4E00', magenta, lightBlue}};
    for (size_t i = 0; i < std::size(row); ++i) frame.cells[size_t(80 + 4 + i)] = row[i];
    auto send = [&](bool cp437, bool telnet) {
        const TermAbilities a = DoorAbilities(cp437, telnet);
        TermOutput out;
        std::string bytes;
        EncodeFrame(blank, a, TermStrings{}, out, bytes);
        bytes.clear();
        EncodeFrame(frame, a, TermStrings{}, out, bytes);
        return bytes;
    };
    EXPECT_EQ(send(true, true), "\x1b[2;5H\x1b[1;37;45m\xff\xff\xb1\x1b[22;35mo^\x1b[44mA?");
    EXPECT_EQ(send(true, false), "\x1b[2;5H\x1b[1;37;45m\xff\xb1\x1b[22;35mo^\x1b[44mA?");
    // UTF-8 has no FF byte to double, and keeps the bright codes.
    EXPECT_EQ(send(false, true), "\x1b[2;5H\x1b[97;45m\u00A0\u2592\x1b[35m\u263A\u2302\x1b[104mA\u4E00");
}

// The record's name is the call's start in local time, with the node when
// there is one.
TEST(DoorRecord, TheNameIsTheStartInLocalTime) {
    const std::time_t start = 856103548;  // 1997-02-16 14:32:28 UTC
    const struct {
        const char* tz;
        std::optional<int> node;
        const char* name;
    } cases[] = {
        {"UTC0", 3, "APPLIED-3-19970216-143228.QPH"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 3, "APPLIED-3-19970216-153228.QPH"},
        {"EST5EDT,M4.1.0,M10.5.0", 12, "APPLIED-12-19970216-093228.QPH"},
        {"JST-9", std::nullopt, "APPLIED-19970216-233228.QPH"},
        {"HST10", std::nullopt, "APPLIED-19970216-043228.QPH"},
        {"NZST-12NZDT,M10.1.0,M3.3.0", 1, "APPLIED-1-19970217-033228.QPH"},  // summer: the next day
    };
    for (const auto& c : cases) {
        const FixedTimeZone zone(c.tz);
        EXPECT_EQ(RecordFileName(c.node, start), c.name) << c.tz;
    }
}

TEST(DoorRecord, EachApplicationKeepsItsOwnFile) {
    TempDirOwner dir{MakeTempDir()};
    const FixedTimeZone zone("UTC0");
    const std::time_t start = 856103548;  // 1997-02-16 14:32:28 UTC
    const std::string name = RecordFileName(3, start);
    ASSERT_EQ(name, "APPLIED-3-19970216-143228.QPH");
    // An earlier caller's record of the same name stays as it was.
    { std::ofstream(dir.path + "/" + name) << "earlier"; }
    auto layer = MakeRecordFileLayer(dir.path, RecordFileName(3, start));
    int h = -1;
    ASSERT_FALSE(layer->Create("APPLIED.QPH", h));
    ASSERT_FALSE(layer->Write(h, reinterpret_cast<const uint8_t*>("page1\r\n"), 7));
    ASSERT_FALSE(layer->Close(h));
    ASSERT_FALSE(layer->Append("APPLIED.QPH", h));
    ASSERT_FALSE(layer->Write(h, reinterpret_cast<const uint8_t*>("page2\r\n"), 7));
    ASSERT_FALSE(layer->Close(h));
    auto read = [&](const std::string& f) {
        std::ifstream in(dir.path + "/" + f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string second = name.substr(0, name.size() - 4) + "-2.QPH";
    EXPECT_EQ(read(name), "earlier");
    EXPECT_EQ(read(second), "page1\r\npage2\r\n");
    // A link planted under the next free name is passed over, not followed.
    auto other = MakeRecordFileLayer(dir.path, RecordFileName(3, start));
    const std::string stem = name.substr(0, name.size() - 4);
    ASSERT_EQ(::symlink((dir.path + "/victim").c_str(), (dir.path + "/" + stem + "-3.QPH").c_str()), 0);
    ASSERT_FALSE(other->Create("APPLIED.QPH", h));
    ASSERT_FALSE(other->Close(h));
    EXPECT_EQ(::access((dir.path + "/victim").c_str(), F_OK), -1);
    EXPECT_EQ(::access((dir.path + "/" + stem + "-4.QPH").c_str(), F_OK), 0);
}

TEST(DoorRecord, WithoutANodeTheNameIsTheStampAlone) {
    TempDirOwner dir{MakeTempDir()};
    const FixedTimeZone zone("UTC0");
    const std::time_t start = 856103548;
    const std::string name = RecordFileName(std::nullopt, start);
    ASSERT_EQ(name, "APPLIED-19970216-143228.QPH");
    auto layer = MakeRecordFileLayer(dir.path, name);
    EXPECT_TRUE(layer->RecordsKept());
    EXPECT_FALSE(MakePosixFileLayer(dir.path)->RecordsKept());
    int h = -1;
    for (const char* file : {"", "-2", "-3"}) {
        auto call = MakeRecordFileLayer(dir.path, name);
        ASSERT_FALSE(call->Create("APPLIED.QPH", h));
        ASSERT_FALSE(call->Close(h));
        EXPECT_EQ(::access((dir.path + "/" + name.substr(0, name.size() - 4) + file + ".QPH").c_str(), F_OK), 0) << file;
    }
}

TEST(DoorRecord, NumberingGoesOnPastNinetyNine) {
    TempDirOwner dir{MakeTempDir()};
    const std::time_t start = 856103548;
    const std::string name = RecordFileName(1, start);
    const std::string stem = name.substr(0, name.size() - 4);
    { std::ofstream(dir.path + "/" + name) << "first"; }
    for (int n = 2; n <= 120; ++n) std::ofstream(dir.path + "/" + stem + "-" + std::to_string(n) + ".QPH") << n;
    auto layer = MakeRecordFileLayer(dir.path, RecordFileName(1, start));
    int h = -1;
    ASSERT_FALSE(layer->Create("APPLIED.QPH", h));
    ASSERT_FALSE(layer->Close(h));
    EXPECT_EQ(::access((dir.path + "/" + stem + "-121.QPH").c_str(), F_OK), 0);
}

TEST(DoorRecord, OnlyARegularFileIsOpened) {
    TempDirOwner dir{MakeTempDir()};
    const std::time_t start = 856103548;
    auto layer = MakeRecordFileLayer(dir.path, RecordFileName(1, start));
    int h = -1;
    ASSERT_FALSE(layer->Create("APPLIED.QPH", h));
    ASSERT_FALSE(layer->Close(h));
    const std::string record = dir.path + "/" + RecordFileName(1, start);
    // A FIFO with a reader, a FIFO without one, and a directory in its place.
    ASSERT_EQ(::unlink(record.c_str()), 0);
    ASSERT_EQ(::mkfifo(record.c_str(), 0644), 0);
    EXPECT_EQ(layer->Append("APPLIED.QPH", h).cause, "not a regular file");
    int reader = ::open(record.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(layer->Append("APPLIED.QPH", h).cause, "not a regular file");
    ::close(reader);
    ASSERT_EQ(::unlink(record.c_str()), 0);
    ASSERT_EQ(::mkdir(record.c_str(), 0755), 0);
    EXPECT_TRUE(layer->Append("APPLIED.QPH", h));
    ASSERT_EQ(::rmdir(record.c_str()), 0);
}

}  // namespace
