// The facts about a drive, gathered once before its first write: one walk
// down its stack, the image's identity and stack, and the mount, swap and
// loop tables read once each.
#pragma once
#include "platform/host/drive_safety/drive_facts.h"

// Gathers the facts about the drive at path, open on descriptor (-1 where it
// is not open), into facts. The image is the one the file service has open.
// Nothing is asked of a file system that neither the drive's stack nor the
// image lies on: a stalled one holds no check up.
void GatherDriveFacts(const char* path, int descriptor, DriveFacts& facts);
