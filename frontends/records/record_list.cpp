/*
 * Reads application records back from disk and prints them, a directory as a table or JSON, or one
 * file laid out like the form. ReadNamed turns a path into an Entry, whose empty problem is the
 * mark that its record may be used; the printing code tests it before touching an answer. A
 * listing sorts its entries first and keeps the files that are no records, with the reason.
 * Answers stay in code page 437 until output, where they become UTF-8 for JSON or the terminal's
 * own character set.
 */
#include "frontends/records/record_list.h"

#include "app/application_form.h"
#include "frontends/records/record.h"
#include "host/terminal/charset.h"
#include "host/files/record_files.h"
#include "pc/cp437.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// One file of the directory: a record taken apart, or why it is none.
struct Entry {
    std::string name;
    std::string problem;      // "" for a record
    bool unreadable = false;  // the problem is the system's word for why it cannot be read
    // Meaningful only while problem is empty, since a failed ReadRecord can leave it partly
    // filled.
    Record record;
    // Taken from the file's name alone, so it is set even for a file that is no record.
    RecordOrigin origin;
};

// Reads a file that may be a record, never more than a record's bytes and
// one over, never through a symbolic link nor from a FIFO or device (which
// could block or never end).
Entry ReadNamed(const std::string& path, const std::string& name) {
    Entry e;
    e.name = name;
    e.origin = OriginOfRecordName(name);
    const auto unreadable = [&e] {
        e.problem = std::strerror(errno);
        e.unreadable = true;
        return e;
    };
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before the type check
    // below could refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // ELOOP is how O_NOFOLLOW reports a link at the end of the path. It counts as no record rather
    // than as unreadable, so ShowRecord returns 1 for it and not 2.
    if (fd < 0 && errno == ELOOP) e.problem = "a symbolic link";
    if (fd < 0) return e.problem.empty() ? unreadable() : e;
    struct stat st{};
    // Asks about the open descriptor, not the path, so the file checked is the one read. A problem
    // found here skips the read loop but still reaches the close.
    if (::fstat(fd, &st) != 0) e.problem = std::strerror(errno);
    else if (S_ISDIR(st.st_mode)) e.problem = "a directory";
    else if (!S_ISREG(st.st_mode)) e.problem = "not a regular file";
    // The extra byte lets ReadRecord tell a file of exactly the largest size from a longer one,
    // which it refuses by its size, without the rest being read.
    const size_t most = LargestRecordSize() + 1;
    std::string bytes;
    while (e.problem.empty() && bytes.size() < most) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, most - bytes.size()));
        // A signal interrupted the read before any byte came, so it is tried again; this test must
        // precede the general failure below.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return unreadable();
        }
        if (n == 0) break;
        bytes.append(buf, size_t(n));
    }
    ::close(fd);
    if (e.problem.empty()) e.problem = ReadRecord(bytes, e.record);
    return e;
}

std::string ProblemText(const Entry& e) { return e.unreadable ? "cannot be read (" + e.problem + ")" : e.problem; }

// Records newest first (by their stamps; names apart those of one second),
// then the files that are none, by name.
bool Before(const Entry& a, const Entry& b) {
    if (a.problem.empty() != b.problem.empty()) return a.problem.empty();
    if (!a.problem.empty()) return a.name < b.name;
    const RecordMoment &x = a.record.made, &y = b.record.made;
    // The tuples compare from the year down to the second, so the first differing part decides.
    const auto ka = std::tie(x.year, x.month, x.day, x.hour, x.minute, x.second);
    const auto kb = std::tie(y.year, y.month, y.day, y.hour, y.minute, y.second);
    if (ka != kb) return ka > kb;
    // Names within a directory are distinct, so this settles every tie and the list does not
    // depend on the order readdir gives. They compare as text, descending: X-3.QPH comes before
    // X-2.QPH.
    return a.name > b.name;
}

// The way in as --json names it; null where the name does not tell.
std::string OriginJson(const RecordOrigin& o) {
    switch (o.way) {
    // The result is spliced in after "from": and may bring further members with it: node 3 gives
    // "door", "node": 3.
    case RecordOrigin::Way::Door: return "\"door\", \"node\": " + std::to_string(o.node);
    case RecordOrigin::Way::Ssh: return "\"ssh\"";
    case RecordOrigin::Way::Web: return "\"web\"";
    // The tag and alias of the name are letters, digits and '_' alone.
    case RecordOrigin::Way::Rlogin: return "\"rlogin\", \"tag\": \"" + o.tag + "\", \"alias\": \"" + o.alias + "\"";
    case RecordOrigin::Way::Unknown: break;
    }
    return "null";
}

std::string OriginText(const RecordOrigin& o) {
    switch (o.way) {
    case RecordOrigin::Way::Door: return "door " + std::to_string(o.node);
    case RecordOrigin::Way::Ssh: return "SSH";
    case RecordOrigin::Way::Web: return "web";
    case RecordOrigin::Way::Rlogin: return "RLogin [" + o.tag + "]" + o.alias;
    case RecordOrigin::Way::Unknown: break;
    }
    return "?";
}

std::string TwoDigit(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The stamp's moment as YYYY-MM-DD HH:MM:SS (`between` the two halves).
std::string MomentText(const RecordMoment& m, const char* between) {
    return std::to_string(m.year) + "-" + TwoDigit(m.month) + "-" + TwoDigit(m.day) + between + TwoDigit(m.hour) + ":" +
           TwoDigit(m.minute) + ":" + TwoDigit(m.second);
}

// Code page 437 text in the terminal's character set, and its width there.
struct TerminalText {
    TermCharset set = LocaleCharset();
    // Initialised from set, which must therefore stay declared above it. It is null for UTF-8,
    // where Of returns before using it.
    std::shared_ptr<const GlyphTable> glyphs = set.utf8 ? nullptr : MakeGlyphTable(set, LineDrawing{});

    std::string Of(const std::string& cp437) const {
        if (set.utf8) return Utf8FromCp437(cp437);
        std::string out;
        for (char c : cp437) AppendGlyph(*glyphs, UnicodeOfCp437(uint8_t(c)), out);
        return out;
    }
    size_t Width(const std::string& shown) const {
        if (!set.utf8) return shown.size();
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so counting the others counts
        // characters: an accented e, stored as C3 A9, counts as one.
        return size_t(std::count_if(shown.begin(), shown.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
    }
};

// A file's name as it may go to a terminal: no control character in it.
std::string PlainName(std::string name) {
    // Newlines and escape bytes become '?', so a name can neither break its line nor start a
    // terminal sequence. Bytes from 0x80 up pass unchanged.
    for (char& c : name)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
    return name;
}

std::string Padded(const TerminalText& t, const std::string& shown, size_t width) {
    // Padding goes by shown width, as a printf field width would count bytes and misalign UTF-8
    // text. Text already wider than the column is left whole, and the test keeps the unsigned
    // subtraction from wrapping.
    const size_t w = t.Width(shown);
    return shown + std::string(w < width ? width - w : 0, ' ');
}

// A JSON string of UTF-8 text; bytes that are not UTF-8 (a file's name can
// hold any) stand as U+FFFD.
std::string Json(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const Utf8Scan c = ScanUtf8(s.data() + i, s.size() - i);
        // A scan length of 0 takes all the remaining bytes as one piece, so i moves on in every
        // round and the loop ends.
        const size_t n = c.length ? c.length : s.size() - i;
        i += n;
        if (!c.wellFormed) {
            out += "\xEF\xBF\xBD";
        } else if (c.u == '"' || c.u == '\\') {
            out += '\\';
            out += char(c.u);
        } else if (c.u < 0x20) {
            // The escape takes six characters and a terminating null, which fit in the eight.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(c.u));
            out += esc;
        } else {
            AppendUtf8(out, c.u);
        }
    }
    return out + "\"";
}

void PrintList(const std::vector<Entry>& entries, std::FILE* out) {
    const TerminalText t;
    // A first pass finds the column widths, over records alone: ReadRecord accepts just 12 or 24
    // answers, so indexes 0 and 1 exist there, but perhaps not in other entries.
    size_t handleWidth = 0, groupWidth = 0, originWidth = 0;
    for (const Entry& e : entries) {
        if (!e.problem.empty()) continue;
        handleWidth = std::max(handleWidth, t.Width(t.Of(e.record.answers[0])));
        groupWidth = std::max(groupWidth, t.Width(t.Of(e.record.answers[1])));
        originWidth = std::max(originWidth, OriginText(e.origin).size());
    }
    for (const Entry& e : entries) {
        std::string line;
        if (e.problem.empty()) {
            line = MomentText(e.record.made, " ") + "  " + Padded(t, OriginText(e.origin), originWidth) + "  " +
                   Padded(t, t.Of(e.record.answers[0]), handleWidth) + "  " +
                   Padded(t, t.Of(e.record.answers[1]), groupWidth) + "  " + PlainName(e.name);
            if (e.record.answers.size() == std::tuple_size_v<FormPage>) line += " (page 1 only)";
        } else {
            // Nine characters and twelve blanks make 21 columns, as many as a moment (19) and its
            // two blanks, so the name starts where the origin column does.
            line = "no record            " + PlainName(e.name) + ": " + ProblemText(e);
        }
        // The line is passed as an argument, not as the format, because names and answers may hold
        // '%'.
        std::fprintf(out, "%s\n", line.c_str());
    }
}

void PrintJson(const std::vector<Entry>& entries, std::FILE* out) {
    const std::vector<std::string> questions = RecordQuestions();
    std::string text = "[";
    for (size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        // The comma goes before every entry but the first, so none trails the last.
        text += k ? ",\n  {" : "\n  {";
        text += "\"file\": " + Json(e.name);
        if (!e.problem.empty()) {
            text += ", \"record\": false, \"problem\": " + Json(ProblemText(e)) + "}";
            continue;
        }
        text += ", \"record\": true, \"from\": " + OriginJson(e.origin);
        text += ", \"made\": " + Json(MomentText(e.record.made, "T"));
        text += ", \"stamp\": " + Json(e.record.stamp);
        // 12 answers give 1 page and 24 give 2.
        text += ", \"pages\": " + std::to_string(e.record.answers.size() / std::tuple_size_v<FormPage>);
        text += ",\n   \"answers\": {";
        // Questions and answers share one order, so the index pairs them; a record of page 1 alone
        // uses the first 12 questions.
        for (size_t a = 0; a < e.record.answers.size(); ++a)
            text += (a ? ",\n     " : "\n     ") + Json(questions[a]) + ": " + Json(Utf8FromCp437(e.record.answers[a]));
        text += "}}";
    }
    // An empty directory gives "[]" on one line.
    text += entries.empty() ? "]\n" : "\n]\n";
    std::fputs(text.c_str(), out);
}

}  // namespace

// Returns 2 when the directory cannot be opened and otherwise 0, even if some files are no
// records.
int ListRecords(const std::string& dir, bool json, std::FILE* out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        std::fprintf(stderr, "qphapply: --list %s: %s\n", dir.c_str(), std::strerror(errno));
        return 2;
    }
    std::vector<Entry> entries;
    while (const dirent* de = ::readdir(d)) {
        // Copied because a later readdir may overwrite the entry.
        const std::string name = de->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back(ReadNamed(dir + "/" + name, name));
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(), Before);
    if (json) PrintJson(entries, out);
    else PrintList(entries, out);
    return 0;
}

int ShowRecord(const std::string& file, std::FILE* out) {
    const size_t slash = file.rfind('/');
    const Entry e = ReadNamed(file, slash == std::string::npos ? file : file.substr(slash + 1));
    // Must be tested before the general case, since an unreadable entry has a problem too. The
    // exit code tells them apart: 2 for a file that could not be read, 1 for one that is no
    // record.
    if (e.unreadable) {
        std::fprintf(stderr, "qphapply: --show %s: %s\n", file.c_str(), e.problem.c_str());
        return 2;
    }
    if (!e.problem.empty()) {
        std::fprintf(stderr, "qphapply: --show %s: not a record (%s)\n", file.c_str(), e.problem.c_str());
        return 1;
    }
    const TerminalText t;
    std::string text = PlainName(e.name);
    switch (e.origin.way) {
    case RecordOrigin::Way::Door: text += ", from the door on node " + std::to_string(e.origin.node); break;
    case RecordOrigin::Way::Ssh: text += ", from the SSH service"; break;
    case RecordOrigin::Way::Web: text += ", from the web page"; break;
    case RecordOrigin::Way::Rlogin: text += ", from [" + e.origin.tag + "]" + e.origin.alias + " by RLogin"; break;
    case RecordOrigin::Way::Unknown: break;
    }
    text += "\n" + e.record.stamp + "\n";
    // Runs on across the pages: 0 to 11 on the first, 12 to 23 on the second.
    size_t a = 0;
    for (const PageLayout& page : FormPages) {
        // With 12 answers, a is 12 when the second page begins, so the note stands in its place.
        if (a >= e.record.answers.size()) {
            text += "\n(no second page: the application ended before it was confirmed)\n";
            break;
        }
        // Columns count from 1, so a title in column 1 gets no blanks before it.
        text += "\n" + std::string(size_t(page.titleColumn - 1), ' ') + page.title + "\n\n";
        // Blanks between the right-aligned labels and the field: a labelWidth of 20 and a
        // fieldColumn of 23 give 2. The field must start beyond the labels, or the unsigned result
        // would wrap.
        const size_t gap = size_t(page.fieldColumn - 1) - page.labelWidth;
        for (const char* label : page.labels) {
            const std::string l = label;
            const std::string& answer = e.record.answers[a++];
            text += std::string(page.labelWidth > l.size() ? page.labelWidth - l.size() : 0, ' ') + l +
                    (answer.empty() ? "" : std::string(gap, ' ') + t.Of(answer)) + "\n";
        }
    }
    std::fputs(text.c_str(), out);
    return 0;
}
