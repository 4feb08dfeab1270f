// What the web page tells a screen reader, step by step through the whole
// program: each step's keys run to the program's next key wait, where the
// page reads the screen, and what it says is the change from the step before.
#include "frontends/web/announce.h"
#include "tests/support/harness.h"

#include <gtest/gtest.h>

namespace {

struct Step {
    const char* keys;
    const char* said;
};

// The announcements of `steps`, each checked as it comes.
void Expect(const std::vector<Step>& steps, HarnessOptions options = {}) {
    std::string keys;
    ScreenReading heard;
    for (const Step& s : steps) {
        keys += s.keys;
        RunResult r = RunScript(keys, options);
        ASSERT_TRUE(r.ranOut) << keys;
        const ScreenReading now = ReadScreen(*r.machine);
        EXPECT_EQ(Announcement(heard, now), s.said) << "after " << keys;
        heard = now;
    }
}

TEST(WebAnnounce, TheMenuSaysItsEntryAndPlace) {
    Expect({
        {"", "QUENTAPHiR: the art of the scene since 1994. Menu of 4: QUENTAPHiR Info File, 1 of 4"},
        {"<Down>", "Apply For QUENTAPHiR, 2 of 4"},
        {"<Up><Up>", "Quit Da Crap!, 4 of 4"},
        {"x", ""},  // a key the menu ignores changes nothing
        {"<Down>", "QUENTAPHiR Info File, 1 of 4"},
    });
}

TEST(WebAnnounce, TheViewerSaysTheLinesThatComeIntoViewButNoArt) {
    const std::string firstPage =
        "QUENTAPHiR: the art of the scene since 1994\n"
        "nEWS\n"
        "After months of rumours it is official: tHE nEON cRYPT is our new World HQ!\n"
        "Our sysop Mordrake finally got the second line hooked up, so the board now\n"
        "runs 4 nodes of 28.8k goodness with 3 gigs online. Call it, upload something\n"
        "nice and tell your friends. sILICON mIRAGE stays on as our member board.\n"
        "tHX!\n"
        "Big thanx go out to Velvet Hex for the slick logo on the main screen, and to\n"
        "Grimsby Volt for the font and the ANSI pack that is coming soon. You rule!\n"
        "mEMBER nEWS\n"
        "QUENTAPHiR is looking for new blood: coders, graphicians, musicians, couriers\n"
        "and sysops with fast boards. If you think you have what it takes, go back to";
    Expect({
        {"", "QUENTAPHiR: the art of the scene since 1994. Menu of 4: QUENTAPHiR Info File, 1 of 4"},
        {"<Enter>", firstPage.c_str()},
        {"<Down>", "the menu, pick 'Apply For QUENTAPHiR' and upload your form to our boards."},
        {"<Up>", ""},  // the logo's first row comes back at the top
        {"<Up>", ""},  // at the top already
        {"<Esc>", "QUENTAPHiR: the art of the scene since 1994. Menu of 4: QUENTAPHiR Info File, 1 of 4"},
    });
}

TEST(WebAnnounce, TheFormSaysItsQuestionsTheTypingAndTheCursor) {
    Expect({
        {"<Down><Enter>", "OWN INFO. Press ESC When Ready... Handle: blank"},
        {"Z", "Z"},
        {"e", "e"},
        {" ", "space"},
        {"<BS>", "space deleted"},
        {"<Left>", "e"},
        {"<Home>", "Z"},
        {"<End>", "end"},
        {"<Ins>", "insert"},
        {"<Home>x", "x"},
        {"<Ins>", "overwrite"},
        {"<Right>y", "y"},  // typed over the e
        {"<F3>", "xZy deleted"},  // the field's text as it came: blank
        {"Zed<Enter>", "Group: blank"},
        {"<Up>", "Handle: Zed"},
        {"<Home>", "Z"},
        {"<Down><Down><Down><Down>", "Mailing Address (2): blank"},
        {"<Esc>", "Did You Fill Out Everything Correctly? (Y/N)"},
        {"x", ""},
        {"n", "OWN INFO. Press ESC When Ready... Handle: Zed"},
        {"<Esc>", "Did You Fill Out Everything Correctly? (Y/N)"},
        {"y", "OTHER STUFF. Press ESC When Ready... Do You Have A BBS: blank"},
        {"<Down><Down><Down><Down><Down><Down>", "Where Can We Reach You (1): blank"},
        {"<Down><Down><Down>", "People You Know In The Scene (1): blank"},
        {"<Esc>y", "Thanks For Applying!"},
        {"<Enter>", "QUENTAPHiR: the art of the scene since 1994. Menu of 4: QUENTAPHiR Info File, 1 of 4"},
    });
}

TEST(WebAnnounce, AQuestionsLaterPartsAreNamedByTheQuestionAloneNotItsAnswers) {
    // Every question of both pages, each after the answers of the parts
    // above it: a part's name never takes in an answer.
    Expect({
        {"<Down><Enter>", "OWN INFO. Press ESC When Ready... Handle: blank"},
        {"h1<Enter>g1<Enter>r1<Enter>", "Mailing Address (1): blank"},
        {"a1<Enter>", "Mailing Address (2): blank"},
        {"(2)<Enter>", "Mailing Address (3): blank"},
        {"a3<Enter>", "Phone Number (Voice): blank"},
        {"v<Enter>d<Enter>b<Enter>", "What Can You Do For Us (1): blank"},
        {"code<Enter>", "What Can You Do For Us (2): blank"},
        {"(1) art<Enter>", "What Can You Do For Us (3): blank"},
        {"<Up>", "What Can You Do For Us (2): (1) art"},
        {"<Esc>y", "OTHER STUFF. Press ESC When Ready... Do You Have A BBS: blank"},
        {"y<Enter>n<Enter>1<Enter>2<Enter>t<Enter>w<Enter>", "Where Can We Reach You (1): blank"},
        {"here<Enter>", "Where Can We Reach You (2): blank"},
        {"there (2)<Enter>", "Where Can We Reach You (3): blank"},
        {"x<Enter>", "People You Know In The Scene (1): blank"},
        {"Zed<Enter>", "People You Know In The Scene (2): blank"},
        {"Vex<Enter>", "People You Know In The Scene (3): blank"},
    });
}

TEST(WebAnnounce, TheScreenSaverIsNeverRead) {
    // The page reads the screen only once the program has answered a key;
    // the key that ends the saver gets the screen back as it was.
    Expect({
        {"<Down><Enter>Zed", "OWN INFO. Press ESC When Ready... Handle: Zed"},
        {"<wait 130s><Left>", "d"},
    });
}

TEST(WebAnnounce, RowWordsLeaveOutTheArt) {
    struct Case {
        const char* row;
        const char* words;
    };
    const Case cases[] = {
        {"   .##.  ##  ## ###### ##  ## ######  .##.  #####", ""},
        {"  _.-~^~-._.-~^~-._.-~^~-._", ""},
        {"\xB1\xB1\xDB\xDB\xDB\xDB\xDB\xDD\xB1\xB1", ""},
        {" \x1F\x1E\x1F\x1E[ nEWS ]\x1F\x1E\x1F\x1E", "nEWS"},
        {"\xB1\xB1[% O W N  I N F O %]\xB1\xB1", "OWN INFO"},
        {"\xFE Thanks For Applying!", "Thanks For Applying!"},
        {"      Handle  Zed\xB0\xB0\xB0\xB0", "Handle Zed"},
        {"-=[ QUENTAPHiR: the art of the scene since 1994 ]=-", "QUENTAPHiR: the art of the scene since 1994"},
        {"Correctly? (Y/N)", "Correctly? (Y/N)"},
        {"a b cd", "a b cd"},  // two single letters are words, not a spaced heading
        {"Z\x82 Cool", "Zé Cool"},
        {"v1.0 \xFA Coded & Designed", "v1.0 Coded & Designed"},
    };
    for (const Case& c : cases) EXPECT_EQ(RowWords(c.row), c.words) << c.row;
}

}  // namespace
