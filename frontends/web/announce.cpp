#include "frontends/web/announce.h"

#include "pc/cp437.h"
#include "toolkit/picture/screen_text.h"

#include <algorithm>

namespace {

// Where a field holds no text it shows this light shade.
constexpr uint8_t kFieldBlank = 0xB0;

// The ranges above 0x7F are those of code page 437: accented letters, with a few signs among them,
// up to 0xA5, and Greek letters from 0xE0. RowWords drops a run that has none of these characters,
// "&" excepted.
bool LetterOrDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0x80 && c <= 0xA5) || (c >= 0xE0 && c <= 0xEB);
}

// What a cell draws rather than writes: shades, blocks, lines, arrows.
bool Drawing(uint8_t c) { return c < 0x20 || c == 0x7F || (c >= 0xB0 && c <= 0xDF) || c == 0xFE; }

// 0xFF is code page 437's no-break space, which looks as empty as a space or a zero byte.
bool Blank(uint8_t c) { return c == 0x00 || c == ' ' || c == 0xFF; }

struct Cell {
    uint8_t ch, attr;
};
using Row = std::array<Cell, kScreenColumns>;

// Counts from the VGA start address, so the cells are those of the page on display and not of a
// fixed place in video memory.
Row RowCells(const Machine& m, int row) {
    Row cells;
    const int start = int(StartAddress(m.vga)) + row * kScreenColumns;
    for (int c = 0; c < kScreenColumns; ++c) cells[size_t(c)] = {CellChar(m, start + c), CellAttr(m, start + c)};
    return cells;
}

std::string Bytes(const Row& cells, int from = 0, int end = kScreenColumns) {
    std::string s;
    for (int c = from; c < end; ++c) s += char(cells[size_t(c)].ch);
    return s;
}

// Bits 0x70 of the attribute are the background colour. A space on a coloured ground is visible,
// so the padding of a menu bar counts as part of its run.
bool Shown(const Cell& c) { return !Blank(c.ch) || (c.attr & 0x70) != 0; }

// A row that holds one run of cells in one colour: a menu's entry.
bool OneColour(const Row& cells, uint8_t& attr) {
    // The whole attribute is compared, and the gaps between the first and last shown cell count
    // too: a row with one word in another colour is no menu entry. A row that shows nothing fails,
    // and so ends a block of entries.
    int first = -1, last = -1;
    for (int c = 0; c < kScreenColumns; ++c)
        if (Shown(cells[size_t(c)])) {
            if (first < 0) first = c;
            last = c;
        }
    if (first < 0) return false;
    attr = cells[size_t(first)].attr;
    for (int c = first; c <= last; ++c)
        if (cells[size_t(c)].attr != attr) return false;
    return true;
}

// Three or more rows of one colour each, one above the other, all alike but
// one on a coloured ground: a menu and its bar.
bool FindMenu(const std::array<Row, kScreenRows>& rows, ScreenReading& r) {
    for (int top = 0; top < kScreenRows;) {
        std::vector<uint8_t> attrs;
        int end = top;
        for (uint8_t a; end < kScreenRows && OneColour(rows[size_t(end)], a); ++end) attrs.push_back(a);
        // With two rows each colour would occur once, and nothing would tell the bar from the
        // entry.
        if (attrs.size() >= 3) {
            for (size_t k = 0; k < attrs.size(); ++k) {
                // The colour the other rows must share is taken from the first row, or from the
                // second when the first is itself the candidate. For attributes 07, 70, 07 the
                // candidate k = 1 occurs once and 07 twice, which is 3 - 1, so the bar is on the
                // second entry and chosen is 1.
                const uint8_t other = attrs[k == 0 ? 1 : 0];
                const bool alone = std::count(attrs.begin(), attrs.end(), attrs[k]) == 1 &&
                                   std::count(attrs.begin(), attrs.end(), other) == long(attrs.size()) - 1;
                if (!alone || (attrs[k] & 0x70) == 0) continue;
                r.kind = ScreenReading::Kind::Menu;
                r.chosen = int(k);
                for (int row = top; row < end; ++row) r.entries.push_back(r.rows[size_t(row)]);
                return true;
            }
        }
        // Row `end` has just failed OneColour or lies past the screen, so the search goes on below
        // it.
        top = end + 1;
    }
    return false;
}

// A label that goes on from the one above it, as "(2)" under "Address (1)":
// the words left of the field's column on the rows above, without the
// answers that stand in their fields.
std::string WholeQuestion(const std::array<Row, kScreenRows>& rows, int row, int fieldColumn, const std::string& label) {
    if (label.empty() || label[0] != '(') return label;
    for (int above = row - 1; above >= 0; --above) {
        std::string words = RowWords(Bytes(rows[size_t(above)], 0, fieldColumn));
        if (words.empty() || words[0] == '(') continue;
        const size_t open = words.rfind(" (");
        if (open != std::string::npos && words.back() == ')') words.resize(open);
        return words + " " + label;
    }
    return label;
}

// Only a lone space needs a name, as it would be silent when spoken; spaces inside longer text
// stay as they are.
std::string Spoken(const std::string& utf8) {
    if (utf8 == " ") return "space";
    return utf8;
}

std::string TextOrBlank(const std::string& text) { return text.empty() ? "blank" : text; }

std::string Entry(const ScreenReading& r) {
    return r.entries[size_t(r.chosen)] + ", " + std::to_string(r.chosen + 1) + " of " + std::to_string(r.entries.size());
}

// The characters of a UTF-8 text, one string each.
std::vector<std::string> Characters(const std::string& utf8) {
    // Continuation bytes (10xxxxxx) stay with the byte that leads them, so comparing and cutting
    // never splits a character.
    std::vector<std::string> out;
    for (size_t i = 0; i < utf8.size();) {
        size_t n = 1;
        while (i + n < utf8.size() && (uint8_t(utf8[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(utf8.substr(i, n));
        i += n;
    }
    return out;
}

std::string Joined(const std::vector<std::string>& parts, size_t from, size_t end) {
    std::string s;
    for (size_t i = from; i < end; ++i) s += parts[i];
    return s;
}

std::string CursorPlace(const ScreenReading& r) {
    const std::vector<std::string> chars = Characters(r.text);
    // The cursor counts from 1 at the field's first cell. In "Anna" position 2 is "n", while 5 is
    // past the text and is spoken as "end".
    if (size_t(r.cursor) > chars.size()) return "end";
    return Spoken(chars[size_t(r.cursor - 1)]);
}

// How many characters `a` and `b` have alike at their start, and past
// those, at their end.
void CommonEnds(const std::vector<std::string>& a, const std::vector<std::string>& b, size_t& prefix, size_t& suffix) {
    prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    suffix = 0;
    while (suffix < a.size() - prefix && suffix < b.size() - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
}

std::string FieldChange(const ScreenReading& before, const ScreenReading& now) {
    if (before.text == now.text) {
        if (before.inserting != now.inserting) return now.inserting ? "insert" : "overwrite";
        return before.cursor == now.cursor ? "" : CursorPlace(now);
    }
    const std::vector<std::string> a = Characters(before.text), b = Characters(now.text);
    size_t prefix, suffix;
    CommonEnds(a, b, prefix, suffix);
    const std::string removed = Joined(a, prefix, a.size() - suffix);
    const std::string inserted = Joined(b, prefix, b.size() - suffix);
    if (removed.empty()) return Spoken(inserted);
    if (inserted.empty()) return Spoken(removed) + " deleted";
    if (a.size() == b.size() && b.size() - prefix - suffix == 1) return Spoken(inserted);
    return TextOrBlank(now.text);
}

// The rows that came into view: those scrolled in at the bottom or the top
// when the rest moved by whole rows, else every row that changed.
std::string NewRows(const ScreenReading& before, const ScreenReading& now) {
    // Rows at the bottom that are empty in both readings are left out, so that text scrolling in
    // the upper part of the screen is still compared over its own height.
    int used = kScreenRows;
    while (used > 0 && before.rows[size_t(used - 1)].empty() && now.rows[size_t(used - 1)].empty()) --used;
    auto same = [&](int from, int to, int count) {
        for (int i = 0; i < count; ++i)
            if (before.rows[size_t(from + i)] != now.rows[size_t(to + i)]) return false;
        return true;
    };
    int from = 0, end = 0;
    bool scrolled = false;
    // The smallest shift that fits wins, and at equal shifts up comes before down. From rows A, B,
    // C to B, C, D the shift k = 1 matches two rows, so only row 2, "D", is new.
    for (int k = 1; k < used && !scrolled; ++k) {
        if (same(k, 0, used - k)) from = used - k, end = used, scrolled = true;        // up: new rows at the bottom
        else if (same(0, k, used - k)) from = 0, end = k, scrolled = true;            // down: at the top
    }
    std::string said;
    for (int row = 0; row < kScreenRows; ++row) {
        const bool fresh = scrolled ? row >= from && row < end : before.rows[size_t(row)] != now.rows[size_t(row)];
        if (!fresh || now.rows[size_t(row)].empty()) continue;
        if (!said.empty()) said += "\n";
        said += now.rows[size_t(row)];
    }
    return said;
}

// Where the cursor shows: in a field (cells on a coloured ground, shaded
// where they hold no text), or after a question.
bool ReadCursorRow(const std::array<Row, kScreenRows>& rows, const CursorView& cursor, ScreenReading& r) {
    const Row& cells = rows[size_t(cursor.row)];
    const uint8_t attr = cells[size_t(cursor.column)].attr;
    const std::string& words = r.rows[size_t(cursor.row)];
    if ((attr & 0x70) == 0 && words.empty()) return false;
    for (int row = kScreenRows - 1; row > cursor.row; --row)
        if (!r.rows[size_t(row)].empty()) {
            r.prompt = r.rows[size_t(row)];
            break;
        }
    if ((attr & 0x70) == 0) {
        r.kind = ScreenReading::Kind::Question;
        r.question = words;
        return true;
    }
    // The field's cells share its ground; text and shade differ in colour.
    const auto inField = [&](int c) { return (cells[size_t(c)].attr & 0x70) == (attr & 0x70); };
    int first = cursor.column, end = cursor.column + 1;
    while (first > 0 && inField(first - 1)) --first;
    while (end < kScreenColumns && inField(end)) ++end;
    std::string text = Bytes(cells, first, end);
    const size_t last = text.find_last_not_of(char(kFieldBlank));
    text.resize(last == std::string::npos ? 0 : last + 1);
    r.kind = ScreenReading::Kind::Field;
    r.text = Utf8FromCp437(text);
    r.cursor = cursor.column - first + 1;
    r.fieldRow = cursor.row;
    // The cursor's lower half while typing inserts, an underline while it types over.
    r.inserting = cursor.first <= 8;
    r.question = WholeQuestion(rows, cursor.row, first, RowWords(Bytes(cells, 0, first)));
    return true;
}

}  // namespace

size_t TypedCharacters(const ScreenReading& before, const ScreenReading& now) {
    const std::vector<std::string> a = Characters(before.text), b = Characters(now.text);
    size_t prefix, suffix;
    CommonEnds(a, b, prefix, suffix);
    return b.size() - prefix - suffix;
}

std::string ScreenText(const ScreenReading& r) {
    std::string text;
    for (const std::string& row : r.rows)
        if (!row.empty()) text += (text.empty() ? "" : "\n") + row;
    return text;
}

std::string RowWords(const std::string& cp437) {
    // Words as runs between spaces, with the width of the gap before each.
    std::vector<std::string> words;
    std::vector<int> gaps;
    for (size_t i = 0; i < cp437.size();) {
        size_t gap = 0;
        while (i < cp437.size() && Blank(uint8_t(cp437[i]))) ++i, ++gap;
        if (i == cp437.size()) break;
        const size_t start = i;
        while (i < cp437.size() && !Blank(uint8_t(cp437[i]))) ++i;
        words.push_back(cp437.substr(start, i - start));
        gaps.push_back(int(gap));
    }
    // Three or more single letters a space apart are one spaced-out word.
    std::vector<std::string> joined;
    for (size_t i = 0; i < words.size();) {
        // A run needs single characters exactly one space apart. "A P P L Y   N O W" has a gap of
        // three in the middle, so it gives "APPLY" and "NOW" rather than one word.
        size_t end = i + 1;
        while (end < words.size() && words[end].size() == 1 && words[end - 1].size() == 1 && gaps[end] == 1) ++end;
        if (end - i >= 3) {
            std::string w;
            for (size_t k = i; k < end; ++k) w += words[k];
            joined.push_back(w);
        } else {
            for (size_t k = i; k < end; ++k) joined.push_back(words[k]);
        }
        i = end;
    }
    std::string out;
    // Frame and shade characters are stripped from the ends only, so a label touching a box line
    // keeps its letters and its punctuation.
    for (std::string w : joined) {
        while (!w.empty() && Drawing(uint8_t(w.back()))) w.pop_back();
        size_t lead = 0;
        while (lead < w.size() && Drawing(uint8_t(w[lead]))) ++lead;
        w.erase(0, lead);
        // "&" stands for a word; other runs without a letter or digit are art.
        if (w != "&" && std::none_of(w.begin(), w.end(), [](char c) { return LetterOrDigit(uint8_t(c)); })) continue;
        if (!out.empty()) out += ' ';
        out += Utf8FromCp437(w);
    }
    return out;
}

ScreenReading ReadScreen(const Machine& m) {
    ScreenReading r;
    std::array<Row, kScreenRows> rows;
    for (int row = 0; row < kScreenRows; ++row) {
        rows[size_t(row)] = RowCells(m, row);
        r.rows.push_back(RowWords(Bytes(rows[size_t(row)])));
        if (r.title.empty()) r.title = r.rows.back();
    }
    const CursorView cursor = CursorOf(m);
    if (!cursor.hidden && cursor.row < kScreenRows && cursor.column < kScreenColumns &&
        ReadCursorRow(rows, cursor, r))
        return r;
    if (FindMenu(rows, r)) return r;
    const bool words = std::any_of(r.rows.begin(), r.rows.end(), [](const std::string& w) { return !w.empty(); });
    r.kind = words ? ScreenReading::Kind::Page : ScreenReading::Kind::Nothing;
    return r;
}

std::string Announcement(const ScreenReading& before, const ScreenReading& now) {
    using Kind = ScreenReading::Kind;
    const bool sameScreen = before.kind == now.kind && before.title == now.title;
    switch (now.kind) {
    case Kind::Nothing: return "";
    case Kind::Menu:
        // On the same menu only a moved bar is spoken, as the entry and its place, such as "Print,
        // 2 of 5"; title and size are said on arrival.
        if (sameScreen && before.entries == now.entries) return before.chosen == now.chosen ? "" : Entry(now);
        return now.title + ". Menu of " + std::to_string(now.entries.size()) + ": " + Entry(now);
    case Kind::Field: {
        // Within one screen a field is known by its row. While that stays the same only the edit
        // or the cursor move is said.
        if (sameScreen && before.fieldRow == now.fieldRow) return FieldChange(before, now);
        std::string said = sameScreen ? "" : now.title + ". " + (now.prompt.empty() ? "" : now.prompt + " ");
        said += now.question + ": " + TextOrBlank(now.text);
        // A cursor just past the text is the usual place for typing and is not mentioned.
        if (size_t(now.cursor) <= Characters(now.text).size()) said += ", cursor on " + CursorPlace(now);
        return said;
    }
    case Kind::Question:
        return before.kind == Kind::Question && before.question == now.question ? "" : now.question;
    case Kind::Page: {
        if (before.rows.size() == now.rows.size() && before.kind != Kind::Nothing) return NewRows(before, now);
        // With no earlier page to compare, the new one is set against empty rows, so all its words
        // are read. The rows must be sized first, as NewRows indexes the full screen height in
        // both readings.
        ScreenReading blank;
        blank.rows.resize(now.rows.size());
        return NewRows(blank, now);
    }
    }
    return "";
}
