// The image file the program has open, as the file service reports it, so
// that the diskette stand-in can refuse to write over it.
#pragma once

// Called by the file service when it opens or closes a file.
void NoteOpenImage(int descriptor);
void ForgetOpenImage(int descriptor);

// The image's descriptor, open for reading; -1 while none is open.
int OpenImageDescriptor();
