#include "frontends/records/record.h"

#include "app/application_form.h"
#include "input/field_editor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace {

constexpr size_t kAnswersOfPage = std::tuple_size_v<FormPage>;
constexpr size_t kPages = std::tuple_size_v<decltype(FormState::FormAnswers)>;
constexpr char kStampHead[] = "Applied on ";
constexpr int kLastYear = 9999;  // four digits, as a year of the clock is written

// The bytes that typing can leave in an answer.
const std::array<bool, 256>& AnswerBytes() {
    static const std::array<bool, 256> bytes = [] {
        std::array<bool, 256> b{};
        for (char c : TypedCharsOf(KindText)) b[uint8_t(c)] = true;
        return b;
    }();
    return bytes;
}

// Reads `word` at s[i]; advances i past it.
bool Take(std::string_view s, size_t& i, std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
}

// A number as NumberText writes it: from `least` to `most` digits, with no
// leading zero but for a number of exactly `least` digits (TwoDigits).
bool Number(std::string_view s, size_t& i, size_t least, size_t most, int& n) {
    size_t d = 0;
    while (i + d < s.size() && d < most && s[i + d] >= '0' && s[i + d] <= '9') ++d;
    if (d < least || (d > least && s[i] == '0')) return false;
    n = 0;
    for (size_t k = 0; k < d; ++k) n = n * 10 + (s[i + k] - '0');
    i += d;
    return true;
}

// The index of the name of `names` that s[i] starts with; advances i.
template <size_t N>
int Name(std::string_view s, size_t& i, const std::array<const char*, N>& names, size_t first) {
    for (size_t k = first; k < N; ++k)
        if (Take(s, i, names[k])) return int(k);
    return -1;
}

// The stamp line as RecordStamp writes it, with a date that exists and the
// weekday it fell on.
bool ReadStamp(std::string_view s, RecordMoment& m) {
    size_t i = 0;
    if (!Take(s, i, kStampHead)) return false;
    const int named = Name(s, i, DayNames, 0);
    if (named < 0 || !Take(s, i, " ") || !Number(s, i, 1, 2, m.day) || !Take(s, i, " ")) return false;
    m.month = Name(s, i, MonthNames, 1);
    if (m.month < 0 || !Take(s, i, " ") || !Number(s, i, 4, 4, m.year) || !Take(s, i, " at ")) return false;
    if (!Number(s, i, 2, 2, m.hour) || !Take(s, i, ":") || !Number(s, i, 2, 2, m.minute) || !Take(s, i, ":") ||
        !Number(s, i, 2, 2, m.second) || !Take(s, i, ".") || i != s.size())
        return false;
    using namespace std::chrono;
    const year_month_day date{year{m.year}, month{unsigned(m.month)}, day{unsigned(m.day)}};
    return date.ok() && m.year <= kLastYear && m.hour < 24 && m.minute < 60 && m.second < 60 &&
           weekday{sys_days{date}}.c_encoding() == unsigned(named);
}

template <size_t N>
size_t Longest(const std::array<const char*, N>& names) {
    size_t most = 0;
    for (const char* n : names) most = std::max(most, std::strlen(n));
    return most;
}

std::string LineText(size_t n) { return "line " + std::to_string(n); }

}  // namespace

size_t LargestRecordSize() {
    // "Applied on " weekday " " day " " month " " year " at " HH:MM:SS "."
    const size_t stamp = std::strlen(kStampHead) + Longest(DayNames) + 1 + 2 + 1 + Longest(MonthNames) + 1 + 4 +
                         std::strlen(" at ") + 8 + 1;
    return stamp + 2 + kPages * kAnswersOfPage * (kAnswerWidth + 2);
}

std::string ReadRecord(std::string_view bytes, Record& r) {
    r = Record{};
    if (bytes.empty()) return "empty";
    if (bytes.size() > LargestRecordSize()) return "larger than any record";
    const size_t mostLines = 1 + kPages * kAnswersOfPage;
    size_t n = 0;  // lines read
    for (size_t at = 0; at < bytes.size();) {
        const size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos) return "cut short in " + LineText(n + 1);
        if (bytes[end] != '\r' || end + 1 >= bytes.size() || bytes[end + 1] != '\n')
            return LineText(n + 1) + " is not ended by CR LF";
        const std::string_view line = bytes.substr(at, end - at);
        at = end + 2;
        if (++n > mostLines) return "more lines than a record has";
        if (n == 1) {
            if (!ReadStamp(line, r.made)) return "no stamp line";
            r.stamp = std::string(line);
            continue;
        }
        if (line.size() > kAnswerWidth) return LineText(n) + " is longer than an answer";
        for (char c : line)
            if (!AnswerBytes()[uint8_t(c)]) return LineText(n) + " holds a character that no answer can hold";
        r.answers.emplace_back(line);
    }
    if (r.answers.size() != kAnswersOfPage && r.answers.size() != kPages * kAnswersOfPage)
        return "cut short after " + LineText(n);
    return "";
}

std::vector<std::string> RecordQuestions() {
    std::vector<std::string> questions;
    for (const PageLayout& page : FormPages) {
        std::string stem;  // of the last label that stands alone, up to its "(1)"
        for (const char* label : page.labels) {
            const std::string l = label;
            if (l[0] == '(') {
                questions.push_back(stem + l);
                continue;
            }
            questions.push_back(l);
            const size_t open = l.rfind(" (");
            stem = open == std::string::npos ? l + " " : l.substr(0, open + 1);
        }
    }
    return questions;
}
