// Keys from standard input. From a terminal the bytes are decoded into PC
// keys; from a pipe or a file each byte is one key. The end of the input
// while a key is awaited ends the program as Ctrl-C does: nothing more can
// answer the question.
#include "platform/host/break_host.h"
#include "platform/host/terminal_host.h"
#include "platform/host/terminal_keys_host.h"
#include "platform/keys.h"
#include <cerrno>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int KeysIn = 0;
// A terminal sends the bytes of one key together; a pause this long means
// the ESC before it was pressed on its own.
constexpr int SequencePauseMs = 50;

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

class StandardInput final : public TerminalBytes {
public:
    ByteResult Next(ByteWait wait, uint8_t& byte) override {
        const int64_t deadline = NowMs() + SequencePauseMs;
        for (;;) {
            int timeout = -1;
            if (wait == ByteWait::InSequence) {
                const int64_t left = deadline - NowMs();
                if (left <= 0) return ByteResult::TimedOut;
                timeout = static_cast<int>(left);
            }
            pollfd watched[2] = {{KeysIn, POLLIN, 0}, {BreakWakeDescriptor(), POLLIN, 0}};
            const int ready = poll(watched, BreakWakeDescriptor() >= 0 ? 2 : 1, timeout);
            EndIfBreakPending();
            if (ready < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return ByteResult::Ended;
            }
            if (ready == 0) continue;
            if (watched[0].revents & POLLNVAL) return ByteResult::Ended;
            if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            unsigned char got = 0;
            const ssize_t count = read(KeysIn, &got, 1);
            if (count == 1) {
                byte = got;
                return ByteResult::Got;
            }
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return ByteResult::Ended;
        }
    }
};

StandardInput Input;
TerminalKeyDecoder Decoder;

} // namespace

uint8_t ReadKey() {
    EndIfBreakPending();
    uint8_t key = 0;
    if (KeysFromTerminal()) {
        if (!Decoder.NextKey(Input, key)) EndByBreak();
        return key;
    }
    if (Input.Next(ByteWait::ForKey, key) != ByteResult::Got) EndByBreak();
    return key;
}
