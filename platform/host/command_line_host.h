#pragma once

// The program's arguments: each element of argv after the program's name is
// one parameter, as the shell split it.
void SetHostArguments(int argc, char** argv);
