// The host console, keys and process end in a child process whose standard
// output is a pseudo-terminal or a pipe: the exact bytes that reach the
// screen, colours included, and how each ending leaves it.
#include "platform/console.h"
#include "platform/host/start_host.h"
#include "platform/host/terminal_host.h"
#include "platform/keys.h"
#include "platform/process_end.h"
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

enum class Screen { Terminal, Pipe };

struct Outcome {
    std::string Shown;
    int Status = -1; // exit status, or -1 when a signal ended the child
    int Signal = 0;
};

bool operator==(const Outcome& a, const Outcome& b) {
    return a.Shown == b.Shown && a.Status == b.Status && a.Signal == b.Signal;
}

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    out << "shown \"";
    for (const char c : o.Shown) {
        if (c == '\x1b')
            out << "\\e";
        else if (c == '\r')
            out << "\\r";
        else if (c == '\n')
            out << "\\n";
        else
            out << c;
    }
    return out << "\", status " << o.Status << ", signal " << o.Signal;
}

Outcome Exited(const std::string& shown, int status) {
    return {shown, status, 0};
}
Outcome Killed(const std::string& shown, int signal) {
    return {shown, -1, signal};
}

// Opens a pseudo-terminal that passes bytes through as written.
void OpenTerminal(int& master, int& slave) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(slave, &modes), 0);
    modes.c_oflag &= static_cast<tcflag_t>(~OPOST);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
}

// Runs body in a child with stdin from /dev/null and stdout on the given
// screen; the child ends through the program's own process end.
Outcome RunChild(Screen screen, const std::function<void()>& body, bool noColour = false) {
    int reading = -1, writing = -1;
    if (screen == Screen::Terminal) {
        OpenTerminal(reading, writing);
    } else {
        int ends[2];
        if (pipe(ends) != 0) ADD_FAILURE() << "pipe";
        reading = ends[0];
        writing = ends[1];
    }
    if (reading < 0 || writing < 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        dup2(writing, 1);
        close(reading);
        close(writing);
        if (noColour)
            setenv("NO_COLOR", "1", 1);
        else
            unsetenv("NO_COLOR");
        // A terminal that takes colour, whatever the test runs under.
        setenv("TERM", "xterm", 1);
        body();
        EndProgram(0);
    }
    close(writing);
    Outcome outcome;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(reading, buffer, sizeof buffer);
        if (got > 0)
            outcome.Shown.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break; // end of the pipe, or EIO once the terminal's last user left
    }
    close(reading);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) outcome.Status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.Signal = WTERMSIG(status);
    return outcome;
}

void Text(const char* text) {
    uint16_t length = 0;
    while (text[length] != 0) ++length;
    ConsoleWrite(text, length);
}

const std::string Bold = "\x1b[1m";
const std::string Yellow = "\x1b[93m";
const std::string Grey = "\x1b[22;39m";

const std::string LineEnd = "\r\n";

struct ColourCase {
    const char* Name;
    std::function<void()> Body;
    std::string OnTerminal; // with colour, and the line end written at the end
    std::string Plain;      // on a pipe, exactly as written
    bool LeftOpen;          // the text's last line is ended at the end on a terminal
};

class Colours : public testing::TestWithParam<ColourCase> {};

TEST_P(Colours, OnTerminalPipeAndWithoutColour) {
    const ColourCase& c = GetParam();
    const auto body = [&c] {
        ConsoleInit();
        c.Body();
    };
    EXPECT_EQ(RunChild(Screen::Terminal, body), Exited(c.OnTerminal, 0));
    EXPECT_EQ(RunChild(Screen::Pipe, body), Exited(c.Plain, 0));
    EXPECT_EQ(RunChild(Screen::Terminal, body, true),
              Exited(c.Plain + (c.LeftOpen ? LineEnd : ""), 0));
}

INSTANTIATE_TEST_SUITE_P(
    Console, Colours,
    testing::Values(
        ColourCase{"TextAsWritten", [] { Text("a\r\nb"); }, "a\r\nb\r\n", "a\r\nb", true},
        ColourCase{"EndedLineGetsNoOther", [] { Text("a\r\n"); }, "a\r\n", "a\r\n", false},
        ColourCase{"LineEndedBeforeAColour",
                   [] {
                       Text("a\r\n");
                       ConsoleSetForeground(15);
                       ConsoleSetForeground(7);
                   },
                   "a\r\n" + Bold + Grey, "a\r\n", false},
        ColourCase{"NothingWrittenNothingEnded", [] {}, "", "", false},
        ColourCase{"GreyAtStartSendsNothing",
                   [] {
                       ConsoleSetForeground(7);
                       Text("a");
                   },
                   "a\r\n", "a", true},
        ColourCase{"WhiteAndBack",
                   [] {
                       ConsoleSetForeground(15);
                       Text("W");
                       ConsoleSetForeground(7);
                       Text("g");
                   },
                   Bold + "W" + Grey + "g\r\n", "Wg", true},
        ColourCase{"YellowAndBack",
                   [] {
                       ConsoleSetForeground(14);
                       Text("Y");
                       ConsoleSetForeground(7);
                   },
                   Yellow + "Y" + Grey + "\r\n", "Y", true},
        ColourCase{"OnlyChangesAreSent",
                   [] {
                       ConsoleSetForeground(15);
                       ConsoleSetForeground(15);
                       Text("W");
                       ConsoleSetForeground(7);
                       ConsoleSetForeground(7);
                   },
                   Bold + "W" + Grey + "\r\n", "W", true},
        ColourCase{"YellowToWhiteGoesThroughDefault",
                   [] {
                       ConsoleSetForeground(14);
                       Text("Y");
                       ConsoleSetForeground(15);
                       Text("W");
                       ConsoleSetForeground(14);
                       ConsoleSetForeground(7);
                   },
                   Yellow + "Y" + Grey + Bold + "W" + Grey + Yellow + Grey + "\r\n", "YW", true},
        ColourCase{"OtherColoursShowAsDefault",
                   [] {
                       ConsoleSetForeground(3);
                       Text("a");
                       ConsoleSetForeground(15);
                       ConsoleSetForeground(0);
                       ConsoleSetForeground(7);
                       Text("b");
                   },
                   "a" + Bold + Grey + "b\r\n", "ab", true},
        ColourCase{"EndInColourPutsDefaultBack",
                   [] {
                       ConsoleSetForeground(15);
                       Text("W");
                       EndProgram(0);
                   },
                   // The line is ended before the colour is put back.
                   Bold + "W\r\n" + Grey, "W", true},
        ColourCase{"EndInYellowPutsDefaultBack",
                   [] {
                       ConsoleSetForeground(14);
                       EndProgram(0);
                   },
                   Yellow + Grey, "", false}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.Name); });

// Colour on a terminal unless NO_COLOR holds anything at all, and only on a
// terminal that says what it is and is not a dumb one.
TEST(Console, ColourFollowsNoColorAndTerm) {
    struct Case {
        const char* NoColour; // null: unset
        const char* Terminal; // null: unset
        bool Coloured;
    };
    const Case cases[] = {
        {nullptr, "xterm", true}, {"", "xterm", true},       {"1", "xterm", false},
        {"0", "xterm", false},    {"no", "linux", false},    {nullptr, "dumb", false},
        {"", "dumb", false},      {nullptr, nullptr, false}, {nullptr, "", false},
        {nullptr, "linux", true}, {nullptr, "dumber", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("NO_COLOR=") + (c.NoColour ? c.NoColour : "(unset)") +
                     " TERM=" + (c.Terminal ? c.Terminal : "(unset)"));
        const auto body = [&c] {
            for (const auto& [name, value] :
                 {std::pair{"NO_COLOR", c.NoColour}, std::pair{"TERM", c.Terminal}}) {
                if (value == nullptr)
                    unsetenv(name);
                else
                    setenv(name, value, 1);
            }
            ConsoleInit();
            ConsoleSetForeground(15);
            Text("W");
            ConsoleSetForeground(7);
            Text("\r\n");
        };
        EXPECT_EQ(RunChild(Screen::Terminal, body),
                  Exited(c.Coloured ? Bold + "W" + Grey + "\r\n" : "W\r\n", 0));
        // Never on a pipe, whatever the variables say.
        EXPECT_EQ(RunChild(Screen::Pipe, body), Exited("W\r\n", 0));
    }
}

TEST(ProcessEnd, StatusReachesTheParent) {
    for (const int status : {0, 1, 2, 6, 152, 255}) {
        EXPECT_EQ(RunChild(Screen::Pipe,
                           [status] {
                               ConsoleInit();
                               EndProgram(static_cast<uint8_t>(status));
                           }),
                  Exited("", status));
    }
}

// Ctrl-C is noticed at the next console write or key read; it drops what was
// to be written, shows ^C once and ends with 255, the default colour back.
TEST(CtrlC, NoticedAtTheNextWriteOrKeyRead) {
    const auto pressed = [](const std::function<void()>& after) {
        return [after] {
            StartHost();
            ConsoleInit();
            ConsoleSetForeground(15);
            Text("W");
            raise(SIGINT);
            after();
            Text("not reached");
        };
    };
    EXPECT_EQ(RunChild(Screen::Terminal, pressed([] { Text("x"); })),
              Exited(Bold + "W^C\r\n" + Grey, 255));
    EXPECT_EQ(RunChild(Screen::Terminal, pressed([] { ConsoleSetForeground(7); })),
              Exited(Bold + "W^C\r\n" + Grey, 255));
    EXPECT_EQ(RunChild(Screen::Terminal, pressed([] { ReadKey(); })),
              Exited(Bold + "W^C\r\n" + Grey, 255));
    EXPECT_EQ(RunChild(Screen::Pipe, pressed([] { ReadKey(); })), Exited("W^C\r\n", 255));
}

TEST(Keys, EndOfInputEndsAsCtrlC) {
    EXPECT_EQ(RunChild(Screen::Pipe,
                       [] {
                           StartHost();
                           ConsoleInit();
                           ReadKey();
                           Text("not reached");
                       }),
              Exited("^C\r\n", 255));
}

TEST(EndingSignals, LineEndedDefaultColourBackThenDeathBySignal) {
    for (const int ending :
         {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, SIGRTMIN, SIGSEGV}) {
        EXPECT_EQ(RunChild(Screen::Terminal,
                           [ending] {
                               StartHost();
                               ConsoleInit();
                               ConsoleSetForeground(14);
                               Text("Y");
                               raise(ending);
                               Text("not reached");
                           }),
                  Killed(Yellow + "Y\r\n" + Grey, ending))
            << strsignal(ending);
    }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define KESTRIN_SANITIZED 1
#endif
#endif

// A fault of the program's own: the terminal is put back, then the fault
// repeats and ends the process as it would have (a sanitizer would report it
// instead, so the sanitized build leaves this case out).
TEST(EndingSignals, RealFaultPutsTheColourBackThenEnds) {
#ifdef KESTRIN_SANITIZED
    GTEST_SKIP() << "a sanitizer takes the fault";
#else
    EXPECT_EQ(RunChild(Screen::Terminal,
                       [] {
                           StartHost();
                           ConsoleInit();
                           ConsoleSetForeground(15);
                           Text("W");
                           // Read back at run time: the compiler sees no null.
                           volatile int* volatile nowhere = nullptr;
                           *nowhere = 1;
                           Text("not reached");
                       }),
              Killed(Bold + "W\r\n" + Grey, SIGSEGV));
    EXPECT_EQ(RunChild(Screen::Terminal,
                       [] {
                           StartHost();
                           ConsoleInit();
                           ConsoleSetForeground(14);
                           Text("Y");
                           __builtin_trap();
                       }),
              Killed(Yellow + "Y\r\n" + Grey, SIGILL));
#endif
}

TEST(EndingSignals, InheritedIgnoreIsKept) {
    // As under nohup: the program goes on past a hangup it was told to ignore.
    EXPECT_EQ(RunChild(Screen::Pipe,
                       [] {
                           signal(SIGHUP, SIG_IGN);
                           StartHost();
                           ConsoleInit();
                           raise(SIGHUP);
                           Text("still here");
                       }),
              Exited("still here", 0));
}

TEST(Console, LostReaderDoesNotEndTheProgram) {
    // Text that cannot go out is dropped; the run goes on.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
        StartHost();
        ConsoleInit();
        Text("into nowhere");
        EndProgram(9);
    }
    close(ends[0]);
    close(ends[1]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 9);
}

} // namespace
