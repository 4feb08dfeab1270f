/*
 * Builds a run-time error's line in layers, the words, then the cause, then the program's name,
 * and sends it to stderr.
 */
#include "toolkit/files/run_error_log.h"

#include <cstdio>

std::string RunErrorWords(const RunErrorReport& e) {
    char number[16];
    // At least three digits: 5 gives 005.
    std::snprintf(number, sizeof number, "%03d", e.number);
    return "runtime error " + std::string(number) + " at " + e.where;
}

std::string RunErrorText(const RunErrorReport& e) { return RunErrorWords(e) + (e.cause.empty() ? "" : ": " + e.cause); }

void LogRunError(const RunErrorReport& e) { std::fprintf(stderr, "qphapply: %s\n", RunErrorText(e).c_str()); }
