// Fuzz target: the door's line decoder on any byte stream, with and without
// telnet, cut into reads anywhere. The bytes for the keyboard and the
// answers to the client must not depend on how the stream was cut; without
// telnet only the LF or NUL after a CR is taken out; with it, every answer
// is a well-formed refusal (or the DO that takes the client's window size)
// given at most once for each option and side, the window size is the same
// however the stream was cut, and the keyboard bytes are never more than
// the bytes that came. Whatever the stream leaves unfinished (an IAC SB
// that never ends among them), a run of plain bytes after it comes through.
//
// Input: a flags byte (bit 0: telnet), then the stream; each byte of the
// stream below 4 before it also marks a cut after it.
#include "frontends/door/door.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "line decoder: %s\n", what);
    std::abort();
}

struct Result {
    std::string keys, answers;
    int columns = 0, rows = 0;
};

Result Decode(const uint8_t* data, size_t size, bool telnet, int cutting) {
    LineDecoder d;
    Result r;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        const bool cut = cutting == 2 || (cutting == 1 && data[i] < 4);
        if (!cut && i + 1 < size) continue;
        DecodeLineBytes(d, telnet, data + start, i + 1 - start, r.keys);
        start = i + 1;
    }
    r.answers = d.answers;
    r.columns = d.windowColumns;
    r.rows = d.windowRows;
    return r;
}

void CheckAnswers(const std::string& a) {
    if (a.size() % 3 != 0) Fail("an answer that is not IAC, a verb and an option");
    std::set<std::pair<uint8_t, uint8_t>> seen;
    for (size_t i = 0; i < a.size(); i += 3) {
        const uint8_t iac = uint8_t(a[i]), verb = uint8_t(a[i + 1]), option = uint8_t(a[i + 2]);
        if (iac != 0xFF) Fail("an answer without IAC");
        // DO only to the client's offer of its window size.
        if (verb != 0xFC && verb != 0xFE && !(verb == 0xFD && option == kTelnetWindowSize))
            Fail("an answer that is not WONT or DONT, nor DO window size");
        if (!seen.insert({verb, option}).second) Fail("the same answer twice");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool telnet = data[0] & 1;
    ++data;
    --size;
    const Result whole = Decode(data, size, telnet, 0);
    const Result marked = Decode(data, size, telnet, 1);
    const Result bytes = Decode(data, size, telnet, 2);
    if (whole.keys != marked.keys || whole.keys != bytes.keys) Fail("the keys depend on how the reads were cut");
    if (whole.answers != marked.answers || whole.answers != bytes.answers)
        Fail("the answers depend on how the reads were cut");
    if (whole.columns != bytes.columns || whole.rows != bytes.rows || whole.rows != marked.rows)
        Fail("the window size depends on how the reads were cut");
    if (whole.columns < 0 || whole.columns > 0xFFFF || whole.rows < 0 || whole.rows > 0xFFFF)
        Fail("a window size out of two bytes");
    if (whole.keys.size() > size) Fail("more keyboard bytes than came");
    {
        std::string tail(data, data + size);
        tail.append(kLongestTelnetSub + 2, 'z');
        const Result after = Decode(reinterpret_cast<const uint8_t*>(tail.data()), tail.size(), telnet, 0);
        if (after.keys.empty() || after.keys.back() != 'z') Fail("plain bytes after the stream did not come through");
    }
    if (!telnet) {
        if (!whole.answers.empty()) Fail("telnet answered on a raw line");
        if (whole.rows || whole.columns) Fail("a window size on a raw line");
        // The stream again, with the LF or NUL after each CR taken out.
        std::string want;
        bool afterCr = false;
        for (size_t i = 0; i < size; ++i) {
            const uint8_t b = data[i];
            if (afterCr && (b == 0x00 || b == 0x0A)) {
                afterCr = false;
                continue;
            }
            want += char(b);
            afterCr = b == 0x0D;
        }
        if (whole.keys != want) Fail("a raw line changed more than the line ends");
    } else {
        CheckAnswers(whole.answers);
    }
    return 0;
}
