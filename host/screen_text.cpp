#include "host/screen_text.h"

#include "pc/cp437.h"

std::string ScreenText(const Machine& m) {
    std::string out;
    for (int row = 0; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) AppendUtf8(out, UnicodeOfCp437(CellChar(m, row * 80 + col)));
        out += '\n';
    }
    return out;
}
