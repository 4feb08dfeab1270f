// The info viewer: the group's 51-line info text, 24 lines a page.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int InfoPageHeight = 24;
inline constexpr const char* SectionMarker = "\x1E\x1F";
inline constexpr const char* StampMarker = "QPH.NFO compiled";

struct InfoViewerState {
    int16_t ViewBottom = 0;
    uint32_t redraws = 0;  // pages drawn since start, for tests
};

// Returns the key byte that closed the viewer, for the shell's KeyCode.
uint8_t ShowInfo();
void PrintInfoLine(const std::string& s);
