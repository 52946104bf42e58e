// One input drives a whole run of the program: its command tail, the image
// file with its failing call, the keys typed and every BIOS answer. The
// platform judges the run as it goes and when it ends; libFuzzer itself
// reports a target that writes to its input, so the image is never written.
#include "control/program_driver.h"
#include "fuzz/whole_run_input.h"
#include "fuzz/whole_run_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WholeRun::Start(SplitWholeRunInput(data, size));
    try {
        MainProgram();
    } catch (const ProgramEnded& ended) {
        WholeRun::Finish(ended.Status);
        return 0;
    }
    WholeRun::Finding("the main program returned");
}
