// The platform of the whole-run target: every service answers from the
// input, and watches the program as it goes. What can only be judged while
// the run is under way (a write outside the image, a further attempt without
// a status check, a key read with no prompt shown) is a finding at once;
// what needs the whole run is judged by WholeRun::Finish.
#pragma once
#include "fuzz/whole_run_input.h"
#include <stdint.h>

struct ProgramEnded {
    uint8_t Status;
};

namespace WholeRun {

// A fresh program and platform for one run of this input.
void Start(const WholeRunInput& input);
// Checks the run that ended with this status against everything it saw.
void Finish(uint8_t status);

[[noreturn]] void Finding(const char* what);

} // namespace WholeRun
