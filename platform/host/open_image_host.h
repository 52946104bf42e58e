// The image file the program has open, as the file service reports it, so
// that the diskette stand-in can refuse to write over it: a drive whose medium
// holds the image is write protected.
#pragma once
#include <sys/stat.h>

// Called by the file service when it opens or closes a file.
void NoteOpenImage(int descriptor);
void ForgetOpenImage(int descriptor);

// True when the medium open on descriptor, described by medium, holds the
// open image: the same file (any of its links), a block device whose file
// system (or a partition's) holds it, or a loop device that stands on it,
// directly or through further loop devices.
bool MediumHoldsOpenImage(int descriptor, const struct stat& medium);
