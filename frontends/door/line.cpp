// The bytes on the caller's line, both ways.
//
// Telnet (RFC 854): IAC (FFh) starts a command; WILL, WONT, DO and DONT
// (FBh-FEh) take one option byte, SB (FAh) runs to IAC SE (F0h), IAC IAC is
// a data byte FFh. A telnet client sends Enter as CR NUL or CR LF.
#include "frontends/door/door.h"

#include "pc/cp437.h"

namespace {

constexpr uint8_t kIac = 0xFF, kSb = 0xFA, kSe = 0xF0, kWill = 0xFB, kDont = 0xFE;

// Code page 437 glyphs of the control codes: a BBS terminal acts on some of
// those bytes rather than showing them, so they go as look-alikes.
constexpr char kControlStandIns[33] = " oo**** o*o**!!*><|!PS_|^v><L-^v";

void AppendByte(std::string& out, uint8_t b, bool telnet) {
    out += char(b);
    if (telnet && b == kIac) out += char(kIac);
}

// A CSI sequence's parameters with the bright 16 colours as BBS terminals
// take them: bold for a bright foreground (and normal intensity for a dark
// one), the dark background for a bright one.
std::string BbsColourParams(const std::string& params) {
    std::string out;
    size_t at = 0;
    while (at <= params.size()) {
        size_t end = params.find(';', at);
        if (end == std::string::npos) end = params.size();
        std::string p = params.substr(at, end - at);
        int v = p.empty() ? -1 : std::atoi(p.c_str());
        if (!out.empty()) out += ';';
        if (v >= 30 && v <= 37) out += "22;" + p;
        else if (v >= 90 && v <= 97) out += "1;" + std::to_string(v - 60);
        else if (v >= 100 && v <= 107) out += std::to_string(v - 60);
        else out += p;
        at = end + 1;
    }
    return out;
}

}  // namespace

void DecodeLineBytes(LineDecoder& d, bool telnet, const uint8_t* data, size_t size, std::string& out) {
    using S = LineDecoder::State;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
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
            } else if (b >= kWill && b <= kDont) {
                d.state = S::Option;
            } else {
                d.state = b == kSb ? S::Sub : S::Data;
            }
            break;
        case S::Option: d.state = S::Data; break;
        case S::Sub:
            if (b == kIac) d.state = S::SubIac;
            break;
        case S::SubIac: d.state = b == kSe ? S::Data : S::Sub; break;
        }
    }
}

void EncodeLineBytes(const std::string& in, bool cp437, bool telnet, std::string& out) {
    size_t i = 0;
    while (i < in.size()) {
        const uint8_t b = uint8_t(in[i]);
        if (b == 0x1B && i + 1 < in.size() && in[i + 1] == '[') {
            size_t end = i + 2;
            while (end < in.size() && !(in[end] >= 0x40 && in[end] <= 0x7E)) ++end;
            if (end >= in.size()) {
                out.append(in, i, std::string::npos);
                return;
            }
            if (cp437 && in[end] == 'm') out += "\x1b[" + BbsColourParams(in.substr(i + 2, end - i - 2)) + "m";
            else out.append(in, i, end + 1 - i);
            i = end + 1;
            continue;
        }
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        const size_t start = i;
        const char32_t u = DecodeUtf8(in, i);
        if (!cp437) {
            out.append(in, start, i - start);
            continue;
        }
        int c = Cp437OfUnicode(u);
        if (c < 0) c = '?';
        else if (c < 0x20) c = kControlStandIns[c];
        else if (c == 0x7F) c = '^';
        AppendByte(out, uint8_t(c), telnet);
    }
}
