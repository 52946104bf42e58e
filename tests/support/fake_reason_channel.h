// The stand-in's channel beside the screen: it keeps every line said, and
// counts the disk error prompts that told it they were about to ask.
#pragma once
#include <string>
#include <vector>

namespace Fake {

const std::vector<std::string>& ReasonLines();
int DiskPromptsAsked();
void ResetReasonChannel();

} // namespace Fake
