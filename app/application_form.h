// The membership application: two form pages of twelve answers, written to
// the record file APPLIED.QPH.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using FormPage = std::array<std::string, 12>;

struct FormState {
    std::array<FormPage, 2> FormAnswers;  // 24 empty strings (an initialiser "{}" here crashes clang 14)
    int16_t CurrentField = 0;
    uint8_t FieldNav = 0;
    uint8_t InsertMode = 0;
};

// The most characters of an answer: its field's width.
inline constexpr uint8_t kAnswerWidth = 42;

// A page of the form as it is drawn: the title at titleColumn of row 7, the
// labels right-aligned in labelWidth columns from row 10 down, each field at
// fieldColumn of its label's row.
struct PageLayout {
    const char* title;
    int titleColumn;
    unsigned labelWidth;
    uint8_t fieldColumn;
    std::array<const char*, 12> labels;
};
extern const std::array<PageLayout, 2> FormPages;

extern const std::array<const char*, 7> DayNames;     // 0 = Sunday
extern const std::array<const char*, 13> MonthNames;  // 1 .. 12; 0 unused

// Sets HasApplied (the shell's) once the first page is in the record file;
// returns the key byte of the final wait, for the shell's KeyCode.
uint8_t RunApplication(bool& HasApplied);

std::string NumberText(uint16_t n);
std::string TwoDigits(uint16_t n);

struct DosDate;
struct DosTime;
std::string StampDate(const DosDate& d);
std::string StampTime(const DosTime& t);
// "Applied on <date> at <time>." from one reading of the clock.
std::string RecordStamp();
