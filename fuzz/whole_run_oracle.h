// The oracle of the whole-run target: it runs the program over the stand-in
// platform, feeds the stand-in from the input, and watches every service
// call. What can only be judged while the run is under way (a write outside
// the image, a further attempt without a status check, a key read with no
// prompt shown) is a finding at once; what needs the whole run is judged by
// WholeRun::Finish, against the oracle's own model of the screen and of the
// image.
#pragma once
#include "fuzz/whole_run_input.h"
#include "support/fake_process_end.h"
#include <stdint.h>

namespace WholeRun {

// A fresh program and platform for one run of this input.
void Start(const WholeRunInput& input);
// Checks the run that ended with this status against everything it saw.
void Finish(uint8_t status);

[[noreturn]] void Finding(const char* what);

} // namespace WholeRun
