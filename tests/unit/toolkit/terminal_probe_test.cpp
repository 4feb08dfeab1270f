// Knowing the terminal: its answers to the probe in, what it is and what the
// program uses of it out; the probe's rounds on a clock the test sets.
#include "toolkit/looks/terminal_probe.h"

#include "toolkit/keys/key_decoder.h"

#include "tests/support/printable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pointer borrows the string's buffer without copying it, so the string has to outlive every
// use of it. The cast is needed because the reader and the decoder take uint8_t while the cases
// are written as char strings.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Feeds all the answers in one call. TERM is stored in the identity before any answer is read,
// because it can decide the kind: ESC [ ? 6 c alone gives st under "st-256color" and unknown under
// "stterm".
TerminalIdentity ReadWhole(const std::string& s, const char* term = "") {
    ProbeReader r;
    r.id.termName = term;
    ReadProbeBytes(r, Bytes(s), s.size());
    return r.id;
}

// One reader lives through the whole loop, since a sequence begun in one call is finished in a
// later one and the part read so far has to be kept in it. With an empty string the loop never
// runs and the identity comes back untouched, which is the case with fences=0.
TerminalIdentity ReadByteByByte(const std::string& s, const char* term = "") {
    ProbeReader r;
    r.id.termName = term;
    for (size_t i = 0; i < s.size(); ++i) ReadProbeBytes(r, Bytes(s) + i, 1);
    return r.id;
}

// The identity's fields that the cases name, as one comparable line.
std::string Describe(const TerminalIdentity& id) {
    // Kind and fence count are always printed and the other parts only when set, in a fixed order.
    // An expected string therefore also asserts what was not learnt: any extra field makes the
    // comparison fail.
    std::string s = std::string(TerminalKindName(KindOf(id))) + " fences=" + std::to_string(id.fences);
    if (!id.name.empty()) s += " name=" + id.name;
    // The test is against 0 and not for non-zero, because 0 is a real DA2 type: Alacritty's
    // 0;1201;1 has to print as da2=0;1201;1.
    if (id.da2Type >= 0)
        s += " da2=" + std::to_string(id.da2Type) + ";" + std::to_string(id.da2Version) + ";" + std::to_string(id.da2Option);
    if (IsCterm(id)) s += " cterm=" + std::to_string(id.ctermMajor) + "." + std::to_string(id.ctermMinor);
    // Ability n is bit n, and the numbers are printed without a separator: bits 1, 2 and 3 give
    // "123". The leading 0 in CTerm's CSI < 0;1;2... c does not appear in the expected strings, so
    // it must not be stored as bit 0.
    if (id.ctermAbilities) {
        s += " abilities=";
        for (int n = 0; n < 32; ++n)
            if (id.ctermAbilities >> n & 1) s += std::to_string(n);
    }
    // An answer of 0 is still an answer and prints as sync=0, as for xterm. A terminal that sent
    // no mode report, such as mintty here, has no sync part at all.
    if (id.syncUpdateMode >= 0) s += " sync=" + std::to_string(id.syncUpdateMode);
    // Slot and result are the second and third numbers of CTerm's font state: CSI =
    // 1;46;99;0;0;0;0 n prints as font=46/99.
    if (id.fontFirstSlot >= 0) s += " font=" + std::to_string(id.fontFirstSlot) + "/" + std::to_string(id.fontSelectResult);
    std::string answered;
    // The digit count tells whether an entry was answered, not its colour, since black is a valid
    // answer. Answers for entries 0 and 9 give "palette=0,9" even though entry 0 is 0/0/0.
    for (int n = 0; n < 16; ++n)
        if (id.palette[size_t(n)].digits) answered += (answered.empty() ? "" : ",") + std::to_string(n);
    if (!answered.empty()) s += " palette=" + answered;
    return s;
}

const char* WayName(PaletteWay w) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a new way is added. None leaves the switch and shares the return below it.
    switch (w) {
    case PaletteWay::Osc4: return "osc4";
    case PaletteWay::Osc4Seven: return "osc4/7";
    case PaletteWay::Osc4Single: return "osc4/1";
    case PaletteWay::LinuxConsole: return "linux";
    case PaletteWay::None: break;
    }
    return "none";
}

// The palette's way always comes first and each flag only when set, so "palette=osc4 cterm" also
// states that the font, synchronized updates and the block substitute are off.
std::string DescribeUse(const TerminalUse& u) {
    const char* way = WayName(u.palette);
    return std::string("palette=") + way + (u.ctermFont ? " font" : "") + (u.cterm ? " cterm" : "") +
           (u.syncUpdate ? " sync" : "") + (u.blockAsBlank ? " block" : "");
}

// An aggregate filled by position, so the order of the fields matters to every row of the table.
// The TERM comes last with a default, which lets the rows that do not depend on it leave it out.
struct IdentityCase {
    const char* name;
    std::string answers;
    std::string identity;  // Describe() of what they say
    std::string use;       // DescribeUse() with --palette auto, --font auto
    const char* term = "xterm-256color";  // TERM
};

// Answers to kIdentityQueries. Those marked "recorded" came from the real
// terminal on this project's machines; the others are the answers those
// terminals are documented to give. "block" marks the terminals whose own
// full block the terminal matrix saw short of the cell, under Xvfb with
// their default fonts: st 0.9 leaves the cell's top pixel row unpainted,
// mlterm 3.9 and qterminal 1.2 smooth the block's edges into the cells
// around it.
const IdentityCase kIdentityCases[] = {
    {"xterm 379 (recorded)",
     "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?2026;0$y\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
     "xterm fences=1 name=XTerm(379) da2=41;379;0 sync=0", "palette=osc4"},
    {"SyncTERM 1.10a (recorded)",
     "\x1b[?2026;0$y\x1b[<0;1;2;3;4;5;6;7;8c\x1b[=67;84;101;114;109;1;332c",
     "CTerm fences=1 cterm=1.332 abilities=12345678 sync=0", "palette=osc4 font cterm"},
    {"tmux 3.3a (recorded)", "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c",
     "tmux fences=1 name=tmux 3.3a da2=84;0;0", "palette=none"},
    {"CTerm before loadable fonts", "\x1b[<0;2;3c\x1b[=67;84;101;114;109;1;212c",
     "CTerm fences=1 cterm=1.212 abilities=23", "palette=osc4 cterm"},
    {"CTerm that cannot select fonts", "\x1b[<0;1;3c\x1b[=67;84;101;114;109;1;320c",
     "CTerm fences=1 cterm=1.320 abilities=13", "palette=osc4 cterm"},
    {"CTerm without palette changes", "\x1b[<0;1;5c\x1b[=67;84;101;114;109;1;320c",
     "CTerm fences=1 cterm=1.320 abilities=15", "palette=none font cterm"},
    {"CTerm too old for CSI < c", "\x1b[=67;84;101;114;109;1;156c", "CTerm fences=1 cterm=1.156", "palette=none cterm"},
    {"VTE", "\x1b[>65;7600;1c\x1b[?2026;2$y\x1b[?65;1;9c", "VTE fences=1 da2=65;7600;1 sync=2", "palette=osc4 sync"},
    {"kitty", "\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[?2026;2$y\x1b[?62;c",
     "kitty fences=1 name=kitty(0.26.5) da2=1;4000;26 sync=2", "palette=osc4 sync"},
    {"foot", "\x1bP>|foot(1.13.1)\x1b\\\x1b[>1;11301;0c\x1b[?2026;2$y\x1b[?62;4;22c",
     "foot fences=1 name=foot(1.13.1) da2=1;11301;0 sync=2", "palette=osc4 sync"},
    {"WezTerm", "\x1bP>|WezTerm 20230712-072601-f4abf8fd\x1b\\\x1b[>1;277;0c\x1b[?2026;2$y\x1b[?65;4;6;18;22c",
     "WezTerm fences=1 name=WezTerm 20230712-072601-f4abf8fd da2=1;277;0 sync=2", "palette=osc4 sync"},
    {"Alacritty", "\x1b[>0;1201;1c\x1b[?2026;2$y\x1b[?6c", "Alacritty fences=1 da2=0;1201;1 sync=2", "palette=osc4/7 sync"},
    {"Alacritty 0.11 (recorded)", "\x1b[>0;1700;1c\x1b[?6c", "Alacritty fences=1 da2=0;1700;1", "palette=osc4/7"},
    {"VTE 0.70 (recorded), its mode 2026 reset for good", "\x1b[>65;7006;1c\x1b[?2026;4$y\x1b[?65;1;9c",
     "VTE fences=1 da2=65;7006;1 sync=4", "palette=osc4"},
    {"mlterm 3.9 (recorded)", "\x1b[>24;279;0c\x1b[?2026;0$y\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
     "mlterm fences=1 da2=24;279;0 sync=0", "palette=osc4 block"},
    {"rxvt-unicode 9.30 (recorded)", "\x1b[>85;95;0c\x1b[?2026;0$y\x1b[?1;2c", "rxvt-unicode fences=1 da2=85;95;0 sync=0",
     "palette=none"},
    {"st 0.9 (recorded): DA1 alone, known by its TERM", "\x1b[?6c", "st fences=1", "palette=none block", "st-256color"},
    {"st by its plain TERM", "\x1b[?6c", "st fences=1", "palette=none block", "st"},
    {"DA1 alone under another TERM", "\x1b[?6c", "unknown fences=1", "palette=none", "stterm"},
    {"a TERM of st's in a terminal that answers DA2", "\x1b[>41;379;0c\x1b[?64c", "unknown fences=1 da2=41;379;0",
     "palette=none", "st-256color"},
    {"qterminal 1.2 (recorded)", "\x1b[>0;115;0c\x1b[?1;2c", "qterminal fences=1 da2=0;115;0", "palette=none block"},
    {"Windows Terminal", "\x1b[>0;10;1c\x1b[?2026;2$y\x1b[?61;6;7;22;23;24;28;32;42c",
     "Windows Terminal fences=1 da2=0;10;1 sync=2", "palette=osc4 sync"},
    {"mintty", "\x1bP>|mintty 3.6.4\x1b\\\x1b[>77;30604;0c\x1b[?64;1;2;4;6;9;15;21;22;28;29c",
     "mintty fences=1 name=mintty 3.6.4 da2=77;30604;0", "palette=osc4"},
    {"xterm.js, whose DA2 alone says nothing", "\x1bP>|xterm.js(5.3.0)\x1b\\\x1b[>0;276;0c\x1b[?1;2c",
     "xterm.js fences=1 name=xterm.js(5.3.0) da2=0;276;0", "palette=osc4"},
    {"Konsole 22.12 (recorded) keeps no entry and repaints nothing", "\x1bP>|Konsole 22.12.3\x1b\\\x1b[>1;115;0c\x1b[?62;1;4c",
     "Konsole fences=1 name=Konsole 22.12.3 da2=1;115;0", "palette=none"},
    {"GNU screen 4.9 (recorded)", "\x1b[>83;40900;0c\x1b[?1;2c", "GNU screen fences=1 da2=83;40900;0", "palette=none"},
    {"a terminal named but not known", "\x1bP>|iTerm2 3.4.19\x1b\\\x1b[>0;95;0c\x1b[?62;4c",
     "unknown fences=1 name=iTerm2 3.4.19 da2=0;95;0", "palette=none"},
    {"DA1 only", "\x1b[?6c", "unknown fences=1", "palette=none"},
    {"nothing at all", "", "unknown fences=0", "palette=none"},
    {"a DA2 of 65 without its VTE option", "\x1b[>65;100;0c\x1b[?65c", "unknown fences=1 da2=65;100;0", "palette=none"},
    {"xterm's answers ended by BEL", "\x1bP>|XTerm(379)\a\x1b[?64c", "xterm fences=1 name=XTerm(379)", "palette=osc4"},
    {"keys typed among the answers",
     "a\x1b[A\x1bP>|XTerm(379)\x1b\\b\x1b[6~\x1b[>41;379;0c\x1bOR\x1b[?64;1c\r", "xterm fences=1 name=XTerm(379) da2=41;379;0",
     "palette=osc4"},
    {"rxvt-unicode's palette answers, each ended by a lone ESC (recorded)",
     "\x1b[>85;95;0c\x1b]4;0;rgb:0000/0000/0000\x1b\x1b]4;9;rgb:ffff/0000/0000\x1b\x1b[?1;2c",
     "rxvt-unicode fences=1 da2=85;95;0 palette=0,9", "palette=none"},
    {"an Esc typed into XTVERSION's text ends it unread", "\x1bP>|XTer\x1b[?64c\x1b\\", "unknown fences=1", "palette=none"},
    {"XTVERSION's text with control bytes keeps the printable ones", "\x1bP>|XTerm(3\x01" "79)\x1b\\\x1b[?64c",
     "xterm fences=1 name=XTerm(379)", "palette=osc4"},
    {"an answer too long to be one is skipped", "\x1bP>|XTerm(" + std::string(300, '9') + ")\x1b\\\x1b[?64c",
     "unknown fences=1", "palette=none"},
    {"a DA2 with letters in it is no DA2", "\x1b[>4a;1c\x1b[?64c", "unknown fences=1", "palette=none"},
    {"CTerm's name spelt otherwise is not CTerm", "\x1b[=67;84;101;114;110;1;332c", "unknown fences=1", "palette=none"},
    {"mode reports of other modes", "\x1b[?2004;1$y\x1b[?25;1$y\x1b[?64c", "unknown fences=1", "palette=none"},
    {"DECRQM 2026 set for good", "\x1b[?2026;3$y\x1b[?64c", "unknown fences=1 sync=3", "palette=none sync"},
    {"DECRQM 2026 reset for good", "\x1b[?2026;4$y\x1b[?64c", "unknown fences=1 sync=4", "palette=none"},
    {"CTerm's font state", "\x1b[=1;46;99;0;0;0;0n\x1b[=67;84;101;114;109;1;332c", "CTerm fences=1 cterm=1.332 font=46/99",
     "palette=none cterm"},
};

TEST(TerminalProbe, AnswersTellWhatTheTerminalIs) {
    for (const IdentityCase& c : kIdentityCases) {
        // EXPECT failures do not stop the loop, so the trace has to say which row each one belongs
        // to.
        SCOPED_TRACE(std::string(c.name) + ": " + Printable(c.answers));
        const TerminalIdentity whole = ReadWhole(c.answers, c.term);
        EXPECT_EQ(Describe(whole), c.identity);
        // The kind is worked out from the identity and then passed beside it. That split lets a
        // later test ask for the use of a kind without making up the answers that lead to it.
        EXPECT_EQ(DescribeUse(UseFor(KindOf(whole), whole, Choice::Auto, Choice::Auto)), c.use);
        // Split byte by byte, as a slow line brings it.
        EXPECT_EQ(Describe(ReadByteByByte(c.answers, c.term)), c.identity);
    }
}

// Every answer the probe may bring is dropped by the key decoder, whole,
// with the keys around it kept.
TEST(TerminalProbe, AnswersAreNoKeys) {
    // The samples cover the three forms an answer takes: CSI with its different prefixes and final
    // letters, DCS for the name, and OSC 4 for colours, the last ended by ST as well as by BEL.
    const std::string answers[] = {
        "\x1b[>41;379;0c", "\x1b[?2026;0$y", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
        "\x1b[<0;1;2;3;4;5;6;7;8c", "\x1b[=67;84;101;114;109;1;332c", "\x1b[=1;46;99;0;0;0;0n",
        "\x1b[=1;46;0;46;0;0;0n", "\x1b[24;80R", "\x1bP>|XTerm(379)\x1b\\", "\x1bP>|tmux 3.3a\x1b\\",
        "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", "\x1b]4;5;rgb:cdcd/0000/cdcd\a", "\x1b]4;15;rgb:ff/ff/ff\x1b\\",
    };
    for (const std::string& a : answers) {
        SCOPED_TRACE(Printable(a));
        // The keys on both sides are the check. A lost x would mean the answer swallowed what came
        // before it, a lost y that the decoder had not left the sequence, and any further byte
        // that part of the answer leaked out as typing.
        const std::string all = "x" + a + "y";
        KeyDecoder d;
        std::vector<uint8_t> keys;
        DecodeKeyBytes(d, Bytes(all), all.size(), 1000, keys);
        // The decoder may hold back an unfinished escape until its wait is over. Moving the clock
        // past that wait forces out whatever is still held, so a leftover shows up in keys instead
        // of going unnoticed.
        ExpireKeyDecoder(d, 1000 + kEscapeWaitMicroseconds, keys);
        EXPECT_EQ(keys, (std::vector<uint8_t>{'x', 'y'}));
        // A fresh decoder keeps state from the first pass out of the split one. The keys are
        // cleared as well because decoding appends to them; otherwise the result would be x y x y.
        KeyDecoder split;
        keys.clear();
        // Each byte arrives one microsecond after the one before, far closer than the escape wait,
        // so an ESC at the end of one call must still join the next byte. For the 8-byte ESC [
        // 24;80R with its two keys, the bytes come at 1000 to 1009 and the expiry is at 1010 plus
        // the wait.
        for (size_t i = 0; i < all.size(); ++i) DecodeKeyBytes(split, Bytes(all) + i, 1, 1000 + i, keys);
        ExpireKeyDecoder(split, 1000 + all.size() + kEscapeWaitMicroseconds, keys);
        EXPECT_EQ(keys, (std::vector<uint8_t>{'x', 'y'}));
    }
}

// Prints each answered entry as index=r/g/b:digits. %x drops leading zeros, so the digit count
// after the colon is what tells rgb:0000/0000/0000 (0/0/0:4) from rgb:0/0/0 (0/0/0:1).
std::string DescribePalette(const TerminalIdentity& id) {
    std::string s;
    for (int n = 0; n < 16; ++n) {
        const SavedColour& c = id.palette[size_t(n)];
        if (c.digits == 0) continue;
        // Enough for the longest entry: a space, two digits of index, three components of up to 8
        // hex digits with 32-bit integers, and a full int for the digit count come to 42
        // characters and the terminator.
        char buf[64];
        snprintf(buf, sizeof buf, "%s%d=%x/%x/%x:%d", s.empty() ? "" : " ", n, c.value[0], c.value[1], c.value[2], c.digits);
        s += buf;
    }
    return s;
}

TEST(TerminalProbe, PaletteAnswersAreKeptAsGiven) {
    struct Case {
        const char* name;
        std::string answers;
        std::string palette;
    };
    // An answer counts when its index is 0 to 15 and it has three hex components of equal length;
    // 1, 2 and 4 digits are taken and 5 are refused. A refused answer leaves its entry wholly
    // unanswered, with no component kept: rgb:cd/0000/00 gives "". The index has to be checked
    // before it is used, since 255 would lie far outside the 16 entries.
    const Case cases[] = {
        {"xterm (recorded)",
         "\x1b]4;0;rgb:0000/0000/0000\x1b\\\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;13;rgb:ffff/0000/ffff\x1b\\",
         "0=0/0/0:4 1=cdcd/0/0:4 13=ffff/0/ffff:4"},
        {"SyncTERM (recorded)", "\x1b]4;1;rgb:a8/00/00\x1b\\\x1b]4;15;rgb:ff/ff/ff\x1b\\", "1=a8/0/0:2 15=ff/ff/ff:2"},
        {"ended by BEL", "\x1b]4;5;rgb:cdcd/0000/cdcd\a", "5=cdcd/0/cdcd:4"},
        {"one hex digit each", "\x1b]4;2;rgb:0/a/0\x1b\\", "2=0/a/0:1"},
        {"upper-case digits", "\x1b]4;3;rgb:CD/CD/00\x1b\\", "3=cd/cd/0:2"},
        {"entries past 15 are not the 16 colours", "\x1b]4;16;rgb:00/00/00\x1b\\\x1b]4;255;rgb:ee/ee/ee\x1b\\", ""},
        {"five digits", "\x1b]4;1;rgb:cdcd0/0000/0000\x1b\\", ""},
        {"digits of different lengths", "\x1b]4;1;rgb:cd/0000/00\x1b\\", ""},
        {"not hex", "\x1b]4;1;rgb:zz/00/00\x1b\\", ""},
        {"two components", "\x1b]4;1;rgb:cd/00\x1b\\", ""},
        {"another colour form", "\x1b]4;1;#cd0000\x1b\\", ""},
        {"no index", "\x1b]4;;rgb:cd/00/00\x1b\\", ""},
        {"other OSC answers", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\\x1b]11;rgb:0000/0000/0000\x1b\\", ""},
        {"a later answer replaces an earlier", "\x1b]4;1;rgb:11/11/11\x1b\\\x1b]4;1;rgb:22/22/22\x1b\\", "1=22/22/22:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + Printable(c.answers));
        // None of these answers says which terminal sent them and TERM is empty, yet the colours
        // are kept: reading them does not depend on the kind.
        EXPECT_EQ(DescribePalette(ReadWhole(c.answers)), c.palette);
        EXPECT_EQ(DescribePalette(ReadByteByByte(c.answers)), c.palette);
    }
}

// A cursor position report is the terminal's size only as the answer to the
// program's own question: F3 with Shift (CSI 1;2R) is no report.
TEST(TerminalProbe, PositionIsTakenOnlyWhenAsked) {
    struct Case {
        const char* name;
        bool asked;
        std::string bytes;
        // 0 and 0 stand for no position taken. Row and column are accepted together or not at all,
        // so 0;80 leaves the column at 0 too.
        int row, column;
    };
    const Case cases[] = {
        {"asked (SyncTERM with its status line, recorded)", true, "\x1b[24;80R", 24, 80},
        {"not asked", false, "\x1b[24;80R", 0, 0},
        {"the first answer only", true, "\x1b[24;80R\x1b[25;80R", 24, 80},
        {"one number", true, "\x1b[24R", 0, 0},
        {"a zero", true, "\x1b[0;80R", 0, 0},
        {"behind keys", true, "ab\x1b[A\x1b[50;132R", 50, 132},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + Printable(c.bytes));
        for (bool split : {false, true}) {
            // Each pass needs its own reader, because the first position report stays: after 24;80
            // a later 25;80 changes nothing, and a reader used twice would show the first pass's
            // numbers in the second.
            ProbeReader r;
            // Set by hand, as no probe is started here. The same bytes ESC [ 24;80R give 24 and 80
            // with the flag and 0 and 0 without it.
            r.id.positionAsked = c.asked;
            if (split)
                for (size_t i = 0; i < c.bytes.size(); ++i) ReadProbeBytes(r, Bytes(c.bytes) + i, 1);
            else ReadProbeBytes(r, Bytes(c.bytes), c.bytes.size());
            EXPECT_EQ(r.id.reportedRow, c.row);
            EXPECT_EQ(r.id.reportedColumn, c.column);
        }
    }
}

// What each kind of terminal gets with each --palette: the palette by OSC 4
// only where the terminal repaints, the Linux console's own sequences there.
TEST(TerminalProbe, PaletteWayForEveryKindAndChoice) {
    // CTerm is the one kind in the table whose use needs more than the kind. 0x1FE sets bits 1 to
    // 8, the same as the answer CSI < 0;1;2;3;4;5;6;7;8 c. In the identity cases abilities 1 and 3
    // give osc4 without the font, and 1 and 5 the font without osc4, so an empty identity would
    // lose both.
    TerminalIdentity cterm;
    cterm.ctermMajor = 1;
    cterm.ctermMinor = 332;
    cterm.ctermAbilities = 0x1FE;
    // One row per kind, with the way expected for --palette auto and on. Off has no column because
    // it has to give "none" for every row, the Linux console included.
    const struct {
        TerminalKind kind;
        const char *autoWay, *onWay;
    } rows[] = {
        {TerminalKind::Unknown, "none", "osc4/1"},      {TerminalKind::XTerm, "osc4", "osc4"},
        {TerminalKind::Vte, "osc4", "osc4"},            {TerminalKind::Kitty, "osc4", "osc4"},
        {TerminalKind::WezTerm, "osc4", "osc4"},        {TerminalKind::Alacritty, "osc4/7", "osc4/7"},
        {TerminalKind::Foot, "osc4", "osc4"},           {TerminalKind::Mintty, "osc4", "osc4"},
        {TerminalKind::WindowsTerminal, "osc4", "osc4"}, {TerminalKind::XtermJs, "osc4", "osc4"},
        {TerminalKind::CTerm, "osc4", "osc4"},          {TerminalKind::Konsole, "none", "none"},
        {TerminalKind::Mlterm, "osc4", "osc4"},         {TerminalKind::Urxvt, "none", "osc4"},
        {TerminalKind::St, "none", "osc4/1"},           {TerminalKind::QTerminal, "none", "none"},
        {TerminalKind::Tmux, "none", "osc4/1"},         {TerminalKind::Screen, "none", "osc4/1"},
        {TerminalKind::LinuxConsole, "linux", "linux"},
    };
    auto way = WayName;
    for (const auto& row : rows) {
        SCOPED_TRACE(TerminalKindName(row.kind));
        // The other kinds get an empty identity, so their result rests on the kind alone. For
        // Konsole this also pins that with no version known, even --palette on gives "none".
        const TerminalIdentity id = row.kind == TerminalKind::CTerm ? cterm : TerminalIdentity{};
        // The ways are compared as text; comparing the pointers would depend on whether equal
        // literals share storage.
        EXPECT_STREQ(way(UseFor(row.kind, id, Choice::Auto, Choice::Auto).palette), row.autoWay);
        EXPECT_STREQ(way(UseFor(row.kind, id, Choice::On, Choice::Auto).palette), row.onWay);
        EXPECT_STREQ(way(UseFor(row.kind, id, Choice::Off, Choice::Auto).palette), "none");
        // The font only for CTerm, and never with --font off.
        EXPECT_EQ(UseFor(row.kind, id, Choice::Auto, Choice::Auto).ctermFont, row.kind == TerminalKind::CTerm);
        EXPECT_EQ(UseFor(row.kind, id, Choice::Auto, Choice::On).ctermFont, row.kind == TerminalKind::CTerm);
        EXPECT_FALSE(UseFor(row.kind, id, Choice::Auto, Choice::Off).ctermFont);
        // Turning the font off does not turn off the rest of CTerm's handling: the cterm flag
        // still follows the kind.
        EXPECT_EQ(UseFor(row.kind, id, Choice::Auto, Choice::Off).cterm, row.kind == TerminalKind::CTerm);
    }
    // Konsole 22 was seen taking no OSC 4; a later one gets it when asked.
    TerminalIdentity konsole;
    // The kind is passed in unchanged, so the version can only come from the name: "22.12.3" gives
    // none and "24.02.1" gives osc4/1, both with --palette on.
    konsole.name = "Konsole 22.12.3";
    EXPECT_STREQ(way(UseFor(TerminalKind::Konsole, konsole, Choice::On, Choice::Auto).palette), "none");
    konsole.name = "Konsole 24.02.1";
    EXPECT_STREQ(way(UseFor(TerminalKind::Konsole, konsole, Choice::On, Choice::Auto).palette), "osc4/1");
    // The later version changes only what On does; under Auto it still gets nothing.
    EXPECT_STREQ(way(UseFor(TerminalKind::Konsole, konsole, Choice::Auto, Choice::Auto).palette), "none");
    // A CTerm too old to list its font abilities gets the font only when asked.
    TerminalIdentity old;
    // The ability bits stay 0, as for a CTerm of version 1.156 that sent no list. Auto takes that
    // as no font, while On goes ahead without the bits.
    old.ctermMajor = 1;
    old.ctermMinor = 156;
    EXPECT_FALSE(UseFor(TerminalKind::CTerm, old, Choice::Auto, Choice::Auto).ctermFont);
    EXPECT_TRUE(UseFor(TerminalKind::CTerm, old, Choice::Auto, Choice::On).ctermFont);
}

// ---- the probe's rounds on a clock ----

constexpr int64_t kWait = 200'000'000;
// Not zero, so that a deadline taken as the bare wait and not as start plus wait would fail: the
// first round has to end at 1'200'000'000.
constexpr int64_t kStart = 1'000'000'000;

// One OSC 4 query for each entry from 0 to 15, in order, each ended by ST. The tests compare the
// whole text, so order and terminator are part of the expectation. It has to be defined before
// kRoundsCases, whose rows are built from it: dynamic initialization within a file runs in order
// of definition.
const std::string kPaletteQueries =
    "\x1b]4;0;?\x1b\\\x1b]4;1;?\x1b\\\x1b]4;2;?\x1b\\\x1b]4;3;?\x1b\\\x1b]4;4;?\x1b\\\x1b]4;5;?\x1b\\\x1b]4;6;?\x1b\\"
    "\x1b]4;7;?\x1b\\\x1b]4;8;?\x1b\\\x1b]4;9;?\x1b\\\x1b]4;10;?\x1b\\\x1b]4;11;?\x1b\\\x1b]4;12;?\x1b\\"
    "\x1b]4;13;?\x1b\\\x1b]4;14;?\x1b\\\x1b]4;15;?\x1b\\";

// One run of the probe: what is known and chosen at the start, what the terminal sends, and what
// the probe must ask and decide. An empty secondQueries means that the first step after the fence
// already ends the probe.
struct RoundsCase {
    const char* name;
    TerminalKind known;
    Choice palette, font;
    bool askSize;
    // Must not be empty and must end with the last byte of the fence's answer, because the test
    // holds back exactly that byte to show that the round is still open without it.
    std::string firstAnswers;  // to the first round
    std::string secondQueries;  // what the second round asks; "" when there is none
    // Used only when there is a second round; then it too must not be empty and must end with the
    // answer to the fence.
    std::string secondAnswers;
    std::string use;
};

// The fence is the closing CSI c. CTerm answers it with CSI = 67;84;101;114;109;... c, the
// character codes of its name. Its ability list CSI < ... c also ends in c but must not close the
// round, which the SyncTERM rows check by having it arrive earlier.
const RoundsCase kRoundsCases[] = {
    {"xterm: the palette saved first", TerminalKind::Unknown, Choice::Auto, Choice::Auto, false,
     "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?2026;0$y\x1b[?64;1;2c", kPaletteQueries + "\x1b[c",
     "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b[?64;1;2c", "palette=osc4"},
    {"SyncTERM, its size asked too: the palette saved and the font slots asked for", TerminalKind::Unknown,
     Choice::Auto, Choice::Auto, true,
     "\x1b[?2026;0$y\x1b[<0;1;2;3;4;5;6;7;8c\x1b[24;80R\x1b[=67;84;101;114;109;1;332c", kPaletteQueries + "\x1b[=1n\x1b[c",
     "\x1b]4;1;rgb:a8/00/00\x1b\\\x1b[=1;46;99;0;0;0;0n\x1b[=67;84;101;114;109;1;332c", "palette=osc4 font cterm"},
    {"SyncTERM with --palette off: only the font slots", TerminalKind::Unknown, Choice::Off, Choice::Auto, false,
     "\x1b[<0;1;2;3;4;5;6;7;8c\x1b[=67;84;101;114;109;1;332c", "\x1b[=1n\x1b[c",
     "\x1b[=1;46;99;0;0;0;0n\x1b[=67;84;101;114;109;1;332c", "palette=none font cterm"},
    {"SyncTERM with both off: no second round", TerminalKind::Unknown, Choice::Off, Choice::Off, false,
     "\x1b[<0;1;2;3;4;5;6;7;8c\x1b[=67;84;101;114;109;1;332c", "", "", "palette=none cterm"},
    {"tmux: no second round", TerminalKind::Unknown, Choice::Auto, Choice::Auto, false,
     "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0c\x1b[?1;2c", "", "", "palette=none"},
    {"tmux with --palette on", TerminalKind::Unknown, Choice::On, Choice::Auto, false, "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c",
     kPaletteQueries + "\x1b[c", "\x1b[?1;2c", "palette=osc4/1"},
    {"xterm with --palette off", TerminalKind::Unknown, Choice::Off, Choice::Auto, false, "\x1bP>|XTerm(379)\x1b\\\x1b[?64c",
     "", "", "palette=none"},
};

TEST(TerminalProbe, RoundsEndAtTheirFence) {
    for (const RoundsCase& c : kRoundsCases) {
        SCOPED_TRACE(c.name);
        TerminalProbe p;
        std::string out;
        StartProbe(p, c.known, c.palette, c.font, c.askSize, kWait, kStart, out);
        // When the size is wanted, two more queries go in before the fence: the cursor is sent to
        // 255;255, which a smaller terminal limits to its last cell, and then its position is
        // asked. The answer 24;80 is thus the size. They must stand before the final CSI c, as the
        // answer to that ends the round.
        EXPECT_EQ(Printable(out), Printable(c.askSize ? "\x1b[>q\x1b[>c\x1b[?2026$p\x1b[<c\x1b[255;255H\x1b[6n\x1b[c"
                                                      : kIdentityQueries));
        EXPECT_EQ(ProbeDeadline(p), kStart + kWait);
        // Before the fence, nothing more happens.
        const std::string head = c.firstAnswers.substr(0, c.firstAnswers.size() - 1);
        // Everything but the last byte of the fence's answer. A complete name, DA2 or ability list
        // is in there already, and still no step may act on it.
        TakeProbeInput(p, Bytes(head), head.size());
        // Removes the first round's queries, so that what is compared from here on was written by
        // StepProbe.
        out.clear();
        EXPECT_FALSE(StepProbe(p, kStart + 1000, out));
        EXPECT_EQ(out, "");
        TakeProbeInput(p, Bytes(c.firstAnswers) + head.size(), 1);
        // Taking input only reads it; the step is what closes the round, decides the use and
        // writes the next queries. The caller therefore has to step the probe after handing it
        // input.
        const bool ended = StepProbe(p, kStart + 2000, out);
        EXPECT_EQ(Printable(out), Printable(c.secondQueries));
        if (c.secondQueries.empty()) {
            EXPECT_TRUE(ended);
        } else {
            EXPECT_FALSE(ended);
            // The second round gets a full wait of its own, counted from the step that opened it:
            // 1'000'002'000 + 200'000'000, not what was left of the first.
            EXPECT_EQ(ProbeDeadline(p), kStart + 2000 + kWait);
            out.clear();
            // Steps after every byte, so a round that closed on a colour or on the font state,
            // before the fence, would be caught at that byte. Writing i + 1 < size keeps the last
            // byte back without subtracting from an unsigned size.
            for (size_t i = 0; i + 1 < c.secondAnswers.size(); ++i) {
                TakeProbeInput(p, Bytes(c.secondAnswers) + i, 1);
                EXPECT_FALSE(StepProbe(p, kStart + 3000, out));
            }
            TakeProbeInput(p, Bytes(c.secondAnswers) + c.secondAnswers.size() - 1, 1);
            EXPECT_TRUE(StepProbe(p, kStart + 3000, out));
            EXPECT_EQ(out, "");
        }
        EXPECT_EQ(DescribeUse(p.use), c.use);
        EXPECT_EQ(p.reader.id.reportedRow, c.askSize ? 24 : 0);
        // A finished probe has no deadline, and the largest value says so: a caller picking the
        // nearest of several times is never woken for it.
        EXPECT_EQ(ProbeDeadline(p), INT64_MAX);
        // Done is reported once; later input is not read.
        EXPECT_FALSE(StepProbe(p, kStart + 4000, out));
        // No row's own answers have a DA2 version of 2, so finding it in the identity could only
        // mean that the late answer was read.
        const std::string late = "\x1b[>1;2;3c";
        TakeProbeInput(p, Bytes(late), late.size());
        EXPECT_NE(p.reader.id.da2Version, 2);
    }
}

// A terminal that answers nothing gets the first round and then nothing:
// the program has run all along, and goes on as without the probe.
TEST(TerminalProbe, SilenceEndsAtTheWait) {
    TerminalProbe p;
    std::string out;
    StartProbe(p, TerminalKind::Unknown, Choice::Auto, Choice::Auto, false, kWait, kStart, out);
    out.clear();
    // The wait ends exactly at its deadline: at 1'199'999'999 the round is still open, at
    // 1'200'000'000 it is over.
    EXPECT_FALSE(StepProbe(p, kStart + kWait - 1, out));
    EXPECT_TRUE(StepProbe(p, kStart + kWait, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(DescribeUse(p.use), "palette=none");
    // An unknown kind under Auto uses no palette and no font, so there is nothing to ask in a
    // second round and the same step that gives up also finishes the probe.
    EXPECT_EQ(p.kind, TerminalKind::Unknown);
}

// A second round that gets no answer ends at its own wait; the entries that
// were not answered are then reset rather than restored.
TEST(TerminalProbe, SecondRoundEndsAtItsWait) {
    TerminalProbe p;
    std::string out;
    StartProbe(p, TerminalKind::Unknown, Choice::Auto, Choice::Auto, false, kWait, kStart, out);
    // The name and the fence are enough; DA2 and the mode report may stay out without holding the
    // round open.
    const std::string first = "\x1bP>|XTerm(379)\x1b\\\x1b[?64c";
    TakeProbeInput(p, Bytes(first), first.size());
    out.clear();
    EXPECT_FALSE(StepProbe(p, kStart + 10, out));
    EXPECT_EQ(out, kPaletteQueries + "\x1b[c");
    // The second round opened at kStart + 10, so it ends at 1'200'000'010. A probe still on the
    // first deadline would already be done at this step, one unit before the end.
    EXPECT_FALSE(StepProbe(p, kStart + 10 + kWait - 1, out));
    EXPECT_TRUE(StepProbe(p, kStart + 10 + kWait, out));
    // The way was settled by the first round's answers, so silence in the second does not take the
    // palette away.
    EXPECT_EQ(DescribeUse(p.use), "palette=osc4");
    EXPECT_EQ(DescribePalette(p.reader.id), "");
}

// A terminal known without asking is not asked: the Linux console would
// show the queries it does not know as text.
TEST(TerminalProbe, KnownTerminalIsNotAsked) {
    TerminalProbe p;
    std::string out;
    StartProbe(p, TerminalKind::LinuxConsole, Choice::Auto, Choice::Auto, false, kWait, kStart, out);
    EXPECT_EQ(out, "");
    // With nothing asked there is nothing to wait for: the first step finishes, at the very time
    // of the start.
    EXPECT_TRUE(StepProbe(p, kStart, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(DescribeUse(p.use), "palette=linux");
    EXPECT_FALSE(StepProbe(p, kStart + 1, out));
    // Starting again has to reset everything in the probe. If the finished state stayed, the next
    // step would return false, as it did just before.
    StartProbe(p, TerminalKind::LinuxConsole, Choice::Off, Choice::Auto, false, kWait, kStart, out);
    EXPECT_TRUE(StepProbe(p, kStart, out));
    EXPECT_EQ(DescribeUse(p.use), "palette=none");
}

}  // namespace
