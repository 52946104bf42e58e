// The media in the host's diskette drives: a diskette image file, a Linux
// floppy device or another block device, each written in place with the
// geometry it carries. Every operation answers with a BIOS diskette status.
#pragma once
#include "platform/bios_disk.h"
#include "platform/host/floppy_driver_host.h"
#include <stdint.h>
#include <sys/stat.h>

constexpr uint32_t MediumSectorSize = 512;

enum class MediumKind { ImageFile, FloppyDevice, BlockDevice };

struct Medium {
    int Descriptor = -1;
    MediumKind Kind = MediumKind::ImageFile;
    MediumGeometry Geometry{};
    bool Writable = false;
    // The driver guesses this floppy node's format, so it may be told another.
    bool Autodetecting = false;
    struct stat Identity {};
    // Set by a failed open: another opener has the device for itself.
    bool RefusedBusy = false;
};

// The diskette format of a medium of this many bytes; false when none has it.
// With sectors, the formats of that many sectors per track are the ones
// tried, whatever the count.
bool GeometryOfSize(uint64_t size, MediumGeometry& geometry, uint16_t sectors = 0);

// Opens the medium at path: for writing, each write reaching the medium
// before it returns; otherwise for reading only. Devices bypass the page
// cache, so that a request touches its own sectors and no others. An image
// file about to be formatted to formatSectors sectors per track takes its
// geometry for that many, or none where its size holds no such diskette.
uint8_t OpenMedium(const char* path, bool forWriting, Medium& medium, uint16_t formatSectors = 0);
// Opens the floppy drive at path for formatting its diskette: without
// asking the driver for a format (a blank or foreign diskette has none it
// could find), so the geometry stays empty until the format is set.
uint8_t OpenFloppyForFormat(const char* path, Medium& medium);
void CloseMedium(Medium& medium);

// count sectors from sector (counted from 1) of one track side, in a single
// transfer each way.
uint8_t WriteMedium(const Medium& medium, uint16_t track, uint16_t head, uint16_t sector,
                    uint16_t count, const uint8_t* data);
uint8_t ReadMedium(const Medium& medium, uint16_t track, uint16_t head, uint16_t sector,
                   uint16_t count, uint8_t* data);

bool IsFloppyDevice(const char* path);

// The status of a failed write or read on a medium of that kind.
uint8_t WriteStatusOfErrno(int error, MediumKind kind);
uint8_t ReadStatusOfErrno(int error, MediumKind kind);
