// The image path: the typed first parameter split into the directory as
// typed and the upper-cased name, and the file the program then opens, by
// the rules of DOS and of the host; and the refusal of a path or a directory
// longer than the system takes.
#include "common/shared_state.h"
#include "control/image_path.h"
#include "support/fake_platform.h"
#include "support/run_helpers.h"
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Runs::AfterBanner;
using Runs::DosErrorText;
using Runs::InternalErrorText;

struct PathCase {
    std::string Typed;
    std::string Dir;
    std::string Name;
};

std::string Repeat(char character, size_t count) {
    return std::string(count, character);
}

std::vector<PathCase> PathCases() {
    // Exactly 67 characters: kept whole.
    const std::string fullDir = "C:\\" + Repeat('d', 63) + "\\";
    return {
        {"GAME", "", "GAME"},
        {"game.msa", "", "GAME"},
        {"game.dat", "", "GAME"},
        {"GAME.V1.MSA", "", "GAME"},
        {"C:\\Disks\\game", "C:\\Disks\\", "GAME"},
        {"a:game", "a:", "GAME"},
        {"A:", "A:", "UNTITLED"},
        {"C:\\DISKS\\", "C:\\DISKS\\", "UNTITLED"},
        {".MSA", "", "UNTITLED"},
        {"averylongname", "", "AVERYLON"},
        {"averylongname.msa", "", "AVERYLON"},
        {"eightchr.msa", "", "EIGHTCHR"},
        {"ninechars", "", "NINECHAR"},
        {"C:\\x\\abcdefghij.msa", "C:\\x\\", "ABCDEFGH"},
        // The last separator wins, and a backslash beats a later colon.
        {"C:\\a\\b\\c\\game", "C:\\a\\b\\c\\", "GAME"},
        {"a:b:game", "a:b:", "GAME"},
        {"dir\\a:game", "dir\\", "A:GAME"},
        {"\\game", "\\", "GAME"},
        {"\\", "\\", "UNTITLED"},
        {":", ":", "UNTITLED"},
        {"..\\game", "..\\", "GAME"},
        {".\\", ".\\", "UNTITLED"},
        // Only a dot after the separator ends the name.
        {"my.dir\\game", "my.dir\\", "GAME"},
        {"my.dir\\game.msa", "my.dir\\", "GAME"},
        {"game.", "", "GAME"},
        // Only the letters a to z change; wildcards are plain characters.
        {"game_1-x", "", "GAME_1-X"},
        {"g\xe4me", "", "G\xe4ME"},
        {"*.msa", "", "*"},
        {"gam?", "", "GAM?"},
        {"c:\\disks\\*", "c:\\disks\\", "*"},
        {"c:\\dIsKs\\a*b?.m*", "c:\\dIsKs\\", "A*B?"},
        // On the host a slash separates directories as a backslash does.
        {"disks/game.msa", "disks/", "GAME"},
        {"/home/me/disks/game.msa", "/home/me/disks/", "GAME"},
        {"disks/", "disks/", "UNTITLED"},
        {"./game", "./", "GAME"},
        {"C:\\Disks/sub\\game", "C:\\Disks/sub\\", "GAME"},
        {"disks\\sub/game", "disks\\sub/", "GAME"},
        {"a:disks/game", "a:disks/", "GAME"},
        {"dir/a:game", "dir/", "A:GAME"},
        {"my.dir/averylongname.v2", "my.dir/", "AVERYLON"},
        {fullDir + "game", fullDir, "GAME"},
        {fullDir + Repeat('n', 11), fullDir, "NNNNNNNN"},
    };
}

// The host's rules: the directory and the name as long as the host takes
// them, the extension from the last dot of the last component, a blank a
// character like any other.
std::vector<PathCase> HostPathCases() {
    const std::string longDir = "disks/" + Repeat('d', 300) + "/" + Repeat('e', 200) + "/";
    return {
        {"GAME", "", "GAME"},
        {"game.msa", "", "GAME"},
        {"spacegame_disk1", "", "SPACEGAME_DISK1"},
        {"spacegame_disk1.msa", "", "SPACEGAME_DISK1"},
        {"spacegame_disk1.MsA", "", "SPACEGAME_DISK1"},
        {"my game", "", "MY GAME"},
        {"my game.msa", "", "MY GAME"},
        {"GAME.V1.MSA", "", "GAME.V1"},
        {"archive.tar.gz", "", "ARCHIVE.TAR"},
        {"game.", "", "GAME"},
        {".MSA", "", "UNTITLED"},
        {"/home/me/disks/game.msa", "/home/me/disks/", "GAME"},
        {"/home/me/disks/", "/home/me/disks/", "UNTITLED"},
        {"my.dir/game", "my.dir/", "GAME"},
        {"my.dir/game.v2.msa", "my.dir/", "GAME.V2"},
        {"../old disks/My Game.msa", "../old disks/", "MY GAME"},
        {"C:\\Disks\\game", "C:\\Disks\\", "GAME"},
        {"a:game", "a:", "GAME"},
        {longDir + "game.msa", longDir, "GAME"},
        {"disks/" + Repeat('n', 250) + ".msa", "disks/", Repeat('N', 250)},
    };
}

// Only the backslash and the colon separate directories on DOS: a slash is
// part of the name, and the name ends at its first dot, cut to 8.
std::vector<PathCase> StrictDosPathCases() {
    return {
        {"disks/game.msa", "", "DISKS/GA"},
        {"C:\\a/b\\game", "C:\\a/b\\", "GAME"},
        {"my game", "", "MY GAME"}, // not split here: the test hands the parameter whole
        {"a:/game", "a:", "/GAME"},
    };
}

struct RulesCase {
    const char* Name;
    PathRules Rules;
    std::vector<PathCase> (*Cases)();
};

const RulesCase AllRules[] = {
    {"DOS rules with the slash", Fake::DosPathsWithSlash, PathCases},
    {"DOS rules", Fake::DosPaths, StrictDosPathCases},
    {"host rules", Fake::HostPaths, HostPathCases},
};

// An accepted path is opened once (and the file is missing here); a refused
// one ends with its message before any file is opened. Neither reaches the disk.
void ExpectOpenedOrRefused(uint8_t status, bool accepted, const std::string& refusal) {
    if (accepted) {
        EXPECT_EQ(2, status);
        EXPECT_EQ(DosErrorText("File not found"), AfterBanner());
        EXPECT_EQ(1u, Fake::OpenedPaths().size());
    } else {
        EXPECT_EQ(255, status);
        EXPECT_EQ(refusal, AfterBanner());
        EXPECT_TRUE(Fake::OpenedPaths().empty());
    }
    EXPECT_TRUE(Fake::BiosCalls().empty());
}

TEST(ResolveImagePath, SplitsIntoTheTypedDirectoryAndTheUpperCasedName) {
    for (const RulesCase& rules : AllRules)
        for (const PathCase& c : rules.Cases()) {
            SCOPED_TRACE(std::string(rules.Name) + ": typed \"" + c.Typed + "\"");
            Fake::Reset();
            Fake::UsePathRules(rules.Rules);
            ImageName.Assign(c.Typed.c_str());
            ResolveImagePath();
            EXPECT_EQ(c.Dir, std::string(ImageDir.Text, ImageDir.Length));
            EXPECT_EQ(c.Name, std::string(ImageName.Text, ImageName.Length));
            EXPECT_EQ(0, ImageDir.Text[ImageDir.Length]);
            EXPECT_EQ(0, ImageName.Text[ImageName.Length]);
            EXPECT_EQ("", Fake::Screen());
        }
}

// A whole run opens directory, name and ".MSA"; here no such file exists.
// A path from the root cannot be the first parameter: it shows the usage.
TEST(ResolveImagePath, TheRunOpensDirectoryNameAndExtension) {
    for (const RulesCase& rules : AllRules)
        for (const PathCase& c : rules.Cases()) {
            if (c.Typed[0] == '/' && !rules.Rules.RootedPaths) continue;
            SCOPED_TRACE(std::string(rules.Name) + ": typed \"" + c.Typed + "\"");
            Fake::Reset();
            Fake::UsePathRules(rules.Rules);
            EXPECT_EQ(2, Fake::RunProgramWith({c.Typed}));
            EXPECT_EQ(std::vector<std::string>{c.Dir + c.Name + ".MSA"}, Fake::OpenedPaths());
            EXPECT_EQ(DosErrorText("File not found"), AfterBanner());
        }
}

// A path longer than 79 characters is refused, never cut: a cut path could
// name another file.
TEST(ResolveImagePath, RefusesAPathOfMoreThanSeventyNineCharacters) {
    const std::string tooLong =
        InternalErrorText("Image path too long, at most 79 characters are accepted.");
    struct Case {
        std::string Typed;
        bool Accepted;
    };
    const Case cases[] = {
        {Repeat('g', 79), true},
        {"C:\\" + Repeat('d', 60) + "\\" + Repeat('n', 11) + ".msa", true},
        {Repeat('g', 80), false},
        {"C:\\" + Repeat('d', 60) + "\\" + Repeat('n', 12) + ".msa", false},
        {Repeat('g', 81), false},
        {Repeat('g', 255), false},
        {Repeat('g', 400), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Typed.size()) + " characters");
        Fake::Reset();
        const uint8_t status = Fake::RunProgram(c.Typed + " /C");
        ExpectOpenedOrRefused(status, c.Accepted, tooLong);
    }
}

// A directory part longer than the system takes is refused, never cut: a cut
// directory can name another existing one, whose image would be written.
TEST(ResolveImagePath, RefusesADirectoryPartLongerThanTheSystemTakes) {
    const std::string tooLong =
        InternalErrorText("Image directory too long, at most 67 characters are accepted.");
    struct Case {
        std::string Typed;
        bool Accepted;
    };
    // 67 characters of directory, and 68 with its last separator.
    const std::string dir67 = Repeat('d', 66) + "\\";
    const std::string dir68 = Repeat('d', 67) + "\\";
    const Case cases[] = {
        {dir67 + "game", true},
        {"C:\\" + Repeat('d', 63) + "\\game", true},
        {dir68 + "game", false},
        {Repeat('d', 67) + "e\\game", false},
        {Repeat('d', 66) + "\\e\\game", false}, // the cut would end on a separator
        {"C:\\" + Repeat('d', 64) + "\\game", false},
        {Repeat('d', 67) + ":game", false},
        {Repeat('d', 70) + "/game", false}, // the slash is a separator here
        {dir68, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        Fake::Reset();
        const uint8_t status = Fake::RunProgramWith({c.Typed, "/C"});
        ExpectOpenedOrRefused(status, c.Accepted, tooLong);
    }
}

// On the host only a path longer than PATH_MAX allows is refused; the
// directory part of an accepted path is never too long.
TEST(ResolveImagePath, OnTheHostOnlyAPathPastPathMaxIsRefused) {
    const std::string tooLong =
        InternalErrorText("Image path too long, at most 4095 characters are accepted.");
    struct Case {
        std::string Typed;
        bool Accepted;
    };
    const std::string deep = "disks/" + Repeat('d', 3000) + "/";
    const Case cases[] = {
        {deep + "game", true},
        {Repeat('d', 4090) + "/game", true}, // 4095 characters
        {Repeat('d', 4091) + "/game", false},
        {Repeat('g', 5000), false},
        {Repeat('g', 20000), false},
        // From the root, its further slash past what the program holds of
        // it, or none: no switch, for it is longer than any path.
        {"/" + Repeat('d', 4200) + "/g", false},
        {"/" + Repeat('d', 4095), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Typed.size()) + " characters");
        Fake::Reset();
        Fake::UsePathRules(Fake::HostPaths);
        const uint8_t status = Fake::RunProgramWith({c.Typed, "/C"});
        ExpectOpenedOrRefused(status, c.Accepted, tooLong);
        if (c.Accepted && Fake::OpenedPaths().size() == 1) {
            // The whole path was opened, with the extension the program adds.
            EXPECT_EQ(c.Typed.size() + 4, Fake::OpenedPaths()[0].size());
        }
    }
}

// On the host a directory part is refused only where it alone is longer
// than a whole path may be.
TEST(ResolveImagePath, OnTheHostOnlyADirectoryPastPathMaxIsRefused) {
    const std::string tooLong =
        InternalErrorText("Image directory too long, at most 4095 characters are accepted.");
    const std::string cases[] = {
        Repeat('d', 4095) + "/",
        Repeat('d', 4095) + "/game",
        "/" + Repeat('d', 4100) + "/g",
        Repeat('d', 4110) + "/",
    };
    for (const std::string& typed : cases) {
        SCOPED_TRACE(std::to_string(typed.size()) + " characters");
        Fake::Reset();
        Fake::UsePathRules(Fake::HostPaths);
        EXPECT_EQ(255, Fake::RunProgramWith({typed, "/C"}));
        EXPECT_EQ(tooLong, AfterBanner());
        EXPECT_TRUE(Fake::OpenedPaths().empty());
    }
}

// Were the rules ever to accept more than a path string holds, the path
// opened would be cut; the program refuses it instead.
TEST(ResolveImagePath, APathThatDoesNotFitItsStringIsNeverOpenedCut) {
    PathRules loose = Fake::HostPaths;
    loose.PathLimit = loose.DirLimit = PathCapacity;
    Fake::Reset();
    Fake::UsePathRules(loose);
    const std::string typed = Repeat('d', PathCapacity - 3) + "/g";
    EXPECT_EQ(255, Fake::RunProgramWith({typed, "/C"}));
    EXPECT_TRUE(Fake::OpenedPaths().empty());
    EXPECT_EQ(InternalErrorText("Image path too long, at most " + std::to_string(PathCapacity) +
                                " characters are accepted."),
              AfterBanner());
}

} // namespace
