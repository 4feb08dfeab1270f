// The state a VGA draws 80-column text from, as a file of fixed layout:
// what `--dump-state` writes and what tools/vga_boot.asm loads into an
// adapter's registers and memory. All numbers little-endian.
//
//   offset  size   contents
//   0000h   8      "QPHVGA1\n"
//   0008h   4      frame count: the cursor and blinking text are shown while
//                  bit 4 is 0 (16 frames on, 16 off)
//   000Ch   1      PEL mask (3C6h): FFh, as the machine's adapter never
//                  has it set otherwise
//   000Dh   1      attribute mode control (index 10h): bit 3 blink,
//                  bit 2 line graphics (ninth dot of C0h-DFh)
//   0010h   16     attribute palette (indexes 00h-0Fh): DAC entry of each
//                  text colour
//   0020h   25     CRTC registers 00h-18h (09h maximum scan line, 0Ah/0Bh
//                  cursor start and end, 0Ch/0Dh start address, 0Eh/0Fh
//                  cursor location); the rest of the first 512 bytes is 0
//   0200h   768    DAC: 256 entries of red, green, blue, 6 bits each;
//                  0 up to 0600h
//   0600h   8192   plane 2, font block 0: 256 glyphs of 32 lines
//   2600h   32768  text memory at B800h: character and attribute of each cell
//   A600h          end of file
#pragma once

#include "pc/machine.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kVgaStateFrame = 0x0008;
inline constexpr size_t kVgaStatePelMask = 0x000C;
inline constexpr size_t kVgaStateModeControl = 0x000D;
inline constexpr size_t kVgaStatePalette = 0x0010;
inline constexpr size_t kVgaStateCrtc = 0x0020;
inline constexpr size_t kVgaStateDac = 0x0200;
inline constexpr size_t kVgaStateFont = 0x0600;
inline constexpr size_t kVgaStateText = 0x2600;
inline constexpr size_t kVgaStateSize = 0xA600;

// The state of the frame the machine shows at its current clock.
std::vector<uint8_t> VgaStateOf(const Machine& m);
bool WriteVgaState(const std::string& path, const Machine& m);

// Puts a state into a machine (its clock at the start of the state's frame;
// the PEL mask is not read); false when the file is not a state.
bool ReadVgaState(const std::string& path, Machine& m);
