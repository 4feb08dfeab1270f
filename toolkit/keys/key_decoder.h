// Turns the bytes a terminal sends for key presses into the PC's key bytes:
// a plain key as its code, an extended key as 0 followed by its scan code.
//
// It accepts the union of the encodings terminals use (CSI and SS3 cursor
// keys, CSI n~ editing and function keys, the modifier forms CSI 1;m X and
// CSI 27;m;c~, CSI c u, the Linux console's CSI [ A-E, CTerm's CSI U, V, K
// and @ for PgDn, PgUp, End and Ins), text in UTF-8 or in
// the locale's 8-bit character set taken into code page 437, and bracketed
// paste. A lone ESC is the Esc key once no sequence has followed it for a
// moment; ESC before a key that starts no sequence is Esc and that key (the
// program has no Alt keys, and Esc then Y in one read is two keys).
// What a terminal reports without being asked for a key (cursor position
// reports, device attributes, focus in and out, mode reports) is dropped,
// and so is a control string it sends (OSC, DCS, APC, PM, SOS: the answers
// to queries of its palette, its version or its abilities), whole up to its
// ST or BEL.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// How long an ESC waits for the rest of a sequence before it counts as Esc.
inline constexpr uint64_t kEscapeWaitMicroseconds = 25'000;

struct KeyDecoder {
    std::string pending;       // start of a sequence or character not yet complete
    uint64_t pendingSince = 0; // when its first byte arrived (microseconds)
    bool inPaste = false;      // between ESC[200~ and ESC[201~
    bool pasteAfterCr = false; // a pasted CR LF is one Enter
    bool discarding = false;   // inside an overlong sequence, up to its final byte
    // Inside a control string too long to hold, dropped up to its ST or BEL
    // (or the line's pause: no terminal leaves one open), and when the last
    // of its bytes came.
    bool inString = false;
    uint64_t stringSince = 0;
    // Text in an 8-bit character set: what each byte 80h-FFh types (0:
    // nothing). None: the text is UTF-8.
    std::shared_ptr<const std::array<char32_t, 128>> upperHalf;
    // With upperHalf: bytes that form UTF-8 are still read as UTF-8, the
    // others by the table (the C locale, whose terminals send either).
    bool utf8First = false;
    // With utf8First: UTF-8 only for a character that code page 437 has;
    // the bytes of any other are read by the table too. A door's callers
    // type either, and for one whose terminal sends code page 437 such a
    // run of bytes is text of its own, not a character to refuse.
    bool utf8OnlyForCp437 = false;
    // Characters typed that code page 437 lacks; the host answers each with
    // the bell and sets the count back.
    unsigned refused = 0;
    // 7Fh is the Delete key, as CTerm (SyncTERM) sends it beside 08h for
    // Backspace; elsewhere 7Fh is Backspace too (xterm, tmux, PuTTY).
    bool rubOutIsDelete = false;
    // A line slower than a local terminal's (a door's caller) splits an
    // arrow key's bytes further apart, so its host may wait longer.
    uint64_t escapeWaitMicroseconds = kEscapeWaitMicroseconds;
};

// Drops what is pending; the character set, the meaning of 7Fh and the Esc
// wait stay.
void ResetKeyDecoder(KeyDecoder& d);

// Decodes bytes read at `nowMicroseconds`, appending key bytes. Bytes that
// complete a pending sequence complete it however late they are read: only
// ExpireKeyDecoder settles by time, and a host calls it once it has read
// what was waiting, so that a busy moment cannot split a key.
void DecodeKeyBytes(KeyDecoder& d, const uint8_t* data, size_t size, uint64_t nowMicroseconds,
                    std::vector<uint8_t>& keys);

// Settles an unfinished sequence that has waited long enough: a lone ESC is
// Esc, ESC [ and ESC O are Esc then [ or O; the start of a control string
// that never ended is what a person types (Esc, then the keys after it),
// unless it ran too long for that; anything else is dropped.
void ExpireKeyDecoder(KeyDecoder& d, uint64_t nowMicroseconds, std::vector<uint8_t>& keys);

// The moment ExpireKeyDecoder has something to do, or UINT64_MAX.
uint64_t KeyDecoderDeadline(const KeyDecoder& d);
