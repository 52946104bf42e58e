// The stand-in's process end: it unwinds back to the test.
#pragma once
#include <cstdint>
#include <functional>

struct ProgramEnded {
    uint8_t Status;
};

namespace Fake {

// Runs any part of the program that is expected to end it; returns the status.
uint8_t RunToEnd(const std::function<void()>& part);
// Runs when the program ends, with its status.
void WatchEnd(const std::function<void(uint8_t status)>& watcher);

void ResetProcessEnd();

} // namespace Fake
