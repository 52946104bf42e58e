// The mount table as the drive checks read it: each line's fields as the
// kernel writes them, its escapes, and the mount a path lies on by its name.
#include "host/scratch_dir.h"
#include "platform/host/drive_safety/mount_list.h"
#include "platform/host/mount_table_host.h"
#include <gtest/gtest.h>
#include <string>
#include <sys/sysmacros.h>
#include <vector>

namespace {

// Each line is parsed on its own, and a refused one is checked by the return value alone. The dash
// separates the optional fields, of which there may be none or several, from type, source and
// options; only the options may be missing, and then read as an empty string.
TEST(MountTable, ReadsEveryFieldOfALine) {
    struct Case {
        const char* Name;
        std::string Line;
        bool Read;
        // The defaults from here on let a refused line leave out the fields that are never
        // compared for it.
        int Id = 0;
        const char* Root = "";
        const char* Point = "";
        const char* Type = "";
        const char* Source = "";
        const char* Options = "";
    };
    const std::vector<Case> cases = {
        {"no optional fields",
         "48 28 0:41 / /tmp/ov/m rw,relatime - overlay overlay "
         "rw,lowerdir=/l,upperdir=/u,workdir=/w\n",
         true, 48, "/", "/tmp/ov/m", "overlay", "overlay", "rw,lowerdir=/l,upperdir=/u,workdir=/w"},
        {"optional fields before the dash",
         "36 35 98:0 /sub /mnt\\040two rw,noatime master:1 shared:7 - ext3 /dev/root rw\n", true,
         36, "/sub", "/mnt\\040two", "ext3", "/dev/root", "rw"},
        {"FUSE names its source", "46 28 0:42 / /v rw - fuse /tmp/src rw,user_id=0\n", true, 46,
         "/", "/v", "fuse", "/tmp/src", "rw,user_id=0"},
        {"no super options", "7 1 0:5 / /x rw - tmpfs none\n", true, 7, "/", "/x", "tmpfs", "none",
         ""},
        {"no dash", "7 1 0:5 / /x rw shared:1\n", false},
        {"cut short after the dash", "7 1 0:5 / /x rw - tmpfs\n", false},
        {"no device number", "7 1 x / /x rw - tmpfs none rw\n", false},
        {"empty", "\n", false},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.Name);
        // The parser takes a writable buffer and the cases are const, so each line is copied
        // first.
        std::string line = given.Line;
        MountEntry mount{};
        ASSERT_EQ(given.Read, ReadMountLine(line.data(), mount));
        if (!given.Read) continue;
        EXPECT_EQ(given.Id, mount.Id);
        EXPECT_STREQ(given.Root, mount.Root);
        EXPECT_STREQ(given.Point, mount.Point);
        EXPECT_STREQ(given.Type, mount.Type);
        EXPECT_STREQ(given.Source, mount.Source);
        EXPECT_STREQ(given.Options, mount.Options);
    }
    // Major and minor differ here, so that swapping them would show; the cases above do not
    // compare the device.
    std::string line = "1 0 8:17 / / rw - ext4 /dev/sdb1 rw\n";
    MountEntry mount{};
    ASSERT_TRUE(ReadMountLine(line.data(), mount));
    EXPECT_EQ(makedev(8, 17), mount.Device);
}

TEST(MountTable, UnescapesOctalOnly) {
    // \040, \011 and \134 become a space, a tab and a backslash, while \0e is too short and \999
    // is not octal, so both stay as they are.
    std::string text = "/a\\040b\\011c\\134d\\0e\\999";
    Unescape(text.data());
    // Unescaping shortens the text in place but the string keeps its old size, so the comparison
    // goes through c_str(), which stops at the new end.
    EXPECT_EQ(std::string("/a b\tc\\d\\0e\\999"), std::string(text.c_str()));
}

// A table of mounts, each on its own device 0:N (N its place from 1), and
// the mount each path lies on by its name.
TEST(MountList, APathLiesOnTheLongestMountPointBeforeIt) {
    ScratchDir scratch;
    // /home is mounted twice, in places 2 and 5: the later one wins for /home/other/x.img, yet
    // /home/me in place 3 still wins for its own paths, being longer.
    const std::vector<std::string> points = {"/",     "/home",    "/home/me", "/mnt\\040two",
                                             "/home", "/srv/data"};
    std::string table;
    for (size_t at = 0; at < points.size(); ++at)
        table += std::to_string(20 + at) + " 1 0:" + std::to_string(at + 1) + " / " + points[at] +
                 " rw - tmpfs /src" + std::to_string(at) + " rw\n";
    const std::string path = scratch.MakeFile("mountinfo", TextBytes(table));
    MountList mounts;
    ASSERT_TRUE(mounts.Read(path.c_str()));
    // Both /home mounts count, and the entries read by index below need this to hold.
    ASSERT_EQ(6, mounts.Count());
    EXPECT_STREQ("/mnt two", mounts[3].Point);
    EXPECT_STREQ("/src3", mounts[3].Source);
    struct Case {
        const char* Path;
        unsigned Device; // 0: none
    };
    // A mount point matches whole path components only: /home/meadow/x is not under /home/me, nor
    // /srv/database under /srv/data.
    const Case cases[] = {
        {"/etc/passwd", 1},       {"/", 1},           {"/home", 5},
        {"/home/other/x.img", 5}, {"/home/me", 3},    {"/home/me/a/b.img", 3},
        {"/home/meadow/x", 5},    {"/mnt two/f", 4},  {"/mnt two", 4},
        {"/srv/database", 1},     {"/srv/data/x", 6}, {"relative/x", 0},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.Path);
        const MountRecord* mount = mounts.MountOf(given.Path);
        if (given.Device == 0) {
            EXPECT_EQ(nullptr, mount);
            continue;
        }
        ASSERT_NE(nullptr, mount);
        EXPECT_EQ(makedev(0, given.Device), mount->Device);
    }
}

TEST(MountList, ATableThatCannotBeReadHasNoMounts) {
    MountList mounts;
    EXPECT_FALSE(mounts.Read("/nonexistent/mountinfo"));
    EXPECT_EQ(0, mounts.Count());
    // Any table with a root mount would give this path a mount, so null shows that the list is
    // empty.
    EXPECT_EQ(nullptr, mounts.MountOf("/x"));
}

} // namespace
