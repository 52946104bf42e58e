/*
 * Serves the program's key reads from a queue that tests fill beforehand, with queue, count,
 * fallback key and watcher in one object that a reset replaces whole.
 */
#include "support/fake_keys.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/process_end.h"
#include <deque>
#include <optional>

namespace {

// Outside 0 to 255, so no queued byte, 0xFF included, is mistaken for it; hence a queue of int.
constexpr int BreakKey = -1;

struct KeysState {
    std::deque<int> Queue;
    size_t Taken = 0;
    bool BreakTaken = false;
    std::optional<uint8_t> RunOut;
    std::function<void()> Watcher;
};

KeysState Keys;

[[noreturn]] void Break() {
    Keys.BreakTaken = true;
    Keys.Queue.clear();
    ConsoleWrite("^C\r\n", 4);
    EndProgram(ExitBreak);
}

} // namespace

uint8_t ReadKey() {
    // Runs before the queue is tested, so a watcher can still queue the key this read takes.
    if (Keys.Watcher) Keys.Watcher();
    if (Keys.Queue.empty()) {
        if (!Keys.RunOut) throw KeysExhausted();
        ++Keys.Taken;
        return *Keys.RunOut;
    }
    const int key = Keys.Queue.front();
    Keys.Queue.pop_front();
    ++Keys.Taken;
    // Already counted above, since Break leaves by an exception.
    if (key == BreakKey) Break();
    return static_cast<uint8_t>(key);
}

namespace Fake {

void QueueKeys(const std::string& keys) {
    for (char key : keys) QueueKey(static_cast<uint8_t>(key));
}
void QueueKey(uint8_t key) {
    Keys.Queue.push_back(key);
}
void QueueBreak() {
    Keys.Queue.push_back(BreakKey);
}
size_t KeysLeft() {
    return Keys.Queue.size();
}
size_t KeysTaken() {
    return Keys.Taken;
}
bool BreakTaken() {
    return Keys.BreakTaken;
}
void WhenKeysRunOut(uint8_t key) {
    Keys.RunOut = key;
}
void WatchKeys(const std::function<void()>& watcher) {
    Keys.Watcher = watcher;
}
void ResetKeys() {
    Keys = KeysState{};
}

} // namespace Fake
