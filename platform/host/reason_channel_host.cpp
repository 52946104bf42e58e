#include "platform/host/reason_host.h"
#include "platform/host/terminal_host.h"
#include "platform/reason_channel.h"

// Between two lines of the screen a line of its own fits at once, even on the
// screen's terminal; within one (the progress line, a prompt) it waits.
void SayWhy(const char* text) {
    if (ScreenLineOpen())
        ReportReason(text);
    else
        ReportReasonNow(text);
}

void DiskPromptAsks() {
    ShowFailureReasons();
}
