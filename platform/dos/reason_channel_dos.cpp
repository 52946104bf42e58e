#include "platform/reason_channel.h"

// DOS has no channel beside the screen: the screen says all there is.
void SayWhy(const char*) {}
void DiskPromptAsks() {}
