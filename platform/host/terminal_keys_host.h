// Keys of a terminal as a PC keyboard gives them: a lone ESC is ESC, the
// escape sequences of the cursor, editing and function keys are extended keys
// (0, then the PC scan code). A terminal sends Alt with a key as ESC before
// the key: ESC and a printable character at once is that character's Alt key,
// ESC ESC and a sequence the Alt form of the sequence's key, both extended.
// A terminal's answer to a question (ESC ] number ; text, ended by BEL or
// ESC \, all at once) is no key and is dropped whenever it comes, so that a
// late answer never reads as Alt+] and then its letters.
// Apart from the terminal itself, so that a script of bytes and pauses can
// drive it.
#pragma once
#include <deque>
#include <stdint.h>

constexpr uint8_t EscapeKey = 27;
// The longest sequence taken; anything longer is no key.
constexpr uint8_t LongestSequence = 16;
// The longest answer taken, from the ] to the end of its terminator.
constexpr uint8_t LongestAnswer = 64;
constexpr uint8_t AnswerIntroducer = ']';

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

// The bytes after ESC, as far as they have come: a key's sequence or an answer.
SequenceProgress ProgressOf(const uint8_t* sequence, uint8_t length);
// Scan code of a complete sequence; 0 when no PC key sends it (an answer is
// no key). Modifiers
// (Shift, Ctrl, Alt) are not told apart: the key is the key without them.
uint8_t ScanCodeOf(const uint8_t* sequence, uint8_t length);
// Scan code of Alt with the key that types a printable character (Alt+Y,
// Alt+y: 15h; Alt+1: 78h, Alt+0: 81h); 0 for any other byte.
uint8_t AltScanCodeOf(uint8_t character);

class TerminalKeyDecoder {
public:
    // The next key, or 0 and on the next call a scan code. False once the
    // input has ended.
    bool NextKey(TerminalBytes& input, uint8_t& key);

private:
    ByteResult Take(TerminalBytes& input, ByteWait wait, uint8_t& byte);
    // The bytes after ESC, until they complete a sequence, break it, pause
    // or end.
    SequenceProgress ReadSequence(TerminalBytes& input, uint8_t* sequence, uint8_t& length);
    void ReadAgain(const uint8_t* bytes, uint8_t length);

    // Bytes read after an ESC that turned out to start no sequence; they are
    // keys of their own and are decoded again.
    std::deque<uint8_t> Unread;
    // A pause came right after the last of them.
    bool PauseAfterUnread = false;
    uint8_t PendingScanCode = 0;
};
