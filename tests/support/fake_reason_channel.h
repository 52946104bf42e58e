// The stand-in's channel beside the screen: it keeps every line said, and
// notes where on the screen each disk error prompt told it that it was about
// to ask.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace Fake {

const std::vector<std::string>& ReasonLines();
// For each call, how much of Fake::Screen() had been written by then.
const std::vector<size_t>& DiskPromptsAskedAt();
void ResetReasonChannel();

} // namespace Fake
