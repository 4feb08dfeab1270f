// Key scripts of headless runs.
#include "toolkit/keys/keyscript.h"

#include <gtest/gtest.h>

namespace {

// A failed parse is reported but does not stop the test, so callers check the number of steps
// before indexing them.
std::vector<ScriptStep> Parse(const std::string& script) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_TRUE(ParseKeyScript(script, steps, error)) << script << ": " << error;
    return steps;
}

TEST(KeyScript, KeysAndWaits) {
    const std::vector<ScriptStep> steps = Parse("aé<Up><Enter><C-c><0x00><F3><F12><lt><wait 1.5s><wait 20ms>\n<Esc>");
    // Extended keys are a 0 and then a scan code, é becomes the single byte 0x82, and waits type
    // nothing. The line break in the script adds no step.
    const std::vector<std::vector<uint8_t>> keys = {{'a'}, {0x82}, {0, 72}, {13}, {3}, {0}, {0, 61}, {0, 134}, {'<'}, {}, {}, {27}};
    ASSERT_EQ(steps.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(steps[i].bytes, keys[i]) << "step " << i;
    EXPECT_EQ(steps[9].waitMicroseconds, 1'500'000u);
    EXPECT_EQ(steps[10].waitMicroseconds, 20'000u);
}

TEST(KeyScript, RefusesWhatItCannotType) {
    // A wait needs a finite, non-negative number and a known unit; 700000 s is over the limit of 7
    // * 86400 = 604800 s.
    for (const char* bad : {"<Up", "<Foo>", "<0x1>", "<wait>", "<wait 5>", "<wait -1s>", "<wait nans>", "<wait infs>",
                            "<wait 8d>", "<wait 700000s>", "\xE2\x82\xAC" /* € */, "\xFF"}) {
        std::vector<ScriptStep> steps;
        std::string error;
        EXPECT_FALSE(ParseKeyScript(bad, steps, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    EXPECT_EQ(Parse("<wait 604800s>").at(0).waitMicroseconds, 604'800'000'000u);  // a week is the longest
}

}  // namespace
