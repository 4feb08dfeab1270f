// The direct screen writer: WriteAt's placement and dropping of cells, the
// screen stack with its heap blocks and cursor, the retrace wait on a colour
// adapter, and the two cursor shapes.
#include "tests/support/field_input_fixture.h"

#include <cstdio>

namespace {

using DirectScreenTest = FieldInputTest;

TEST_F(DirectScreenTest, VideoSegmentFollowsTheStartUpMode) {
    EXPECT_EQ(Program().directScreen.VideoSegment, 0xB800);
    EXPECT_EQ(GetVideoMode(), 3);
    Boot(MachineType::Mda);
    EXPECT_EQ(GetVideoMode(), 7);
    EXPECT_EQ(Program().directScreen.VideoSegment, 0xB000);
    WriteAt(1, 1, 7, 0, "M");
    EXPECT_EQ(CharAt(1, 1), 'M');
}

struct WriteCase {
    const char* name;
    int column, row;
    std::string text;
    int firstCell;     // page cell of the first character that lands, or -1 for none
    size_t landing;    // how many characters land
    size_t skipped;    // characters dropped before the first that lands
};

TEST_F(DirectScreenTest, WriteAtPlacesWrapsAndDropsCells) {
    const std::string eight = "ABCDEFGH";
    const std::string long85(85, '*');
    const WriteCase cases[] = {
        {"column 75 runs into the next row", 75, 3, eight, Cell(75, 3), 8, 0},
        {"column 0 of row 5 starts at column 80 of row 4", 0, 5, eight, Cell(80, 4), 8, 0},
        {"column 0 of row 1 drops the first character", 0, 1, eight, Cell(1, 1), 7, 1},
        {"row 0 shows only what runs past column 80", 70, 0, "0123456789ABCDEFGH", Cell(1, 1), 7, 11},
        {"row 0 from column 1 shows the run past column 80", 1, 0, long85, Cell(1, 1), 5, 80},
        {"past the last cell nothing is written", 78, 25, eight, Cell(78, 25), 3, 0},
        {"a negative column reaches back a row", -2, 3, eight, Cell(78, 2), 8, 0},
        {"an empty text writes nothing", 10, 10, "", -1, 0, 0},
        {"row 26 lies wholly past the page", 1, 26, eight, -1, 0, 0},
    };
    for (const WriteCase& k : cases) {
        SCOPED_TRACE(k.name);
        FillPage();
        MoveCursor(17, 9);
        SetCurrentAttr(0x1E);
        // The whole text memory: cells past the page must stay untouched too.
        std::array<uint8_t, kTextMemorySize> want = M().text;
        for (size_t i = 0; i < k.landing; ++i) {
            const size_t c = size_t(k.firstCell) + i;
            want[2 * c] = uint8_t(k.text[k.skipped + i]);
            want[2 * c + 1] = 0x4B;  // light cyan on red
        }
        WriteAt(int16_t(k.column), int16_t(k.row), 11, 4, k.text);
        EXPECT_TRUE(M().text == want);
        EXPECT_EQ(CursorColumn(), 17);
        EXPECT_EQ(CursorRow(), 9);
        EXPECT_EQ(CurrentAttr(), 0x1E);
        EXPECT_EQ(M().outOfRangeWrites, 0u);
    }
}

TEST_F(DirectScreenTest, AttributeIsBackgroundTimesSixteenPlusForeground) {
    WriteAt(1, 1, 15, 7, "c");
    WriteAt(2, 1, 0, 0, "d");
    WriteAt(3, 1, 5, 1, "e");
    EXPECT_EQ(AttrAt(1, 1), 0x7F);
    EXPECT_EQ(AttrAt(2, 1), 0x00);
    EXPECT_EQ(AttrAt(3, 1), 0x15);
}

TEST_F(DirectScreenTest, SaveAndRestoreGiveBackPageAndCursorExactly) {
    FillPage();
    MoveCursor(33, 12);
    const std::vector<uint8_t> before = Page();
    SaveScreen(1);

    // The slot's cell holds a far pointer to a byte copy of the page.
    const uint32_t cell = Program().directScreen.ScreenSlots[1];
    const uint8_t* p = LinearPointer(cell);
    const uint32_t image = (uint32_t(p[2] | p[3] << 8) << 4) + uint32_t(p[0] | p[1] << 8);
    ASSERT_NE(LinearPointer(image), nullptr);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), LinearPointer(image)));
    EXPECT_GE(image, kHeapStart);

    ClearScreen();
    WriteAt(1, 1, 15, 7, "scribbled over");
    MoveCursor(2, 24);
    RestoreScreen(1);
    EXPECT_EQ(Page(), before);
    EXPECT_EQ(CursorColumn(), 33);
    EXPECT_EQ(CursorRow(), 12);

    // Both blocks went back to the heap: the next save takes the same ones.
    SaveScreen(1);
    EXPECT_EQ(Program().directScreen.ScreenSlots[1], cell);
    RestoreScreen(1);
}

TEST_F(DirectScreenTest, RestoreOfAnEmptySlotDoesNothing) {
    FillPage();
    MoveCursor(5, 6);
    const std::vector<uint8_t> before = Page();
    RestoreScreen(1);
    RestoreScreen(7);
    SaveScreen(2);
    RestoreScreen(2);
    MoveCursor(40, 20);
    RestoreScreen(2);  // emptied by the restore before
    EXPECT_EQ(Page(), before);
    EXPECT_EQ(CursorColumn(), 40);
    EXPECT_EQ(CursorRow(), 20);
}

TEST_F(DirectScreenTest, RestorePutsTheCursorOfTheLatestSaveInAnySlot) {
    FillPage();
    MoveCursor(10, 3);
    const std::vector<uint8_t> first = Page();
    SaveScreen(1);
    WriteAt(1, 1, 2, 0, "second screen");
    MoveCursor(70, 22);
    const std::vector<uint8_t> second = Page();
    SaveScreen(2);
    ClearScreen();

    RestoreScreen(1);
    EXPECT_EQ(Page(), first);
    EXPECT_EQ(CursorColumn(), 70);
    EXPECT_EQ(CursorRow(), 22);

    MoveCursor(1, 1);
    RestoreScreen(2);
    EXPECT_EQ(Page(), second);
    EXPECT_EQ(CursorColumn(), 70);
    EXPECT_EQ(CursorRow(), 22);
}

TEST_F(DirectScreenTest, ASaveIntoAHeldSlotKeepsTheNewImageAndLeavesTheOldTaken) {
    FillPage();
    SaveScreen(1);
    const uint32_t firstCell = Program().directScreen.ScreenSlots[1];
    WriteAt(1, 1, 15, 1, "the second screen");
    const std::vector<uint8_t> second = Page();
    SaveScreen(1);
    ClearScreen();
    RestoreScreen(1);
    EXPECT_EQ(Page(), second);
    // The first cell and image were never given back.
    SaveScreen(3);
    EXPECT_NE(Program().directScreen.ScreenSlots[3], firstCell);
    EXPECT_GT(Program().directScreen.ScreenSlots[3], firstCell);
}

TEST_F(DirectScreenTest, AHeapThatCannotServeEndsWithRunTimeError203) {
    // Room for neither block, then room for the cell but not the image.
    for (uint32_t limit : {4u, 4000u}) {
        SCOPED_TRACE(limit);
        Boot(MachineType::Vga);
        M().dos.heapLimit = limit;
        int code = -1;
        try {
            SaveScreen(1);
        } catch (const ProgramExit& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 203);
    }
}

TEST_F(DirectScreenTest, AVgaNeverReadsTheStatusRegister) {
    FillPage();
    SaveScreen(1);
    WriteAt(70, 4, 15, 7, "0123456789ABCDEF");
    RestoreScreen(1);
    EXPECT_EQ(Program().directScreen.RetraceSync, 0);
    EXPECT_EQ(M().statusReads, 0u);
    EXPECT_EQ(M().clock, 0u);
}

// Where in the frame a wait begins, and what it must do: the reads of 3DAh
// it makes, and the moment of its last read, at which the cell moves.
struct BlankingCase {
    const char* name;
    uint64_t line, dot;
    uint64_t reads;
    uint64_t moveLine, moveDot;  // line may run into the next frame
};

TEST_F(DirectScreenTest, WaitForBlankingReadsTheStatusInItsOrder) {
    const BlankingCase cases[] = {
        {"drawing: wait for the next horizontal blanking", 10, 100, 2, 10, kHBlankFirstDot},
        {"inside a horizontal blanking: let it pass", 10, 800, 3, 11, kHBlankFirstDot},
        {"vertical retrace: move at once", 412, 300, 1, 412, 300},
        {"vertical blanking before the retrace: wait for it", 405, 0, 2, 412, 0},
        {"vertical blanking after the retrace: the first line's blanking",
         420, 0, 3, kLinesPerFrame, kHBlankFirstDot},
    };
    for (const BlankingCase& k : cases) {
        SCOPED_TRACE(k.name);
        Boot(MachineType::Cga);
        const uint64_t frame = 7 * kDotsPerFrame;
        M().clock = frame + k.line * kDotsPerLine + k.dot;
        M().presentedFrame = 8;
        WaitForBlanking();
        EXPECT_EQ(M().statusReads, k.reads);
        const uint64_t moved = frame + k.moveLine * kDotsPerLine + k.moveDot;
        // A read right after another completes at the next change of the status.
        EXPECT_EQ(M().clock, moved);
        const uint8_t status = InputStatusAt(moved);
        EXPECT_TRUE((status & 0x08) || ((status & 0x01) && !(InputStatusAt(moved - 1) & 0x01)));
    }
}

TEST_F(DirectScreenTest, ASnowyAdapterMovesOneCellPerBlankingInterval) {
    Boot(MachineType::Cga);
    ASSERT_TRUE(SnowCheck());
    FillPage();
    MoveCursor(8, 8);
    const std::vector<uint8_t> before = Page();

    SaveScreen(1);
    EXPECT_EQ(Program().directScreen.RetraceSync, 1);
    // 400 horizontal blankings and one vertical retrace a frame: 2000 cells
    // take about five frames.
    const uint64_t saveTime = M().clock;
    EXPECT_GE(M().statusReads, 2000u);
    EXPECT_GT(saveTime, 4 * kDotsPerFrame);
    EXPECT_LT(saveTime, 6 * kDotsPerFrame);

    const uint64_t readsBefore = M().statusReads;
    WriteAt(79, 1, 14, 1, "abc");
    EXPECT_GE(M().statusReads - readsBefore, 3u);
    EXPECT_EQ(CharAt(1, 2), 'c');
    EXPECT_EQ(AttrAt(1, 2), 0x1E);

    RestoreScreen(1);
    EXPECT_EQ(Page(), before);
    EXPECT_EQ(CursorColumn(), 8);
    EXPECT_GT(M().clock - saveTime, 4 * kDotsPerFrame);
}

TEST_F(DirectScreenTest, CursorShapesAreTheLowerHalfAndTheUnderline) {
    Registers r;
    InsertCursor();
    r.ax = 0x0300;
    CallVideoBios(r);
    EXPECT_EQ(r.cx, 0x0407);
    const CursorView insert = CursorOf(M());

    OverwriteCursor();
    r.ax = 0x0300;
    CallVideoBios(r);
    EXPECT_EQ(r.cx, 0x0607);
    const CursorView overwrite = CursorOf(M());

    // On the 16-line cells the block fills the lower half, the underline stays thin.
    const int height = M().ram[kBiosData + kBdaCharHeight];
    EXPECT_FALSE(insert.hidden);
    EXPECT_FALSE(overwrite.hidden);
    EXPECT_EQ(insert.first, height / 2);
    EXPECT_EQ(insert.last, height - 1);
    EXPECT_LE(overwrite.last - overwrite.first, 2);
    EXPECT_GE(overwrite.first, height - 4);
}

}  // namespace
