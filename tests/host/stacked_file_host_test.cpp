// Where a stacked file system keeps a file: the mount table's lines as the
// kernel writes them, and overlayfs's choice among its layers, over real
// directories. (Real mounts, which need root, are tried end to end.)
#include "host/scratch_dir.h"
#include "platform/host/mount_table_host.h"
#include "platform/host/stacked_file_host.h"
#include <gtest/gtest.h>
#include <string>
#include <sys/sysmacros.h>
#include <vector>

namespace {

TEST(MountTable, ReadsEveryFieldOfALine) {
    struct Case {
        const char* Name;
        std::string Line;
        bool Read;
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
    std::string line = "1 0 8:17 / / rw - ext4 /dev/sdb1 rw\n";
    MountEntry mount{};
    ASSERT_TRUE(ReadMountLine(line.data(), mount));
    EXPECT_EQ(makedev(8, 17), mount.Device);
}

TEST(MountTable, UnescapesOctalOnly) {
    std::string text = "/a\\040b\\011c\\134d\\0e\\999";
    Unescape(text.data());
    EXPECT_EQ(std::string("/a b\tc\\d\\0e\\999"), std::string(text.c_str()));
}

// Layers in a scratch directory: up (upper), one and two (lower), data
// (data-only lower), and "co:lon", "co,mma x" and "back\\slash" for names
// that overlayfs takes escaped.
class OverlayLayers : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* layer : {"up", "one", "two", "data", "co:lon", "co,mma x", "back\\slash"})
            Scratch.MakeDir(layer);
    }
    std::string Options(const std::string& lower, bool upper = true) const {
        return std::string("rw,lowerdir=") + lower +
               (upper ? ",upperdir=" + Scratch.Path("up") + ",workdir=" + Scratch.Path("w")
                      : std::string()) +
               ",redirect_dir=on";
    }
    // The layer file OverlayLayerFile picks, relative to the scratch
    // directory; "" for none.
    std::string Picked(const std::string& options, const char* relative,
                       const std::string& base = "") const {
        char path[4096];
        if (!OverlayLayerFile(options.c_str(), relative, path, base.c_str())) return "";
        const std::string whole = path;
        return whole.substr(Scratch.Root.size() + 1);
    }
    ScratchDir Scratch;
};

TEST_F(OverlayLayers, PicksAsOverlayfsLooksUp) {
    const ByteVector bytes = {1, 2, 3};
    Scratch.MakeFile("up/both.img", bytes);
    Scratch.MakeFile("one/both.img", bytes);
    Scratch.MakeFile("one/lower.img", bytes);
    Scratch.MakeFile("two/lower.img", bytes);
    Scratch.MakeFile("two/second.img", bytes);
    Scratch.MakeFile("data/only.img", bytes);
    Scratch.MakeFile("co:lon/escaped.img", bytes);
    Scratch.MakeFile("co,mma x/escaped.img", bytes);
    Scratch.MakeFile("back\\slash/escaped.img", bytes);
    Scratch.MakeDir("up/dir.img");
    Scratch.MakeFile("one/dir.img", bytes);
    Scratch.MakeDir("one/sub");
    Scratch.MakeFile("one/sub/deep.img", bytes);
    // A whiteout: a character device numbered 0:0, which only root may make.
    const bool whiteout = mknod(Scratch.Path("up/gone.img").c_str(), S_IFCHR | 0600, 0) == 0;
    if (whiteout) Scratch.MakeFile("one/gone.img", bytes);

    const std::string lowers =
        Scratch.Path("one") + ":" + Scratch.Path("two") + "::" + Scratch.Path("data");
    const std::string all = Options(lowers);
    struct Case {
        const char* Relative;
        std::string Options;
        const char* Picked;
    };
    const std::vector<Case> cases = {
        {"/both.img", all, "up/both.img"},
        {"/lower.img", all, "one/lower.img"},
        {"/second.img", all, "two/second.img"},
        {"/only.img", all, "data/only.img"},
        {"/sub/deep.img", all, "one/sub/deep.img"},
        {"/absent.img", all, ""},
        // What the upper layer holds as anything but a file hides the lower ones.
        {"/dir.img", all, ""},
        // No upper layer: a read-only overlay.
        {"/both.img", Options(lowers, false), "one/both.img"},
        // A colon within a layer's name, as some kernels show it, and as
        // others show the name as it was given, escaped for overlayfs.
        {"/escaped.img", Options(Scratch.Path("co\\072lon")), "co:lon/escaped.img"},
        {"/escaped.img", Options(Scratch.Path("one") + ":" + Scratch.Path("co\\134:lon")),
         "co:lon/escaped.img"},
        // So a comma, a blank and a backslash, in a lower or the upper layer's name.
        {"/escaped.img", Options(Scratch.Path("co\\134\\054mma\\040x")), "co,mma x/escaped.img"},
        {"/escaped.img", Options(Scratch.Path("back\\134\\134slash")), "back\\slash/escaped.img"},
        {"/escaped.img",
         "rw,lowerdir=" + Scratch.Path("one") + ",upperdir=" + Scratch.Path("back\\134\\134slash"),
         "back\\slash/escaped.img"},
        {"/escaped.img",
         "rw,lowerdir=" + Scratch.Path("one") +
             ",upperdir=" + Scratch.Path("co\\134\\054mma\\040x"),
         "co,mma x/escaped.img"},
        // Lower layers added one by one, each by its name as it stands.
        {"/second.img", "rw,lowerdir+=" + Scratch.Path("one") + ",lowerdir+=" + Scratch.Path("two"),
         "two/second.img"},
        {"/both.img", "rw,lowerdir+=" + Scratch.Path("one") + ",upperdir=" + Scratch.Path("up"),
         "up/both.img"},
        // A layer named relative to the mounting program's directory is not known.
        {"/lower.img", Options("one"), ""},
        {"/lower.img", "rw,upperdir=" + Scratch.Path("up"), ""},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(std::string(given.Relative) + " in " + given.Options);
        EXPECT_EQ(given.Picked, Picked(given.Options, given.Relative));
    }
    if (whiteout) {
        EXPECT_EQ("", Picked(all, "/gone.img"));
    }
    // Relative names, from the directory the mount was made in.
    const std::string relative = "rw,lowerdir=one:two,upperdir=up,workdir=w";
    EXPECT_EQ("up/both.img", Picked(relative, "/both.img", Scratch.Root));
    EXPECT_EQ("two/second.img", Picked(relative, "/second.img", Scratch.Root));
    EXPECT_EQ("", Picked(relative, "/both.img"));
}

} // namespace
