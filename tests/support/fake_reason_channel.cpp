#include "support/fake_reason_channel.h"
#include "platform/reason_channel.h"

namespace {

std::vector<std::string> Lines;
int PromptsAsked;

} // namespace

void SayWhy(const char* text) {
    Lines.emplace_back(text);
}

void DiskPromptAsks() {
    ++PromptsAsked;
}

namespace Fake {

const std::vector<std::string>& ReasonLines() {
    return Lines;
}
int DiskPromptsAsked() {
    return PromptsAsked;
}
void ResetReasonChannel() {
    Lines.clear();
    PromptsAsked = 0;
}

} // namespace Fake
