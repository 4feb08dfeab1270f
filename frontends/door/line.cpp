// The bytes on the caller's line, both ways.
//
// Telnet (RFC 854): IAC (FFh) starts a command; WILL, WONT, DO and DONT
// (FBh-FEh) take one option byte, SB (FAh) runs to IAC SE (F0h), IAC IAC is
// a data byte FFh. A telnet client sends Enter as CR NUL or CR LF.
// Option negotiation follows RFC 1143: a request is refused once, and a
// refusal is never answered, so that two sides cannot loop.
#include "frontends/door/door.h"

#include "toolkit/term/cp437_caller.h"

namespace {

constexpr uint8_t kIac = 0xFF, kSb = 0xFA, kSe = 0xF0, kWill = 0xFB, kWont = 0xFC, kDo = 0xFD, kDont = 0xFE;

bool Offered(uint8_t option) { return option == kTelnetEcho || option == kTelnetSuppressGoAhead; }

// The answer to WILL, WONT, DO or DONT of an option, at most once for each.
void Answer(LineDecoder& d, uint8_t verb, uint8_t option) {
    uint8_t reply = 0;
    int side = 0;
    if (verb == kDo && !Offered(option)) reply = kWont;            // the door will not
    else if (verb == kDont && Offered(option)) reply = kWont;      // then it stops
    else if (verb == kWill && option == kTelnetWindowSize) reply = kDo, side = 1;  // it may say its size
    else if (verb == kWill) reply = kDont, side = 1;               // the client need not
    if (!reply) return;
    uint64_t& bits = d.refused[side][option / 64];
    const uint64_t bit = uint64_t(1) << (option % 64);
    if (bits & bit) return;
    bits |= bit;
    d.answers += char(kIac);
    d.answers += char(reply);
    d.answers += char(option);
}

// A finished subnegotiation: NAWS gives the width and the height, each in
// two bytes, high first.
void EndSub(LineDecoder& d) {
    const auto at = [&](size_t i) { return int(uint8_t(d.sub[i])); };
    if (d.sub.size() != 5 || at(0) != kTelnetWindowSize) return;
    d.windowColumns = at(1) << 8 | at(2);
    d.windowRows = at(3) << 8 | at(4);
}

void AppendByte(std::string& out, uint8_t b, bool telnet) {
    out += char(b);
    if (telnet && b == kIac) out += char(kIac);
}

}  // namespace

void DecodeLineBytes(LineDecoder& d, bool telnet, const uint8_t* data, size_t size, std::string& out) {
    using S = LineDecoder::State;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        // No subnegotiation the door takes runs this long: one that never
        // ended is dropped, and what follows is the caller's again.
        if (d.state == S::Sub && d.subBytes >= kLongestTelnetSub) d.state = S::Data;
        switch (d.state) {
        case S::AfterCr:
            d.state = S::Data;
            if (b == 0x00 || b == 0x0A) break;
            [[fallthrough]];
        case S::Data:
            if (telnet && b == kIac) d.state = S::Iac;
            else {
                out += char(b);
                if (b == 0x0D) d.state = S::AfterCr;
            }
            break;
        case S::Iac:
            if (b == kIac) {
                out += char(kIac);
                d.state = S::Data;
                break;
            }
            if (b >= kWill && b <= kDont) {
                d.verb = b;
                d.state = S::Option;
            } else {
                d.state = b == kSb ? S::Sub : S::Data;
                d.sub.clear();
                d.subBytes = 0;
            }
            break;
        case S::Option:
            Answer(d, d.verb, b);
            d.state = S::Data;
            break;
        case S::Sub:
            ++d.subBytes;
            if (b == kIac) d.state = S::SubIac;
            else if (d.sub.size() < 8) d.sub += char(b);
            break;
        case S::SubIac:
            ++d.subBytes;
            if (b == kSe) {
                EndSub(d);
                d.state = S::Data;
                break;
            }
            // IAC IAC within it is one FFh.
            if (b == kIac && d.sub.size() < 8) d.sub += char(b);
            d.state = S::Sub;
            break;
        }
    }
}

void AppendLineGlyph(std::string& out, char32_t ch, bool telnet, bool cterm) {
    AppendByte(out, Cp437Glyph(ch, cterm), telnet);
}

TermAbilities DoorAbilities(bool cp437, bool telnet, bool cterm) {
    TermAbilities a;
    a.depth = ColourDepth::Colours16;
    a.boldBright = cp437;
    a.backColourErase = true;
    a.eraseLine = true;
    a.eraseChars = false;
    a.repeatChar = false;
    if (cp437) a.glyph = [telnet, cterm](char32_t ch, std::string& out) { AppendLineGlyph(out, ch, telnet, cterm); };
    return a;
}

void ReadAsCaller(KeyDecoder& d, bool cp437) {
    d.upperHalf.reset();
    d.utf8First = d.utf8OnlyForCp437 = false;
    if (cp437) ReadAsCp437(d);
}
