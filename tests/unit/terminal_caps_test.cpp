// What the terminal can do, as terminfo's entries for some terminals say:
// the erases, the repeat, the scrolls and the character shifts, each only
// where the entry has it in the form the encoder sends.
#include "host/terminal/terminal_caps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

struct Expected {
    const char* term;
    bool bce, eraseChars, repeatChar, scrollRegion, scrollLines, insertLines, insertChars;
};

TEST(TerminalCaps, AbilitiesAsTheEntrySays) {
    const Expected table[] = {
        // xterm has them all.
        {"xterm-256color", true, true, true, true, true, true, true},
        // tmux has no back-colour erase and neither ECH nor REP.
        {"tmux-256color", false, false, false, true, true, true, true},
        // The Linux console: a region and IL/DL, but no SU or SD.
        {"linux", true, true, false, true, false, true, true},
        // ansi: SU/SD, IL/DL, ICH/DCH, but no region and no bce.
        {"ansi", false, true, true, false, true, true, true},
        // A vt100 scrolls a region by line feeds and reverse indexes only.
        {"vt100", false, false, false, true, false, false, false},
    };
    const int fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    const char* was = std::getenv("TERM");
    const std::string saved = was ? was : "";
    unsetenv("COLORTERM");
    const char* tmux = std::getenv("TMUX");
    const std::string savedTmux = tmux ? tmux : "";
    unsetenv("TMUX");  // the entries alone, as outside tmux
    for (const Expected& e : table) {
        setenv("TERM", e.term, 1);
        const TermAbilities a = LoadTerminalCaps(fd).abilities;
        EXPECT_EQ(a.backColourErase, e.bce) << e.term;
        EXPECT_EQ(a.eraseChars, e.eraseChars) << e.term;
        EXPECT_EQ(a.repeatChar, e.repeatChar) << e.term;
        EXPECT_EQ(a.scrollRegion, e.scrollRegion) << e.term;
        EXPECT_EQ(a.scrollLines, e.scrollLines) << e.term;
        EXPECT_EQ(a.insertLines, e.insertLines) << e.term;
        EXPECT_EQ(a.insertChars, e.insertChars) << e.term;
        // Synchronized update is learnt by asking the terminal, never from terminfo.
        EXPECT_FALSE(a.syncUpdate) << e.term;
    }
    if (tmux) setenv("TMUX", savedTmux.c_str(), 1);
    if (was) setenv("TERM", saved.c_str(), 1);
    else unsetenv("TERM");
    close(fd);
}

// Inside tmux an outer terminal's entry promises a repeat that tmux does
// only for ASCII characters, so none is used there.
TEST(TerminalCaps, NoRepeatInsideTmux) {
    const int fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    const char* was = std::getenv("TERM");
    const std::string saved = was ? was : "";
    const char* tmux = std::getenv("TMUX");
    const std::string savedTmux = tmux ? tmux : "";
    setenv("TERM", "xterm-256color", 1);
    unsetenv("TMUX");
    EXPECT_TRUE(LoadTerminalCaps(fd).abilities.repeatChar);
    setenv("TMUX", "/tmp/tmux-0/default,1234,0", 1);
    const TermAbilities a = LoadTerminalCaps(fd).abilities;
    EXPECT_FALSE(a.repeatChar);
    EXPECT_TRUE(a.eraseChars);  // the rest as the entry says
    if (tmux) setenv("TMUX", savedTmux.c_str(), 1);
    else unsetenv("TMUX");
    if (was) setenv("TERM", saved.c_str(), 1);
    else unsetenv("TERM");
    close(fd);
}

}  // namespace
