#include "platform/host/terminal_keys_host.h"

namespace {

constexpr uint8_t ControlSequence = '[';
constexpr uint8_t SingleShift = 'O';
constexpr uint8_t Bell = 7;
constexpr uint8_t StringTerminator = '\\'; // after ESC

constexpr uint8_t Up = 0x48, Down = 0x50, Left = 0x4B, Right = 0x4D;
constexpr uint8_t Home = 0x47, End = 0x4F, PageUp = 0x49, PageDown = 0x51;
constexpr uint8_t Insert = 0x52, Delete = 0x53;
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F;
constexpr uint8_t F6 = 0x40, F7 = 0x41, F8 = 0x42, F9 = 0x43, F10 = 0x44;
constexpr uint8_t F11 = 0x85, F12 = 0x86;
// Above the number of every key of ESC [ n ~.
constexpr unsigned NoKeyNumber = 1000;

// The PC scan code of the key that types each printable character on a US
// keyboard, from blank (20h) to tilde (7Eh): what the keyboard reports for
// Alt with that key, shifted or not.
constexpr uint8_t AltScanCodes[0x7F - 0x20] = {
    0x39, 0x78, 0x28, 0x7A, 0x7B, 0x7C, 0x7E, 0x28, // blank ! " # $ % & '
    0x80, 0x81, 0x7F, 0x83, 0x33, 0x82, 0x34, 0x35, // ( ) * + , - . /
    0x81, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, // 0 1 2 3 4 5 6 7
    0x7F, 0x80, 0x27, 0x27, 0x33, 0x83, 0x34, 0x35, // 8 9 : ; < = > ?
    0x79, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, // @ A B C D E F G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, // H I J K L M N O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, // P Q R S T U V W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x7D, 0x82, // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, // ` a b c d e f g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, // h i j k l m n o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, // p q r s t u v w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,       // x y z { | } ~
};

bool IsFinal(uint8_t byte) {
    return byte >= 0x40 && byte <= 0x7E;
}
bool IsParameter(uint8_t byte) {
    return byte >= 0x30 && byte <= 0x3F;
}
bool IsIntermediate(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x2F;
}
bool IsDigit(uint8_t byte) {
    return byte >= '0' && byte <= '9';
}
bool IsPrintable(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E;
}

// ] number ; text, then BEL or ESC \. The text of the answers asked for
// (colours) is printable; any other byte, or a pause, makes it no answer.
SequenceProgress ProgressOfAnswer(const uint8_t* sequence, uint8_t length) {
    if (length > LongestAnswer) return SequenceProgress::Broken;
    bool numbered = false;
    bool inText = false;
    for (uint8_t i = 1; i < length; ++i) {
        const uint8_t byte = sequence[i];
        const bool last = i + 1 == length;
        if (!inText) {
            if (IsDigit(byte)) {
                numbered = true;
                continue;
            }
            if (byte != ';' || !numbered) return SequenceProgress::Broken;
            inText = true;
            continue;
        }
        if (byte == Bell) return last ? SequenceProgress::Complete : SequenceProgress::Broken;
        if (byte == EscapeKey) {
            if (last) return SequenceProgress::Partial;
            return sequence[i + 1] == StringTerminator && i + 2 == length
                       ? SequenceProgress::Complete
                       : SequenceProgress::Broken;
        }
        if (!IsPrintable(byte)) return SequenceProgress::Broken;
    }
    return SequenceProgress::Partial;
}

// The letter that ends ESC [ A, ESC O A and their modified forms.
uint8_t ScanCodeOfLetter(uint8_t letter) {
    switch (letter) {
    case 'A':
        return Up;
    case 'B':
        return Down;
    case 'C':
        return Right;
    case 'D':
        return Left;
    case 'H':
        return Home;
    case 'F':
        return End;
    case 'P':
        return F1;
    case 'Q':
        return F2;
    case 'R':
        return F3;
    case 'S':
        return F4;
    default:
        return 0;
    }
}

// The number of ESC [ n ~, as VT220 and xterm number their keys.
uint8_t ScanCodeOfNumber(unsigned number) {
    switch (number) {
    case 1:
    case 7:
        return Home;
    case 2:
        return Insert;
    case 3:
        return Delete;
    case 4:
    case 8:
        return End;
    case 5:
        return PageUp;
    case 6:
        return PageDown;
    case 11:
        return F1;
    case 12:
        return F2;
    case 13:
        return F3;
    case 14:
        return F4;
    case 15:
        return F5;
    case 17:
        return F6;
    case 18:
        return F7;
    case 19:
        return F8;
    case 20:
        return F9;
    case 21:
        return F10;
    case 23:
        return F11;
    case 24:
        return F12;
    default:
        return 0;
    }
}

// The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
uint8_t ScanCodeOfConsoleFunction(uint8_t letter) {
    return letter >= 'A' && letter <= 'E' ? static_cast<uint8_t>(F1 + (letter - 'A')) : 0;
}

} // namespace

SequenceProgress ProgressOf(const uint8_t* sequence, uint8_t length) {
    if (length == 0) return SequenceProgress::Partial;
    const uint8_t introducer = sequence[0];
    if (introducer == AnswerIntroducer) return ProgressOfAnswer(sequence, length);
    if (length > LongestSequence) return SequenceProgress::Broken;
    if (introducer != ControlSequence && introducer != SingleShift) return SequenceProgress::Broken;
    if (length == 1) return SequenceProgress::Partial;
    if (introducer == SingleShift)
        return IsFinal(sequence[1]) && length == 2 ? SequenceProgress::Complete
                                                   : SequenceProgress::Broken;
    if (sequence[1] == ControlSequence) {
        if (length == 2) return SequenceProgress::Partial;
        return IsFinal(sequence[2]) && length == 3 ? SequenceProgress::Complete
                                                   : SequenceProgress::Broken;
    }
    // Parameters, then intermediates, then one final byte.
    bool intermediates = false;
    for (uint8_t i = 1; i < length; ++i) {
        const uint8_t byte = sequence[i];
        const bool last = i + 1 == length;
        if (IsParameter(byte) && !intermediates) continue;
        if (IsIntermediate(byte)) {
            intermediates = true;
            continue;
        }
        return IsFinal(byte) && last ? SequenceProgress::Complete : SequenceProgress::Broken;
    }
    return SequenceProgress::Partial;
}

uint8_t ScanCodeOf(const uint8_t* sequence, uint8_t length) {
    if (ProgressOf(sequence, length) != SequenceProgress::Complete) return 0;
    if (sequence[0] == AnswerIntroducer) return 0;
    const uint8_t final = sequence[length - 1];
    if (sequence[0] == SingleShift) return ScanCodeOfLetter(final);
    if (length == 3 && sequence[1] == ControlSequence) return ScanCodeOfConsoleFunction(final);

    // Only plain numbers separated by ";" are keys; the first is the key's
    // number, the rest its modifiers.
    unsigned number = 0;
    bool numbered = false;
    bool first = true;
    for (uint8_t i = 1; i + 1 < length; ++i) {
        const uint8_t byte = sequence[i];
        if (byte == ';') {
            first = false;
            continue;
        }
        if (byte < '0' || byte > '9') return 0;
        // Held below any key's number once it is past them, so that a long
        // number cannot wrap round to one.
        if (first) {
            number = number > NoKeyNumber ? NoKeyNumber : number * 10 + (byte - '0');
            numbered = true;
        }
    }
    if (final == '~') return numbered ? ScanCodeOfNumber(number) : 0;
    // ESC [ A, or ESC [ 1 ; 5 A with a modifier: the key number is 1 or absent.
    if (numbered && number != 1) return 0;
    return ScanCodeOfLetter(final);
}

uint8_t AltScanCodeOf(uint8_t character) {
    return character >= 0x20 && character < 0x7F ? AltScanCodes[character - 0x20] : 0;
}

ByteResult TerminalKeyDecoder::Take(TerminalBytes& input, ByteWait wait, uint8_t& byte) {
    if (Unread.empty()) {
        // The pause that ended a sequence still lies between the bytes read
        // again and the ones still to come.
        const bool paused = PauseAfterUnread;
        PauseAfterUnread = false;
        if (paused && wait == ByteWait::InSequence) return ByteResult::TimedOut;
        return input.Next(wait, byte);
    }
    byte = Unread.front();
    Unread.pop_front();
    return ByteResult::Got;
}

SequenceProgress TerminalKeyDecoder::ReadSequence(TerminalBytes& input, uint8_t* sequence,
                                                  uint8_t& length) {
    length = 0;
    SequenceProgress progress = SequenceProgress::Partial;
    while (progress == SequenceProgress::Partial) {
        uint8_t byte = 0;
        const ByteResult result = Take(input, ByteWait::InSequence, byte);
        if (result != ByteResult::Got) {
            if (result == ByteResult::TimedOut) PauseAfterUnread = true;
            break;
        }
        sequence[length++] = byte;
        progress = ProgressOf(sequence, length);
    }
    return progress;
}

void TerminalKeyDecoder::ReadAgain(const uint8_t* bytes, uint8_t length) {
    Unread.insert(Unread.begin(), bytes, bytes + length);
}

bool TerminalKeyDecoder::NextKey(TerminalBytes& input, uint8_t& key) {
    if (PendingScanCode != 0) {
        key = PendingScanCode;
        PendingScanCode = 0;
        return true;
    }
    for (;;) {
        uint8_t first = 0;
        ByteResult result;
        do result = Take(input, ByteWait::ForKey, first);
        while (result == ByteResult::TimedOut);
        if (result == ByteResult::Ended) return false;
        if (first != EscapeKey) {
            key = first;
            return true;
        }

        // Room for ESC ESC and the longest sequence or answer after them.
        uint8_t sequence[(LongestAnswer > LongestSequence ? LongestAnswer : LongestSequence) + 2];
        uint8_t length = 0;
        SequenceProgress progress = ReadSequence(input, sequence, length);
        uint8_t scanCode = 0;
        if (progress != SequenceProgress::Complete && length == 1 && sequence[0] == EscapeKey) {
            // ESC ESC and a key's sequence: Alt with that key.
            progress = ReadSequence(input, sequence + 1, length);
            if (progress == SequenceProgress::Complete && sequence[1] == AnswerIntroducer) {
                // A key's ESC, then an answer: the ESC stays a key.
                key = EscapeKey;
                return true;
            }
            if (progress == SequenceProgress::Complete) {
                scanCode = ScanCodeOf(sequence + 1, length);
            } else {
                // ESC, and the second ESC starts afresh.
                ReadAgain(sequence, static_cast<uint8_t>(length + 1));
                key = EscapeKey;
                return true;
            }
        } else if (progress == SequenceProgress::Complete) {
            scanCode = ScanCodeOf(sequence, length);
        } else if (length > 0 && AltScanCodeOf(sequence[0]) != 0) {
            // ESC and a character at once: Alt with that character's key.
            // What followed it is read again as keys.
            ReadAgain(sequence + 1, static_cast<uint8_t>(length - 1));
            scanCode = AltScanCodeOf(sequence[0]);
        } else {
            // ESC on its own; whatever came after it is read again as keys.
            ReadAgain(sequence, length);
            key = EscapeKey;
            return true;
        }
        if (scanCode != 0) {
            PendingScanCode = scanCode;
            key = 0;
            return true;
        }
        // A key the PC keyboard does not have, or an answer: taken whole and
        // passed over.
    }
}
