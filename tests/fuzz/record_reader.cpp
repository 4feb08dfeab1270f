// Fuzz target: the record reader, on bytes such as a stranger may post to
// qphapply-receive. Bytes read as a record are exactly the stamp and the
// answers written back with CR LF, 12 or 24 answers no longer than a field
// and of characters typing leaves, within the largest record's size; bytes
// refused get a reason that quotes none of them (plain words and line
// numbers); the same bytes read the same way twice.
#include "frontends/records/record.h"
#include "input/field_editor.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "record reader: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Record r, again;
    const std::string problem = ReadRecord(bytes, r);
    if (ReadRecord(bytes, again) != problem || again.answers != r.answers || again.stamp != r.stamp)
        Fail("the same bytes read otherwise");
    if (!problem.empty()) {
        for (char c : problem)
            if (!(c == ' ' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == 'C' || c == 'R' || c == 'L' ||
                  c == 'F'))
                Fail("a reason with more than plain words");
        return 0;
    }
    if (bytes.size() > LargestRecordSize()) Fail("a record larger than the largest");
    if (r.answers.size() != 12 && r.answers.size() != 24) Fail("neither one page nor two");
    std::string written = r.stamp + "\r\n";
    const std::string typed = TypedCharsOf(KindText);
    for (const std::string& a : r.answers) {
        if (a.size() > 42) Fail("an answer longer than its field");
        if (a.find_first_not_of(typed) != std::string::npos) Fail("an answer with a character typing cannot leave");
        written += a + "\r\n";
    }
    if (written != bytes) Fail("the record written back differs from its bytes");
    if (r.made.month < 1 || r.made.month > 12 || r.made.day < 1 || r.made.day > 31 || r.made.hour > 23)
        Fail("a stamp out of its ranges");
    return 0;
}
