// The command line: usage and help text, switches and the drive argument.
#pragma once

[[noreturn]] void ShowUsage();
void ParseParameter();
void ParseDriveArgument();
