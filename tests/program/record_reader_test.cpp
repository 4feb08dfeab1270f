// Records read back for the group (frontends/records/record): what the form
// writes through the whole program is taken apart into its answers, and
// bytes that the form cannot write are refused with their reason.
#include "frontends/records/record.h"
#include "input/field_editor.h"
#include "tests/support/harness.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Offsets below such as stamp.size() + 2 count on this being two bytes.
const std::string kCrLf = "\r\n";

// Ends the last line too, so n answers make n + 1 lines, and answers[k] stands on line k + 2 of
// the bytes. Nothing is checked here, which lets the refusal cases build records with too few
// lines or bad characters.
std::string Bytes(const std::string& stamp, const std::vector<std::string>& answers) {
    std::string s = stamp + kCrLf;
    for (const std::string& a : answers) s += a + kCrLf;
    return s;
}

// The keys that type `text` into a field, each byte by its code.
std::string Typed(const std::string& text) {
    std::string keys;
    for (char c : text) {
        char k[8];
        // The cast to uint8_t keeps a byte above 0x7F from being sign-extended where char is
        // signed: 0xE1 gives <0xE1>, which is 6 characters and a NUL and fits in k, while FFFFFFE1
        // would be cut off.
        std::snprintf(k, sizeof k, "<0x%02X>", unsigned(uint8_t(c)));
        keys += k;
    }
    return keys;
}

// 24 answers of a field's whole width, of every character that typing can
// leave in one, over and over.
std::vector<std::string> EveryTypedCharacter() {
    const std::string typed = TypedCharsOf(KindText);
    std::vector<std::string> answers(24);
    // `next` runs on from one answer to the following one, so a fault that swaps two fields is
    // likely to show. The 24 * 42 = 1008 characters take in the whole of any set up to that size.
    // `typed` must not be empty, or the remainder divides by zero.
    size_t next = 0;
    for (std::string& a : answers)
        while (a.size() < 42) a += typed[next++ % typed.size()];
    return answers;
}

TEST(RecordReader, TakesApartWhatTheFormWrites) {
    const std::vector<std::string> answers = EveryTypedCharacter();
    std::string keys = "<Down><Enter>";
    for (int page = 0; page < 2; ++page) {
        // Answers are numbered through both pages: page 1, field 3 is answers[15]. Enter follows
        // even an answer that fills its field.
        for (int field = 0; field < 12; ++field) keys += Typed(answers[size_t(page * 12 + field)]) + "<Enter>";
        keys += "<Esc>y";
    }
    const RunResult run = RunScript(keys + "<Esc>");
    const std::string file = run.File("APPLIED.QPH");
    Record r;
    // ReadRecord returns the reason for a refusal, and an empty string when it took the record.
    // The assertion stops the test before the fields of a refused record are compared.
    ASSERT_EQ(ReadRecord(file, r), "");
    EXPECT_EQ(r.answers, answers);
    // Compared with the file's own first line, not with a fixed text, since the seconds depend on
    // how long the typing took.
    EXPECT_EQ(r.stamp, file.substr(0, file.find(kCrLf)));
    // The harness's clock, a second or so on by page 1's end.
    EXPECT_EQ(r.made.year, 1997);
    EXPECT_EQ(r.made.month, 2);
    EXPECT_EQ(r.made.day, 16);
    EXPECT_EQ(r.made.hour, 15);
}

TEST(RecordReader, TakesPageOneAloneWhereTheRunEndedBetweenThePages) {
    // The keys run out on page 2: the file holds page 1.
    const RunResult run = RunScript("<Down><Enter>Zer0 Cool<Enter>QPH<Esc>y");
    ASSERT_TRUE(run.ranOut);
    Record r;
    ASSERT_EQ(ReadRecord(run.File("APPLIED.QPH"), r), "");
    // Only two fields were typed, but the blank ones are lines of the record as well, so page 1
    // alone gives 12 answers. The size is asserted first because the lines below index into them.
    ASSERT_EQ(r.answers.size(), 12u);
    EXPECT_EQ(r.answers[0], "Zer0 Cool");
    EXPECT_EQ(r.answers[1], "QPH");
}

TEST(RecordReader, TheLargestRecordIsTheLongestStampAndEveryAnswerFull) {
    // "Applied on Wednesday 30 Dec 2026 at 23:59:59." is 45 characters, the
    // longest a stamp can be; 24 answers of 42: 45 + 2 + 24 * 44 = 1103.
    const std::string stamp = "Applied on Wednesday 30 Dec 2026 at 23:59:59.";
    // Each answer costs 42 characters and its CR LF, the 44 in the sum above.
    const std::vector<std::string> full(24, std::string(42, 'W'));
    const std::string largest = Bytes(stamp, full);
    EXPECT_EQ(LargestRecordSize(), 1103u);
    EXPECT_EQ(largest.size(), LargestRecordSize());
    Record r;
    EXPECT_EQ(ReadRecord(largest, r), "");
    // One byte more, 1104, is refused for its size. A smaller record with a line too many gets a
    // different reason, "more lines than a record has", in the test below.
    EXPECT_EQ(ReadRecord(largest + "W", r), "larger than any record");
}

TEST(RecordReader, RefusesWhatTheFormCannotWrite) {
    const std::string stamp = "Applied on Sunday 16 Feb 1997 at 15:32:29.";
    const std::vector<std::string> page1 = {"Zer0 Cool", "QPH", "", "", "", "", "", "", "", "", "", ""};
    std::vector<std::string> both = page1;
    // Adds 12 empty answers, so page 2 is there but blank and `good` has 25 lines.
    both.resize(24);
    const std::string good = Bytes(stamp, both);
    std::string lf = good;
    // The search starts past the stamp's own CR LF, so it finds the one after "Zer0 Cool"; erasing
    // one character leaves a bare line feed there.
    lf.erase(lf.find(kCrLf, stamp.size() + 2), 1);  // line 2's CR
    const struct {
        const char* name;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"both pages", good, ""},
        {"page 1 alone", Bytes(stamp, page1), ""},
        {"nothing", "", "empty"},
        {"a text file", "hello\n", "line 1 is not ended by CR LF"},
        {"a line feed alone", lf, "line 2 is not ended by CR LF"},
        {"cut before the last line feed", good.substr(0, good.size() - 1), "line 25 is not ended by CR LF"},
        {"cut after a CR", good.substr(0, stamp.size() + 1), "line 1 is not ended by CR LF"},
        {"cut after the stamp", good.substr(0, stamp.size() + 2), "cut short after line 1"},
        {"cut in a line", good.substr(0, stamp.size() + 6), "cut short in line 2"},
        {"cut after a whole line", Bytes(stamp, {"Zer0 Cool", "QPH"}), "cut short after line 3"},
        {"page 2 cut short", Bytes(stamp, std::vector<std::string>(20)), "cut short after line 21"},
        {"a line more", good + kCrLf, "more lines than a record has"},
        {"no stamp", Bytes("Applied on Sunday 16 Feb 1997", both), "no stamp line"},
        {"the wrong weekday", Bytes("Applied on Monday 16 Feb 1997 at 15:32:29.", both), "no stamp line"},
        {"a day the month lacks", Bytes("Applied on Sunday 30 Feb 1997 at 15:32:29.", both), "no stamp line"},
        {"a day with a leading zero", Bytes("Applied on Sunday 02 Feb 1997 at 15:32:29.", both), "no stamp line"},
        {"an hour past the day", Bytes("Applied on Sunday 16 Feb 1997 at 24:00:00.", both), "no stamp line"},
        {"a time without its dot", Bytes("Applied on Sunday 16 Feb 1997 at 15:32:29", both), "no stamp line"},
        {"an answer past its field", Bytes(stamp, {std::string(43, 'x')}), "line 2 is longer than an answer"},
        {"a NUL in an answer", Bytes(stamp, {"Zer0", std::string("Q\0H", 3)}),
         "line 3 holds a character that no answer can hold"},
        {"a backquote, which the form does not take", Bytes(stamp, {"Zer0`"}),
         "line 2 holds a character that no answer can hold"},
        {"a tab, which moves to the next field", Bytes(stamp, {"Zer0\tCool"}),
         "line 2 holds a character that no answer can hold"},
    };
    // The expectation does not stop the loop, so one run reports every case that fails, by name.
    for (const auto& c : cases) {
        Record r;
        EXPECT_EQ(ReadRecord(c.bytes, r), c.problem) << c.name;
    }
}

// The questions are in the order of the answers: index 0 is the handle and 1 the group, as in the
// page 1 test, and 12 is the first field of page 2. A question with several fields has an entry
// for each, told apart by a number in brackets.
TEST(RecordReader, NamesEachAnswerByItsQuestion) {
    const std::vector<std::string> q = RecordQuestions();
    ASSERT_EQ(q.size(), 24u);
    EXPECT_EQ(q[0], "Handle");
    EXPECT_EQ(q[1], "Group");
    EXPECT_EQ(q[4], "Mailing Address (2)");
    EXPECT_EQ(q[8], "BirthDate (DD/MM/YY)");
    EXPECT_EQ(q[11], "What Can You Do For Us (3)");
    EXPECT_EQ(q[12], "Do You Have A BBS");
    EXPECT_EQ(q[20], "Where Can We Reach You (3)");
    EXPECT_EQ(q[23], "People You Know In The Scene (3)");
}

}  // namespace
