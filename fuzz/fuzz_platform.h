// A lean platform for fuzzing the image input path: the image is a block of
// memory, console text is kept for comparison, and the process end unwinds
// back to the harness. Nothing here allocates, so a run costs little more
// than the program's own work.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct ProgramEnded {
    uint8_t Status;
};

namespace FuzzPlatform {

// The one file there is, under the name the harness gives the image.
constexpr const char* ImagePath = "FUZZ.MSA";
constexpr size_t NoFault = SIZE_MAX;

// A fresh program: every program-wide variable zero, both buffers zero and
// placed, the image given, no text written. From a read whose end would pass
// failOffset on, reads deliver the bytes before it and fail with failCode.
void Reset(const uint8_t* image, size_t size, size_t failOffset = NoFault, uint16_t failCode = 0);

const char* ConsoleText();
size_t ConsoleLength();
bool ImageIsOpen();

} // namespace FuzzPlatform
