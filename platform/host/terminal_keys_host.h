// Keys of a terminal as a PC keyboard gives them: a lone ESC is ESC, the
// escape sequences of the cursor, editing and function keys are extended keys
// (0, then the PC scan code). Apart from the terminal itself, so that a
// script of bytes and pauses can drive it.
#pragma once
#include <deque>
#include <stdint.h>

constexpr uint8_t EscapeKey = 27;
// The longest sequence taken; anything longer is no key.
constexpr uint8_t LongestSequence = 16;

enum class ByteWait {
    ForKey,     // as long as it takes
    InSequence, // the short while in which a sequence's next byte comes
};

enum class ByteResult { Got, TimedOut, Ended };

// Where the bytes come from.
class TerminalBytes {
public:
    virtual ByteResult Next(ByteWait wait, uint8_t& byte) = 0;

protected:
    ~TerminalBytes() = default;
};

enum class SequenceProgress { Partial, Complete, Broken };

// The bytes after ESC, as far as they have come.
SequenceProgress ProgressOf(const uint8_t* sequence, uint8_t length);
// Scan code of a complete sequence; 0 when no PC key sends it. Modifiers
// (Shift, Ctrl, Alt) are not told apart: the key is the key without them.
uint8_t ScanCodeOf(const uint8_t* sequence, uint8_t length);

class TerminalKeyDecoder {
public:
    // The next key, or 0 and on the next call a scan code. False once the
    // input has ended.
    bool NextKey(TerminalBytes& input, uint8_t& key);

private:
    ByteResult Take(TerminalBytes& input, ByteWait wait, uint8_t& byte);

    // Bytes read after an ESC that turned out to start no sequence; they are
    // keys of their own and are decoded again.
    std::deque<uint8_t> Unread;
    uint8_t PendingScanCode = 0;
};
