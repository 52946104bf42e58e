// Standard input as the bytes of the key decoder. A wait for a byte wakes up
// for Ctrl-C (which ends the program) and sees the end of the input. Bytes
// read ahead, while the program waited for the terminal to answer a
// question, are handed out first, in order and with the pauses that came
// between them: a lone ESC typed meanwhile stays a lone ESC.
#pragma once
#include "platform/host/terminal_keys_host.h"
#include <deque>
#include <stddef.h>
#include <stdint.h>

// A terminal sends the bytes of one key together; a pause this long means
// the ESC before it was pressed on its own.
constexpr int SequencePauseMs = 50;

// Milliseconds of the monotonic clock.
int64_t NowMs();

// Bytes with the times they came, handed out as the decoder asks for them.
class TimedBytes {
public:
    void Add(uint8_t byte, int64_t arrivalMs);
    bool Empty() const { return Bytes.empty(); }
    size_t Size() const { return Bytes.size(); }
    uint8_t At(size_t index) const { return Bytes[index].Byte; }
    void Drop(size_t from, size_t count);
    // The oldest byte; TimedOut instead when the wait is for the rest of a
    // sequence and the byte came a pause after the last one handed out.
    ByteResult Take(ByteWait wait, uint8_t& byte);
    // A byte that came from elsewhere at that time was handed out.
    void NoteHandedOut(int64_t arrivalMs) { LastArrivalMs = arrivalMs; }
    int64_t LastHandedOutMs() const { return LastArrivalMs; }

private:
    struct Timed {
        uint8_t Byte;
        int64_t ArrivalMs;
    };
    std::deque<Timed> Bytes;
    // Long before anything: the first byte comes after a pause.
    int64_t LastArrivalMs = -(int64_t{1} << 40);
};

class KeyInput final : public TerminalBytes {
public:
    ByteResult Next(ByteWait wait, uint8_t& byte) override;
    // Reads what standard input brings until deadlineMs and keeps it to be
    // handed out. True after each batch of bytes, so that the caller can look
    // at them; false once the deadline has passed or the input has ended.
    bool ReadAhead(int64_t deadlineMs);
    TimedBytes& Ahead() { return ReadAheadBytes; }

private:
    // Waits for a byte until deadlineMs, or for good.
    static constexpr int64_t NoDeadline = INT64_MAX;
    ByteResult ReadByte(int64_t deadlineMs, uint8_t& byte);
    TimedBytes ReadAheadBytes;
};

// The one reader of standard input.
KeyInput& StandardInput();
