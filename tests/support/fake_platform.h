// The stand-in platform, one file pair per service of the seam like the
// platforms themselves: captured console text with its colours (fake_console),
// queued keys (fake_keys), a command line (fake_command_line), files in
// memory (fake_files), a programmable BIOS diskette service with diskettes
// of its own (fake_bios_disk), and a process end that unwinds back to the
// caller (fake_process_end). The unit tests script it; the fuzz targets
// drive it from their input through its watchers; the benchmarks run the
// image input path over it.
#pragma once
#include "platform/dos/path_rules_dos.h"
#include "platform/path_rules.h"
#ifndef KESTRIN_DOS_PATHS
#include "platform/host/path_rules_host.h"
#endif
#include "support/fake_bios_disk.h"
#include "support/fake_command_line.h"
#include "support/fake_console.h"
#include "support/fake_files.h"
#include "support/fake_keys.h"
#include "support/fake_process_end.h"
#include "support/fake_reason_channel.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Fake {

// A fresh program: every program-wide variable zero, the buffers placed, and
// empty screen, keys, files and BIOS, with no watchers.
void Reset();

// The path rules of the two builds, as their platforms give them. A fresh
// program has DosPathsWithSlash, the DOS rules with the host's slash as a
// further separator, as the stand-in has always had; a caller may choose another.
inline constexpr PathRules DosPaths = DosPathRules;
inline constexpr PathRules DosPathsWithSlash = [] {
    PathRules rules = DosPathRules;
    rules.Separator = '/';
    return rules;
}();
#ifndef KESTRIN_DOS_PATHS
// A build with DOS's path capacity holds no host paths.
inline constexpr PathRules HostPaths = HostPathRules;
#endif
void UsePathRules(const PathRules& rules);

// Runs the main program with this command tail; returns its exit status.
uint8_t RunProgram(const std::string& commandTail);
// Runs it with these parameters, each one whole, as a host passes them.
uint8_t RunProgramWith(const std::vector<std::string>& params);

} // namespace Fake
