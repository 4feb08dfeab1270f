// Whole-program pictures against reviewed PNG files in tests/golden: the
// main menu as it settles, and a frame in the middle of the squash into the
// info viewer (rows four lines high, the memory after the screen below them).
// QPH_UPDATE_GOLDEN=1 rewrites the files from this run. A picture that is
// missing or differs fails, and this run's picture is written beside it as
// NAME.actual.png for review.
#include "host/picture/png.h"
#include "tests/support/harness.h"
#include "toolkit/picture/picture.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::string kGoldenDir = std::string(QPH_SOURCE_DIR) + "/tests/golden";

// NAME.png -> NAME.actual.png
std::string ActualPath(const std::string& dir, const std::string& name) {
    return dir + "/" + std::filesystem::path(name).stem().string() + ".actual.png";
}

void ExpectGolden(const Picture& actual, const std::string& name, const std::string& dir = kGoldenDir) {
    const std::string path = dir + "/" + name;
    const char* update = std::getenv("QPH_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(WritePng(path, actual)) << path;
        return;
    }
    const std::string got = ActualPath(dir, name);
    std::filesystem::remove(got);
    Picture golden;
    int w = 0, h = 0;
    if (!ReadPng(path, golden, w, h)) {
        WritePng(got, actual);
        FAIL() << "missing " << path << "; this run's picture is in " << got
               << " (QPH_UPDATE_GOLDEN=1 makes the golden file)";
    }
    ASSERT_EQ(w, kPictureWidth);
    ASSERT_EQ(h, kPictureHeight);
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < golden.size(); ++i)
        if (golden[i] != actual[i] && differ++ == 0) first = i;
    if (differ) {
        WritePng(got, actual);
        ADD_FAILURE() << name << ": " << differ << " pixels differ, the first at x " << first % kPictureWidth << " y "
                      << first / kPictureWidth << "; this run's picture is in " << got;
    }
}

TEST(PictureGolden, AMissingPictureFailsAndLeavesThisRunsBesideIt) {
    const std::string dir = MakeTempDir();
    static Picture picture;
    picture.assign(size_t(kPictureWidth) * kPictureHeight, 0x00AA5500);
    static std::string goldenDir;
    goldenDir = dir;
    EXPECT_FATAL_FAILURE(ExpectGolden(picture, "absent.png", goldenDir), "missing");
    Picture written;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPng(dir + "/absent.actual.png", written, w, h));
    EXPECT_EQ(written, picture);
    std::filesystem::remove_all(dir);
}

TEST(PictureGolden, MainMenu) {
    RunResult r = RunScript("");
    ASSERT_TRUE(r.ranOut);
    Picture p;
    RenderPicture(*r.machine, p);
    ExpectGolden(p, "main_menu.png");
}

TEST(PictureGolden, MidSquashIntoInfoViewer) {
    // The menu is up once its cells have grown back to 16 lines; the next
    // time they are 4 lines high is the squash that leaves it.
    Picture squash;
    bool menuUp = false, taken = false;
    HarnessOptions o;
    o.onFrame = [&](const Machine& m) {
        const int msl = MaximumScanLine(m.vga);
        if (msl == 15) menuUp = true;
        if (menuUp && !taken && msl == 3) {
            RenderPicture(m, squash);
            taken = true;
        }
    };
    RunResult r = RunScript("<Enter>", std::move(o));
    ASSERT_TRUE(taken);
    ExpectGolden(squash, "squash_into_viewer.png");
}

}  // namespace
