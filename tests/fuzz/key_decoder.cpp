// Fuzz target: the terminal key decoder on any byte stream, cut into reads
// at any moments. Every key that comes out must be one the program can be
// given (a code 1-255, or 0 and a scan code of an extended key the decoder
// knows), a read never leaves a 0 without its scan code, and the keys do not
// depend on how the same bytes at the same moment were split into reads,
// for text in UTF-8, in an 8-bit set and in the C locale's mix of both.
// Nor do they depend on when the reads came as long as nothing expired
// between them: chunks read late give the keys of all of them in one read.
// And the bytes (ESC and BEL taken out) inside a control string, repeated
// past what the decoder holds, type nothing: only the key after it.
//
// Input: chunks of [length 0-63 | gap in milliseconds 0-255 | bytes].
#include "pc/scan_codes.h"
#include "toolkit/keys/key_decoder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, size_t at) {
    std::fprintf(stderr, "key decoder: %s at key byte %zu\n", what, at);
    std::abort();
}

// Keys appended since `from` must be whole keys.
void CheckKeys(const std::vector<uint8_t>& keys, size_t from) {
    for (size_t i = from; i < keys.size(); ++i) {
        if (keys[i] != 0) continue;
        if (i + 1 == keys.size()) Fail("a 0 without its scan code", i);
        if (!IsExtendedKeyScan(keys[i + 1])) Fail("an unknown scan code", i + 1);
        ++i;
    }
}

struct Chunk {
    const uint8_t* data;
    size_t size;
    uint64_t at;  // microseconds
};

// Text as UTF-8, in an 8-bit set (Latin-1 here), or as UTF-8 where the
// bytes form it and 8-bit otherwise (the C locale).
enum class Text { Utf8, EightBit, Utf8First };

KeyDecoder DecoderFor(Text text) {
    KeyDecoder d;
    if (text != Text::Utf8) {
        auto latin1 = std::make_shared<std::array<char32_t, 128>>();
        for (size_t i = 0; i < 128; ++i) (*latin1)[i] = char32_t(0x80 + i);
        d.upperHalf = latin1;
        d.utf8First = text == Text::Utf8First;
    }
    ResetKeyDecoder(d);
    return d;
}

// The chunks each read at its moment, never expired between reads, and
// all their bytes in one read: the same keys.
void CheckLateReads(const std::vector<Chunk>& chunks, Text text) {
    KeyDecoder late = DecoderFor(text), once = DecoderFor(text);
    std::vector<uint8_t> lateKeys, onceKeys, all;
    for (const Chunk& c : chunks) {
        DecodeKeyBytes(late, c.data, c.size, c.at, lateKeys);
        all.insert(all.end(), c.data, c.data + c.size);
    }
    const uint64_t end = chunks.empty() ? 0 : chunks.back().at;
    DecodeKeyBytes(once, all.data(), all.size(), end, onceKeys);
    if (lateKeys != onceKeys) Fail("keys of late reads differ from those of one read", 0);
    ExpireKeyDecoder(late, end + kEscapeWaitMicroseconds, lateKeys);
    ExpireKeyDecoder(once, end + kEscapeWaitMicroseconds, onceKeys);
    if (lateKeys != onceKeys) Fail("keys of late reads differ from those of one read once expired", 0);
}

std::vector<uint8_t> Decode(const std::vector<Chunk>& chunks, bool byteByByte, Text text) {
    KeyDecoder d = DecoderFor(text);
    std::vector<uint8_t> keys;
    uint64_t now = 0;
    for (const Chunk& c : chunks) {
        now = c.at;
        size_t before = keys.size();
        ExpireKeyDecoder(d, now, keys);
        if (byteByByte) {
            for (size_t i = 0; i < c.size; ++i) DecodeKeyBytes(d, c.data + i, 1, now, keys);
        } else {
            DecodeKeyBytes(d, c.data, c.size, now, keys);
        }
        CheckKeys(keys, before);
        uint64_t deadline = KeyDecoderDeadline(d);
        if (deadline != UINT64_MAX && deadline > now + kEscapeWaitMicroseconds) Fail("a deadline too far ahead", 0);
    }
    // Once its wait is over nothing stays pending.
    size_t before = keys.size();
    ExpireKeyDecoder(d, now + kEscapeWaitMicroseconds, keys);
    CheckKeys(keys, before);
    if (KeyDecoderDeadline(d) != UINT64_MAX || !d.pending.empty()) Fail("bytes still pending after the wait", 0);
    return keys;
}

// An OSC whose body is `data` without ESC and BEL, repeated past 4 KiB,
// then 'z' (in reads of 1,000 bytes, a moment apart): 'z' alone, whether
// its bytes are read as UTF-8 or 8-bit.
void CheckLongString(const uint8_t* data, size_t size) {
    std::string body;
    for (size_t i = 0; i < size; ++i)
        if (data[i] != 0x1B && data[i] != 0x07) body += char(data[i]);
    if (body.empty()) return;
    std::string s = "\x1b]";
    while (s.size() < 4'500) s += body;
    s += "\az";
    KeyDecoder d = DecoderFor(Text::Utf8First);
    std::vector<uint8_t> keys;
    uint64_t at = 1'000'000;
    for (size_t i = 0; i < s.size(); i += 1'000, at += 1'000)
        DecodeKeyBytes(d, reinterpret_cast<const uint8_t*>(s.data()) + i, std::min<size_t>(1'000, s.size() - i), at, keys);
    ExpireKeyDecoder(d, at + kEscapeWaitMicroseconds, keys);
    if (keys != std::vector<uint8_t>{'z'}) Fail("a long control string typed keys", 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Chunk> chunks;
    uint64_t at = 1'000'000;
    size_t i = 0;
    while (i + 2 <= size) {
        size_t len = data[i] & 0x3F;
        at += uint64_t(data[i + 1]) * 1000;
        i += 2;
        if (len > size - i) len = size - i;
        chunks.push_back({data + i, len, at});
        i += len;
    }
    CheckLongString(data, size);
    for (Text text : {Text::Utf8, Text::EightBit, Text::Utf8First}) {
        std::vector<uint8_t> whole = Decode(chunks, false, text);
        std::vector<uint8_t> split = Decode(chunks, true, text);
        if (whole != split) Fail("keys differ when the reads are split byte by byte", 0);
        CheckLateReads(chunks, text);
    }
    return 0;
}
