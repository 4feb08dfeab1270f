// The key wait of the field editor and its screen saver. The saver counts
// changes of the seconds value rather than measuring time: after IdleTimeout
// changes without a key it blanks one random cell on every poll and shows the
// time of day at a random place that moves on every further change.
#include "input/key_wait.h"

#include "pc/attachment.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/pc.h"
#include "screen/direct_screen.h"

#include <cstdint>

namespace {

// This module's part of the program run.
KeyWaitState& KeyWait() { return Attached<KeyWaitState>("no program attached"); }

constexpr int16_t kWaitSlot = 1;

void NoIdleHook() {}

int16_t ReadSecond() { return TextToInt(RightChars(2, ClockText())); }

// Columns 0..72 keep the clock's eight characters left of column 80.
void PlaceClock() {
    KeyWaitState& keyWait = KeyWait();
    keyWait.ClockColumn = int16_t(RandomBelow(73));
    keyWait.ClockRow = int16_t(RandomBelow(26));
}

std::string TwoDigits(uint8_t value) {
    if (value >= 10) return std::to_string(value);
    return {'0', char('0' + value)};
}

// Until the clock shows, the polls of a wait change nothing before the
// seconds do, and with the clock off nothing before a key; the machine is
// told, so that it may let those polls pass in one step.
void DeclareQuietPolls() {
    const KeyWaitState& keyWait = KeyWait();
    if (keyWait.IdleHook && keyWait.IdleHook != NoIdleHook) return;
    if (!keyWait.IdleEnabled) DeclareIdlePolls(IdlePolls::UntilKey);
    else if (keyWait.IdleSeconds <= keyWait.IdleTimeout) DeclareIdlePolls(IdlePolls::UntilNextSecond);
}

}  // namespace

void InitFieldInput() {
    KeyWaitState& keyWait = KeyWait();
    keyWait.IdleHook = NoIdleHook;
    keyWait.IdleTimeout = 120;
    keyWait.IdleEnabled = true;
    SetBreakCheck(false);  // Ctrl-Break and Ctrl-C arrive as the key byte 3
}

void StartIdleClock() {
    KeyWaitState& keyWait = KeyWait();
    keyWait.IdleSeconds = 0;
    keyWait.LastSecond = ReadSecond();
    PlaceClock();
}

void IdleClockTick(int16_t timeout) {
    KeyWaitState& keyWait = KeyWait();
    const int16_t now = ReadSecond();
    if (keyWait.IdleSeconds > timeout) {
        const int16_t column = int16_t(RandomBelow(81));  // the column is drawn before the row
        const int16_t row = int16_t(RandomBelow(26));
        WriteAt(column, row, 0, 0, " ");
        WriteAt(keyWait.ClockColumn, keyWait.ClockRow, 15, 7, ClockText());
    }
    if (now == keyWait.LastSecond) return;
    keyWait.LastSecond = ReadSecond();
    ++keyWait.IdleSeconds;
    if (keyWait.IdleSeconds <= timeout) return;
    // Leave a dim trail where the clock stood; the blanking eats it later.
    WriteAt(keyWait.ClockColumn, keyWait.ClockRow, 7, 0, ClockText());
    PlaceClock();
    WriteAt(keyWait.ClockColumn, keyWait.ClockRow, 15, 7, ClockText());
    if (keyWait.IdleSeconds > timeout + 1) keyWait.IdleSeconds = int16_t(timeout + 1);
}

bool WaitKey(uint8_t& key) {
    KeyWaitState& keyWait = KeyWait();
    StartIdleClock();
    SaveScreen(kWaitSlot);
    for (;;) {
        if (keyWait.IdleEnabled) IdleClockTick(keyWait.IdleTimeout);
        if (keyWait.IdleHook) keyWait.IdleHook();
        DeclareQuietPolls();
        if (KeyWaiting()) {
            RestoreScreen(kWaitSlot);
            const uint8_t b = ReadKeyByte();
            const bool extended = b == 0;
            key = extended ? ReadKeyByte() : b;
            keyWait.LastKey = key;
            return extended;
        }
    }
}

std::string TimeText(bool withHours, bool withMinutes, bool withSeconds, bool withHundredths) {
    const DosTime t = GetSystemTime();
    std::string digits;
    if (withHours) digits += TwoDigits(t.hour);
    if (withMinutes) digits += TwoDigits(t.minute);
    if (withSeconds) digits += TwoDigits(t.second);
    if (withHundredths) digits += TwoDigits(t.hundredths);
    std::string result;
    for (size_t i = 1; i <= digits.size(); ++i) {
        if ((i == 3 || i == 5 || i == 7) && digits.size() > i) result += ':';
        result += digits[i - 1];
    }
    return result;
}

std::string ClockText() { return TimeText(true, true, true, false); }

std::string RightChars(uint8_t count, const std::string& text) {
    if (text.empty() || count == 0) return "";
    if (count >= text.size()) return text;
    return text.substr(text.size() - count);
}

// Leading blanks and one sign are read, then decimal digits to the end of
// the text; anything else, or a value outside 16 bits, reads as 0.
int16_t TextToInt(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return 0;
    long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + (text[i] - '0');
        if (value > 32768) return 0;
    }
    if (negative) value = -value;
    return value > INT16_MAX ? 0 : int16_t(value);
}
