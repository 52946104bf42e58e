/*
 * Feeds standard input to the key decoder one byte at a time, waiting in poll so that Ctrl-C or a
 * deadline can end the wait. ReadAhead queues bytes with their arrival times, and Next empties
 * that queue before it reads the descriptor again. Both ways of handing out a byte update the same
 * last time, so the pause that sets a lone ESC apart is measured across queued and fresh bytes
 * alike.
 */
#include "platform/host/key_input_host.h"
#include "platform/host/break_host.h"
#include <cerrno>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int KeysIn = 0;
// What is read ahead at most; the rest waits in the terminal for the key reader.
constexpr size_t ReadAheadCapacity = 4096;

} // namespace

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void TimedBytes::Add(uint8_t byte, int64_t arrivalMs) {
    Bytes.push_back({byte, arrivalMs});
}

void TimedBytes::Drop(size_t from, size_t count) {
    const auto first = Bytes.begin() + static_cast<std::ptrdiff_t>(from);
    Bytes.erase(first, first + static_cast<std::ptrdiff_t>(count));
}

// The queue must not be empty. A byte refused as TimedOut stays queued for the next wait: after a
// byte at 1000 ms, one at 1050 still continues the sequence, one at 1051 does not.
ByteResult TimedBytes::Take(ByteWait wait, uint8_t& byte) {
    const Timed next = Bytes.front();
    if (wait == ByteWait::InSequence && next.ArrivalMs - LastArrivalMs > SequencePauseMs)
        return ByteResult::TimedOut;
    Bytes.pop_front();
    LastArrivalMs = next.ArrivalMs;
    byte = next.Byte;
    return ByteResult::Got;
}

ByteResult KeyInput::ReadByte(int64_t deadlineMs, uint8_t& byte) {
    for (;;) {
        int timeout = -1;
        if (deadlineMs != NoDeadline) {
            // Worked out anew on each pass, so that signals and empty wakeups do not lengthen the
            // wait.
            const int64_t left = deadlineMs - NowMs();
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
        // A hangup or error goes on to read as well: bytes left in a closed pipe still come out
        // before read reports the end.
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

ByteResult KeyInput::Next(ByteWait wait, uint8_t& byte) {
    if (!ReadAheadBytes.Empty()) return ReadAheadBytes.Take(wait, byte);
    // The rest of a sequence comes within the pause after its last byte.
    const int64_t deadline = wait == ByteWait::InSequence
                                 ? ReadAheadBytes.LastHandedOutMs() + SequencePauseMs
                                 : NoDeadline;
    const ByteResult result = ReadByte(deadline, byte);
    if (result == ByteResult::Got) ReadAheadBytes.NoteHandedOut(NowMs());
    return result;
}

bool KeyInput::ReadAhead(int64_t deadlineMs) {
    uint8_t byte = 0;
    // A full queue also answers false, without waiting.
    if (ReadAheadBytes.Size() >= ReadAheadCapacity) return false;
    if (ReadByte(deadlineMs, byte) != ByteResult::Got) return false;
    ReadAheadBytes.Add(byte, NowMs());
    // The rest of what has come with it, without waiting.
    pollfd pending{KeysIn, POLLIN, 0};
    // An end or error met here is not reported; the batch already counts, and the next ReadByte
    // meets it.
    while (ReadAheadBytes.Size() < ReadAheadCapacity && poll(&pending, 1, 0) == 1 &&
           (pending.revents & POLLIN) != 0 && read(KeysIn, &byte, 1) == 1)
        ReadAheadBytes.Add(byte, NowMs());
    return true;
}

KeyInput& StandardInput() {
    static KeyInput input;
    return input;
}
