/*
 * Gathers what the program reports beside the screen in two file-wide lists, which grow until
 * ResetReasonChannel empties both.
 */
#include "support/fake_reason_channel.h"
#include "platform/reason_channel.h"
#include "support/fake_console.h"

namespace {

std::vector<std::string> Lines;
std::vector<size_t> PromptsAskedAt;

} // namespace

void SayWhy(const char* text) {
    // Stores a copy, so the caller may reuse its buffer.
    Lines.emplace_back(text);
}

void DiskPromptAsks() {
    // The offset holds only until the screen is cleared.
    PromptsAskedAt.push_back(Fake::Screen().size());
}

namespace Fake {

const std::vector<std::string>& ReasonLines() {
    return Lines;
}
const std::vector<size_t>& DiskPromptsAskedAt() {
    return PromptsAskedAt;
}
void ResetReasonChannel() {
    Lines.clear();
    PromptsAskedAt.clear();
}

} // namespace Fake
