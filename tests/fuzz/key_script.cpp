// Fuzz target: the headless key-script parser on any text. A script that
// parses gives steps that are each one key (a code, or 0 and a scan code) or
// a pause; parsing the same script twice gives the same steps; and the
// script written back from its steps parses to the same steps again.
#include "toolkit/keys/keyscript.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "key script: %s\n", what);
    std::abort();
}

bool SameSteps(const std::vector<ScriptStep>& a, const std::vector<ScriptStep>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].bytes != b[i].bytes || a[i].waitMicroseconds != b[i].waitMicroseconds) return false;
    return true;
}

// The steps as a script of raw bytes and pauses in milliseconds, where every
// pause is a whole number of milliseconds.
bool WriteBack(const std::vector<ScriptStep>& steps, std::string& out) {
    char buf[64];
    for (const ScriptStep& s : steps) {
        if (s.bytes.empty()) {
            if (s.waitMicroseconds % 1000 != 0) return false;
            std::snprintf(buf, sizeof buf, "<wait %llums>", static_cast<unsigned long long>(s.waitMicroseconds / 1000));
            out += buf;
        } else if (s.bytes.size() == 2) {
            // An extended key written as its two raw bytes would be two steps.
            return false;
        } else {
            std::snprintf(buf, sizeof buf, "<0x%02X>", s.bytes[0]);
            out += buf;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptStep> steps;
    std::string error;
    const bool ok = ParseKeyScript(script, steps, error);
    if (!ok) {
        if (error.empty()) Fail("a refused script without a reason");
        return 0;
    }
    for (const ScriptStep& s : steps) {
        if (s.bytes.empty()) continue;
        if (s.waitMicroseconds != 0) Fail("a step that is both a key and a pause");
        if (s.bytes.size() > 2) Fail("a step of more than one key");
        if (s.bytes.size() == 2 && s.bytes[0] != 0) Fail("a two-byte key that does not start with 0");
        if (s.bytes.size() == 2 && s.bytes[1] == 0) Fail("an extended key without a scan code");
    }
    std::vector<ScriptStep> again;
    if (!ParseKeyScript(script, again, error) || !SameSteps(steps, again)) Fail("the same script parsed twice differs");
    std::string written;
    if (WriteBack(steps, written)) {
        std::vector<ScriptStep> back;
        if (!ParseKeyScript(written, back, error)) Fail("the written-back script does not parse");
        if (!SameSteps(steps, back)) Fail("the written-back script gives other steps");
    }
    return 0;
}
