// The stand-in's command line: the parameters, each one whole.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Fake {

// The words of a command tail, split at every run of characters 0 to 32 as
// DOS splits it.
void UseCommandTail(const std::string& tail);
void UseParams(const std::vector<std::string>& params);
// Runs before every ParamText, with the parameter's number.
void WatchParams(const std::function<void(uint16_t n)>& watcher);

void ResetCommandLine();

} // namespace Fake
