// Formatting a track side to the image's geometry just before it is written
// (/F): the media type told to the BIOS before the first format of each
// diskette, and the format of the side itself. Also the refusal of an image
// whose sides no PC diskette controller can format.
#pragma once
#include <stdint.h>

// With /F, an image whose sectors do not fit a track ends the program, before
// anything is shown of it or done to a drive.
void CheckTrackFormat();
// The diskette in the drive may be another one now: the next format tells
// the BIOS the media type again first.
void ForgetFormatMedia();
// Formats the side of WriteRequest on the drive (function 05h), its ID fields
// laid out in idBuffer, which must suit a diskette transfer. The registers
// hold the BIOS's answer to the format.
void FormatTrackSide(uint8_t drive, uint8_t* idBuffer);
