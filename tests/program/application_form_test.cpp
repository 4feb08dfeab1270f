// The application form and its record file APPLIED.QPH, driven through the
// whole program: keys in, screen cells, cursor, file bytes and exit code out.
#include "app/application_form.h"
#include "app/program_state.h"
#include "host/files/record_files.h"
#include "pc/dos.h"
#include "tests/support/harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kToForm = "<Down><Enter>";  // menu entry 2, "Apply For QUENTAPHiR"
const std::string kCrLf = "\r\n";
const char* const kFile = "APPLIED.QPH";

std::string Rep(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

std::string Pad(const std::string& s, size_t width) { return std::string(width - s.size(), ' ') + s; }

// All 25 rows as one run of code page 437 bytes, so that a line written past
// column 80 reads on unbroken.
std::string ScreenBytes(const RunResult& r) {
    std::string s;
    for (int row = 1; row <= 25; ++row) s += r.RowBytes(row);
    return s;
}

std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t crlf; (crlf = file.find(kCrLf, at)) != std::string::npos; at = crlf + 2)
        out.push_back(file.substr(at, crlf - at));
    if (at != file.size()) out.push_back(file.substr(at) + "<no CR LF>");
    return out;
}

std::string Record(const std::string& stamp, const std::vector<std::string>& answers) {
    std::string s = stamp + kCrLf;
    for (const std::string& a : answers) s += a + kCrLf;
    return s;
}

// The text of a form field as the screen shows it, without the blanks after it.
std::string FieldText(const RunResult& r, int column, int row) {
    std::string s = r.RowBytes(row).substr(size_t(column - 1), 42);
    while (!s.empty() && (s.back() == ' ' || uint8_t(s.back()) == 0xB0)) s.pop_back();
    return s;
}

std::vector<std::string> Empty(size_t n) { return std::vector<std::string>(n); }

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

int SecondOfDay(const WallClock& w) { return w.hour * 3600 + w.minute * 60 + w.second; }

// The seconds of the time of day in a stamp line "... at HH:MM:SS.".
int StampSecondOfDay(const std::string& file) {
    size_t at = file.find(" at ");
    if (at == std::string::npos || file.size() < at + 12) return -1;
    auto num = [&](size_t i) { return std::stoi(file.substr(at + 4 + i, 2)); };
    return num(0) * 3600 + num(3) * 60 + num(6);
}

// The stamp is taken when page 1 is confirmed, some seconds of machine time
// after the start. A first run measures how many; the second run starts that
// much earlier, so its stamp reads exactly `stamp`.
RunResult RunWithStampAt(const std::string& keys, const WallClock& stamp,
                         const std::function<void(HarnessOptions&)>& prepare = {}) {
    HarnessOptions probe;
    probe.clock = stamp;
    RunResult first = RunScript(keys, std::move(probe));
    int late = (StampSecondOfDay(first.File(kFile)) - SecondOfDay(stamp) + 86400) % 86400;
    EXPECT_LT(late, 60);
    EXPECT_LE(late, SecondOfDay(stamp));  // the start stays on the same day
    HarnessOptions o;
    if (prepare) prepare(o);
    int start = SecondOfDay(stamp) - late;
    o.clock = stamp;
    o.clock.hour = start / 3600;
    o.clock.minute = start / 60 % 60;
    o.clock.second = start % 60;
    return RunScript(keys, std::move(o));
}

// The stamp line as the machine's clock gives it when the record is
// created: the program writes it straight after, with no time between.
struct StampFromClock : FileLayer {
    std::unique_ptr<FileLayer> real;
    std::string* stamp;
    StampFromClock(std::unique_ptr<FileLayer> disk, std::string* s) : real(std::move(disk)), stamp(s) {}
    int Create(const std::string& name, int& handle) override {
        if (stamp->empty()) *stamp = "Applied on " + StampDate(GetSystemDate()) + " at " + StampTime(GetSystemTime()) + ".";
        return real->Create(name, handle);
    }
    int Append(const std::string& name, int& handle) override { return real->Append(name, handle); }
    int Write(int handle, const uint8_t* data, size_t size) override { return real->Write(handle, data, size); }
    int Close(int handle) override { return real->Close(handle); }
    int Size(int h, uint64_t& size) override { return real->Size(h, size); }
    int Truncate(int h, uint64_t size) override { return real->Truncate(h, size); }
    int Discard(int h) override { return real->Discard(h); }
};

// A run that notes in `stamp` the stamp line its record should start with.
RunResult RunNotingStamp(const std::string& keys, std::string& stamp, HarnessOptions o = {}) {
    stamp.clear();
    o.files = [&stamp](std::unique_ptr<FileLayer> disk) {
        return std::make_unique<StampFromClock>(std::move(disk), &stamp);
    };
    return RunScript(keys, std::move(o));
}

// One page: each answer typed and left with Enter; Enter on field 12 wraps
// to field 1, where Esc ends the page with that answer as it stands.
std::string TypedPage(const std::vector<std::string>& typed) {
    std::string s;
    for (const std::string& t : typed) s += t + "<Enter>";
    return s + "<Esc>";
}

const std::vector<std::string> kFullPage1 = {
    "Zer0 Cool", "QUENTAPHiR", "José Café", "12 Rue de l'Église", "75001 Paris", "France",
    "+33 (1) 42-00-00-00", "+33 1 42 00 00 01", "16/02/77", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^",
    "░▒▓ £ <C-a> ⌂", "no`braces}"};
const std::vector<std::string> kFullPage2 = {
    "Yes", "The Dark Side", "+33-1-4200-0002", "2", "22:00-06:00", "0-Day", "Email: zc@qph.example", "",
    "  spaces kept  ", "Phantom; Kräken", "", "The End."};

}  // namespace

TEST(StampText, NumbersDatesAndTimes) {
    struct Case {
        uint16_t n;
        const char *number, *two;
    } numbers[] = {{0, "0", "00"}, {7, "7", "07"}, {10, "10", "10"}, {59, "59", "59"}, {100, "100", "100"},
                   {65535, "65535", "65535"}};
    for (const Case& c : numbers) {
        EXPECT_EQ(NumberText(c.n), c.number) << c.n;
        EXPECT_EQ(TwoDigits(c.n), c.two) << c.n;
    }
    DosDate d;
    d.year = 1997, d.month = 3, d.day = 1, d.dayOfWeek = 6;
    EXPECT_EQ(StampDate(d), "Saturday 1 Mar 1997");
    d.year = 2004, d.month = 12, d.day = 31, d.dayOfWeek = 5;
    EXPECT_EQ(StampDate(d), "Friday 31 Dec 2004");
    DosTime t;
    t.hour = 9, t.minute = 5, t.second = 7, t.hundredths = 99;
    EXPECT_EQ(StampTime(t), "09:05:07");
    t.hour = 0, t.minute = 0, t.second = 0;
    EXPECT_EQ(StampTime(t), "00:00:00");
    t.hour = 23, t.minute = 59, t.second = 59;
    EXPECT_EQ(StampTime(t), "23:59:59");
}

// A whole application with every field typed, high code page 437 bytes and
// refused characters included, on the Sunday 16 February 1997 at 15:32:28.
// Afterwards Enter on the Apply entry does nothing, and Quit shows the
// thank-you and the upload request.
TEST(ApplicationForm, FullApplicationMatchesGoldenRecord) {
    const std::string keys = kToForm + TypedPage(kFullPage1) + "y" + TypedPage(kFullPage2) + "<Enter>" + "x" +
                             "<Down><Enter>" + "<Down><Down><Enter>";
    RunResult r = RunWithStampAt(keys, {1997, 2, 16, 15, 32, 28});
    const std::string golden = ReadFile(QPH_SOURCE_DIR "/tests/golden/applied_full.qph");
    ASSERT_EQ(golden.size(), 365u);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.ranOut);
    EXPECT_EQ(r.File(kFile), golden);
    EXPECT_NE(r.File(kFile).find("Jos\x82 Caf\x82"), std::string::npos) << "é goes in as 82h";
    EXPECT_TRUE(r.program->shell.HasApplied);

    const std::string thanks[2] = {"\xFE Thanks For Applying!",
                                   "\xFE Please Upload The 'APPLIED.QPH' File To One Of The QUENTAPHiR Boards."};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.RowBytes(2 + i), thanks[i] + std::string(80 - thanks[i].size(), ' '));
        for (int c = 1; c <= int(thanks[i].size()); ++c) ASSERT_EQ(r.Attr(c, 2 + i), 0x08) << c << "," << 2 + i;
    }
}

// Where the host keeps each application (a door, the SSH service) the
// second line says it is saved, in the same place and colour, and the
// record is the same bytes in the file the host chose.
TEST(ApplicationForm, KeptRecordsAreSavedNotUploaded) {
    const std::string keys = kToForm + TypedPage(kFullPage1) + "y" + TypedPage(kFullPage2) + "<Enter>" + "x" +
                             "<Down><Enter>" + "<Down><Down><Enter>";
    const std::string record = "APPLIED-19970216-153228.QPH";
    RunResult plain = RunScript(keys);
    TempDirOwner dir{MakeTempDir()};
    HarnessOptions o;
    o.workDir = dir.path;
    o.files = [&](std::unique_ptr<FileLayer>) { return MakeRecordFileLayer(dir.path, record); };
    RunResult kept = RunScript(keys, std::move(o));
    EXPECT_EQ(kept.exitCode, 0);
    EXPECT_FALSE(kept.FileExists(kFile));
    EXPECT_EQ(kept.File(record), plain.File(kFile));
    const std::string saved = "\xFE Your Application Has Been Saved On This Board.";
    EXPECT_EQ(kept.RowBytes(2), plain.RowBytes(2));
    EXPECT_EQ(kept.RowBytes(3), saved + std::string(80 - saved.size(), ' '));
    for (int c = 1; c <= int(saved.size()); ++c) ASSERT_EQ(kept.Attr(c, 3), 0x08) << c;
    EXPECT_EQ(kept.RowBytes(1), plain.RowBytes(1));
}

TEST(ApplicationForm, StampIsTakenOnceWhenPageOneIsConfirmed) {
    struct Case {
        WallClock at;
        const char* line;
    } cases[] = {
        {{1997, 3, 1, 9, 5, 7}, "Applied on Saturday 1 Mar 1997 at 09:05:07."},
        {{2004, 2, 29, 13, 4, 5}, "Applied on Sunday 29 Feb 2004 at 13:04:05."},
        {{1999, 12, 31, 23, 59, 59}, "Applied on Friday 31 Dec 1999 at 23:59:59."},
    };
    const std::string keys = kToForm + "<Esc>y<Esc>y.<Esc>";
    for (const Case& c : cases) {
        RunResult r = RunWithStampAt(keys, c.at);
        EXPECT_EQ(r.File(kFile), Record(c.line, Empty(24))) << c.line;
    }

    // Time spent before page 1's confirmation moves the stamp; time spent on
    // page 2 does not.
    HarnessOptions o;
    RunResult base = RunScript(keys, std::move(o));
    RunResult late1 = RunScript(kToForm + "<Esc><wait 7s>y<Esc>y.<Esc>");
    RunResult late2 = RunScript(kToForm + "<Esc>y<Esc><wait 7s>y.<Esc>");
    EXPECT_EQ(StampSecondOfDay(late1.File(kFile)) - StampSecondOfDay(base.File(kFile)), 7);
    EXPECT_EQ(late2.File(kFile), base.File(kFile));
}

// Empty answers give empty lines, and an old record, longer than the new
// one, is replaced whole.
TEST(ApplicationForm, EmptyFormReplacesAnOldRecord) {
    const WallClock at{1997, 3, 3, 10, 0, 0};
    const std::string expected = Record("Applied on Monday 3 Mar 1997 at 10:00:00.", Empty(24));
    for (bool oldFile : {false, true}) {
        RunResult r = RunWithStampAt(kToForm + "<Esc><Enter><Esc><Enter>x<Esc>", at, [&](HarnessOptions& o) {
            o.workDir = MakeTempDir();
            if (oldFile) WriteFile(o.workDir + "/" + kFile, Rep("An old application.\r\n", 100));
        });
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.File(kFile), expected) << "old file " << oldFile;
        EXPECT_EQ(expected.size(), 43u + 24 * 2);
    }
}

// Esc stores the field it ends, as Enter would: the record holds the page
// the applicant saw and confirmed. F3 before Esc drops that field's edits.
TEST(ApplicationForm, EscStoresTheFieldItEnds) {
    const std::string page1 = "OLD<Enter><Up>NEW<Esc>";  // field 1: "OLD", then "NEW" typed behind it
    RunResult asked = RunScript(kToForm + page1);
    EXPECT_TRUE(asked.ranOut);
    EXPECT_EQ(FieldText(asked, 31, 10), "OLDNEW");
    EXPECT_EQ(asked.Row(24).substr(14), "Did You Fill Out Everything Correctly? (Y/N)");

    std::string stamp;
    RunResult r = RunNotingStamp(kToForm + page1 + "y" + "XYZ<Esc>" + "y" + "x<Esc>", stamp);
    std::vector<std::string> answers = Empty(24);
    answers[0] = "OLDNEW";
    answers[12] = "XYZ";
    EXPECT_EQ(Lines(r.File(kFile)), Lines(Record(stamp, answers)));
    EXPECT_EQ(r.exitCode, 0);

    // The last field of each page, typed and ended by Esc at once.
    RunResult last = RunNotingStamp(kToForm + "Zed<Enter>QPH<Esc>y" + "Yes<Enter>BBS<Esc>y" + "x<Esc>", stamp);
    answers = Empty(24);
    answers[0] = "Zed";
    answers[1] = "QPH";
    answers[12] = "Yes";
    answers[13] = "BBS";
    EXPECT_EQ(Lines(last.File(kFile)), Lines(Record(stamp, answers)));

    RunResult undone = RunNotingStamp(kToForm + "OLD<Enter><Up>NEW<F3><Esc>y" + "XYZ<F3><Esc>y" + "x<Esc>", stamp);
    answers = Empty(24);
    answers[0] = "OLD";
    EXPECT_EQ(Lines(undone.File(kFile)), Lines(Record(stamp, answers)));
}

// N goes back to field 1 with the answers kept; every byte other than Enter,
// Y, y, N and n is ignored there, and a scan code is judged like a letter.
TEST(ApplicationForm, NoGoesBackToFieldOneAndOtherBytesAreIgnored) {
    const std::string page1 = "A<Enter>B<Enter><Esc>" + std::string("x1 <Up><Down><Left><F3><Ins><0xFF>");
    RunResult waiting = RunScript(kToForm + page1);
    EXPECT_TRUE(waiting.ranOut);
    EXPECT_FALSE(waiting.FileExists(kFile));
    EXPECT_EQ(waiting.Row(24).substr(14), "Did You Fill Out Everything Correctly? (Y/N)");
    CursorView cur = CursorOf(*waiting.machine);
    EXPECT_FALSE(cur.hidden);
    EXPECT_EQ(cur.column, 59);
    EXPECT_EQ(cur.row, 23);

    RunResult again = RunScript(kToForm + page1 + "n");
    EXPECT_EQ(again.Row(24).substr(14), "          Press ESC When Ready...");
    EXPECT_EQ(again.Attr(14, 24), 0x0F);
    EXPECT_EQ(again.Char(31, 10), 'A');
    EXPECT_EQ(again.Attr(31, 10), 0x5F) << "field 1 is edited again";
    EXPECT_EQ(CursorOf(*again.machine).column, 31) << "after the kept A";

    // Second pass: C appended to field 1, B kept in field 2; 0 then 89 ('Y')
    // confirms page 1, N goes back on page 2 and y confirms it.
    const std::string keys = kToForm + page1 + "n" + "C<Down><Esc>" + "<0x00><0x59>" + "Q<Esc>N<Esc>y" + "x<Esc>";
    RunResult r = RunScript(keys);
    EXPECT_EQ(r.exitCode, 0);
    std::vector<std::string> lines = Lines(r.File(kFile));
    ASSERT_EQ(lines.size(), 25u);
    std::vector<std::string> answers = Empty(24);
    answers[0] = "AC";
    answers[1] = "B";
    answers[12] = "Q";  // typed on page 2's first pass and ended by Esc
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), answers);
}

// Up from field 1 goes to 12, Enter and Down from 12 go to 1, Tab stores the
// field and edits it again.
TEST(ApplicationForm, FieldsWrapAndTabEditsTheSameFieldAgain) {
    const std::string page1 = "<Up>L<Enter>F<Tab>G<Esc>";
    RunResult asked = RunScript(kToForm + page1);
    EXPECT_EQ(FieldText(asked, 31, 10), "FG");
    EXPECT_EQ(FieldText(asked, 31, 21), "L");
    EXPECT_EQ(FieldText(asked, 31, 11), "");

    const std::string page2 = "<Up>M<Down>N<Down>O<Up>P<Enter><Esc>";
    RunResult r = RunScript(kToForm + page1 + "y" + page2 + "y" + "x<Esc>");
    std::vector<std::string> answers = Empty(24);
    answers[0] = "FG";  // G typed after Tab, then ended by Esc
    answers[11] = "L";
    answers[12] = "NP";
    answers[13] = "O";
    answers[23] = "M";
    std::vector<std::string> lines = Lines(r.File(kFile));
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), answers);
}

// The form never sets InsertMode: Ins on page 1 still holds on page 2. The
// question shows the normal cursor, not the insert one.
TEST(ApplicationForm, InsertModeCarriesOverToPageTwo) {
    RunResult asked = RunScript(kToForm + "<Ins><Esc>");
    CursorView cur = CursorOf(*asked.machine);
    EXPECT_FALSE(cur.hidden);
    EXPECT_EQ(cur.first, 0x0D);
    EXPECT_EQ(cur.last, 0x0E);

    RunResult r = RunScript(kToForm + "<Ins><Esc>y" + "AC<Left>B<Enter><Esc>y" + "x<Esc>");
    EXPECT_EQ(Lines(r.File(kFile)).at(13), "ABC");
}

namespace {

// Expected cells of a form page while its field 1 waits for the first key.
struct Cell {
    std::string text;  // UTF-8
    uint8_t attr;
};

void ExpectPage(const RunResult& r, const std::string& title, int titleColumn, size_t labelWidth,
                const std::vector<std::string>& labels, int fieldColumn) {
    const std::string s = "▒";
    const std::string art[4] = {"█████▌█████▌█████▌██▌▒▒▒██▌██▌", "██▌██▌██▌██▌██▌██▌██▌▒▒▒█████▌",
                                "█████▌█████▌█████▌██▌▒▒▒▒▒▒██▌", "██▌██▌██▌▒▒▒██▌▒▒▒█████▌█████▌"};
    std::vector<std::string> text(26), attrs(26);
    for (int row = 1; row <= 8; ++row) {
        text[row] = Rep(s, 79) + " ";
        attrs[row] = std::string(79, '8') + "7";
    }
    for (int i = 0; i < 4; ++i) {
        text[2 + i] = Rep(s, 24) + art[i] + Rep(s, 25) + " ";
        std::string a(24, '8');
        for (size_t at = 0; at < art[i].size();) {
            bool shade = art[i].compare(at, 3, s) == 0;
            a += shade ? '8' : '7';
            at += 3;
        }
        attrs[2 + i] = a + std::string(25, '8') + "7";
    }
    const int titleEnd = titleColumn + int(title.size()) - 1;
    text[7] = Rep(s, titleColumn - 1) + title + Rep(s, 79 - titleEnd) + " ";
    attrs[7] = std::string(size_t(titleColumn - 1), '8') + std::string(title.size(), 'x') +
               std::string(size_t(79 - titleEnd), '8') + "7";
    for (int k = 1; k <= 12; ++k) {
        text[9 + k] = Pad(labels[size_t(k - 1)], labelWidth) + std::string(80 - labelWidth, ' ');
        attrs[9 + k] = std::string(labelWidth, 'F') + std::string(80 - labelWidth, '7');
    }
    text[10] = text[10].substr(0, size_t(fieldColumn - 1)) + Rep("░", 42) + std::string(size_t(80 - fieldColumn - 41), ' ');
    attrs[10] = attrs[10].substr(0, size_t(fieldColumn - 1)) + std::string(42, 'm') +
                std::string(size_t(80 - fieldColumn - 41), '7');
    for (int row : {9, 22, 23, 25}) {
        text[row] = std::string(80, ' ');
        attrs[row] = std::string(80, '7');
    }
    text[24] = std::string(14, ' ') + "          Press ESC When Ready...           " + std::string(22, ' ');
    attrs[24] = std::string(13, '7') + std::string(55, 'F') + std::string(12, '7');

    const std::string code = "0123456789ABCDEF";
    for (int row = 1; row <= 25; ++row) {
        std::string gotText = r.Row(row);
        std::string want = text[row];
        while (!want.empty() && want.back() == ' ') want.pop_back();
        EXPECT_EQ(gotText, want) << "row " << row;
        std::string gotAttrs;
        for (int c = 1; c <= 80; ++c) {
            uint8_t a = r.Attr(c, row);
            gotAttrs += a == 0x78 ? 'x' : a == 0x50 ? 'm' : a < 16 ? code[a] : '?';
        }
        EXPECT_EQ(gotAttrs, attrs[row]) << "row " << row;
    }
    CursorView cur = CursorOf(*r.machine);
    EXPECT_FALSE(cur.hidden);
    EXPECT_EQ(cur.column, fieldColumn - 1);
    EXPECT_EQ(cur.row, 9);
}

}  // namespace

TEST(ApplicationForm, PagesAreDrawnAsLaidOut) {
    RunResult p1 = RunScript(kToForm);
    ASSERT_TRUE(p1.ranOut);
    ExpectPage(p1, "[% O W N  I N F O %]", 30, 28,
               {"Handle", "Group", "RealName", "Mailing Address (1)", "(2)", "(3)", "Phone Number (Voice)",
                "Phone Number (Data)", "BirthDate (DD/MM/YY)", "What Can You Do For Us (1)", "(2)", "(3)"},
               31);
    EXPECT_FALSE(p1.program->shell.HasApplied);

    RunResult p2 = RunScript(kToForm + "<Esc>y");
    ASSERT_TRUE(p2.ranOut);
    ExpectPage(p2, "[% O T H E R  S T U F F %]", 27, 32,
               {"Do You Have A BBS", "Name", "Number", "Nodes", "Times On-Line", "Warez", "Where Can We Reach You (1)",
                "(2)", "(3)", "People You Know In The Scene (1)", "(2)", "(3)"},
               35);
    EXPECT_TRUE(p2.program->shell.HasApplied);
    EXPECT_EQ(Lines(p2.File(kFile)).size(), 13u) << "page 1 is whole on disk while page 2 is edited";

    RunResult thanks = RunScript(kToForm + "<Esc>y<Esc>y");
    ASSERT_TRUE(thanks.ranOut);
    EXPECT_EQ(thanks.RowBytes(24), std::string(13, ' ') + " " + "            Thanks For Applying!            " +
                                       std::string(22, ' '));
    EXPECT_EQ(thanks.Attr(15, 24), 0x0F);
    EXPECT_TRUE(CursorOf(*thanks.machine).hidden);
    EXPECT_EQ(Lines(thanks.File(kFile)).size(), 25u);

    // The thank-you takes one byte: Down's 0 ends the form and its scan
    // code then moves the menu bar from entry 1 to entry 2.
    RunResult back = RunScript(kToForm + "<Esc>y<Esc>y" + "<Down>");
    EXPECT_TRUE(back.ranOut);
    EXPECT_EQ(back.Attr(27, 16), 0x0F);
    EXPECT_EQ(back.Attr(27, 17), 0x50);
}

// ---- failures of the record file ----

namespace {

bool HasLine(const RunResult& r, const std::string& line) {
    return ScreenBytes(r).find(line) != std::string::npos;
}


}  // namespace

// APPLIED.QPH cannot be created: a directory of that name, or a symbolic link
// (followed neither to an existing file nor to a new one).
TEST(RecordFileFailure, CreateRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> plant;
        std::function<void(const std::string& dir)> check;
    } cases[] = {
        {"directory",
         [](const std::string& dir) { ASSERT_EQ(mkdir((dir + "/" + kFile).c_str(), 0755), 0); },
         [](const std::string& dir) {
             struct stat st;
             ASSERT_EQ(lstat((dir + "/" + kFile).c_str(), &st), 0);
             EXPECT_TRUE(S_ISDIR(st.st_mode));
         }},
        {"link to a file",
         [](const std::string& dir) {
             WriteFile(dir + "/victim.txt", "precious\r\n");
             ASSERT_EQ(symlink("victim.txt", (dir + "/" + kFile).c_str()), 0);
         },
         [](const std::string& dir) { EXPECT_EQ(ReadFile(dir + "/victim.txt"), "precious\r\n"); }},
        {"dangling link",
         [](const std::string& dir) { ASSERT_EQ(symlink("planted.txt", (dir + "/" + kFile).c_str()), 0); },
         [](const std::string& dir) { EXPECT_NE(access((dir + "/planted.txt").c_str(), F_OK), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HarnessOptions o;
        o.workDir = MakeTempDir();
        c.plant(o.workDir);
        RunResult r = RunScript(kToForm + "Handle<Esc>y<Esc>y", std::move(o));
        EXPECT_FALSE(r.ranOut);
        EXPECT_EQ(r.exitCode, 5);
        EXPECT_TRUE(HasLine(r, "Runtime error 005 at CreateTextFile.")) << ScreenBytes(r);
        EXPECT_TRUE(HasLine(r, "[% O W N  I N F O %]")) << "page 1 stays on the screen";
        EXPECT_FALSE(r.program->shell.HasApplied);
        c.check(r.dir);
    }
}

// The record vanishes while page 2 is edited: the append finds no file.
TEST(RecordFileFailure, FileVanishedBeforePageTwo) {
    HarnessOptions o;
    o.workDir = MakeTempDir();
    const std::string path = o.workDir + "/" + kFile;
    bool removed = false;
    o.onFrame = [&](const Machine&) {
        if (Program().shell.HasApplied && !removed) removed = unlink(path.c_str()) == 0;
    };
    RunResult r = RunScript(kToForm + "Handle<Esc>y" + "Other<Enter><Esc>y" + "x<Esc>", std::move(o));
    EXPECT_TRUE(removed);
    EXPECT_FALSE(r.ranOut);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(HasLine(r, "Runtime error 002 at AppendTextFile.")) << ScreenBytes(r);
    EXPECT_FALSE(r.FileExists(kFile)) << "the append must not create a new file";
    EXPECT_TRUE(HasLine(r, "[% O T H E R  S T U F F %]")) << "no exit screen";
    EXPECT_FALSE(HasLine(r, "Thanks For Applying!"));
}

namespace {

// A disk with room for `room` bytes more: a write that does not fit puts in
// what fits and fails, as a full disk does. The chosen operation fails
// outright with ENOSPC on its `nth` call.
struct FullDisk : FileLayer {
    enum Op { FailNothing, FailCreate, FailAppend, FailClose } failOp = FailNothing;
    int nth = 1;
    long room = -1;  // -1: unlimited
    std::unique_ptr<FileLayer> real;
    int calls[4] = {};

    bool Fails(Op op) { return op == failOp && ++calls[op] == nth; }
    std::set<int> created;
    int Create(const std::string& name, int& handle) override {
        if (Fails(FailCreate)) return ENOSPC;
        const int err = real->Create(name, handle);
        if (!err) created.insert(handle);
        return err;
    }
    int Append(const std::string& name, int& handle) override {
        return Fails(FailAppend) ? ENOSPC : real->Append(name, handle);
    }
    int Write(int handle, const uint8_t* data, size_t size) override {
        if (room < 0 || long(size) <= room) {
            if (room >= 0) room -= long(size);
            return real->Write(handle, data, size);
        }
        if (room > 0) real->Write(handle, data, size_t(room));
        room = 0;
        return ENOSPC;
    }
    int Close(int handle) override {
        const bool made = created.erase(handle) > 0;
        if (!Fails(FailClose)) return real->Close(handle);
        // A created file whose close fails is gone; an appended one is
        // written, but the report says it may not be on the disk.
        if (made) (void)real->Discard(handle);
        else (void)real->Close(handle);
        return ENOSPC;
    }
    int Size(int h, uint64_t& size) override { return real->Size(h, size); }
    int Truncate(int h, uint64_t size) override { return real->Truncate(h, size); }
    int Discard(int h) override { return real->Discard(h); }
};

}  // namespace

TEST(RecordFileFailure, FullDisk) {
    const std::string keys = kToForm + "Zer0 Cool<Enter>QPH<Enter><Esc>y" + "Yes<Enter>BBS<Enter><Esc>y" + "x<Esc>";
    const WallClock at{1997, 3, 1, 9, 0, 0};
    HarnessOptions ok;
    ok.clock = at;
    std::string stamp;
    RunResult whole = RunNotingStamp(keys, stamp, std::move(ok));
    ASSERT_EQ(whole.exitCode, 0);
    const std::string record = whole.File(kFile);
    std::vector<std::string> answers = Empty(24);
    answers[0] = "Zer0 Cool", answers[1] = "QPH", answers[12] = "Yes", answers[13] = "BBS";
    ASSERT_EQ(record, Record(stamp, answers));
    const size_t stampEnd = stamp.size() + 2;
    const size_t page1 = Record(stamp, Empty(12)).size() + 9 + 3;

    struct Case {
        const char* where;
        FullDisk::Op op;
        int nth;
        long room;
        size_t kept;  // bytes of the record left in the file
        bool page2Shown;
        bool exists = true;
    } cases[] = {
        {"CreateTextFile", FullDisk::FailCreate, 1, -1, 0, false, false},
        // A page that does not fit whole is taken back: the first removes
        // the record it created, the second leaves the first page.
        {"CloseTextFile", FullDisk::FailNothing, 1, 3, 0, false, false},                 // inside the stamp
        {"CloseTextFile", FullDisk::FailNothing, 1, long(stampEnd) + 4, 0, false, false},  // inside "Zer0 Cool"
        {"CloseTextFile", FullDisk::FailNothing, 1, long(stampEnd) + 9, 0, false, false},  // its CR LF
        {"CloseTextFile", FullDisk::FailNothing, 1, long(stampEnd) + 10, 0, false, false}, // only its CR fits
        // A close that fails (the data not known to be on the disk) takes its page back too.
        {"CloseTextFile", FullDisk::FailClose, 1, -1, 0, false, false},
        {"AppendTextFile", FullDisk::FailAppend, 1, -1, page1, true},
        {"CloseTextFile", FullDisk::FailNothing, 1, long(page1) + 1, page1, true},         // inside "Yes"
        {"CloseTextFile", FullDisk::FailNothing, 1, long(page1) + 3, page1, true},
        {"CloseTextFile", FullDisk::FailClose, 2, -1, page1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " room " + std::to_string(c.room) + " nth " + std::to_string(c.nth));
        HarnessOptions o;
        o.clock = at;
        o.files = [&c](std::unique_ptr<FileLayer> real) {
            auto disk = std::make_unique<FullDisk>();
            disk->failOp = c.op;
            disk->nth = c.nth;
            disk->room = c.room;
            disk->real = std::move(real);
            return disk;
        };
        RunResult r = RunScript(keys, std::move(o));
        EXPECT_FALSE(r.ranOut);
        EXPECT_EQ(r.exitCode, 101);
        EXPECT_TRUE(HasLine(r, std::string("Runtime error 101 at ") + c.where + ".")) << ScreenBytes(r);
        EXPECT_EQ(r.FileExists(kFile), c.exists);
        EXPECT_EQ(r.File(kFile), record.substr(0, c.kept));
        EXPECT_EQ(HasLine(r, "[% O T H E R  S T U F F %]"), c.page2Shown);
        EXPECT_EQ(HasLine(r, "[% O W N  I N F O %]"), !c.page2Shown);
        EXPECT_FALSE(HasLine(r, "Thanks For Applying!"));
        EXPECT_EQ(r.program->shell.HasApplied, c.page2Shown) << "set only once page 1 is written and closed";
    }
}
