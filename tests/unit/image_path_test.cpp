// The image path: the typed first parameter split into the directory as
// typed and the upper-cased name, and the file the program then opens; and
// the refusal of a path longer than the program holds.
#include "control/image_path.h"
#include "control/shared_state.h"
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
    // A directory part of 74 characters, cut to 67 and completed.
    const std::string longDir = "C:\\" + Repeat('d', 70) + "\\";
    // Cut at 67, the directory ends on a backslash already.
    const std::string cutOnSeparator = "C:\\" + Repeat('d', 63) + "\\e\\";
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
        // Directory parts beyond 67 characters.
        {longDir + "game", longDir.substr(0, 67) + "\\", "GAME"},
        {cutOnSeparator + "game", cutOnSeparator.substr(0, 67), "GAME"},
        {fullDir + "game", fullDir, "GAME"},
        {"disks/" + Repeat('s', 65) + "/game", "disks/" + Repeat('s', 61) + "\\", "GAME"},
    };
}

TEST(ResolveImagePath, SplitsIntoTheTypedDirectoryAndTheUpperCasedName) {
    for (const PathCase& c : PathCases()) {
        SCOPED_TRACE("typed \"" + c.Typed + "\"");
        Fake::Reset();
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
    for (const PathCase& c : PathCases()) {
        if (c.Typed[0] == '/') continue;
        SCOPED_TRACE("typed \"" + c.Typed + "\"");
        Fake::Reset();
        EXPECT_EQ(2, Fake::RunProgram(c.Typed));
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
        if (c.Accepted) {
            EXPECT_EQ(2, status);
            EXPECT_EQ(DosErrorText("File not found"), AfterBanner());
            EXPECT_EQ(1u, Fake::OpenedPaths().size());
        } else {
            EXPECT_EQ(255, status);
            EXPECT_EQ(tooLong, AfterBanner());
            EXPECT_TRUE(Fake::OpenedPaths().empty());
        }
        EXPECT_TRUE(Fake::BiosCalls().empty());
    }
}

} // namespace
