// An application record read back for the group: the file the form writes
// (app/application_form), checked for being one and taken apart. Its lines,
// each ended by CR LF, in code page 437: the stamp "Applied on <weekday>
// <day> <Mon> <year> at HH:MM:SS.", then page 1's twelve answers and, once
// the second page was confirmed, page 2's twelve.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct RecordMoment {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct Record {
    std::string stamp;                 // the stamp line without its CR LF
    RecordMoment made;                 // what the stamp says, in the applicant's machine's local time
    std::vector<std::string> answers;  // 12 or 24, in code page 437
};

// The most bytes a record can have: the longest stamp line and every
// answer as long as its field.
size_t LargestRecordSize();

// "" when `bytes` are a record as the program writes one (page 1 alone, or
// both pages), taken apart into `r`; else why not, in a few words that
// quote nothing of the bytes (they go into logs and answers to strangers).
std::string ReadRecord(std::string_view bytes, Record& r);

// The question of each answer, in the record's order: the form's labels,
// those that go on the one above ("(2)") written whole ("Mailing Address (2)").
std::vector<std::string> RecordQuestions();
