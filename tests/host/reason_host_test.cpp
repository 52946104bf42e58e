// The reason channel in a child process whose standard error is a pipe, a
// terminal of its own or the very terminal of standard output: which lines go
// out, when, and with which line end, through every way the program ends.
#include "platform/host/reason_host.h"
#include "platform/host/start_host.h"
#include "platform/process_end.h"
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr uint8_t DriveA = 0;
constexpr uint8_t DriveB = 1;

// Where standard error goes: a pipe (standard output another pipe), the same
// terminal as standard output, or a terminal of its own (standard output a pipe).
enum class Reasons { Pipe, SameTerminal, OwnTerminal };
// The terminal's output processing: as a shell leaves it, or the program's raw mode.
enum class Output { Cooked, Raw };

// In the child: the reading end of its standard error's pipe, kept open so
// that the child can see what has gone out so far.
int ReasonReader = -1;

int ReasonsGoneOut() {
    int waiting = 0;
    return ioctl(ReasonReader, FIONREAD, &waiting) == 0 ? waiting : -1;
}

struct Outcome {
    std::string Screen;  // what standard output received
    std::string Reasons; // what standard error received; the screen's own bytes when they share
    int Status = -1;
    int Signal = 0;
};

std::string Visible(const std::string& bytes) {
    std::string shown;
    for (const char c : bytes) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    return shown;
}

bool OpenTerminal(int& master, int& slave, Output output) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios modes{};
    if (slave < 0 || tcgetattr(slave, &modes) != 0) return false;
    modes.c_oflag |= OPOST | ONLCR;
    if (output == Output::Raw) modes.c_oflag &= static_cast<tcflag_t>(~OPOST);
    return tcsetattr(slave, TCSANOW, &modes) == 0;
}

std::string ReadAll(int descriptor) {
    std::string all;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got > 0)
            all.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break; // end of the pipe, or EIO once the terminal's last user left
    }
    close(descriptor);
    return all;
}

// Runs body in a child that then ends through the program's process end.
Outcome RunChild(Reasons where, Output output, const std::function<void()>& body) {
    int screenRead = -1, screenWrite = -1, reasonRead = -1, reasonWrite = -1;
    int ends[2];
    if (where == Reasons::SameTerminal) {
        if (!OpenTerminal(screenRead, screenWrite, output)) ADD_FAILURE() << "no terminal";
    } else {
        if (pipe(ends) != 0) ADD_FAILURE() << "pipe";
        screenRead = ends[0];
        screenWrite = ends[1];
        if (where == Reasons::OwnTerminal) {
            if (!OpenTerminal(reasonRead, reasonWrite, output)) ADD_FAILURE() << "no terminal";
        } else {
            if (pipe(ends) != 0) ADD_FAILURE() << "pipe";
            reasonRead = ends[0];
            reasonWrite = ends[1];
        }
    }
    const pid_t child = fork();
    if (child == 0) {
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        dup2(screenWrite, 1);
        dup2(reasonWrite >= 0 ? reasonWrite : screenWrite, 2);
        for (int end : {screenRead, screenWrite, reasonWrite})
            if (end > 2) close(end);
        ReasonReader = reasonRead;
        body();
        EndProgram(0);
    }
    close(screenWrite);
    if (reasonWrite >= 0) close(reasonWrite);
    Outcome outcome;
    // A pipe's reader would block the other one's writer only past 64 KiB: one after the other.
    outcome.Screen = ReadAll(screenRead);
    outcome.Reasons = reasonRead >= 0 ? ReadAll(reasonRead) : outcome.Screen;
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) outcome.Status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.Signal = WTERMSIG(status);
    return outcome;
}

void Screen(const char* text) {
    size_t length = 0;
    while (text[length] != 0) ++length;
    if (write(1, text, length) < 0) _exit(99);
}

const std::string NoFd9 = "kestrin: drive A: /dev/fd9: No such file or directory";
const std::string ReadOnly = "kestrin: drive B: b.img: Read-only file system";
const std::string NoImage = "kestrin: GAME.MSA: No such file or directory";

void TheUsualReasons() {
    ReportDriveReason(DriveA, "/dev/fd9", "No such file or directory");
    Screen("[screen]");
    ReportDriveReason(DriveB, "b.img", "Read-only file system");
    ReportPathReason("GAME.MSA", "No such file or directory");
}

TEST(ReasonChannel, OnAPipeEachLineGoesOutAtOnceInItsOrder) {
    const Outcome o = RunChild(Reasons::Pipe, Output::Cooked, [] {
        ReportDriveReason(DriveA, "/dev/fd9", "No such file or directory");
        Screen(ReasonsGoneOut() == static_cast<int>(NoFd9.size() + 1) ? "[out]" : "[held]");
        ReportDriveReason(DriveB, "b.img", "Read-only file system");
        ReportPathReason("GAME.MSA", "No such file or directory");
    });
    EXPECT_EQ(o.Screen, "[out]");
    EXPECT_EQ(Visible(o.Reasons), Visible(NoFd9 + "\n" + ReadOnly + "\n" + NoImage + "\n"));
    EXPECT_EQ(o.Status, 0);
}

TEST(ReasonChannel, OnceForEachDrivePathAndReasonUntilTheDriveSucceeds) {
    const Outcome o = RunChild(Reasons::Pipe, Output::Cooked, [] {
        for (int attempt = 0; attempt < 4; ++attempt) {
            ReportDriveReason(DriveA, "/dev/fd9", "No such file or directory");
            ReportDriveReason(DriveB, "b.img", "Read-only file system");
            ReportPathReason("GAME.MSA", "No such file or directory");
        }
        // The same path and reason on the other drive, another reason, another path.
        ReportDriveReason(DriveB, "/dev/fd9", "No such file or directory");
        ReportDriveReason(DriveA, "/dev/fd9", "Input/output error");
        ReportDriveReason(DriveA, "/dev/fd8", "No such file or directory");
        // A success on A: forgets A:'s reasons only.
        ForgetDriveReasons(DriveA);
        ReportDriveReason(DriveA, "/dev/fd9", "No such file or directory");
        ReportDriveReason(DriveB, "b.img", "Read-only file system");
        ReportDriveReason(DriveB, "/dev/fd9", "No such file or directory");
        ReportDriveReason(DriveA, "/dev/fd9", "No such file or directory");
    });
    EXPECT_EQ(Visible(o.Reasons),
              Visible(NoFd9 + "\n" + ReadOnly + "\n" + NoImage + "\n" +
                      "kestrin: drive B: /dev/fd9: No such file or directory\n"
                      "kestrin: drive A: /dev/fd9: Input/output error\n"
                      "kestrin: drive A: /dev/fd8: No such file or directory\n" +
                      NoFd9 + "\n"));
}

// A line end, like every control byte of a path or a reason, is shown as \xHH.
TEST(ReasonChannel, ALineEndInsideAReasonStartsNoLineOfItsOwn) {
    const Outcome o = RunChild(Reasons::Pipe, Output::Cooked,
                               [] { ReportDriveReason(DriveA, "a\nb", "one\ntwo"); });
    EXPECT_EQ(Visible(o.Reasons), Visible("kestrin: drive A: a\\x0Ab: one\\x0Atwo\n"));
}

TEST(ReasonChannel, ControlBytesOfAPathReachNoTerminal) {
    const Outcome o = RunChild(Reasons::Pipe, Output::Cooked, [] {
        ReportPathReason("\x1b]0;owned\x07\x1b[2Jgame.msa", "No such file or directory");
    });
    EXPECT_EQ(Visible(o.Reasons),
              Visible("kestrin: \\x1B]0;owned\\x07\\x1B[2Jgame.msa: No such file or directory\n"));
}

struct HeldCase {
    const char* Name;
    Output Mode;
    std::string LineEnd;
};

class HeldOnTheScreensTerminal : public testing::TestWithParam<HeldCase> {};

// On the terminal of the screen the lines come after the screen's last
// output; a cooked terminal turns each LF into CR LF itself.
TEST_P(HeldOnTheScreensTerminal, AfterTheLastOutputWithTheTerminalsLineEnd) {
    const HeldCase& c = GetParam();
    const std::string expected =
        "[screen][last]" + NoFd9 + c.LineEnd + ReadOnly + c.LineEnd + NoImage + c.LineEnd;
    const Outcome ended = RunChild(Reasons::SameTerminal, c.Mode, [] {
        TheUsualReasons();
        Screen("[last]");
    });
    EXPECT_EQ(Visible(ended.Screen), Visible(expected));
    EXPECT_EQ(ended.Status, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, HeldOnTheScreensTerminal,
                         testing::Values(HeldCase{"Cooked", Output::Cooked, "\r\n"},
                                         HeldCase{"Raw", Output::Raw, "\r\n"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A prompt on the screen's terminal: the lines of the failure it asks about
// come on lines of their own where it is about to ask, once; what a success
// settled, and what is tied to no drive, waits for the end.
TEST_P(HeldOnTheScreensTerminal, AFailuresLinesComeBeforeThePromptAsks) {
    const HeldCase& c = GetParam();
    const Outcome ended = RunChild(Reasons::SameTerminal, c.Mode, [] {
        // Met and got over by a later attempt.
        ReportDriveReason(DriveB, "b.img", "Read-only file system");
        ForgetDriveReasons(DriveB);
        ReportPathReason("GAME.MSA", "No such file or directory");
        Screen("[progress]");
        ReportDriveReason(DriveA, "/dev/fd9", "No such file or directory");
        Screen("[message]");
        ShowFailureReasons();
        Screen("[question R]");
        // The same failure again, and its prompt: nothing new to show.
        ReportDriveReason(DriveA, "/dev/fd9", "No such file or directory");
        Screen("[message]");
        ShowFailureReasons();
        Screen("[question A][last]");
    });
    EXPECT_EQ(Visible(ended.Screen), Visible("[progress][message]" + NoFd9 + c.LineEnd +
                                             "[question R][message][question A][last]" + ReadOnly +
                                             c.LineEnd + NoImage + c.LineEnd));
    EXPECT_EQ(ended.Status, 0);
}

// A read-back that fails after each write succeeded meets its reason anew in
// every attempt: on the screen's terminal it is shown once, above the prompt.
TEST(ReasonChannel, AFailureMetAgainAfterEachSuccessIsShownOnce) {
    const Outcome o = RunChild(Reasons::SameTerminal, Output::Raw, [] {
        for (int attempt = 0; attempt < 4; ++attempt) {
            ForgetDriveReasons(DriveA);
            ReportDriveReason(DriveA, "/dev/fd9", "No such file or directory");
        }
        Screen("[message]");
        ShowFailureReasons();
        Screen("[question]");
    });
    EXPECT_EQ(Visible(o.Screen), Visible("[message]" + NoFd9 + "\r\n[question]"));
}

// Where standard error is not the screen's terminal, a prompt changes nothing:
// every line has gone out at once.
TEST(ReasonChannel, APromptOnAPipeWritesNothingMore) {
    const Outcome o = RunChild(Reasons::Pipe, Output::Cooked, [] {
        ReportDriveReason(DriveA, "/dev/fd9", "No such file or directory");
        Screen("[message]");
        ShowFailureReasons();
        Screen("[question]");
    });
    EXPECT_EQ(o.Screen, "[message][question]");
    EXPECT_EQ(Visible(o.Reasons), Visible(NoFd9 + "\n"));
}

// The program's own line said between two screen lines goes out at once, even
// on the screen's terminal; the same line again is not repeated.
TEST_P(HeldOnTheScreensTerminal, ALineSaidNowGoesOutAtOnce) {
    const HeldCase& c = GetParam();
    const Outcome ended = RunChild(Reasons::SameTerminal, c.Mode, [] {
        Screen("[banner]");
        ReportReasonNow("\"B\" ignored");
        ReportReasonNow("\"B\" ignored");
        ReportReason("later");
        Screen("[summary]");
    });
    EXPECT_EQ(Visible(ended.Screen), Visible("[banner]kestrin: \"B\" ignored" + c.LineEnd +
                                             "[summary]kestrin: later" + c.LineEnd));
}

// An ending signal after a prompt has shown its lines: none is shown again,
// and the lines of the end follow.
TEST(ReasonChannel, AnEndingSignalAfterAPromptsLinesShowsNoneTwice) {
    const Outcome o = RunChild(Reasons::SameTerminal, Output::Raw, [] {
        StartHost();
        ReportPathReason("GAME.MSA", "No such file or directory");
        ReportDriveReason(DriveA, "/dev/fd9", "No such file or directory");
        ReportDriveReason(DriveA, "/dev/fd8", "No such file or directory");
        Screen("[message]\r\n");
        ShowFailureReasons();
        raise(SIGTERM);
    });
    EXPECT_EQ(Visible(o.Screen),
              Visible("[message]\r\n" + NoFd9 + "\r\n" +
                      "kestrin: drive A: /dev/fd8: No such file or directory\r\n" + NoImage +
                      "\r\n"));
    EXPECT_EQ(o.Signal, SIGTERM);
}

TEST(ReasonChannel, OnATerminalOfItsOwnAtOnceWithItsLineEnd) {
    for (const Output mode : {Output::Cooked, Output::Raw}) {
        const Outcome o = RunChild(Reasons::OwnTerminal, mode, [] {
            ReportDriveReason(DriveA, "/dev/fd9", "No such file or directory");
            Screen("[screen]");
            ReportPathReason("GAME.MSA", "No such file or directory");
        });
        EXPECT_EQ(o.Screen, "[screen]");
        // LF alone on the cooked terminal, which adds the CR; CR LF on the raw one.
        EXPECT_EQ(Visible(o.Reasons), Visible(NoFd9 + "\r\n" + NoImage + "\r\n"));
    }
}

TEST(ReasonChannel, HeldLinesComeOutWhenAnEndingSignalEndsTheProgram) {
    const Outcome o = RunChild(Reasons::SameTerminal, Output::Raw, [] {
        StartHost();
        TheUsualReasons();
        raise(SIGTERM);
        Screen("[not reached]");
    });
    EXPECT_EQ(Visible(o.Screen),
              Visible("[screen]" + NoFd9 + "\r\n" + ReadOnly + "\r\n" + NoImage + "\r\n"));
    EXPECT_EQ(o.Signal, SIGTERM);
}

TEST(ReasonChannel, HeldLinesComeOutOnceWhenTheEndIsReachedTwice) {
    const Outcome o = RunChild(Reasons::SameTerminal, Output::Raw, [] {
        TheUsualReasons();
        ReleaseHeldReasons();
        Screen("[after]");
    });
    EXPECT_EQ(Visible(o.Screen),
              Visible("[screen]" + NoFd9 + "\r\n" + ReadOnly + "\r\n" + NoImage + "\r\n[after]"));
}

TEST(ReasonChannel, NothingHeldNothingWritten) {
    const Outcome o = RunChild(Reasons::SameTerminal, Output::Raw, [] { Screen("[screen]"); });
    EXPECT_EQ(o.Screen, "[screen]");
    EXPECT_EQ(o.Status, 0);
}

} // namespace
