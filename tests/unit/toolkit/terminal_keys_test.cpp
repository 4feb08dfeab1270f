// The terminal's key decoder: byte sequences from real terminals (xterm,
// tmux, the Linux console, kitty) in, PC key bytes out.
#include "toolkit/keys/key_decoder.h"

#include "host/terminal/charset.h"

#include "tests/support/printable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Keys = std::vector<uint8_t>;

// All bytes arrive at once, then enough time passes for a lone ESC to count.
Keys Decode(const std::string& bytes, KeyDecoder d = {}) {
    Keys keys;
    DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1000, keys);
    ExpireKeyDecoder(d, 1000 + kEscapeWaitMicroseconds, keys);
    return keys;
}

// One byte a read, each `gap` microseconds after the one before and with no
// ExpireKeyDecoder between them (a host that had nothing to settle, or one
// that read late: a busy machine, a stopped process), then the wait.
Keys DecodeByteByByte(const std::string& bytes, uint64_t gap, KeyDecoder d = {}) {
    Keys keys;
    uint64_t at = 1000;
    for (size_t i = 0; i < bytes.size(); ++i, at += gap)
        DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(bytes.data()) + i, 1, at, keys);
    ExpireKeyDecoder(d, at + kEscapeWaitMicroseconds, keys);
    EXPECT_TRUE(d.pending.empty());
    return keys;
}

struct Case {
    const char* name;
    std::string bytes;
    Keys keys;
};

// A case's keys with its bytes in one read, one byte a read as a slow line
// brings them, and one byte a read each a second after the last: bytes that
// came complete what they began, however late they are read.
void ExpectKeys(const Case& c, const KeyDecoder& setup = {}) {
    SCOPED_TRACE(std::string(c.name) + ": \"" + Printable(c.bytes) + "\"");
    EXPECT_EQ(Decode(c.bytes, setup), c.keys) << "in one read";
    EXPECT_EQ(DecodeByteByByte(c.bytes, 1, setup), c.keys) << "one byte a read";
    EXPECT_EQ(DecodeByteByByte(c.bytes, 1'000'000, setup), c.keys) << "one byte a read, each a second late";
}

// What a terminal sends without a key being pressed, mostly answers to the
// queries a board sends to learn the terminal: each is dropped whole, and
// the keys around it come through.
TEST(TerminalKeys, ReportsOfTheTerminalAreNoKeys) {
    const Case cases[] = {
        {"cursor position (after ESC[6n)", "\x1b[25;80R", {}},
        {"cursor position at the top left", "\x1b[1;1R", {}},
        {"cursor position, one number", "\x1b[24R", {}},
        {"cursor position, wide screen", "\x1b[50;132R", {}},
        {"extended cursor position", "\x1b[?25;80;1R", {}},
        {"primary device attributes", "\x1b[?62;22c", {}},
        {"primary device attributes, vt100", "\x1b[?1;2c", {}},
        {"secondary device attributes", "\x1b[>0;276;0c", {}},
        {"focus in", "\x1b[I", {}},
        {"focus out", "\x1b[O", {}},
        {"private mode report", "\x1b[?2004;1$y", {}},
        {"ANSI mode report", "\x1b[4;2$y", {}},
        {"status report", "\x1b[0n", {}},
        {"window size report", "\x1b[8;25;80t", {}},
        // Control strings, whole up to their ST or BEL: answers to palette,
        // colour, version and capability queries, and what else a terminal
        // sends in them.
        {"background colour (OSC 11), BEL", "\x1b]11;rgb:0000/0000/0000\x07", {}},
        {"palette entry (OSC 4), ST, as SyncTERM", "\x1b]4;1;rgb:a8/00/00\x1b\\", {}},
        {"xterm's version (DCS)", "\x1bP>|XTerm(379)\x1b\\", {}},
        {"xterm's capability answer (DCS)", "\x1bP1+r636f6c6f7273=323536\x1b\\", {}},
        {"setting report (DCS DECRQSS)", "\x1bP1$r0;1m\x1b\\", {}},
        {"graphics answer (APC)", "\x1b_Gi=31;OK\x1b\\", {}},
        {"privacy message (PM)", "\x1b^note\x1b\\", {}},
        {"start of string (SOS)", "\x1bXany text\x1b\\", {}},
        {"string with text and controls", "\x1b]2;t\xc3\xa9\x01\r\x1b\\", {}},
        {"string longer than a key", "\x1b]52;c;" + std::string(300, 'Q') + "\x07", {}},
        {"two strings back to back", "\x1b]10;rgb:ff/ff/ff\x07\x1bP>|tmux 3.3a\x1b\\", {}},
        // rxvt-unicode 9.30 (recorded) ends its answers with a lone ESC.
        {"answers ended by a lone ESC, then DA1",
         "\x1b]4;0;rgb:0000/0000/0000\x1b\x1b]4;1;rgb:cdcd/0000/0000\x1b\x1b[?1;2c", {}},
        {"an answer ended by a lone ESC, then a key", "\x1b]4;15;rgb:ffff/ffff/ffff\x1b", {}},
        // F3 still reads as F3 in each of its forms.
        {"F3 ss3", "\x1bOR", {0, 61}},
        {"F3 csi", "\x1b[R", {0, 61}},
        {"shift+F3", "\x1b[1;2R", {0, 61}},
        {"ctrl+F3", "\x1b[1;5R", {0, 61}},
    };
    for (const Case& c : cases) {
        Keys want = {'a'};
        want.insert(want.end(), c.keys.begin(), c.keys.end());
        want.push_back('b');
        ExpectKeys({c.name, "a" + c.bytes + "b", want});
    }
}

// rxvt-unicode's last answer with nothing after it is no Esc; a person's
// Esc ] and Esc typed quickly still are.
TEST(TerminalKeys, AnswerEndedByALoneEscAtTheEndIsNoKey) {
    ExpectKeys({"the last answer", "\x1b]4;15;rgb:ffff/ffff/ffff\x1b", {}});
    ExpectKeys({"Esc ] q Esc typed", "\x1b]q\x1b", {27, ']', 'q', 27}});
}

// A decoder given a longer wait (a door's caller on a slow line) keeps an
// ESC that long for the rest of its sequence, and a reset keeps the wait.
TEST(TerminalKeys, LongerEscapeWaitJoinsASlowArrowKey) {
    KeyDecoder d;
    d.escapeWaitMicroseconds = 250'000;
    ResetKeyDecoder(d);
    EXPECT_EQ(d.escapeWaitMicroseconds, 250'000u);
    Keys keys;
    const uint8_t esc = 0x1B, rest[2] = {'[', 'A'};
    DecodeKeyBytes(d, &esc, 1, 1000, keys);
    EXPECT_EQ(KeyDecoderDeadline(d), 251'000u);
    ExpireKeyDecoder(d, 200'000, keys);
    EXPECT_TRUE(keys.empty());
    DecodeKeyBytes(d, rest, 2, 200'000, keys);
    EXPECT_EQ(keys, (Keys{0, 72}));
}

// A reset keeps the decoder's character set: in the C locale's mix, UTF-8
// where the bytes form it and Latin-1 otherwise, before and after.
TEST(TerminalKeys, ResetKeepsTheCharacterSet) {
    const TermCharset set = CharsetNamed("ANSI_X3.4-1968");
    KeyDecoder d;
    d.upperHalf = std::make_shared<const std::array<char32_t, 128>>(set.upperHalf);
    d.utf8First = set.alsoUtf8;
    const uint8_t esc = 0x1B;
    Keys keys;
    DecodeKeyBytes(d, &esc, 1, 1000, keys);
    ResetKeyDecoder(d);
    EXPECT_TRUE(d.pending.empty());
    const std::string text = "\xc3\xa9\xe9";  // UTF-8 e acute, Latin-1 e acute
    DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 2000, keys);
    ExpireKeyDecoder(d, 2000 + kEscapeWaitMicroseconds, keys);
    EXPECT_EQ(keys, (Keys{0x82, 0x82}));
    EXPECT_EQ(d.refused, 0u);
}

TEST(TerminalKeys, TableOfSequences) {
    const Case cases[] = {
        // Cursor keys: normal (CSI) and application (SS3) mode, with modifiers.
        {"up csi", "\x1b[A", {0, 72}},
        {"down csi", "\x1b[B", {0, 80}},
        {"right csi", "\x1b[C", {0, 77}},
        {"left csi", "\x1b[D", {0, 75}},
        {"up ss3", "\x1bOA", {0, 72}},
        {"down ss3", "\x1bOB", {0, 80}},
        {"ctrl+up", "\x1b[1;5A", {0, 72}},
        {"shift+right", "\x1b[1;2C", {0, 77}},
        // Home and End in every common form; tmux sends ESC[1~ and ESC[4~.
        {"home csi H", "\x1b[H", {0, 71}},
        {"home ss3 H", "\x1bOH", {0, 71}},
        {"home 1~ (tmux)", "\x1b[1~", {0, 71}},
        {"home 7~ (rxvt)", "\x1b[7~", {0, 71}},
        {"end csi F", "\x1b[F", {0, 79}},
        {"end ss3 F", "\x1bOF", {0, 79}},
        {"end 4~ (tmux)", "\x1b[4~", {0, 79}},
        {"end 8~ (rxvt)", "\x1b[8~", {0, 79}},
        {"ins", "\x1b[2~", {0, 82}},
        {"del", "\x1b[3~", {0, 83}},
        {"pgup", "\x1b[5~", {0, 73}},
        {"pgdn", "\x1b[6~", {0, 81}},
        {"ctrl+del", "\x1b[3;5~", {0, 83}},
        // Function keys: SS3 (xterm, tmux F1-F4), CSI n~, old xterm, Linux console.
        {"f1 ss3", "\x1bOP", {0, 59}},
        {"f2 ss3", "\x1bOQ", {0, 60}},
        {"f3 ss3 (tmux)", "\x1bOR", {0, 61}},
        {"f4 ss3", "\x1bOS", {0, 62}},
        {"f1 11~", "\x1b[11~", {0, 59}},
        {"f5", "\x1b[15~", {0, 63}},
        {"f6", "\x1b[17~", {0, 64}},
        {"f10", "\x1b[21~", {0, 68}},
        {"f11", "\x1b[23~", {0, 133}},
        {"f12", "\x1b[24~", {0, 134}},
        {"shift+f3 csi", "\x1b[1;2R", {0, 61}},
        {"f1 linux", "\x1b[[A", {0, 59}},
        {"f5 linux", "\x1b[[E", {0, 63}},
        // Plain keys and control letters; Ctrl-C is a key, not an interrupt.
        {"backspace 7f (tmux)", "\x7f", {8}},
        {"backspace 08", "\x08", {8}},
        {"tab", "\t", {9}},
        {"enter cr", "\r", {13}},
        {"ctrl-j is the line feed, not Enter", "\n", {10}},
        {"enter then ctrl-j", "\r\n", {13, 10}},
        {"keypad enter", "\x1bOM", {13}},
        {"ctrl-a", "\x01", {1}},
        {"ctrl-c", "\x03", {3}},
        {"ctrl-z", "\x1a", {26}},
        {"ctrl-space dropped", std::string(1, '\0'), {}},
        {"shift+tab", "\x1b[Z", {0, 15}},
        {"text", "aZ9 <", {'a', 'Z', '9', ' ', '<'}},
        // Esc alone, Esc pressed twice, and Esc then a key in one read (or
        // Alt+key, which the program does not have): two keys.
        {"lone esc", "\x1b", {27}},
        {"esc esc", "\x1b\x1b", {27, 27}},
        {"esc then arrow", "\x1b\x1b[A", {27, 0, 72}},
        {"esc then y", "\x1by", {27, 'y'}},
        {"esc then Y", "\x1bY", {27, 'Y'}},
        {"esc then n", "\x1bn", {27, 'n'}},
        {"esc then digit", "\x1b" "1", {27, '1'}},
        {"esc then space", "\x1b ", {27, ' '}},
        {"esc then enter", "\x1b\r", {27, 13}},
        {"esc then backspace", "\x1b\x7f", {27, 8}},
        {"esc then ctrl-j", "\x1b\n", {27, 10}},
        {"esc y esc y (both pages)", "\x1by\x1by", {27, 'y', 27, 'y'}},
        {"esc then [ after wait", "\x1b[", {27, '['}},
        {"esc then O after wait", "\x1bO", {27, 'O'}},
        // Esc then a key that would begin a control string: no terminal
        // leaves one open, so once the line is quiet they are the keys typed.
        {"esc then ] after wait", "\x1b]", {27, ']'}},
        {"esc then P and more after wait", "\x1bPab", {27, 'P', 'a', 'b'}},
        {"esc then X and enter after wait", "\x1bX\r", {27, 'X', 13}},
        {"esc then _, cut by an arrow", "\x1b_\x1b[A", {0, 72}},
        {"esc then ^ and esc after wait", "\x1b^q\x1b", {27, '^', 'q', 27}},
        // Reports and modifier forms of other terminals.
        {"kitty csi u enter", "\x1b[13u", {13}},
        {"kitty csi u esc", "\x1b[27u", {27}},
        {"kitty csi u a with ctrl", "\x1b[97;5u", {'a'}},
        {"modifyOtherKeys", "\x1b[27;5;105~", {'i'}},
        {"sgr mouse ignored", "\x1b[<0;10;5M", {}},
        {"focus report ignored", "\x1b[I", {}},
        {"unknown tilde ignored", "\x1b[99~", {}},
        {"broken csi keeps next byte", "\x1b[1\x01", {1}},
        // UTF-8 text into code page 437; the typographic quotes and dashes as
        // their plain forms; other characters it lacks are refused.
        {"e acute", "\xc3\xa9", {0x82}},
        {"box", "\xe2\x95\x94", {0xC9}},
        {"nbsp", "\xc2\xa0", {0xFF}},
        {"sharp s", "\xc3\x9f", {0xE1}},
        {"euro dropped", "\xe2\x82\xac" "a", {'a'}},
        {"emoji dropped", "\xf0\x9f\x98\x80", {}},
        {"stray continuation", "\x80" "b", {'b'}},
        {"cut utf-8 then ascii", "\xc3" "a", {'a'}},
        {"esc then e acute", "\x1b\xc3\xa9", {27, 0x82}},
        {"right single quote", "it\xe2\x80\x99s", {'i', 't', '\'', 's'}},
        {"left single quote", "\xe2\x80\x98", {'\''}},
        {"double quotes", "\xe2\x80\x9cq\xe2\x80\x9d", {'"', 'q', '"'}},
        {"em and en dash", "\xe2\x80\x94\xe2\x80\x93", {'-', '-'}},
        {"kitty csi u right quote", "\x1b[8217u", {'\''}},
        // Bracketed paste: text, line ends as Enter, escapes inside ignored.
        {"paste", "\x1b[200~hi\r\nyo\x1b[201~", {'h', 'i', 13, 'y', 'o'}},
        {"paste lf only", "\x1b[200~a\nb\x1b[201~", {'a', 13, 'b'}},
        {"paste arrow is not a key", "\x1b[200~\x1b[Aq\x1b[201~\x1b[A", {'q', 0, 72}},
        {"paste utf-8 and tab", "\x1b[200~\xc3\xa9\t\x1b[201~", {0x82, 9}},
        {"paste controls dropped", "\x1b[200~\x03x\x1b[201~", {'x'}},
        {"keys around paste", "a\x1b[200~b\x1b[201~c", {'a', 'b', 'c'}},
    };
    for (const Case& c : cases) ExpectKeys(c);
}

// The keys CTerm (SyncTERM) sends: its own PgDn, PgUp, End, Ins and Home,
// read alike for every caller (no terminal sends them for anything else),
// and 7Fh, which is Delete where the caller is known to be CTerm and
// Backspace otherwise; 08h is Backspace for both.
TEST(TerminalKeys, CtermKeys) {
    const struct {
        const char* name;
        std::string bytes;
        Keys keys, ctermKeys;
    } cases[] = {
        {"pgdn", "\x1b[U", {0, 81}, {0, 81}},
        {"pgup", "\x1b[V", {0, 73}, {0, 73}},
        {"end", "\x1b[K", {0, 79}, {0, 79}},
        {"ins", "\x1b[@", {0, 82}, {0, 82}},
        {"home", "\x1b[H", {0, 71}, {0, 71}},
        {"up", "\x1b[A", {0, 72}, {0, 72}},
        {"f1", "\x1bOP", {0, 59}, {0, 59}},
        {"rub-out", "\x7f", {8}, {0, 83}},
        {"backspace", "\x08", {8}, {8}},
        {"esc then rub-out", "\x1b\x7f", {27, 8}, {27, 0, 83}},
        {"text, left twice, delete", "ABCD\x1b[D\x1b[D\x7f", {'A', 'B', 'C', 'D', 0, 75, 0, 75, 8},
         {'A', 'B', 'C', 'D', 0, 75, 0, 75, 0, 83}},
        {"end, backspace, ins", "\x1b[K\x08\x1b[@", {0, 79, 8, 0, 82}, {0, 79, 8, 0, 82}},
        // kitty reports Backspace as code point 127: never Delete.
        {"csi u 127", "\x1b[127u", {8}, {8}},
        {"pasted rub-out dropped", "\x1b[200~a\x7f\x1b[201~", {'a'}, {'a'}},
    };
    KeyDecoder cterm;
    cterm.rubOutIsDelete = true;
    for (const auto& c : cases) {
        ExpectKeys({c.name, c.bytes, c.keys});
        ExpectKeys({c.name, c.bytes, c.ctermKeys}, cterm);
    }
    // A reset keeps the meaning of 7Fh.
    ResetKeyDecoder(cterm);
    EXPECT_EQ(Decode("\x7f", cterm), (Keys{0, 83}));
}

// A sequence split over several reads decodes as if it came at once, and
// needs no wait once its last byte is in.
TEST(TerminalKeys, SequencesSplitAcrossReads) {
    const std::string streams[] = {"\x1b[15~", "\x1bOR", "\xe2\x95\x94", "\x1b[1;5A", "\x1b[200~ab\x1b[201~"};
    for (const std::string& s : streams) {
        KeyDecoder d;
        Keys keys;
        for (size_t i = 0; i < s.size(); ++i)
            DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(&s[i]), 1, 1000 + i * 1000, keys);
        EXPECT_EQ(keys, Decode(s)) << Printable(s);
        EXPECT_TRUE(d.pending.empty()) << Printable(s);
    }
}

// A host that reads late (a stopped process, a busy machine) finds an ESC
// and the rest of its key waiting together, or the ESC in one read and the
// rest in the next, long after the wait: the key, never Esc and text. Only
// ExpireKeyDecoder, which a host calls once it has read what was waiting,
// settles what is still incomplete by then.
TEST(TerminalKeys, LateReadCompletesTheKey) {
    const struct {
        const char* name;
        std::string first, rest;
        uint64_t restLate;  // microseconds after the wait
        Keys keys;
    } cases[] = {
        {"pgdn, the rest 100 ms late", "\x1b", "[6~", 100'000, {0, 81}},
        {"pgdn, its CSI 1 s late", "\x1b[", "6~", 1'000'000, {0, 81}},
        {"up, the rest a minute late", "\x1b", "[A", 60'000'000, {0, 72}},
        {"f3 ss3", "\x1bO", "R", 100'000, {0, 61}},
        {"ctrl+up, cut in its parameters", "\x1b[1;", "5A", 100'000, {0, 72}},
        {"e acute cut after its lead", "\xc3", "\xa9", 100'000, {0x82}},
        {"the end of a paste", "\x1b[200~a\x1b[20", "1~b", 100'000, {'a', 'b'}},
        {"esc then a letter is still two keys", "\x1b", "y", 100'000, {27, 'y'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDecoder d;
        Keys keys;
        DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(c.first.data()), c.first.size(), 1000, keys);
        const uint64_t late = KeyDecoderDeadline(d) + c.restLate;
        DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(c.rest.data()), c.rest.size(), late, keys);
        ExpireKeyDecoder(d, late, keys);
        EXPECT_EQ(keys, c.keys);
        EXPECT_TRUE(d.pending.empty());
    }
}

// ESC waits for what follows; only after the wait does it become Esc, and a
// byte arriving after the wait is a key of its own, not Alt+key.
TEST(TerminalKeys, LoneEscapeWaitsThenCounts) {
    KeyDecoder d;
    Keys keys;
    const uint8_t esc = 0x1B, x = 'x';
    DecodeKeyBytes(d, &esc, 1, 5000, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(KeyDecoderDeadline(d), 5000 + kEscapeWaitMicroseconds);
    ExpireKeyDecoder(d, 5000 + kEscapeWaitMicroseconds - 1, keys);
    EXPECT_TRUE(keys.empty());
    // A read past the wait settles nothing; the host's expiry does.
    DecodeKeyBytes(d, &esc, 0, 5000 + 2 * kEscapeWaitMicroseconds, keys);
    EXPECT_TRUE(keys.empty());
    ExpireKeyDecoder(d, 5000 + kEscapeWaitMicroseconds, keys);
    EXPECT_EQ(keys, (Keys{27}));
    EXPECT_EQ(KeyDecoderDeadline(d), UINT64_MAX);

    keys.clear();
    DecodeKeyBytes(d, &esc, 1, 100'000, keys);
    DecodeKeyBytes(d, &x, 1, 100'000 + 2 * kEscapeWaitMicroseconds, keys);
    EXPECT_EQ(keys, (Keys{27, 'x'}));
}

TEST(TerminalKeys, EscEndsAPasteThatNeverClosed) {
    KeyDecoder d;
    Keys keys;
    const std::string paste = "\x1b[200~ab", esc = "\x1b", up = "\x1b[A";
    auto feed = [&](const std::string& b, uint64_t at) {
        DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(b.data()), b.size(), at, keys);
    };
    feed(paste, 1000);
    feed(esc, 50'000);
    ExpireKeyDecoder(d, 50'000 + kEscapeWaitMicroseconds, keys);
    feed(up, 200'000);
    EXPECT_EQ(keys, (Keys{'a', 'b', 27, 0, 72}));
}

// Garbage never wedges the decoder: an endless parameter run is dropped and
// the keys after it still come through.
TEST(TerminalKeys, OverlongSequenceIsDropped) {
    std::string s = "\x1b[" + std::string(100, '1') + "\x1b[B";
    EXPECT_EQ(Decode(s), (Keys{0, 80}));
    EXPECT_EQ(Decode("\x1b[" + std::string(100, '2') + "Az"), (Keys{'z'}));
    EXPECT_EQ(Decode("\x1bO" + std::string(100, '3') + "Pz"), (Keys{'z'}));
}

// A control string too long to hold (an OSC 52 of a large clipboard, a
// DCS of a terminal's abilities) is dropped to its ST or BEL however long
// it runs, in one read or in many; one that never ends gives way at the
// line's pause, and one cut by another sequence gives way to it.
TEST(TerminalKeys, LongControlStringIsDroppedToItsEnd) {
    const std::string clip = "\x1b]52;c;" + std::string(6'000, 'Q');
    for (const std::string& s : {clip + "\a", clip + "\x1b\\", "\x1bP" + std::string(100'000, '1') + "\x1b\\",
                                 "\x1b_" + std::string(5'000, '\x80') + "\a"}) {
        SCOPED_TRACE(s.substr(0, 4));
        EXPECT_EQ(Decode("AB" + s + "C"), (Keys{'A', 'B', 'C'})) << "in one read";
        KeyDecoder d;
        Keys keys;
        const std::string all = "AB" + s + "C";
        for (size_t i = 0; i < all.size(); i += 700)
            DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(all.data()) + i, std::min<size_t>(700, all.size() - i),
                           1000 + i, keys);
        ExpireKeyDecoder(d, 1000 + all.size() + kEscapeWaitMicroseconds, keys);
        EXPECT_EQ(keys, (Keys{'A', 'B', 'C'})) << "in reads of 700 bytes";
    }
    // Still inside one too long to hold, the next key waits only for the line's quiet.
    KeyDecoder d;
    Keys late;
    const std::string open = "\x1bP" + std::string(10'000, 'x');
    DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(open.data()), open.size(), 1000, late);
    EXPECT_EQ(KeyDecoderDeadline(d), 1000 + kEscapeWaitMicroseconds);
    ExpireKeyDecoder(d, 1000 + kEscapeWaitMicroseconds, late);
    const std::string down = "\x1b[B";
    DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(down.data()), down.size(), 500'000, late);
    EXPECT_EQ(late, (Keys{0, 80}));
    EXPECT_EQ(Decode("\x1b]0;title" + std::string(100, 't') + "\x1b[B"), (Keys{0, 80}));
}

// Each character code page 437 lacks, typed or pasted, is counted once for
// the host's bell; the keys around it still come. So is each part of
// ill-formed UTF-8 (U+FFFD): overlong forms, surrogates, what lies past
// U+10FFFF, bytes that lead nothing, characters cut short. Each case in one
// read, one byte a read, and one byte a read each a second late.
TEST(TerminalKeys, RefusedCharactersAreCounted) {
    const struct {
        const char* name;
        std::string bytes;
        Keys keys;
        unsigned refused;
    } cases[] = {
        {"euro", "\xe2\x82\xac", {}, 1},
        {"emoji", "a\xf0\x9f\x98\x80" "b", {'a', 'b'}, 1},
        {"pasted euro and quote", "\x1b[200~\xe2\x82\xac\xe2\x80\x99\x1b[201~", {'\''}, 1},
        {"emoji as CSI u", "\x1b[128512u", {}, 1},
        {"surrogate as CSI u", "\x1b[55296u", {}, 1},
        {"e acute and a dash", "\xc3\xa9\xe2\x80\x94", {0x82, '-'}, 0},
        {"overlong / in three bytes", "a\xe0\x80\xaf" "b", {'a', 'b'}, 3},
        {"overlong / in two bytes", "\xc0\xaf", {}, 2},
        {"overlong / in four bytes", "\xf0\x80\x80\xaf", {}, 4},
        {"overlong NUL", "\xc0\x80" "a", {'a'}, 2},
        {"surrogate D800", "\xed\xa0\x80", {}, 3},
        {"surrogate pair", "\xed\xa0\xbd\xed\xb8\x80", {}, 6},
        {"past U+10FFFF", "\xf4\x90\x80\x80", {}, 4},
        {"F5 leads nothing", "\xf5\x80", {}, 2},
        {"FE and FF", "\xfe\xff" "a", {'a'}, 2},
        {"stray continuation", "\x80" "b", {'b'}, 1},
        {"cut by a letter", "\xe2\x95" "a", {'a'}, 1},
        {"cut by an arrow", "\xc3\x1b[A", {0, 72}, 1},
        {"cut by the end", "\xf0\x9f\x98", {}, 1},
        {"pasted overlong", "\x1b[200~\xe0\x80\xaf\x1b[201~", {}, 3},
        {"U+10FFFF and U+E000: well-formed, not in code page 437", "\xf4\x8f\xbf\xbf\xee\x80\x80", {}, 2},
        {"U+D7FF: well-formed, not in code page 437", "\xed\x9f\xbf", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": \"" + Printable(c.bytes) + "\"");
        for (uint64_t gap : {uint64_t(0), uint64_t(1), uint64_t(1'000'000)}) {
            KeyDecoder d;
            Keys keys;
            uint64_t at = 1000;
            if (gap == 0) DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), at, keys);
            else
                for (size_t i = 0; i < c.bytes.size(); ++i, at += gap)
                    DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(c.bytes.data()) + i, 1, at, keys);
            ExpireKeyDecoder(d, at + kEscapeWaitMicroseconds, keys);
            EXPECT_EQ(keys, c.keys) << "reads " << gap << " us apart";
            EXPECT_EQ(d.refused, c.refused) << "reads " << gap << " us apart";
        }
    }
}

// In an 8-bit locale each byte from 80h is a character of that set: Latin-1
// and Latin-9 letters, KOI8-R's box drawing; a byte the set leaves empty is
// refused. The C locale's terminals send Latin-1.
TEST(TerminalKeys, EightBitCharacterSets) {
    const struct {
        const char* codeset;
        std::string bytes;
        Keys keys;
        unsigned refused;
    } cases[] = {
        {"ISO-8859-1", "\xe9\xa3\xfc", {0x82, 0x9C, 0x81}, 0},  // é £ ü
        {"ISO-8859-15", "\xa4\xe9", {0x82}, 1},                 // € refused, é
        {"ANSI_X3.4-1968", "\xe9" "a", {0x82, 'a'}, 0},                 // Latin-1 é
        {"ANSI_X3.4-1968", "\xc3\xa9\xc2\xa3", {0x82, 0x9C}, 0},        // UTF-8 é £
        {"ANSI_X3.4-1968", "\xe9\xe9", {0x82, 0x82}, 0},
        {"ANSI_X3.4-1968", "\xfc", {0x81}, 0},                          // a lone lead after the wait
        {"ISO-8859-1", "\xc3\xa9", {}, 2},                              // Ã ©, not UTF-8 é
        {"ISO-8859-1", "\xc4\xa9", {0x8E}, 1},                          // Ä, © refused
        {"KOI8-R", "\x80\x81", {0xC4, 0xB3}, 0},                // ─ │
        {"ISO-8859-1", "\x1b\xe9", {27, 0x82}, 0},
        // Ill-formed UTF-8 in the C locale is 8-bit text: í, then a
        // no-break space, then 80h, which Latin-1 leaves to a control.
        {"ANSI_X3.4-1968", "\xed\xa0\x80", {0xA1, 0xFF}, 1},
        {"ANSI_X3.4-1968", "\xe0\x80\xaf", {0x85}, 2},              // à, 80h, macron
        {"ANSI_X3.4-1968", "\xc0\xaf", {}, 2},                       // À and macron lack a byte
    };
    for (const auto& c : cases) {
        TermCharset set = CharsetNamed(c.codeset);
        ASSERT_FALSE(set.utf8) << c.codeset;
        KeyDecoder d;
        d.upperHalf = std::make_shared<const std::array<char32_t, 128>>(set.upperHalf);
        d.utf8First = set.alsoUtf8;
        Keys keys;
        DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), 1000, keys);
        ExpireKeyDecoder(d, 1000 + kEscapeWaitMicroseconds, keys);
        EXPECT_EQ(keys, c.keys) << c.codeset << " " << Printable(c.bytes);
        EXPECT_EQ(d.refused, c.refused) << c.codeset << " " << Printable(c.bytes);
    }
    EXPECT_TRUE(CharsetNamed("UTF-8").utf8);
}

}  // namespace
