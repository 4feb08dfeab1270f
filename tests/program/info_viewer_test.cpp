// The info viewer driven through the whole program (Enter on the first menu
// entry opens it), and the layout rules of the info text itself.
#include "app/info_viewer.h"
#include "app/text_data.h"
#include "tests/support/harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::string kHeaderTitles[7] = {"[ nEWS ]",        "[ tHX! ]",         "[ mEMBER nEWS ]", "[ tHA GREETZ ]",
                                      "[ tHA GROUP GREETZ ]", "[ hEADQUARTERS ]", "[ lAST WORD ]"};
constexpr int kHeaderLines[7] = {12, 18, 22, 27, 32, 36, 42};
constexpr int kEmptyLines[] = {1, 11, 17, 21, 26, 31, 35, 41, 46, 48, 49, 51};
constexpr int kStampLine = 50;

const std::string& Line(int n) { return InfoText[size_t(n - 1)]; }

bool IsHeaderLine(int n) {
    for (int h : kHeaderLines)
        if (h == n) return true;
    return false;
}

// The colour a line is drawn in: magenta for headers, light grey for the
// stamp, white for the rest, all on black.
uint8_t ExpectedAttr(int n) { return IsHeaderLine(n) ? 0x05 : n == kStampLine ? 0x07 : 0x0F; }

// Rows 1-24 hold lines first..first+23, each in its colour, and row 25 is
// blank. `clearAttr` is the attribute of the cells the text leaves alone.
void ExpectPage(const RunResult& r, int first, uint8_t clearAttr, const std::string& keys) {
    for (int row = 1; row <= InfoPageHeight; ++row) {
        const int n = first + row - 1;
        const std::string& text = Line(n);
        const std::string expected = text + std::string(80 - text.size(), ' ');
        ASSERT_EQ(r.RowBytes(row), expected) << keys << ": row " << row << " should be line " << n;
        for (int col = 1; col <= 80; ++col) {
            const uint8_t want = col <= int(text.size()) ? ExpectedAttr(n) : clearAttr;
            ASSERT_EQ(r.Attr(col, row), want) << keys << ": line " << n << " column " << col;
        }
    }
    EXPECT_EQ(r.RowBytes(25), std::string(80, ' ')) << keys;
}

std::string Repeat(const std::string& key, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += key;
    return s;
}

TEST(InfoViewer, FirstPageIsLinesOneToTwentyFour) {
    RunResult r = RunScript("<Enter>");
    ASSERT_TRUE(r.ranOut);
    // Drawn right after ResetScreen: the cells between lines stay light grey.
    ExpectPage(r, 1, 0x07, "<Enter>");
    EXPECT_EQ(r.program->infoViewer.ViewBottom, 24);
    EXPECT_EQ(r.program->infoViewer.redraws, 1u);
    EXPECT_EQ(MaximumScanLine(r.machine->vga), 15) << "the page has grown back to full height";
}

// Each case runs after the Enter that opens the viewer. `pages` counts every
// page drawn, the first one included, so a key that must not redraw leaves it
// where the previous key left it.
TEST(InfoViewer, KeysMoveThePageByTheTable) {
    struct Case {
        std::string keys;
        int first;
        unsigned pages;
    } cases[] = {
        {"<PgDn>", 28, 2},
        {"Q", 28, 2},
        {"<PgDn><Down>", 28, 2},
        {"<PgDn>P", 28, 2},
        {"<PgDn><PgDn>Q", 28, 2},
        {"<PgDn><Up>", 27, 3},
        {"<PgDn>H", 27, 3},
        {"<PgDn><PgUp>", 1, 3},
        {"QI", 1, 3},
        {"<Down>", 2, 2},
        {"P", 2, 2},
        {"<Down><Up>", 1, 3},
        {"<Down><PgUp>", 1, 3},
        {"<Down><PgDn>", 28, 3},
        {"<Up>", 1, 1},
        {"H", 1, 1},
        {"<PgUp>I", 1, 1},
        {"qiph", 1, 1},
        {"<Home><End><Enter> ", 1, 1},
        {"<Left><Right><Ins><Del><Tab><F3><0x00>", 1, 1},
        {"<PgDn>q<Home><End><Enter> ", 28, 2},
        {Repeat("<Down>", 27), 28, 28},
        {Repeat("<Down>", 30), 28, 28},
        {"<PgDn>" + Repeat("<Up>", 27), 1, 29},
        {"<PgDn>" + Repeat("<Up>", 29), 1, 29},
    };
    for (const Case& c : cases) {
        RunResult r = RunScript("<Enter>" + c.keys);
        ASSERT_TRUE(r.ranOut) << c.keys;
        EXPECT_EQ(r.program->infoViewer.ViewBottom, c.first + InfoPageHeight - 1) << c.keys;
        EXPECT_EQ(r.program->infoViewer.redraws, c.pages) << c.keys;
        // A redrawn page is cleared white on black; the first page light grey.
        ExpectPage(r, c.first, c.pages == 1 ? 0x07 : 0x0F, c.keys);
    }
}

TEST(InfoViewer, EscReturnsToTheMenuAndTheNextVisitStartsAtTheTop) {
    RunResult back = RunScript("<Enter><PgDn><Up><Esc>");
    ASSERT_TRUE(back.ranOut);
    EXPECT_EQ(back.RowBytes(4).substr(1, 72), LogoArt[0]);
    EXPECT_EQ(HighlightedMenuEntry(back), 1);

    RunResult again = RunScript("<Enter><PgDn><Esc><Enter>");
    ASSERT_TRUE(again.ranOut);
    EXPECT_EQ(again.program->infoViewer.ViewBottom, 24);
    ExpectPage(again, 1, 0x07, "second visit");

    RunResult quit = RunScript("<Enter><PgDn><Up><Esc><Esc>");
    EXPECT_FALSE(quit.ranOut);
    EXPECT_EQ(quit.exitCode, 0);
}

// The menu is cleared away at once, the empty screen squashes, and the first
// page is drawn while squashed and grows back: no frame shows the menu after
// the empty screen, nor the page before the cells are at their smallest.
TEST(InfoViewer, OpensWithClearSquashPageGrow) {
    enum Seen { Menu, Empty, Page, Other };
    std::vector<std::pair<Seen, int>> frames;
    HarnessOptions options;
    options.onFrame = [&](const Machine& m) {
        auto rowText = [&](int row) {
            std::string s;
            for (int c = 0; c < 80; ++c) s += char(CellChar(m, (row - 1) * 80 + c));
            return s;
        };
        std::string all;
        for (int row = 1; row <= 25; ++row) all += rowText(row);
        Seen seen = Other;
        if (all.find_first_not_of(' ') == std::string::npos)
            seen = Empty;
        else if (rowText(12).substr(0, Line(12).size()) == Line(12))
            seen = Page;
        else if (rowText(16).find("QUENTAPHiR Info File") != std::string::npos)
            seen = Menu;
        frames.emplace_back(seen, MaximumScanLine(m.vga));
    };
    RunResult r = RunScript("<Enter>", std::move(options));
    ASSERT_TRUE(r.ranOut);

    // Start-up shows an empty screen too; the viewer's begins after the menu.
    size_t i = 0;
    while (i < frames.size() && frames[i].first != Menu) ++i;
    while (i < frames.size() && frames[i].first != Empty) ++i;
    ASSERT_LT(i, frames.size()) << "the menu was never cleared before the squash";
    int smallest = 15;
    for (; i < frames.size() && frames[i].first == Empty; ++i) {
        EXPECT_LE(frames[i].second, smallest) << "frame " << i << ": cells grew while the screen was empty";
        smallest = frames[i].second;
    }
    EXPECT_LE(smallest, 2) << "the empty screen squashed to 2-line cells";
    ASSERT_LT(i, frames.size());
    int height = 0;
    for (; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].first, Page) << "frame " << i;
        EXPECT_GE(frames[i].second, height) << "frame " << i << ": the page must only grow";
        height = frames[i].second;
    }
    EXPECT_GE(height, 14) << "the page grew frame by frame";
    EXPECT_EQ(MaximumScanLine(r.machine->vga), 15);
}

// The layout of the text: logo rows taken from LogoArt, empty lines, headers
// built from the ruler, the boards table and the stamp.
TEST(InfoText, KeepsItsLayout) {
    for (int n = 1; n <= InfoLineCount; ++n) EXPECT_LE(Line(n).size(), 79u) << "line " << n;

    for (int r = 1; r <= kLogoRows; ++r) {
        std::string row = LogoArt[size_t(r - 1)].substr(1);
        row.erase(row.find_last_not_of(' ') + 1);
        EXPECT_EQ(Line(r + 1), row) << "logo row " << r;
    }
    for (int n : kEmptyLines) EXPECT_EQ(Line(n), "") << "line " << n;

    for (int h = 0; h < 7; ++h) {
        const std::string& s = Line(kHeaderLines[h]);
        ASSERT_EQ(s.size(), 78u) << kHeaderTitles[h];
        EXPECT_EQ(s[0], ' ');
        const size_t at = s.find(kHeaderTitles[h]);
        ASSERT_NE(at, std::string::npos) << kHeaderTitles[h];
        const size_t run = at - 1;
        EXPECT_GE(run, 28u) << kHeaderTitles[h];
        EXPECT_LE(run, 34u) << kHeaderTitles[h];
        for (size_t i = 1; i <= run; ++i)
            EXPECT_EQ(uint8_t(s[i]), i % 2 ? 0x1F : 0x1E) << kHeaderTitles[h] << " column " << i + 1;
        const size_t tail = at + kHeaderTitles[h].size();
        ASSERT_LT(tail, s.size());
        for (size_t i = tail; i < s.size(); ++i) {
            EXPECT_TRUE(s[i] == '\x1E' || s[i] == '\x1F') << kHeaderTitles[h] << " column " << i + 1;
            if (i > tail) {
                EXPECT_NE(s[i], s[i - 1]) << kHeaderTitles[h] << " column " << i + 1;
            }
        }
    }

    for (int n = 1; n <= InfoLineCount; ++n) {
        EXPECT_EQ(Line(n).find(SectionMarker) != std::string::npos, IsHeaderLine(n)) << "line " << n;
        std::string upper = Line(n);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        EXPECT_EQ(upper.find("QPH.NFO COMPILED") != std::string::npos, n == kStampLine) << "line " << n;
    }

    EXPECT_EQ(Line(38).find_first_not_of(" -"), std::string::npos) << "line 38 is a rule of dashes";
    for (int n : {39, 40}) EXPECT_NE(Line(n).find("\xFA\xFA"), std::string::npos) << "line " << n << " fills with dots";
    for (int n : {28, 29, 30, 33, 34}) EXPECT_NE(Line(n).find(" \xFA "), std::string::npos) << "line " << n;
}

// "QPH.NFO Compiled on <day> D-M-YYYY at HH:MM:SS." with the weekday that
// date really falls on.
TEST(InfoText, StampNamesTheRightWeekday) {
    const std::string& s = Line(kStampLine);
    const std::string prefix = "QPH.NFO Compiled on ";
    ASSERT_EQ(s.substr(0, prefix.size()), prefix);
    const char* const days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    char day[16] = {};
    int d = 0, m = 0, y = 0, hh = 0, mm = 0, ss = 0;
    ASSERT_EQ(std::sscanf(s.c_str() + prefix.size(), "%15s %d-%d-%d at %d:%d:%d", day, &d, &m, &y, &hh, &mm, &ss), 7)
        << s;
    // Printed back in the stamp's own form, it must read the same: no
    // leading zeros in the date, two digits each in the time, a full stop.
    char again[80];
    std::snprintf(again, sizeof again, "%s%s %d-%d-%d at %02d:%02d:%02d.", prefix.c_str(), day, d, m, y, hh, mm, ss);
    EXPECT_EQ(s, again);
    EXPECT_TRUE(m >= 1 && m <= 12 && d >= 1 && d <= 31 && hh < 24 && mm < 60 && ss < 60) << s;
    // Sakamoto's day of the week, 0 Sunday.
    static const int t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    const int yy = m < 3 ? y - 1 : y;
    const int weekday = (yy + yy / 4 - yy / 100 + yy / 400 + t[m - 1] + d) % 7;
    EXPECT_STREQ(day, days[weekday]);
}

}  // namespace
