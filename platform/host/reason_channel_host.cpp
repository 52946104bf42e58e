#include "platform/host/reason_host.h"
#include "platform/reason_channel.h"

void SayWhy(const char* text) {
    ReportReason(text);
}

// Nothing is held for a prompt yet: the lines come at the end.
void DiskPromptAsks() {}
