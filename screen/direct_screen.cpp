// The direct screen writer. It works on page 0 of text memory beside the
// console: no CurrentAttr, no cursor movement, one 16-bit store per cell.
//
// Input status register 3DAh, as read here:
//   bit 3  vertical retrace under way
//   bit 0  display disabled (horizontal or vertical blanking)
// A colour adapter without EGA/VGA support shows snow when the page is touched
// while it draws, so with RetraceSync each cell moves only during blanking.
#include "screen/direct_screen.h"

#include "pc/attachment.h"
#include "pc/console.h"
#include "pc/dos.h"

#include <cstring>

namespace {

// This module's part of the program run.
DirectScreenState& Screen() { return Attached<DirectScreenState>("no program attached"); }

constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint8_t kDisplayDisabled = 0x01;
constexpr uint16_t kCellSize = 4;  // the slot's cell: offset word, segment word of the image

bool SlotInRange(int16_t slot) { return slot >= 1 && slot <= kScreenSlots; }

// A heap address as the segment:offset pair that the program's far pointers hold.
uint16_t SegmentOf(uint32_t address) { return uint16_t(address >> 4); }
uint16_t OffsetOf(uint32_t address) { return uint16_t(address & 0xF); }

void StoreFarPointer(uint32_t cell, uint32_t target) {
    uint8_t* p = LinearPointer(cell);
    const uint16_t off = OffsetOf(target), seg = SegmentOf(target);
    p[0] = uint8_t(off);
    p[1] = uint8_t(off >> 8);
    p[2] = uint8_t(seg);
    p[3] = uint8_t(seg >> 8);
}

uint32_t LoadFarPointer(uint32_t cell) {
    const uint8_t* p = LinearPointer(cell);
    const uint16_t off = uint16_t(p[0] | p[1] << 8), seg = uint16_t(p[2] | p[3] << 8);
    return (uint32_t(seg) << 4) + off;
}

// 4000 bytes in one move, with no regard for the display.
void BlockMove(uint32_t from, uint32_t to) {
    const uint8_t* src = LinearPointer(from);
    uint8_t* dst = LinearPointer(to);
    std::memmove(dst, src, kPageBytes);
}

uint32_t PageAddress() { return uint32_t(Screen().VideoSegment) << 4; }

}  // namespace

uint8_t GetVideoMode() {
    Registers& r = Screen().regs;
    r.ax = 0x0F00;
    CallVideoBios(r);
    return r.al();
}

void InitDirectScreen() { Screen().VideoSegment = GetVideoMode() == 7 ? 0xB000 : 0xB800; }

void WaitForBlanking() {
    // Interrupts stay off from here until the caller's one transfer is done;
    // the emulated machine takes no interrupts, so there is nothing to mask.
    for (;;) {
        uint8_t status = InPort(kInputStatus);
        if (status & kVerticalRetrace) return;
        if (status & kDisplayDisabled) continue;  // let a blanking interval already under way pass
        while (!(InPort(kInputStatus) & kDisplayDisabled)) {
        }
        return;  // the very start of the next horizontal blanking
    }
}

void WriteAt(int16_t column, int16_t row, int16_t foreground, int16_t background, std::string text) {
    DirectScreenState& directScreen = Screen();
    const uint8_t attribute = uint8_t((background << 4) | foreground);
    const bool sync = directScreen.RetraceSync == 1;
    const int first = (row - 1) * 80 + (column - 1);
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = first + int(i);
        if (c < 0 || c >= kPageCells) continue;
        if (sync) WaitForBlanking();
        PokeWord(directScreen.VideoSegment, uint16_t(2 * c), uint16_t(attribute << 8 | uint8_t(text[i])));
    }
}

void SaveScreen(int16_t slot) {
    DirectScreenState& directScreen = Screen();
    if (!SlotInRange(slot)) return;
    directScreen.savedColumn = uint8_t(CursorColumn());
    directScreen.savedRow = uint8_t(CursorRow());
    directScreen.RetraceSync = SnowCheck() ? 1 : 0;
    const uint32_t cell = GetMem(kCellSize);
    directScreen.ScreenSlots[size_t(slot)] = cell;
    const uint32_t image = GetMem(kPageBytes);
    StoreFarPointer(cell, image);
    directScreen.held[size_t(slot)] = true;

    if (directScreen.RetraceSync == 1) {
        for (uint16_t c = 0; c < kPageCells; ++c) {
            WaitForBlanking();
            const uint16_t word = PeekWord(directScreen.VideoSegment, uint16_t(2 * c));
            PokeWord(SegmentOf(image), uint16_t(OffsetOf(image) + 2 * c), word);
        }
    } else {
        BlockMove(PageAddress(), image);
    }
}

void RestoreScreen(int16_t slot) {
    DirectScreenState& directScreen = Screen();
    if (!SlotInRange(slot) || !directScreen.held[size_t(slot)]) return;
    const uint32_t cell = directScreen.ScreenSlots[size_t(slot)];
    const uint32_t image = LoadFarPointer(cell);

    if (directScreen.RetraceSync == 1) {
        for (uint16_t c = 0; c < kPageCells; ++c) {
            const uint16_t word = PeekWord(SegmentOf(image), uint16_t(OffsetOf(image) + 2 * c));
            WaitForBlanking();
            PokeWord(directScreen.VideoSegment, uint16_t(2 * c), word);
        }
    } else {
        BlockMove(image, PageAddress());
    }

    FreeMem(image, kPageBytes);
    FreeMem(cell, kCellSize);
    directScreen.held[size_t(slot)] = false;  // the reference stays, the slot counts as empty
    MoveCursor(directScreen.savedColumn, directScreen.savedRow);
}

// Shapes in scan lines of an 8-line cell; the BIOS stretches them to the
// loaded font's 16-line cells.
void InsertCursor() {
    Registers& r = Screen().regs;
    r.ax = 0x0100;
    r.cx = 0x0407;
    CallVideoBios(r);
}

void OverwriteCursor() {
    Registers& r = Screen().regs;
    r.ax = 0x0100;
    r.cx = 0x0607;
    CallVideoBios(r);
}
