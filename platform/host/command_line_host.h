#pragma once

// The words of argv, joined by one blank, become the command tail.
void SetHostArguments(int argc, char** argv);
