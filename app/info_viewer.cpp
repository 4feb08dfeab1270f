// The info viewer: 24 lines of InfoText a page, scrolled by line or by page.
#include "app/info_viewer.h"

#include "app/shell.h"
#include "app/text_data.h"
#include "pc/attachment.h"
#include "pc/console.h"
#include "video/transitions.h"

namespace {

// This module's part of the program run.
InfoViewerState& Viewer() { return Attached<InfoViewerState>("no program attached"); }

constexpr uint8_t kKeyEsc = 27;
constexpr uint8_t kKeyDown = 80;  // scan code of Down, and the letter P
constexpr uint8_t kKeyUp = 72;    // scan code of Up, and the letter H
constexpr uint8_t kKeyPgUp = 73;  // scan code of PgUp, and the letter I
constexpr uint8_t kKeyPgDn = 81;  // scan code of PgDn, and the letter Q

constexpr int16_t kTopBottom = InfoPageHeight;  // ViewBottom of the first page
constexpr int16_t kLastBottom = InfoLineCount;  // ViewBottom of the last page

// Lines ViewBottom-23 .. ViewBottom on rows 1 to 24; the last line end
// leaves the cursor on row 25, which stays empty.
void PrintPage() {
    InfoViewerState& viewer = Viewer();
    for (int line = viewer.ViewBottom - InfoPageHeight + 1; line <= viewer.ViewBottom; ++line)
        PrintInfoLine(InfoText[line - 1]);
    ++viewer.redraws;
}

void RedrawPage() {
    ClearScreen();
    PrintPage();
}

}  // namespace

void PrintInfoLine(const std::string& s) {
    if (s.find(SectionMarker) != std::string::npos) {
        const uint8_t saved = CurrentAttr();
        SetTextColour(5);
        WriteLineString(s);
        SetCurrentAttr(saved);
    } else if (UpperCase(s).find(UpperCase(StampMarker)) != std::string::npos) {
        const uint8_t saved = CurrentAttr();
        SetTextColour(7);
        WriteLineString(s);
        SetCurrentAttr(saved);
    } else {
        WriteLineString(s);
    }
}

uint8_t ShowInfo() {
    InfoViewerState& viewer = Viewer();
    ResetScreen();
    TransitionOut(6);
    SetTextColour(15);
    viewer.ViewBottom = kTopBottom;
    PrintPage();
    TransitionIn(3);
    for (;;) {
        const uint8_t key = ReadKeyByte();
        switch (key) {
        case kKeyEsc:
            return key;
        case kKeyDown:
            if (viewer.ViewBottom < kLastBottom) {
                ++viewer.ViewBottom;
                RedrawPage();
            }
            break;
        case kKeyUp:
            if (viewer.ViewBottom > kTopBottom) {
                --viewer.ViewBottom;
                RedrawPage();
            }
            break;
        case kKeyPgUp:
            if (viewer.ViewBottom != kTopBottom) {
                viewer.ViewBottom = kTopBottom;
                RedrawPage();
            }
            break;
        case kKeyPgDn:
            if (viewer.ViewBottom != kLastBottom) {
                viewer.ViewBottom = kLastBottom;
                RedrawPage();
            }
            break;
        default:
            break;
        }
    }
}
