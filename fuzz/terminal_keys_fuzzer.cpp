// The host's terminal key decoder under libFuzzer, against the table-driven
// model of what terminals send. An input is the bytes as they arrive; the
// byte FFh stands for a pause longer than the wait for a sequence's next
// byte (a terminal never sends FFh for a key). The input ends as a pipe does.
#include "platform/host/terminal_keys_host.h"
#include "terminal_keys_model.h"
#include <cstdio>
#include <cstdlib>
#include <stddef.h>
#include <stdint.h>
#include <vector>

namespace {

constexpr uint8_t PauseByte = 0xFF;

class FuzzedBytes final : public TerminalBytes {
public:
    FuzzedBytes(const uint8_t* data, size_t size) : Data(data), Size(size) {}

    ByteResult Next(ByteWait wait, uint8_t& byte) override {
        ++Calls;
        for (;;) {
            if (Position == Size) return ByteResult::Ended;
            const uint8_t next = Data[Position++];
            if (next != PauseByte) {
                byte = next;
                return ByteResult::Got;
            }
            if (wait == ByteWait::InSequence) return ByteResult::TimedOut;
        }
    }

    size_t Calls = 0;

private:
    const uint8_t* Data;
    size_t Size;
    size_t Position = 0;
};

[[noreturn]] void Finding(const char* what, const std::vector<int>& got,
                          const std::vector<int>& expected) {
    std::fprintf(stderr, "%s\ndecoder:", what);
    for (int key : got) std::fprintf(stderr, " %02X", key);
    std::fprintf(stderr, "\nmodel:  ");
    for (int key : expected) std::fprintf(stderr, " %02X", key);
    std::fprintf(stderr, "\n");
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<int> arrivals;
    for (size_t i = 0; i < size; ++i)
        arrivals.push_back(data[i] == PauseByte ? ModelPause : data[i]);
    const std::vector<int> expected = ModelKeys(arrivals);

    FuzzedBytes input(data, size);
    TerminalKeyDecoder decoder;
    std::vector<int> got;
    uint8_t key = 0;
    // Each byte gives at most two keys, and the end of the input is final.
    while (decoder.NextKey(input, key)) {
        got.push_back(key);
        if (got.size() > 2 * size) Finding("more keys than the input can hold", got, expected);
    }
    if (decoder.NextKey(input, key)) Finding("a key after the end of the input", got, expected);
    // Every byte is read once, and read again at most once per ESC before it.
    if (input.Calls > 2 * size + 2) Finding("the input read over and over", got, expected);
    if (got != expected) Finding("keys differ from the model", got, expected);
    return 0;
}
