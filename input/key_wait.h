// The key wait of the field editor, with its screen saver (the idle clock),
// and the field input module's start-up settings.
#pragma once

#include <cstdint>
#include <string>

struct KeyWaitState {
    uint8_t LastKey = 0;  // the key of the latest WaitKey
    bool IdleEnabled = false;
    int16_t IdleTimeout = 0;
    void (*IdleHook)() = nullptr;
    // The idle clock.
    int16_t IdleSeconds = 0;
    int16_t LastSecond = 0;
    int16_t ClockColumn = 0;
    int16_t ClockRow = 0;
};

void InitFieldInput();
bool WaitKey(uint8_t& key);
void StartIdleClock();
void IdleClockTick(int16_t timeout);

std::string TimeText(bool withHours, bool withMinutes, bool withSeconds, bool withHundredths);
std::string ClockText();
std::string RightChars(uint8_t count, const std::string& text);
int16_t TextToInt(const std::string& text);
