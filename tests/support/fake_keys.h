// The stand-in's keyboard: queued keys, Ctrl-Break among them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

struct KeysExhausted : std::runtime_error {
    KeysExhausted() : std::runtime_error("the program waited for a key the test did not queue") {}
};

namespace Fake {

// Each character one key; "\0" followed by a scan code is an extended key.
void QueueKeys(const std::string& keys);
void QueueKey(uint8_t key);
// Ctrl-Break, noticed at the next key read: the keys still queued are
// dropped, ^C and a line end written, and the program ends (status 255).
void QueueBreak();
size_t KeysLeft();
size_t KeysTaken(); // keys read, a Ctrl-Break among them
bool BreakTaken();
// Once the queue is empty every read gives this key; without it such a read
// throws KeysExhausted.
void WhenKeysRunOut(uint8_t key);
// Runs before every key read.
void WatchKeys(const std::function<void()>& watcher);

void ResetKeys();

} // namespace Fake
