// The records' names (host/record_files): each way in names its records so
// that the group can tell where one came from.
#include "app/program.h"
#include "host/files/record_files.h"
#include "tests/support/harness.h"
#include "tests/support/time_zone.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Reads names back without touching any file. A name has to match one form in full: a lower-case
// prefix, a five-digit time or a trailing ".part" makes the origin Unknown.
TEST(RecordNames, TellWhereARecordCameFrom) {
    using Way = RecordOrigin::Way;
    const struct {
        const char* name;
        Way way;
        // Stays 0 for every way but Door. The rows take 65535 as a node and refuse the six digits
        // of 123456.
        int node;
        // The defaults let rows without a tag and alias end after the node. A "_" in the name
        // stands for an empty field and reads back as "".
        const char* tag = "";
        const char* alias = "";
    } cases[] = {
        {"APPLIED-3-20250216-153228.QPH", Way::Door, 3},
        {"APPLIED-65535-20250216-153228-2.QPH", Way::Door, 65535},
        {"APPLIED-20250216-153228.QPH", Way::Ssh, 0},
        {"APPLIED-20250216-153228-12.QPH", Way::Ssh, 0},
        {"APPLIED-WEB-20250216-153228.QPH", Way::Web, 0},
        {"APPLIED-WEB-20250216-153228-2.QPH", Way::Web, 0},
        {"APPLIED-RLOGIN-DP-Zed-20250216-153228.QPH", Way::Rlogin, 0, "DP", "Zed"},
        {"APPLIED-RLOGIN-_-anna_b-20250216-153228-3.QPH", Way::Rlogin, 0, "", "anna_b"},
        {"APPLIED-RLOGIN-DP-12345678-20250216-153228.QPH", Way::Rlogin, 0, "DP", "12345678"},
        {"APPLIED-RLOGIN-DP-20250216-153228.QPH", Way::Unknown, 0},
        {"APPLIED-RLOGIN-D.P-Zed-20250216-153228.QPH", Way::Unknown, 0},
        {"APPLIED.QPH", Way::Unknown, 0},
        {"APPLIED-20250216-153228.QPH.123.part", Way::Unknown, 0},
        {"APPLIED-123456-20250216-153228.QPH", Way::Unknown, 0},
        {"APPLIED-20250216-15322.QPH", Way::Unknown, 0},
        {"APPLIED-WEB-3-20250216-153228.QPH", Way::Unknown, 0},
        {"applied-20250216-153228.qph", Way::Unknown, 0},
        {"notes.txt", Way::Unknown, 0},
    };
    for (const auto& c : cases) {
        const RecordOrigin o = OriginOfRecordName(c.name);
        EXPECT_EQ(o.way, c.way) << c.name;
        EXPECT_EQ(o.node, c.node) << c.name;
        EXPECT_EQ(o.tag, c.tag) << c.name;
        EXPECT_EQ(o.alias, c.alias) << c.name;
    }
}

TEST(RecordNames, EachWayReadsBackFromTheNameItGives) {
    // The expected names spell out a UTC time, so the zone is pinned before the first name is made
    // and has to stay so until the last.
    const FixedTimeZone utc("UTC0");
    const std::time_t t = 1739719948;  // 2025-02-16 15:32:28 UTC
    EXPECT_EQ(WebRecordFileName(t), "APPLIED-WEB-20250216-153228.QPH");
    EXPECT_EQ(OriginOfRecordName(WebRecordFileName(t)).way, RecordOrigin::Way::Web);
    // No node number gives the Ssh form, while a node such as 7 gives the Door form with the
    // number in it.
    EXPECT_EQ(OriginOfRecordName(RecordFileName(std::nullopt, t)).way, RecordOrigin::Way::Ssh);
    EXPECT_EQ(OriginOfRecordName(RecordFileName(7, t)).way, RecordOrigin::Way::Door);
    EXPECT_EQ(OriginOfRecordName(RecordFileName(7, t)).node, 7);
    // An RLogin caller's tag and alias as far as a name may hold them.
    const struct {
        // tag and alias are what the caller sent; shownTag and shownAlias are what can still be
        // read from the name. A run of characters a name may not hold becomes one "_", and none is
        // kept at either end: "/etc/passwd" gives "etc_passwd", and the two bytes \xc3\xa9 give a
        // single "_". The 26-letter alias is cut to 24. Dashes part the fields, so "-a-" comes
        // down to "a".
        const char *tag, *alias, *name, *shownTag, *shownAlias;
    } rlogin[] = {
        {"DP", "Zed", "APPLIED-RLOGIN-DP-Zed-20250216-153228.QPH", "DP", "Zed"},
        {"", "anna", "APPLIED-RLOGIN-_-anna-20250216-153228.QPH", "", "anna"},
        {"GM", "", "APPLIED-RLOGIN-GM-_-20250216-153228.QPH", "GM", ""},
        {"../..", "/etc/passwd", "APPLIED-RLOGIN-_-etc_passwd-20250216-153228.QPH", "", "etc_passwd"},
        {"X Y", "Z\xc3\xa9phyr \xd1o\xf1o!", "APPLIED-RLOGIN-X_Y-Z_phyr_o_o-20250216-153228.QPH", "X_Y", "Z_phyr_o_o"},
        {"DP", "abcdefghijklmnopqrstuvwxyz", "APPLIED-RLOGIN-DP-abcdefghijklmnopqrstuvwx-20250216-153228.QPH", "DP",
         "abcdefghijklmnopqrstuvwx"},
        {"DP", "-a-", "APPLIED-RLOGIN-DP-a-20250216-153228.QPH", "DP", "a"},
    };
    for (const auto& c : rlogin) {
        const std::string name = RloginRecordFileName(c.tag, c.alias, t);
        EXPECT_EQ(name, c.name);
        // Parses the name just made rather than the one in the table, so the writer and the reader
        // of names are held to the same form.
        const RecordOrigin o = OriginOfRecordName(name);
        EXPECT_EQ(o.way, RecordOrigin::Way::Rlogin) << name;
        EXPECT_EQ(o.tag, c.shownTag) << name;
        EXPECT_EQ(o.alias, c.shownAlias) << name;
    }
}

TEST(RecordNames, AWriterThatTookTheNamesBeforeStartsAfterThem) {
    const TempDirOwner dir{MakeTempDir()};
    const std::string name = "APPLIED-WEB-20250216-153228.QPH";
    // One pass for each writer, with the number it starts from. The first takes the plain name,
    // which counts as number 1; the second also starts at 1, finds it taken and moves on to "-2".
    // The third takes "-3", and the fourth, starting at 3 again, has to go on to "-4".
    for (const long from : {1L, 1L, 3L, 3L}) {
        // A new layer on the same directory each time, so what the passes share is the files
        // already there.
        const std::unique_ptr<FileLayer> files = MakeRecordFileLayer(dir.path, name, from);
        int handle = -1;
        // Create and Close return something that tests false on success. The file is created under
        // the program's fixed name, and the layer stores it under the record's name.
        ASSERT_FALSE(files->Create(kAppliedFileName, handle));
        ASSERT_FALSE(files->Close(handle));
    }
    // 1 and 2 from the first; 3 and then 4 from the third on.
    for (const char* taken : {"APPLIED-WEB-20250216-153228.QPH", "APPLIED-WEB-20250216-153228-2.QPH",
                              "APPLIED-WEB-20250216-153228-3.QPH", "APPLIED-WEB-20250216-153228-4.QPH"})
        EXPECT_EQ(::access((dir.path + "/" + taken).c_str(), F_OK), 0) << taken;
}

}  // namespace
