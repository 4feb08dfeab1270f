#include "host/key_decoder.h"

#include "pc/cp437.h"
#include "pc/scan_codes.h"

#include <cstdlib>

namespace {

constexpr uint8_t kEsc = 0x1B;
// A sequence longer than this is garbage, not a key.
constexpr size_t kLongestSequence = 32;

void PushExtended(std::vector<uint8_t>& keys, uint8_t scan) {
    keys.push_back(0);
    keys.push_back(scan);
}

// A character of text as its code page 437 byte; one it lacks is refused.
void PushCharacter(KeyDecoder& d, char32_t u, std::vector<uint8_t>& keys) {
    const int c = Cp437OfTyped(u);
    if (c > 0) keys.push_back(uint8_t(c));
    else if (c < 0) ++d.refused;
}

// A byte below 80h that stands alone.
void PushPlainByte(uint8_t b, std::vector<uint8_t>& keys) {
    switch (b) {
    case 0x00: return;  // Ctrl-Space: a 0 would read as the start of an extended key
    case 0x08: case 0x7F: keys.push_back(8); return;
    default: keys.push_back(b); return;
    }
}

// A key that a terminal reports by its code point (CSI u, CSI 27;m;c~).
void PushCodePoint(KeyDecoder& d, long cp, std::vector<uint8_t>& keys) {
    if (cp <= 0 || cp > 0x10FFFF) return;
    if (cp < 0x80) PushPlainByte(uint8_t(cp), keys);
    else PushCharacter(d, char32_t(cp), keys);
}

size_t Utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A byte from 80h as the character of the locale's 8-bit set.
void PushEightBit(KeyDecoder& d, uint8_t b, std::vector<uint8_t>& keys) {
    const char32_t u = (*d.upperHalf)[b - 0x80];
    if (u != 0) PushCharacter(d, u, keys);
    else ++d.refused;
}

// A character of text at the start of p: bytes consumed, 0 when incomplete.
size_t TakeUtf8(KeyDecoder& d, const std::string& p, std::vector<uint8_t>& keys) {
    const uint8_t lead = uint8_t(p[0]);
    if (d.upperHalf && !d.utf8First) {
        PushEightBit(d, lead, keys);
        return 1;
    }
    size_t len = Utf8Length(lead);
    if (len == 0) {
        if (d.upperHalf) PushEightBit(d, lead, keys);
        return 1;
    }
    for (size_t k = 1; k < len; ++k) {
        if (k >= p.size()) return 0;
        if ((uint8_t(p[k]) & 0xC0) != 0x80) {
            if (!d.upperHalf) return k;  // the odd byte starts afresh
            PushEightBit(d, lead, keys);
            return 1;
        }
    }
    size_t i = 0;
    PushCharacter(d, DecodeUtf8(p.substr(0, len), i), keys);
    return len;
}

struct Csi {
    size_t length = 0;  // bytes of the whole sequence; 0 while incomplete
    bool wellFormed = false;
    bool overlong = false;
    std::string params;
    bool intermediates = false;
    char final = 0;
};

// ESC [ params intermediates final, from p[0] = ESC.
Csi ScanCsi(const std::string& p) {
    Csi c;
    size_t i = 2;
    while (i < p.size() && uint8_t(p[i]) >= 0x30 && uint8_t(p[i]) <= 0x3F) ++i;
    c.params = p.substr(2, i - 2);
    while (i < p.size() && uint8_t(p[i]) >= 0x20 && uint8_t(p[i]) <= 0x2F) {
        c.intermediates = true;
        ++i;
    }
    if (i >= p.size()) {
        if (p.size() > kLongestSequence) {
            c.length = p.size();
            c.overlong = true;
        }
        return c;
    }
    uint8_t f = uint8_t(p[i]);
    if (f < 0x40 || f > 0x7E) {
        c.length = i;  // broken off: drop what came so far, the odd byte starts afresh
        return c;
    }
    c.length = i + 1;
    c.wellFormed = true;
    c.final = char(f);
    return c;
}

std::vector<long> Numbers(const std::string& params) {
    std::vector<long> n;
    size_t start = 0;
    for (;;) {
        size_t end = params.find(';', start);
        std::string part = params.substr(start, end == std::string::npos ? std::string::npos : end - start);
        n.push_back(part.empty() ? -1 : std::strtol(part.c_str(), nullptr, 10));
        if (end == std::string::npos) return n;
        start = end + 1;
    }
}

// The keys that share a final byte between CSI and SS3 forms.
bool PushCursorOrFunctionKey(char final, std::vector<uint8_t>& keys) {
    switch (final) {
    case 'A': PushExtended(keys, kScanUp); return true;
    case 'B': PushExtended(keys, kScanDown); return true;
    case 'C': PushExtended(keys, kScanRight); return true;
    case 'D': PushExtended(keys, kScanLeft); return true;
    case 'H': PushExtended(keys, kScanHome); return true;
    case 'F': PushExtended(keys, kScanEnd); return true;
    case 'P': case 'Q': case 'R': case 'S': PushExtended(keys, uint8_t(kScanF1 + (final - 'P'))); return true;
    default: return false;
    }
}

// CSI n ~ : editing keys and F5-F12.
void PushTildeKey(long n, std::vector<uint8_t>& keys) {
    switch (n) {
    case 1: case 7: PushExtended(keys, kScanHome); return;
    case 2: PushExtended(keys, kScanIns); return;
    case 3: PushExtended(keys, kScanDel); return;
    case 4: case 8: PushExtended(keys, kScanEnd); return;
    case 5: PushExtended(keys, kScanPgUp); return;
    case 6: PushExtended(keys, kScanPgDn); return;
    case 11: case 12: case 13: case 14: case 15: PushExtended(keys, uint8_t(kScanF1 + (n - 11))); return;
    case 17: case 18: case 19: case 20: case 21: PushExtended(keys, uint8_t(kScanF1 + 5 + (n - 17))); return;
    case 23: PushExtended(keys, kScanF11); return;
    case 24: PushExtended(keys, kScanF12); return;
    default: return;
    }
}

void InterpretCsi(KeyDecoder& d, const Csi& c, std::vector<uint8_t>& keys) {
    if (c.intermediates) return;
    // Private forms (mouse reports, replies to queries) carry no key.
    if (!c.params.empty() && (c.params[0] == '<' || c.params[0] == '=' || c.params[0] == '>' || c.params[0] == '?'))
        return;
    std::vector<long> n = Numbers(c.params);
    // CSI row;column R answers the ESC[6n that boards send to learn the
    // screen's size, and would read as F3. F3 comes as CSI R or, with
    // modifiers, CSI 1;m R (m from 2 to 16); any other R is a report.
    if (c.final == 'R' && !c.params.empty() && !(n.size() == 2 && n[0] == 1 && n[1] >= 2 && n[1] <= 16)) return;
    if (PushCursorOrFunctionKey(c.final, keys)) return;
    switch (c.final) {
    case 'Z': PushExtended(keys, kScanShiftTab); return;
    case 'u': PushCodePoint(d, n[0], keys); return;
    case '~':
        if (n[0] == 200) d.inPaste = true;
        else if (n[0] == 27 && n.size() >= 3) PushCodePoint(d, n[2], keys);
        else PushTildeKey(n[0], keys);
        return;
    default: return;
    }
}

// ESC O [params] final, from p[0] = ESC.
size_t TakeSs3(KeyDecoder& d, const std::string& p, std::vector<uint8_t>& keys) {
    size_t i = 2;
    while (i < p.size() && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';')) ++i;
    if (i >= p.size()) {
        if (p.size() <= kLongestSequence) return 0;
        d.discarding = true;
        return p.size();
    }
    uint8_t f = uint8_t(p[i]);
    if (f < 0x40 || f > 0x7E) return i;
    if (f == 'M') keys.push_back(13);  // keypad Enter
    else PushCursorOrFunctionKey(char(f), keys);
    return i + 1;
}

// Text between the paste brackets: characters, Enter for line ends, Tab.
size_t TakePasted(KeyDecoder& d, const std::string& p, std::vector<uint8_t>& keys) {
    uint8_t b = uint8_t(p[0]);
    if (b == kEsc) {
        if (p.size() < 2) return 0;
        if (p[1] != '[') return 1;
        Csi c = ScanCsi(p);
        if (c.wellFormed && c.final == '~' && c.params == "201") d.inPaste = false;
        return c.length;
    }
    bool cr = b == 0x0D;
    bool afterCr = d.pasteAfterCr;
    d.pasteAfterCr = cr;
    if (b >= 0x80) return TakeUtf8(d, p, keys);
    if (cr || (b == 0x0A && !afterCr)) keys.push_back(13);
    else if (b == 0x09) keys.push_back(9);
    else if (b >= 0x20 && b < 0x7F) keys.push_back(b);
    return 1;
}

// Interprets the start of the pending bytes: how many it consumed, 0 when
// it needs more.
size_t TakePending(KeyDecoder& d, std::vector<uint8_t>& keys) {
    const std::string& p = d.pending;
    uint8_t b = uint8_t(p[0]);
    if (d.discarding) {
        if (b >= 0x20 && b < 0x40) return 1;
        d.discarding = false;
        if (b >= 0x40 && b <= 0x7E) return 1;
    }
    if (d.inPaste) return TakePasted(d, p, keys);
    if (b >= 0x80) return TakeUtf8(d, p, keys);
    if (b != kEsc) {
        PushPlainByte(b, keys);
        return 1;
    }
    if (p.size() < 2) return 0;
    switch (p[1]) {
    case '[': {
        if (p.size() < 3) return 0;
        if (p[2] == '[') {  // Linux console F1-F5: ESC [ [ A-E
            if (p.size() < 4) return 0;
            if (p[3] >= 'A' && p[3] <= 'E') PushExtended(keys, uint8_t(kScanF1 + (p[3] - 'A')));
            return 4;
        }
        Csi c = ScanCsi(p);
        if (c.wellFormed) InterpretCsi(d, c, keys);
        d.discarding = c.overlong;
        return c.length;
    }
    case 'O':
        return p.size() < 3 ? 0 : TakeSs3(d, p, keys);
    default:
        keys.push_back(27);  // Esc, then the key (or whatever a second ESC starts)
        return 1;
    }
}

}  // namespace

void ResetKeyDecoder(KeyDecoder& d) {
    KeyDecoder fresh;
    fresh.upperHalf = std::move(d.upperHalf);
    fresh.utf8First = d.utf8First;
    fresh.escapeWaitMicroseconds = d.escapeWaitMicroseconds;
    d = std::move(fresh);
}

uint64_t KeyDecoderDeadline(const KeyDecoder& d) {
    return d.pending.empty() ? UINT64_MAX : d.pendingSince + d.escapeWaitMicroseconds;
}

void ExpireKeyDecoder(KeyDecoder& d, uint64_t nowMicroseconds, std::vector<uint8_t>& keys) {
    if (d.pending.empty() || nowMicroseconds < KeyDecoderDeadline(d)) return;
    if (d.inPaste && d.pending == "\x1b") {
        // A paste whose closing bracket never came: a real Esc ends it, so
        // that Esc and the arrows cannot be lost for good.
        d.inPaste = false;
        keys.push_back(27);
    } else if (d.upperHalf && uint8_t(d.pending[0]) >= 0x80) {
        // The start of a UTF-8 character that never went on: 8-bit text.
        for (char b : d.pending) PushEightBit(d, uint8_t(b), keys);
    } else if (!d.inPaste) {
        if (d.pending == "\x1b") keys.push_back(27);
        else if (d.pending == "\x1b[" || d.pending == "\x1bO") keys.insert(keys.end(), {27, uint8_t(d.pending[1])});
    }
    d.pending.clear();
}

void DecodeKeyBytes(KeyDecoder& d, const uint8_t* data, size_t size, uint64_t nowMicroseconds,
                    std::vector<uint8_t>& keys) {
    for (size_t i = 0; i < size; ++i) {
        if (d.pending.empty()) d.pendingSince = nowMicroseconds;
        d.pending += char(data[i]);
        while (!d.pending.empty()) {
            size_t used = TakePending(d, keys);
            if (used == 0) break;
            d.pending.erase(0, used);
        }
    }
}
