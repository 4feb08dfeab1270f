// The emulated VGA's I/O ports, register indices and register bits, by the
// names that code which programs the adapter uses. The devices behind them
// are pc/vga_dac.cpp, pc/vga_crtc.cpp and pc/vga_status.cpp.
#pragma once

#include <cstdint>

// DAC (pc/vga_dac.cpp).
inline constexpr uint16_t kPortDacReadIndex = 0x3C7;
inline constexpr uint16_t kPortDacWriteIndex = 0x3C8;
inline constexpr uint16_t kPortDacData = 0x3C9;

// CRTC (pc/vga_crtc.cpp): index and data.
inline constexpr uint16_t kPortCrtcIndex = 0x3D4;
inline constexpr uint16_t kPortCrtcData = 0x3D5;

inline constexpr uint8_t kCrtcMaximumScanLine = 0x09;    // bits 0-4: cell height - 1
inline constexpr uint8_t kCrtcCursorStart = 0x0A;        // bits 0-4: first line, bit 5: cursor off
inline constexpr uint8_t kCrtcCursorEnd = 0x0B;          // bits 0-4: last line
inline constexpr uint8_t kCrtcStartAddressHigh = 0x0C;   // the cell the display starts with
inline constexpr uint8_t kCrtcStartAddressLow = 0x0D;
inline constexpr uint8_t kCrtcCursorLocationHigh = 0x0E; // the cell the cursor is in
inline constexpr uint8_t kCrtcCursorLocationLow = 0x0F;
inline constexpr uint8_t kCrtcRegisterCount = 0x19;      // 00h-18h

inline constexpr uint8_t kCrtcScanLineBits = 0x1F;  // the line field of 09h, 0Ah and 0Bh
inline constexpr uint8_t kCrtcCursorOff = 0x20;     // in 0Ah

// Input status 1 (pc/vga_status.cpp).
inline constexpr uint16_t kPortInputStatus = 0x3DA;
inline constexpr uint8_t kStatusDisplayDisabled = 0x01;  // horizontal or vertical blanking
inline constexpr uint8_t kStatusVerticalRetrace = 0x08;
