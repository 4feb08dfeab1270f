// Whole-program pictures against reviewed PNG files in tests/golden: the
// main menu as it settles, and a frame in the middle of the squash into the
// info viewer (rows four lines high, the memory after the screen below them).
// QPH_UPDATE_GOLDEN=1 rewrites the files from this run.
#include "host/picture.h"
#include "tests/harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string GoldenPath(const std::string& name) { return std::string(QPH_SOURCE_DIR) + "/tests/golden/" + name; }

void ExpectGolden(const Picture& actual, const std::string& name) {
    const std::string path = GoldenPath(name);
    const char* update = std::getenv("QPH_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(WritePng(path, actual)) << path;
        return;
    }
    Picture golden;
    int w = 0, h = 0;
    ASSERT_TRUE(ReadPng(path, golden, w, h)) << "missing " << path << " (QPH_UPDATE_GOLDEN=1 makes it)";
    ASSERT_EQ(w, kPictureWidth);
    ASSERT_EQ(h, kPictureHeight);
    size_t differ = 0, first = 0;
    for (size_t i = 0; i < golden.size(); ++i)
        if (golden[i] != actual[i] && differ++ == 0) first = i;
    if (differ) {
        const std::string got = (std::filesystem::temp_directory_path() / ("actual_" + name)).string();
        WritePng(got, actual);
        ADD_FAILURE() << name << ": " << differ << " pixels differ, the first at x " << first % kPictureWidth << " y "
                      << first / kPictureWidth << "; this run's picture is in " << got;
    }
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
