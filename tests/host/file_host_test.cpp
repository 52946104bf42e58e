// The host's DOS file services against real files: names without case,
// backslashes, result codes, reads.
#include "host/scratch_dir.h"
#include "platform/file.h"
#include "platform/host/file_host.h"
#include "platform/path_rules.h"
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Every test starts in its own scratch directory, as the program starts in
// the user's current directory, and with no result pending.
class FileHost : public ::testing::Test {
protected:
    // The old directory is saved before the change, because TearDown needs it. ASSERT ends the
    // set-up at the first failure, so no test body then runs in the wrong directory.
    void SetUp() override {
        ASSERT_NE(nullptr, getcwd(Previous, sizeof Previous));
        ASSERT_EQ(0, chdir(Scratch.Root.c_str()));
        // Fetching a result clears it, so a failure left by an earlier test cannot be taken for
        // one of this test.
        FileResult();
    }
    // Runs before the fixture's members are destroyed, so the process has left the scratch
    // directory by the time Scratch goes.
    void TearDown() override { EXPECT_EQ(0, chdir(Previous)); }

    // The whole contents of a file read through the service, and the result of each step.
    std::string ContentsThroughService(const char* path) {
        const FileHandle file = FileOpen(path);
        // Each result is fetched right after its call, as the next operation would replace it.
        const uint16_t opened = FileResult();
        if (opened != 0) return "open result " + std::to_string(opened);
        // One read of at most 256 bytes: enough for the short texts used here, while a longer file
        // would come back cut.
        uint8_t buffer[256];
        const uint16_t got = FileRead(file, buffer, sizeof buffer);
        const uint16_t read = FileResult();
        FileClose(file);
        const uint16_t closed = FileResult();
        // A failure is returned as text, such as "open result 2", so a comparison with the
        // expected contents fails and shows the code.
        if (read != 0 || closed != 0)
            return "read " + std::to_string(read) + " close " + std::to_string(closed);
        return std::string(reinterpret_cast<const char*>(buffer), got);
    }

    ScratchDir Scratch;
    char Previous[PATH_MAX];
};

// Entries are made in the order listed, so a layout names a directory before the files in it.
struct Entry {
    const char* Path; // ends in "/" for a directory
    mode_t Mode;
};

// Result 0 means that the open must succeed, anything else is the DOS code expected. Name becomes
// part of the test's name, so it must be unique and made of letters, digits or underscores.
struct OpenCase {
    const char* Name;
    std::vector<Entry> Layout;
    const char* Typed;
    uint16_t Result;
};

// Code 2 is for a last component that is missing, 3 for an earlier one that is missing or no
// directory. DISKS\GAME.MSA gives 2 when disks exists and is empty, but 3 when there is no disks
// or it is a plain file.
const OpenCase OpenCases[] = {
    {"PlainFile", {{"GAME.MSA", 0644}}, "GAME.MSA", 0},
    {"MissingFile", {}, "GAME.MSA", 2},
    {"MissingFileInExistingDirectory", {{"disks/", 0755}}, "DISKS\\GAME.MSA", 2},
    {"MissingDirectory", {}, "DISKS\\GAME.MSA", 3},
    {"MissingDirectoryDeeper", {{"disks/", 0755}}, "DISKS\\OLD\\GAME.MSA", 3},
    {"ComponentIsAFile", {{"disks", 0644}}, "DISKS\\GAME.MSA", 3},
    // The image is only read: a file that no one may write is an image too.
    {"NoWriteBitAtAll", {{"GAME.MSA", 0444}}, "GAME.MSA", 0},
    {"OwnerReadOnly", {{"GAME.MSA", 0400}}, "GAME.MSA", 0},
    {"OnlyGroupMayWrite", {{"GAME.MSA", 0464}}, "GAME.MSA", 0},
    {"OnlyOthersMayWrite", {{"GAME.MSA", 0446}}, "GAME.MSA", 0},
    {"Directory", {{"GAME.MSA/", 0755}}, "GAME.MSA", 5},
    {"LowerCaseFileForUpperCaseName", {{"game.msa", 0644}}, "GAME.MSA", 0},
    {"MixedCaseFile", {{"Game.Msa", 0644}}, "GAME.MSA", 0},
    {"LowerCaseTypedUpperCaseFile", {{"GAME.MSA", 0644}}, "game.msa", 0},
    {"DirectoryOfOtherCase", {{"Disks/", 0755}, {"Disks/game.msa", 0644}}, "DISKS\\GAME.MSA", 0},
    {"NestedBackslashes", {{"a/", 0755}, {"a/B/", 0755}, {"a/B/c.msa", 0644}}, "A\\b\\C.MSA", 0},
    {"ForwardSlashesToo", {{"disks/", 0755}, {"disks/GAME.MSA", 0644}}, "DISKS/game.msa", 0},
    {"DotComponents",
     {{"disks/", 0755}, {"disks/GAME.MSA", 0644}},
     ".\\DISKS\\..\\DISKS\\GAME.MSA",
     0},
    {"NameThatOnlyStartsAlike", {{"GAME.MSA.OLD", 0644}}, "GAME.MSA", 2},
    {"NameThatIsAPrefix", {{"GAME.MS", 0644}}, "GAME.MSA", 2},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the structure.
void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.Name;
}

class FileOpenResult : public FileHost, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(FileOpenResult, IsTheDosCodeOfWhatTheHostFound) {
    const OpenCase& c = GetParam();
    for (const Entry& entry : c.Layout) {
        const std::string path = entry.Path;
        // A directory gets its mode through chmod, which the umask does not affect.
        if (path.back() == '/')
            chmod(Scratch.MakeDir(path).c_str(), entry.Mode);
        else
            Scratch.MakeFile(path, TextBytes("image"), entry.Mode);
    }
    const FileHandle file = FileOpen(c.Typed);
    EXPECT_EQ(c.Result, FileResult()) << c.Typed;
    // A refused open leaves no handle to close. After a success the second fetch reports on the
    // close, since the first one cleared the open's result.
    if (c.Result == 0) {
        EXPECT_GE(file, 0);
        FileClose(file);
        EXPECT_EQ(0, FileResult());
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FileOpenResult, ::testing::ValuesIn(OpenCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The typed path mixes both separators: the scratch root keeps its forward slashes and the rest
// has backslashes. HostPathOf must return the spelling on disk, so \DISKS\GAME.MSA becomes
// /Disks/game.msa below the root.
TEST_F(FileHost, AbsolutePathsAreTranslatedAndMatchedToo) {
    Scratch.MakeDir("Disks");
    Scratch.MakeFile("Disks/game.msa", TextBytes("absolute"));
    std::string typed = Scratch.Root + "\\DISKS\\GAME.MSA";
    EXPECT_EQ("absolute", ContentsThroughService(typed.c_str()));
    EXPECT_EQ(Scratch.Path("Disks/game.msa"), HostPathOf(typed.c_str()));
}

// Each spelling that exists opens that very file; a spelling that does not
// exists opens the same one of the others every time.
TEST_F(FileHost, ExactSpellingIsPreferred) {
    // Three files that differ only in case need a case-sensitive file system. Their contents tell
    // which one was opened; "gAME.mSA" matches none exactly and must give GAME.MSA, the first of
    // the three in byte order.
    Scratch.MakeFile("GAME.MSA", TextBytes("upper"));
    Scratch.MakeFile("game.msa", TextBytes("lower"));
    Scratch.MakeFile("Game.Msa", TextBytes("mixed"));
    const struct {
        const char* Typed;
        const char* Contents;
    } cases[] = {
        {"GAME.MSA", "upper"},
        {"game.msa", "lower"},
        {"Game.Msa", "mixed"},
        {"gAME.mSA", "upper"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Contents, ContentsThroughService(c.Typed)) << c.Typed;
}

TEST_F(FileHost, ExactSpellingOfADirectoryIsPreferred) {
    Scratch.MakeDir("disks");
    Scratch.MakeDir("DISKS");
    Scratch.MakeFile("disks/game.msa", TextBytes("lower"));
    Scratch.MakeFile("DISKS/GAME.MSA", TextBytes("upper"));
    // The exact directory wins although the file in it is spelled otherwise and the other
    // directory holds an exact GAME.MSA: components are matched from left to right.
    EXPECT_EQ("lower", ContentsThroughService("disks\\GAME.MSA"));
    EXPECT_EQ("upper", ContentsThroughService("DISKS\\GAME.MSA"));
    // Neither component exists as typed, so both fall back to a match without case, and DISKS is
    // the directory expected.
    EXPECT_EQ("upper", ContentsThroughService("Disks\\Game.msa"));
}

TEST_F(FileHost, OpeningChangesNothingInTheFile) {
    const std::string path = Scratch.MakeFile("GAME.MSA", TextBytes("untouched"));
    struct stat before, after;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    EXPECT_EQ("untouched", ContentsThroughService("game.msa"));
    // Taken before the file is read again for the comparison. The access time is left out, as
    // reading may change it.
    ASSERT_EQ(0, stat(path.c_str(), &after));
    EXPECT_EQ(TextBytes("untouched"), ReadWholeFile(path));
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// Opened for reading only, a running program is a file like any other (and
// then no MSA image).
TEST_F(FileHost, AnExecutableThatIsRunningIsReadLikeAnyFile) {
    char self[PATH_MAX] = {};
    // readlink adds no terminating null. The zeroed buffer, with one byte held back from the size,
    // supplies it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const FileHandle file = FileOpen(self);
    ASSERT_EQ(0, FileResult());
    uint8_t magic[4];
    EXPECT_EQ(4, FileRead(file, magic, 4));
    EXPECT_EQ(0, FileResult());
    // The literal is split because a hex escape takes every hex digit that follows: joined, the E
    // of "ELF" would become part of the escape.
    EXPECT_EQ(0, std::memcmp(magic,
                             "\x7f"
                             "ELF",
                             4));
    FileClose(file);
    EXPECT_EQ(0, FileResult());
}

// Runs part in a child process under a normal user's identity (nobody);
// returns its exit status, or -1 when this process cannot take that identity.
int AsNormalUser(const std::function<int()>& part) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The user comes last: once setuid has given up root, the process may no longer change its
        // groups.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(200);
        // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited
        // from the test program.
        _exit(part());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 200 ? -1 : WEXITSTATUS(status);
}

// A normal user reads an image that no one may write, and is refused one he
// may not read; root, whom no permission bit stops, would prove neither.
TEST_F(FileHost, ANormalUserReadsAReadOnlyImageAndIsRefusedAnUnreadableOne) {
    // The other identity needs the execute bit on the scratch directory to reach the files in it.
    chmod(Scratch.Root.c_str(), 0755);
    const std::string readOnly = Scratch.MakeFile("GAME.MSA", TextBytes("image"), 0444);
    const std::string unreadable = Scratch.MakeFile("SECRET.MSA", TextBytes("image"), 0200);
    // Returns 0 when the image was read correctly, else the DOS code of the open. 201 means still
    // root and 202 a wrong read, both apart from the DOS codes expected in these tests.
    const auto resultOf = [](const std::string& path) {
        return AsNormalUser([&path] {
            if (geteuid() == 0) return 201;
            const FileHandle file = FileOpen(path.c_str());
            const uint16_t result = FileResult();
            if (result != 0) return static_cast<int>(result);
            uint8_t bytes[5];
            const uint16_t got = FileRead(file, bytes, 5);
            return got == 5 && FileResult() == 0 && std::memcmp(bytes, "image", 5) == 0 ? 0 : 202;
        });
    };
    const int readOnlyResult = resultOf(readOnly);
    if (readOnlyResult == -1)
        GTEST_SKIP() << "no normal user's identity can be taken here (needs root)";
    EXPECT_EQ(0, readOnlyResult);
    // Mode 0200 refuses reading to the owner as well, so this holds too when the tests run as a
    // normal user who owns the file.
    EXPECT_EQ(5, resultOf(unreadable));
}

// A FIFO, a device, a socket or a directory is no image: refused with code 5
// at once. A FIFO without a writer would block a blocking open for good, so
// each try runs in a child that an alarm ends.
TEST_F(FileHost, OnlyARegularFileIsAnImageAndOthersAreRefusedWithoutBlocking) {
    ASSERT_EQ(0, mkfifo((Scratch.Root + "/FIFO.MSA").c_str(), 0644));
    Scratch.MakeDir("DIR.MSA/");
    const std::string socketPath = Scratch.Root + "/SOCKET.MSA";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating null must fit in sun_path, a short fixed array; the strict
    // comparison leaves room for the null before strcpy.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, listen(listener, 1));

    std::vector<std::string> paths = {"FIFO.MSA", "DIR.MSA", "SOCKET.MSA", "/dev/null",
                                      "/dev/zero"};
    // Adds the first block device this machine has. The check keeps out names that do not exist,
    // which would give another code than 5.
    for (const char* block : {"/dev/loop0", "/dev/sda", "/dev/vda", "/dev/nvme0n1"}) {
        struct stat info;
        if (stat(block, &info) == 0 && S_ISBLK(info.st_mode)) {
            paths.push_back(block);
            break;
        }
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // SIGALRM ends a child that still blocks after five seconds. It then has not exited
            // normally, which WIFEXITED shows below.
            alarm(5);
            FileOpen(path.c_str());
            _exit(FileResult());
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status)) << "the open blocked";
        EXPECT_EQ(5, WEXITSTATUS(status));
    }
    close(listener);
}

TEST_F(FileHost, TooManyOpenFilesIsCode4) {
    const std::string path = Scratch.MakeFile("GAME.MSA", TextBytes("image"));
    // The limit is lowered in a child, so the test program keeps its own descriptors. The file is
    // made beforehand, while descriptors are still free.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit few{16, 16};
        if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(100);
        // Uses up every descriptor below the limit. The errno of the open that ended the loop must
        // be EMFILE, or the service would be tested under another condition.
        while (open("/dev/null", O_RDONLY) >= 0) {
        }
        if (errno != EMFILE) _exit(101);
        FileOpen(path.c_str());
        _exit(FileResult());
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(4, WEXITSTATUS(status));
}

// Ten bytes are read in turn: 4 give "0123", 0 give nothing and do not move the position, 3 give
// "456", and a request for 10 gets the last three. Later reads deliver 0 bytes, still with result
// 0.
TEST_F(FileHost, ReadsDeliverUpToTheCountAndAShortCountAtTheEndIsNoError) {
    Scratch.MakeFile("GAME.MSA", TextBytes("0123456789"));
    const FileHandle file = FileOpen("GAME.MSA");
    ASSERT_EQ(0, FileResult());
    const struct {
        uint16_t Count;
        const char* Delivered;
    } reads[] = {{4, "0123"}, {0, ""}, {3, "456"}, {10, "789"}, {10, ""}, {1, ""}};
    for (const auto& r : reads) {
        uint8_t buffer[16];
        // The largest count is 10 and the buffer holds 16, so buffer[got] lies inside it and must
        // still show the filler.
        memset(buffer, '#', sizeof buffer);
        const uint16_t got = FileRead(file, buffer, r.Count);
        EXPECT_EQ(0, FileResult()) << "reading " << r.Count;
        EXPECT_EQ(r.Delivered, std::string(reinterpret_cast<char*>(buffer), got));
        EXPECT_EQ('#', buffer[got]) << "bytes past the delivered count are left alone";
    }
    FileClose(file);
    EXPECT_EQ(0, FileResult());
}

TEST_F(FileHost, ReadsOfALargeFileComeWhole) {
    // 65535 is the largest count that the 16-bit parameter and return value can carry.
    ByteVector contents(65535);
    // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern, so a block delivered
    // twice or out of place shows. Byte 0 is 0, while byte 256 is 1792 + 1, cut to 1.
    for (size_t i = 0; i < contents.size(); ++i)
        contents[i] = static_cast<uint8_t>(i * 7 + i / 251);
    Scratch.MakeFile("BIG.MSA", contents);
    const FileHandle file = FileOpen("BIG.MSA");
    ASSERT_EQ(0, FileResult());
    ByteVector buffer(65535);
    EXPECT_EQ(65535, FileRead(file, buffer.data(), 65535));
    EXPECT_EQ(0, FileResult());
    EXPECT_EQ(contents, buffer);
    FileClose(file);
}

// A pipe delivers what its writer has sent so far; the service keeps reading
// until the whole count has come.
// A FIFO is no image, but its pieces show how reads that deliver less than
// asked are gathered; the handle of the service is the host's descriptor.
TEST_F(FileHost, ShortReadsAreGatheredIntoTheWholeCount) {
    const std::string path = Scratch.Path("PIPE.MSA");
    ASSERT_EQ(0, mkfifo(path.c_str(), 0666));
    // Opening one end of a FIFO blocks until the other end is opened, so the writer needs a thread
    // of its own, started before the open for reading. The pauses let the pieces arrive apart.
    std::thread writer([&path] {
        const int end = open(path.c_str(), O_WRONLY);
        for (const char* piece : {"first-", "second-", "third"}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            (void)!write(end, piece, strlen(piece));
        }
        close(end);
    });
    const FileHandle file = static_cast<FileHandle>(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file, 0);
    // Exactly the three pieces together: 6 + 7 + 5 bytes. A single read could return with "first-"
    // alone.
    uint8_t buffer[18] = {};
    const uint16_t got = FileRead(file, buffer, sizeof buffer);
    writer.join();
    EXPECT_EQ(0, FileResult());
    EXPECT_EQ("first-second-third", std::string(reinterpret_cast<char*>(buffer), got));
    FileClose(file);
}

TEST_F(FileHost, FetchingTheResultClearsIt) {
    FileOpen("MISSING.MSA");
    EXPECT_EQ(2, FileResult());
    EXPECT_EQ(0, FileResult());
}

TEST_F(FileHost, EachOperationSetsItsOwnResult) {
    Scratch.MakeFile("GAME.MSA", TextBytes("image"));
    FileOpen("MISSING.MSA");
    // The failure before it is left unfetched on purpose, to show that the success overwrites it.
    const FileHandle file = FileOpen("GAME.MSA");
    EXPECT_EQ(0, FileResult()) << "a success replaces the earlier failure";
    FileClose(file);
    // No fetch between the two closes: the result checked is that of the second one, whose handle
    // is already closed.
    FileClose(file);
    EXPECT_EQ(31, FileResult()) << "a second close of the same handle";
    uint8_t byte;
    EXPECT_EQ(0, FileRead(file, &byte, 1));
    EXPECT_EQ(31, FileResult()) << "a read from a closed handle";
}

TEST(DosErrorOfErrno, MapsEachHostErrorOntoItsDosCode) {
    const struct {
        int Error;
        uint16_t Code;
    } cases[] = {
        {ENOENT, 2},      {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},  {EMFILE, 4},  {ENFILE, 4},
        {EACCES, 5},      {EPERM, 5},   {EROFS, 5},        {EISDIR, 5}, {ETXTBSY, 5}, {ENOMEM, 8},
        {ENOMEDIUM, 152}, {EIO, 154},   {EINVAL, 31},      {EBADF, 31}, {ENOSPC, 31}, {EBUSY, 31},
    };
    // strerror names the host error in the message, since several errors share one code.
    for (const auto& c : cases) EXPECT_EQ(c.Code, DosErrorOfErrno(c.Error)) << strerror(c.Error);
}

TEST(ImagePathRules, AreTheHostsOwn) {
    const PathRules& rules = ImagePathRules();
    EXPECT_EQ('/', rules.Separator);
    EXPECT_EQ(1, rules.RootedPaths);
    EXPECT_EQ(1, rules.LongOptions);
    EXPECT_EQ(1, rules.NameToLastDot);
    EXPECT_EQ(1, rules.ShowDirectory);
    // PATH_MAX counts the terminating null, so the longest path has one character less.
    EXPECT_EQ(PATH_MAX - 1, rules.PathLimit);
    EXPECT_EQ(PATH_MAX - 1, rules.DirLimit);
    EXPECT_GE(rules.NameLimit, rules.PathLimit);
    // Room for the longest path, a separator and the default name; sizeof counts the name's null,
    // so that part is 13. With a PATH_MAX of 4096 this makes 4095 + 1 + 13 = 4109.
    EXPECT_GE(PathCapacity, rules.PathLimit + 1 + sizeof "UNTITLED.MSA");
}

} // namespace
