// The membership application: two pages of twelve fields, confirmed one by
// one, and the record file APPLIED.QPH that holds the answers.
#include "app/application_form.h"

#include "app/program.h"
#include "app/shell.h"
#include "input/field_editor.h"
#include "pc/attachment.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "video/display.h"
#include "video/transitions.h"

// Runs a two-page form and saves its answers as text. RunApplication drives it: for each page it
// fades out, draws labels and header with DrawPage, fades in, hands the keys to EditPage until the
// user confirms, then writes that page's answers. FormPages supplies the texts and columns, while
// the answers and the current field live in the FormState shared through Form(). The first page
// must be written before the second, because it creates the file under its date and time line and
// the second page is appended.
const std::array<const char*, 7> DayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
const std::array<const char*, 13> MonthNames = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// This module's part of the program run.
FormState& Form() { return Attached<FormState>("no program attached"); }

// The word APPLY in block letters (DBh full block, DDh left half block).
struct ArtRow {
    int row;
    const char* text;
};
constexpr int kHeaderArtColumn = 25;
constexpr ArtRow HeaderArt[4] = {
    {2, "\xDB\xDB\xDB\xDB\xDB\xDD\xDB\xDB\xDB\xDB\xDB\xDD\xDB\xDB\xDB\xDB\xDB\xDD\xDB\xDB\xDD   "
        "\xDB\xDB\xDD\xDB\xDB\xDD"},
    {3, "\xDB\xDB\xDD\xDB\xDB\xDD\xDB\xDB\xDD\xDB\xDB\xDD\xDB\xDB\xDD\xDB\xDB\xDD\xDB\xDB\xDD   "
        "\xDB\xDB\xDB\xDB\xDB\xDD"},
    {4, "\xDB\xDB\xDB\xDB\xDB\xDD\xDB\xDB\xDB\xDB\xDB\xDD\xDB\xDB\xDB\xDB\xDB\xDD\xDB\xDB\xDD      "
        "\xDB\xDB\xDD"},
    {5, "\xDB\xDB\xDD\xDB\xDB\xDD\xDB\xDB\xDD   \xDB\xDB\xDD   \xDB\xDB\xDB\xDB\xDB\xDD\xDB\xDB\xDB\xDB"
        "\xDB\xDD"},
};

// The dark grey shade put into the gaps of the block letters, in drawing order.
struct ShadeFill {
    int column, row, width;
};
// Each entry covers a run of spaces inside HeaderArt. Row 2 has 21 block characters before its
// gap, so the gap starts at column 25 + 21 = 46 and is 3 wide. Changing the art or
// kHeaderArtColumn means recomputing these.
constexpr ShadeFill kArtFills[5] = {{46, 2, 3}, {46, 3, 3}, {46, 4, 6}, {40, 5, 3}, {34, 5, 3}};

constexpr uint8_t kShade = 0xB1;  // ▒
constexpr uint8_t kFieldAttr = 0x5F;  // white on magenta

}  // namespace

// labelWidth and fieldColumn go together: on page one labels end in column 28 and fields start in
// 31, on page two 32 and 35, which leaves two blank columns between. The order of the labels is
// the order of the answers in FormPage and so of the lines in the file.
const std::array<PageLayout, 2> FormPages = {{
    {"[% O W N  I N F O %]",
     30,
     28,
     31,
     {"Handle", "Group", "RealName", "Mailing Address (1)", "(2)", "(3)", "Phone Number (Voice)",
      "Phone Number (Data)", "BirthDate (DD/MM/YY)", "What Can You Do For Us (1)", "(2)", "(3)"}},
    {"[% O T H E R  S T U F F %]",
     27,
     32,
     35,
     {"Do You Have A BBS", "Name", "Number", "Nodes", "Times On-Line", "Warez",
      "Where Can We Reach You (1)", "(2)", "(3)", "People You Know In The Scene (1)", "(2)", "(3)"}},
}};

namespace {

// Padded to the 44 characters of the question, so each of the three texts fully overwrites the one
// before it on row 24.
constexpr const char* kPressEsc = "          Press ESC When Ready...           ";
constexpr const char* kConfirmQuestion = "Did You Fill Out Everything Correctly? (Y/N)";
constexpr const char* kThanks = "            Thanks For Applying!            ";

constexpr uint8_t kKeyEnter = 13, kKeyEsc = 27, kScanUp = 72, kScanDown = 80;

std::string RightAligned(const char* label, unsigned width) {
    std::string s = label;
    // The size test also keeps the unsigned subtraction from wrapping; a label as long as the
    // width or longer comes back unpadded. With width 28, "(2)" gets 25 spaces in front.
    return s.size() < width ? RepeatChar(uint16_t(width - s.size()), ' ') + s : s;
}

void DrawPage(const PageLayout& page) {
    SetTextColour(8);
    MoveCursor(1, 1);
    for (int r = 1; r <= 8; ++r) WriteLineString(RepeatChar(79, char(kShade)));

    SetTextColour(7);
    for (const ArtRow& a : HeaderArt) {
        MoveCursor(kHeaderArtColumn, a.row);
        WriteString(a.text);
    }

    // The spaces in the letter rows have just blanked the shaded band, so the shade is put back
    // after the letters, not before.
    SetTextColour(8);
    for (const ShadeFill& f : kArtFills) {
        MoveCursor(f.column, f.row);
        WriteString(RepeatChar(uint16_t(f.width), char(kShade)));
    }

    // The text colour is still 8 here, which makes the title dark grey on a light grey bar.
    SetBackColour(7);
    MoveCursor(page.titleColumn, 7);
    WriteLineString(page.title);

    SetTextColour(15);
    SetBackColour(0);
    MoveCursor(1, 10);
    for (const char* label : page.labels) WriteLineString(RightAligned(label, page.labelWidth));
}

bool IsLetter(uint8_t key, char upper) { return UpperCase(std::string(1, char(key))) == std::string(1, upper); }

// Edits the page's fields until Esc, then asks for confirmation; N starts the
// fields over with every answer kept.
void EditPage(const PageLayout& page, FormPage& answers) {
    FormState& form = Form();
    form.FieldNav = NavEnter;
    for (;;) {
        MoveCursor(14, 24);
        WriteString(RepeatChar(55, ' '));
        MoveCursor(15, 24);
        WriteLineString(kPressEsc);

        form.CurrentField = 1;
        for (;;) {
            // Wraps before the field number is used as an index: Down on field 12 gives 13 and
            // then 1, Up on field 1 gives 0 and then 12.
            if (form.CurrentField < 1) form.CurrentField = 12;
            if (form.CurrentField > 12) form.CurrentField = 1;
            // Field 1 falls on row 10, the row where DrawPage puts the first label.
            const Field field{page.fieldColumn, uint8_t(9 + form.CurrentField), kAnswerWidth, kAnswerWidth, KindText,
                              kFieldAttr};
            const uint8_t key =
                EditField(field, answers[size_t(form.CurrentField - 1)], form.FieldNav, form.InsertMode);
            if (key == kKeyEsc) break;
            // A key other than Esc, Enter, Up or Down leaves the number alone, so the same field
            // is edited again.
            if (key == kKeyEnter || key == kScanDown) ++form.CurrentField;
            else if (key == kScanUp) --form.CurrentField;
        }

        ShowCursor();
        MoveCursor(15, 24);
        WriteLineString(kConfirmQuestion);
        for (;;) {
            MoveCursor(60, 24);
            const uint8_t key = ReadKeyByte();
            // Enter counts as yes, and letters match in either case. Keys other than these and N
            // are ignored and the wait goes on.
            if (key == kKeyEnter || IsLetter(key, 'Y')) return;
            if (IsLetter(key, 'N')) break;
        }
    }
}

void WriteAnswers(TextFile& f, const FormPage& answers) {
    // An empty answer still takes a line, so a line's position tells which question it belongs to:
    // after the stamp, answer n of page one is on line n + 1 and of page two on line n + 13.
    for (const std::string& a : answers) {
        WriteFileString(f, a);
        WriteFileLine(f);
    }
}

}  // namespace

std::string NumberText(uint16_t n) { return std::to_string(n); }

std::string TwoDigits(uint16_t n) {
    std::string s = NumberText(n);
    return s.size() == 1 ? "0" + s : s;
}

std::string StampDate(const DosDate& d) {
    // Both indices are kept inside their tables: the weekday by the remainder, a month outside 1
    // to 12 by falling back to the empty name at 0. Weekday 0, day 6, month 3, year 1994 gives
    // "Sunday 6 Mar 1994".
    return std::string(DayNames[d.dayOfWeek % 7]) + " " + NumberText(d.day) + " " +
           MonthNames[d.month >= 1 && d.month <= 12 ? d.month : 0] + " " + NumberText(d.year);
}

std::string StampTime(const DosTime& t) {
    return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

std::string RecordStamp() {
    // The machine's clock stands still between the two calls, so date and
    // time are one reading.
    const DosDate d = GetSystemDate();
    const DosTime t = GetSystemTime();
    return "Applied on " + StampDate(d) + " at " + StampTime(t) + ".";
}

uint8_t RunApplication(bool& HasApplied) {
    FormState& form = Form();
    TransitionOut(6);
    ResetScreen();
    DrawPage(FormPages[0]);
    TransitionIn(3);
    EditPage(FormPages[0], form.FormAnswers[0]);

    // The record file is open only while one page goes into it, so a run
    // that ends between the pages leaves the whole first page on disk.
    TextFile applied;
    CreateTextFile(applied, kAppliedFileName);
    WriteFileString(applied, RecordStamp());
    WriteFileLine(applied);
    WriteAnswers(applied, form.FormAnswers[0]);
    CloseTextFile(applied);

    // Set after the file is closed, and before page two, so it holds even if the second page is
    // never finished.
    HasApplied = true;

    TransitionOut(6);
    ResetScreen();
    DrawPage(FormPages[1]);
    TransitionIn(3);
    EditPage(FormPages[1], form.FormAnswers[1]);

    HideCursor();

    AppendTextFile(applied, kAppliedFileName);
    WriteAnswers(applied, form.FormAnswers[1]);
    CloseTextFile(applied);

    MoveCursor(15, 24);
    WriteLineString(kThanks);
    return ReadKeyByte();
}
