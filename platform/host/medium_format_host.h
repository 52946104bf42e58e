// Function 05h on the media that are not floppy drives: an image file is
// formatted by writing the fill byte over the track side, and a block device
// of another kind (a USB floppy drive) cannot format a track at all. What
// every medium here can make is the PC's own layout of a side.
#pragma once
#include "platform/host/floppy_media_host.h"
#include <stdint.h>

// Whether the ID fields at ids, a C, H, R and N byte for each of sectors
// sectors, are that layout: this track and head, sectors 1 to N in order,
// 512 bytes each.
bool StandardSectorIds(const uint8_t* ids, uint16_t track, uint16_t head, uint16_t sectors);

// Writes the fill byte over sectors 1 to sectors of the track side. The file
// at path, open as medium, must have the size of a diskette of that many
// sectors per track with that head, which becomes the medium's geometry;
// otherwise the answer is 0Ch, the reason naming the size the file needs
// (its own tracks and sides kept where its size has a diskette's) and the
// command that gives it that size.
uint8_t FormatImageSide(Medium& medium, const char* path, uint16_t track, uint16_t head,
                        uint16_t sectors);

// The answer to a format on a block device that is no floppy drive.
uint8_t BlockDeviceCannotFormat();
