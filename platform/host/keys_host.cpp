// Keys from standard input. From a terminal the bytes are decoded into PC
// keys; from a pipe or a file each byte is one key. The end of the input
// while a key is awaited ends the program as Ctrl-C does: nothing more can
// answer the question.
#include "platform/host/break_host.h"
#include "platform/host/key_input_host.h"
#include "platform/host/terminal_host.h"
#include "platform/host/terminal_keys_host.h"
#include "platform/keys.h"

namespace {

TerminalKeyDecoder Decoder;

} // namespace

uint8_t ReadKey() {
    EndIfBreakPending();
    uint8_t key = 0;
    if (KeysFromTerminal()) {
        if (!Decoder.NextKey(StandardInput(), key)) EndByBreak();
        return key;
    }
    if (StandardInput().Next(ByteWait::ForKey, key) != ByteResult::Got) EndByBreak();
    return key;
}
