#include "toolkit/keys/key_decoder.h"

#include <string_view>

#include "pc/cp437.h"
#include "pc/scan_codes.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint8_t kEsc = 0x1B, kBel = 0x07;
// A sequence longer than this is garbage, not a key; a control string
// longer than this is no longer held but dropped as it comes, up to its end.
constexpr size_t kLongestSequence = 32;

// ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM) and ESC X (SOS) start a
// control string, which runs to ST (ESC \) or, as terminals also end them,
// BEL.
bool StartsString(const std::string& p) {
    if (p.size() < 2 || uint8_t(p[0]) != kEsc) return false;
    const char c = p[1];
    return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X';
}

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
void PushPlainByte(uint8_t b, bool rubOutIsDelete, std::vector<uint8_t>& keys) {
    switch (b) {
    case 0x00: return;  // Ctrl-Space: a 0 would read as the start of an extended key
    case 0x7F:
        if (rubOutIsDelete) PushExtended(keys, kScanDel);
        else keys.push_back(8);
        return;
    case 0x08: keys.push_back(8); return;
    default: keys.push_back(b); return;
    }
}

// A key that a terminal reports by its code point (CSI u, CSI 27;m;c~),
// where 7Fh is Backspace.
void PushCodePoint(KeyDecoder& d, long cp, std::vector<uint8_t>& keys) {
    if (cp <= 0 || cp > 0x10FFFF) return;
    if (cp < 0x80) PushPlainByte(uint8_t(cp), false, keys);
    else PushCharacter(d, char32_t(cp), keys);
}

// A byte from 80h as the character of the locale's 8-bit set.
void PushEightBit(KeyDecoder& d, uint8_t b, std::vector<uint8_t>& keys) {
    const char32_t u = (*d.upperHalf)[b - 0x80];
    if (u != 0) PushCharacter(d, u, keys);
    else ++d.refused;
}

// A character of text at the start of p: bytes consumed, 0 when incomplete.
// Ill-formed UTF-8 is refused as U+FFFD, one for each of its parts, or in
// the C locale's mix read as 8-bit text.
size_t TakeUtf8(KeyDecoder& d, const std::string& p, std::vector<uint8_t>& keys) {
    const uint8_t lead = uint8_t(p[0]);
    if (d.upperHalf && !d.utf8First) {
        PushEightBit(d, lead, keys);
        return 1;
    }
    const Utf8Scan c = ScanUtf8(p.data(), p.size());
    if (c.length == 0) return 0;
    if (c.wellFormed && !(d.upperHalf && d.utf8OnlyForCp437 && Cp437OfTyped(c.u) < 0)) {
        PushCharacter(d, c.u, keys);
        return c.length;
    }
    if (!d.upperHalf) {
        ++d.refused;
        return c.length;  // the odd byte after it starts afresh
    }
    PushEightBit(d, lead, keys);
    return 1;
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
    // CTerm's keys; a terminal sends these finals for nothing else.
    case 'U': PushExtended(keys, kScanPgDn); return;
    case 'V': PushExtended(keys, kScanPgUp); return;
    case 'K': PushExtended(keys, kScanEnd); return;
    case '@': PushExtended(keys, kScanIns); return;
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

// Any ESC but that of ST ends a control string. Before another ESC or a
// byte that starts no sequence it is the string's own end, as rxvt-unicode
// ends its answers (1: it goes with the string); before the start of a
// sequence the string was cut short and the ESC starts afresh (0).
size_t LoneEscEnds(char next) {
    return uint8_t(next) == kEsc || std::string_view("[]PO_^X").find(next) == std::string_view::npos ? 1 : 0;
}

// A control string from p[0] = ESC: the bytes of the whole string once its
// end has come (dropped), 0 while it runs on. One too long to hold is
// dropped byte by byte from then on, however long it runs.
size_t TakeString(KeyDecoder& d, const std::string& p) {
    for (size_t i = 2; i < p.size(); ++i) {
        if (uint8_t(p[i]) == kBel) return i + 1;
        if (uint8_t(p[i]) == kEsc) {
            if (i + 1 == p.size()) return 0;
            return p[i + 1] == '\\' ? i + 2 : i + LoneEscEnds(p[i + 1]);
        }
    }
    if (p.size() <= kLongestSequence) return 0;
    d.inString = true;
    return p.size();
}

// The next bytes of a control string too long to hold: how many it
// consumed, 0 when it needs more or when it has ended at an ESC that starts
// afresh.
size_t TakeInString(KeyDecoder& d, const std::string& p) {
    const uint8_t b = uint8_t(p[0]);
    if (b == kBel) {
        d.inString = false;
        return 1;
    }
    if (b == kEsc) {
        if (p.size() < 2) return 0;
        d.inString = false;
        return p[1] == '\\' ? 2 : LoneEscEnds(p[1]);
    }
    return 1;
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
    if (d.inString) {
        const size_t used = TakeInString(d, p);
        if (used > 0 || d.inString) return used;
    }
    if (d.inPaste) return TakePasted(d, p, keys);
    if (b >= 0x80) return TakeUtf8(d, p, keys);
    if (b != kEsc) {
        PushPlainByte(b, d.rubOutIsDelete, keys);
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
    case ']': case 'P': case '_': case '^': case 'X':
        return TakeString(d, p);
    default:
        keys.push_back(27);  // Esc, then the key (or whatever a second ESC starts)
        return 1;
    }
}

// Takes what it can from the start of the pending bytes.
void TakeAll(KeyDecoder& d, std::vector<uint8_t>& keys) {
    while (!d.pending.empty()) {
        size_t used = TakePending(d, keys);
        if (used == 0) break;
        d.pending.erase(0, used);
    }
}

// An OSC answer ("ESC ] 4;1;rgb:...") that a lone ESC ends: what no one
// types.
bool LoneEscAnswer(const std::string& p) {
    if (p.size() < 5 || p[1] != ']' || uint8_t(p.back()) != kEsc) return false;
    const size_t semi = p.find(';', 2);
    return semi != std::string::npos && semi > 2 &&
           p.find_first_not_of("0123456789", 2) == semi;
}

// What is pending once it has waited long enough.
void Settle(KeyDecoder& d, std::vector<uint8_t>& keys) {
    if (d.inString) {
        // A long string that never ended, perhaps at the ESC of its ST.
        d.inString = false;
    } else if (LoneEscAnswer(d.pending)) {
        // An answer ended by a lone ESC with nothing after it (rxvt-unicode's
        // last): dropped, not keys.
    } else if (StartsString(d.pending)) {
        // No terminal leaves a string open: a person typed Esc and then
        // these keys, which are read as keys (what still waits after them
        // is settled in turn, its wait already over).
        std::string typed = d.pending.substr(1);
        d.pending.clear();
        keys.push_back(27);
        d.pending = std::move(typed);
        TakeAll(d, keys);
        return;
    } else if (d.inPaste && d.pending == "\x1b") {
        // A paste whose closing bracket never came: a real Esc ends it, so
        // that Esc and the arrows cannot be lost for good.
        d.inPaste = false;
        keys.push_back(27);
    } else if (uint8_t(d.pending[0]) >= 0x80) {
        // The start of a UTF-8 character that never went on: 8-bit text,
        // or one refused character.
        if (!d.upperHalf) ++d.refused;
        else for (char b : d.pending) PushEightBit(d, uint8_t(b), keys);
    } else if (!d.inPaste) {
        if (d.pending == "\x1b") keys.push_back(27);
        else if (d.pending == "\x1b[" || d.pending == "\x1bO") keys.insert(keys.end(), {27, uint8_t(d.pending[1])});
    }
    d.pending.clear();
}

}  // namespace

void ResetKeyDecoder(KeyDecoder& d) {
    KeyDecoder fresh;
    fresh.upperHalf = std::move(d.upperHalf);
    fresh.utf8First = d.utf8First;
    fresh.utf8OnlyForCp437 = d.utf8OnlyForCp437;
    fresh.rubOutIsDelete = d.rubOutIsDelete;
    fresh.escapeWaitMicroseconds = d.escapeWaitMicroseconds;
    d = std::move(fresh);
}

uint64_t KeyDecoderDeadline(const KeyDecoder& d) {
    uint64_t at = d.pending.empty() ? UINT64_MAX : d.pendingSince + d.escapeWaitMicroseconds;
    if (d.inString) at = std::min(at, d.stringSince + d.escapeWaitMicroseconds);
    return at;
}

void ExpireKeyDecoder(KeyDecoder& d, uint64_t nowMicroseconds, std::vector<uint8_t>& keys) {
    while (nowMicroseconds >= KeyDecoderDeadline(d)) Settle(d, keys);
}

void DecodeKeyBytes(KeyDecoder& d, const uint8_t* data, size_t size, uint64_t nowMicroseconds,
                    std::vector<uint8_t>& keys) {
    for (size_t i = 0; i < size; ++i) {
        // A control string waits from its last byte, however slow its line.
        if (d.pending.empty() || StartsString(d.pending)) d.pendingSince = nowMicroseconds;
        d.pending += char(data[i]);
        TakeAll(d, keys);
        if (d.inString) d.stringSince = nowMicroseconds;
    }
}
