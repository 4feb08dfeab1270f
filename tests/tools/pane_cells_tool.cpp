// Helper of the terminal tests: a tmux pane as `capture-pane -p -e` prints
// it (characters and the SGRs that set their colours, carried on from row
// to row) turned into its cells, one row a line: each character other than
// a blank with its foreground (bold counted) and background, a blank as
// such, rows filled out to COLUMNS with blanks. The capture leaves out
// erased cells at a row's end whatever their colour, so a blank's
// background is not told: two panes that show the same characters in the
// same colours print the same.
//
//   pane_cells_tool [COLUMNS] < capture
#include "pc/cp437.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Pen {
    std::string fg = "default", bg = "default";
    bool bold = false;
};

// Applies the parameters of one SGR.
void Apply(const std::string& params, Pen& pen) {
    std::vector<int> p;
    size_t at = 0;
    while (at <= params.size()) {
        const size_t end = params.find_first_of(";:", at);
        const std::string part = params.substr(at, end == std::string::npos ? std::string::npos : end - at);
        p.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    for (size_t k = 0; k < p.size(); ++k) {
        const int v = p[k];
        if (v == 0) pen = Pen{};
        else if (v == 1) pen.bold = true;
        else if (v == 22) pen.bold = false;
        else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) pen.fg = std::to_string(v);
        else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) pen.bg = std::to_string(v);
        else if (v == 39) pen.fg = "default";
        else if (v == 49) pen.bg = "default";
        else if ((v == 38 || v == 48) && k + 1 < p.size()) {
            std::string colour;
            if (p[k + 1] == 5 && k + 2 < p.size()) {
                colour = "5;" + std::to_string(p[k + 2]);
                k += 2;
            } else if (p[k + 1] == 2 && k + 4 < p.size()) {
                colour = "2;" + std::to_string(p[k + 2]) + ";" + std::to_string(p[k + 3]) + ";" + std::to_string(p[k + 4]);
                k += 4;
            }
            (v == 38 ? pen.fg : pen.bg) = colour;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int columns = argc > 1 ? std::atoi(argv[1]) : 80;
    Pen pen;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::string out;
        int cells = 0;
        for (size_t at = 0; at < line.size();) {
            if (line[at] == '\x1b' && at + 1 < line.size() && line[at + 1] == '[') {
                size_t end = at + 2;
                while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) ++end;
                if (end < line.size() && line[end] == 'm') Apply(line.substr(at + 2, end - at - 2), pen);
                at = end + 1;
                continue;
            }
            const char32_t ch = DecodeUtf8(line, at);
            std::string glyph;
            AppendUtf8(glyph, ch);
            if (ch == U' ' || ch == U'\u00A0') out += "[ ]";
            else out += "[" + glyph + " fg " + pen.fg + (pen.bold ? " bold" : "") + " bg " + pen.bg + "]";
            ++cells;
        }
        for (; cells < columns; ++cells) out += "[ ]";
        std::cout << out << '\n';
    }
    return 0;
}
