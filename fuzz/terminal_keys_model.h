// What the keys of a terminal mean to the program, as a table of the
// sequences terminals send for the keys of a PC keyboard, apart from any
// decoder, and of the answers a terminal sends to a question, which are no
// keys. Input: bytes as they arrive, with pauses between them.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

// A pause longer than the short wait for the rest of a sequence.
constexpr int ModelPause = -1;

// The keys the program reads, in order: a character, ESC (27), or 0 and then
// a scan code for an extended key.
std::vector<int> ModelKeys(const std::vector<int>& arrivals);

// Every sequence of the table as a terminal sends it, each with a name: the
// plain form, with a modifier, and as ESC ESC for Alt, so that a fuzz run
// starts from each of them.
struct NamedSequence {
    std::string Name;
    std::string Bytes;
};
std::vector<NamedSequence> ModelSequences();
