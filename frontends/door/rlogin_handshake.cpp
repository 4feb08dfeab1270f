// RLogin's bytes (RFC 1282): the client's handshake, and the window sizes
// it sends among the caller's keys.
#include "frontends/door/rlogin.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

// In the order the client sends them; ReadRloginHandshake picks one by `fields - 1`, and its array
// of targets must keep the same order.
const char* const kFieldNames[] = {"the client's user", "the server's user", "the terminal"};
constexpr size_t kFields = 4;  // the leading NUL, then the three

// Leaving Reading is what stops the loop in ReadRloginHandshake; nothing here sets the state back,
// so a refusal is final for this reader.
void Refuse(RloginHandshakeReader& r, const std::string& why) {
    r.state = RloginHandshakeReader::State::Refused;
    r.refusal = why;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The fields once all are in: the tag and alias, the terminal's type and
// speed.
void Finish(RloginHandshakeReader& r) {
    RloginHandshake& h = r.handshake;
    const size_t close = h.serverUser.find(']');
    // "[XY]alice" has its ']' at 3, which gives tag "XY" and alias "alice". Without a '[' in front
    // or a ']' anywhere, the whole field is the alias and the tag stays empty.
    if (!h.serverUser.empty() && h.serverUser[0] == '[' && close != std::string::npos) {
        h.tag = h.serverUser.substr(1, close - 1);
        h.alias = h.serverUser.substr(close + 1);
    } else {
        h.alias = h.serverUser;
    }
    const size_t slash = h.terminal.find('/');
    // Lower case because RloginTerminalTakesUtf8 compares with lower-case names. With no slash,
    // substr takes the whole field.
    h.terminalType = Lower(h.terminal.substr(0, slash));
    if (slash != std::string::npos) {
        const std::string speed = h.terminal.substr(slash + 1);
        // Nine digits at most, so that std::stol cannot overflow even a 32-bit long and throw.
        // Anything else after the slash counts as no speed, not as a refusal.
        const bool digits = !speed.empty() && speed.size() <= 9 &&
                            std::all_of(speed.begin(), speed.end(), [](char c) { return c >= '0' && c <= '9'; });
        h.speed = digits ? std::stol(speed) : 0;
    }
    r.state = RloginHandshakeReader::State::Done;
}

}  // namespace

void ReadRloginHandshake(RloginHandshakeReader& r, const uint8_t* data, size_t size) {
    using S = RloginHandshakeReader::State;
    size_t i = 0;
    // Once Done the loop does not run and i stays 0, so a later call's bytes go to `rest` whole.
    // In the call that finishes, i ends one past the last NUL.
    for (; i < size && r.state == S::Reading; ++i) {
        const uint8_t b = data[i];
        ++r.bytes;
        if (r.fields == 0) {
            if (b != 0) Refuse(r, "the handshake does not start with a NUL");
            r.fields = 1;
            continue;
        }
        // `fields` is 1 to 3 here: 0 was dealt with above, and at 4 the state is no longer
        // Reading.
        const char* name = kFieldNames[r.fields - 1];
        if (b == 0) {
            std::string* fields[] = {&r.handshake.clientUser, &r.handshake.serverUser, &r.handshake.terminal};
            *fields[r.fields - 1] = r.field;
            r.field.clear();
            // The third NUL after the leading one completes the handshake. Empty fields are
            // accepted.
            if (++r.fields == kFields) Finish(r);
        } else if (b < 0x20 || b == 0x7F) {
            Refuse(r, std::string("a control character in ") + name);
        } else if (r.field.size() == kRloginFieldBytes) {
            // A field of exactly 64 bytes passes, since its NUL is tested first; the 65th byte is
            // refused. A whole handshake is thus at most 1 + 3 * 65 = 196 bytes.
            Refuse(r, std::string(name) + " is longer than " + std::to_string(kRloginFieldBytes) + " bytes");
        } else {
            r.field += char(b);
        }
    }
    if (r.state == S::Done) r.rest.append(reinterpret_cast<const char*>(data + i), size - i);
}

namespace {

constexpr uint8_t kWindowMagic[] = {0xFF, 0xFF, 's', 's'};
// The 4 bytes of the magic and four numbers of 2 bytes each.
constexpr size_t kWindowMessage = 12;

// Whether `held` can still become a window message.
bool MayBeWindow(const std::string& held) {
    for (size_t i = 0; i < held.size() && i < std::size(kWindowMagic); ++i)
        if (uint8_t(held[i]) != kWindowMagic[i]) return false;
    return true;
}

}  // namespace

// `held` lives on between calls, so a message split over several reads is still recognised. A lone
// FFh waits there until the next byte decides what it is.
void DecodeRloginBytes(RloginWindowReader& r, const uint8_t* data, size_t size, std::string& out) {
    for (size_t i = 0; i < size; ++i) {
        r.held += char(data[i]);
        // A start that turns out to be none is the caller's: its first byte
        // goes, and the rest may start a message of its own.
        while (!r.held.empty() && !MayBeWindow(r.held)) {
            // With FFh FFh FFh 's' 's' the third byte breaks the match; one FFh goes out, and the
            // two left still open the message.
            out += r.held[0];
            r.held.erase(0, 1);
        }
        // Only a `held` that begins with the whole magic can grow this long.
        if (r.held.size() == kWindowMessage) {
            const auto at = [&](size_t k) { return int(uint8_t(r.held[k])) << 8 | int(uint8_t(r.held[k + 1])); };
            // 00h 19h 00h 50h gives 25 rows and 80 columns. The pixel sizes in the last 4 bytes
            // are dropped.
            r.rows = at(4);
            r.columns = at(6);
            r.held.clear();
        }
    }
}

// A newline comes out as \x0a. Since the backslash is escaped as well (\x5c), a caller who types
// \x0a cannot pass for one who sent the byte.
std::string ShownInLog(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Expects lower case, as Finish leaves it. The family must equal a name in full; an empty type
// matches none and so means code page 437.
bool RloginTerminalTakesUtf8(const std::string& terminalType) {
    static const char* const kUnixTerminals[] = {"xterm", "rxvt",  "screen", "tmux",    "linux",  "vt100",
                                                 "vt102", "vt220", "vt320",  "konsole", "gnome",  "alacritty",
                                                 "kitty", "foot",  "putty",  "st",      "wezterm", "iterm2"};
    // Its family: xterm of xterm-256color, screen of screen.xterm-256color.
    const std::string family = terminalType.substr(0, terminalType.find_first_of("-."));
    return std::any_of(std::begin(kUnixTerminals), std::end(kUnixTerminals),
                       [&](const char* t) { return family == t; });
}
