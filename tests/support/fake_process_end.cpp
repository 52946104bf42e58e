/*
 * Turns the program's end into an exception that carries the status up the stack to RunToEnd,
 * which returns it.
 */
#include "support/fake_process_end.h"
#include "platform/process_end.h"
#include <stdexcept>

namespace {

std::function<void(uint8_t)> EndWatcher;

} // namespace

void EndProgram(uint8_t status) {
    // Must come before the throw, which leaves this function for good.
    if (EndWatcher) EndWatcher(status);
    throw ProgramEnded{status};
}

namespace Fake {

uint8_t RunToEnd(const std::function<void()>& part) {
    try {
        part();
    } catch (const ProgramEnded& ended) {
        return ended.Status;
    }
    throw std::logic_error("the program did not end");
}
void WatchEnd(const std::function<void(uint8_t)>& watcher) {
    EndWatcher = watcher;
}
void ResetProcessEnd() {
    EndWatcher = nullptr;
}

} // namespace Fake
