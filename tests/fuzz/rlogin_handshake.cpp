// Fuzz target: the RLogin server's reading of the client's bytes, the
// handshake and then the window sizes among the keys, on any byte stream
// cut into reads anywhere. Nothing may depend on how the stream was cut; a
// handshake done has fields within their bound and without control
// characters, its tag and alias give back the server's user, and its rest
// is the stream after its last NUL; the keys and the window messages taken
// out add up to the bytes that came, and are those of a plain scan of the
// rest (a message wherever FFh FFh 's' 's' and 8 more bytes are).
//
// Input: the stream; each byte below 4 also marks a cut after it.
#include "frontends/door/rlogin.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "rlogin: %s\n", what);
    std::abort();
}

struct Result {
    RloginHandshakeReader handshake;
    std::string keys;
    RloginWindowReader window;
    size_t messages = 0;
};

// cutting: 0 one read, 1 at the marks, 2 every byte.
Result Read(const uint8_t* data, size_t size, int cutting) {
    Result r;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        const bool cut = cutting == 2 || (cutting == 1 && data[i] < 4);
        if (!cut && i + 1 < size) continue;
        if (r.handshake.state == RloginHandshakeReader::State::Reading) {
            ReadRloginHandshake(r.handshake, data + start, i + 1 - start);
            if (r.handshake.state == RloginHandshakeReader::State::Done) {
                const std::string rest = r.handshake.rest;
                DecodeRloginBytes(r.window, reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), r.keys);
            }
        } else if (r.handshake.state == RloginHandshakeReader::State::Done) {
            // Byte by byte here, to count the window messages.
            for (size_t k = start; k <= i; ++k) {
                const size_t held = r.window.held.size();
                DecodeRloginBytes(r.window, data + k, 1, r.keys);
                r.messages += held == 11 && r.window.held.empty();
            }
        }
        start = i + 1;
    }
    return r;
}

bool SameHandshake(const RloginHandshakeReader& a, const RloginHandshakeReader& b) {
    return a.state == b.state && a.refusal == b.refusal && a.bytes == b.bytes &&
           a.handshake.clientUser == b.handshake.clientUser && a.handshake.serverUser == b.handshake.serverUser &&
           a.handshake.terminal == b.handshake.terminal && a.handshake.tag == b.handshake.tag &&
           a.handshake.alias == b.handshake.alias && a.handshake.speed == b.handshake.speed;
}

void CheckField(const std::string& f) {
    if (f.size() > kRloginFieldBytes) Fail("a field over its bound");
    for (unsigned char c : f)
        if (c < 0x20 || c == 0x7F) Fail("a control character in a field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Result whole = Read(data, size, 0), marked = Read(data, size, 1), bytes = Read(data, size, 2);
    if (!SameHandshake(whole.handshake, marked.handshake) || !SameHandshake(whole.handshake, bytes.handshake))
        Fail("the handshake depends on how the reads were cut");
    if (whole.keys + whole.window.held != marked.keys + marked.window.held ||
        whole.keys + whole.window.held != bytes.keys + bytes.window.held)
        Fail("the keys depend on how the reads were cut");
    if (whole.window.rows != bytes.window.rows || whole.window.columns != bytes.window.columns ||
        whole.window.rows != marked.window.rows || whole.window.columns != marked.window.columns)
        Fail("the window size depends on how the reads were cut");
    const RloginHandshakeReader& h = whole.handshake;
    if (h.bytes > size) Fail("more bytes taken than came");
    switch (h.state) {
    case RloginHandshakeReader::State::Reading:
        if (h.bytes != size) Fail("bytes left over while still reading");
        break;
    case RloginHandshakeReader::State::Refused:
        if (h.refusal.empty()) Fail("a refusal without a reason");
        break;
    case RloginHandshakeReader::State::Done: {
        CheckField(h.handshake.clientUser);
        CheckField(h.handshake.serverUser);
        CheckField(h.handshake.terminal);
        if (h.bytes == 0 || data[h.bytes - 1] != 0) Fail("a handshake that does not end with its NUL");
        const std::string& u = h.handshake.serverUser;
        const std::string again = u.size() && u[0] == '[' && u.find(']') != std::string::npos
                                      ? "[" + h.handshake.tag + "]" + h.handshake.alias
                                      : h.handshake.alias;
        if (again != u) Fail("the tag and alias do not give back the server's user");
        if (std::string(reinterpret_cast<const char*>(data + h.bytes), size - h.bytes) != h.rest)
            Fail("the rest is not the stream after the handshake");
        if (bytes.keys.size() + bytes.window.held.size() + 12 * bytes.messages != h.rest.size())
            Fail("the keys and the window messages do not add up to the bytes");
        std::string scanned;
        size_t at = 0;
        while (at < h.rest.size()) {
            const size_t left = h.rest.size() - at;
            if (std::string("\xff\xffss").compare(0, std::min<size_t>(4, left), h.rest, at, 4) == 0) {
                if (left < 12) break;  // a message still to come whole
                at += 12;
            } else {
                scanned += h.rest[at++];
            }
        }
        if (scanned != whole.keys) Fail("the keys are not those of a plain scan");
        break;
    }
    }
    return 0;
}
