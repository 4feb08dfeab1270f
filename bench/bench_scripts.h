// Key scripts and machines shared by the benchmarks.
#pragma once

#include "tests/support/harness.h"

#include <string>

// A whole application: both pages answered, confirmed, thanked, then quit.
inline std::string ApplicationScript() {
    std::string s = "<Down><Enter>";
    for (int page = 1; page <= 2; ++page) {
        for (int k = 1; k <= 12; ++k) s += "Answer " + std::to_string(page) + "." + std::to_string(k) + "<Enter>";
        s += "<Esc>y";
    }
    return s + "<Enter><Esc>";
}
