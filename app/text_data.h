// Texts compiled in from app/logo.txt and app/info.txt (code page 437 bytes).
#pragma once

#include <array>
#include <string>

inline constexpr int kLogoRows = 9;
inline constexpr int InfoLineCount = 51;
extern const std::array<std::string, kLogoRows> LogoArt;  // 72 characters each
// Lines 1..51 at indices 0..50; lines 2-10 are the logo rows.
extern const std::array<std::string, InfoLineCount> InfoText;
