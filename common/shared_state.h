// Variables shared by the subsystems.
#pragma once
#include "common/short_string.h"
#include <stdint.h>

extern uint8_t TargetDrive; // 0 for A:, 1 for B:
extern uint8_t AbortOnError;
extern uint8_t SkipConfirm;
extern uint8_t VerifyWrites; // read each side back after writing it
extern uint8_t FormatTracks; // format each side before writing it
extern uint16_t LastError;   // I/O result after a file operation, BIOS status in disk trouble
extern PathString ImageName;
extern PathString ImageDir;
extern char LastKey;        // last key read by a prompt, upper-cased; 0 after an extended key
extern uint8_t ExtendedKey; // scan code read after such a 0

constexpr uint8_t KeyEscape = 27;

// Every image file opened or shown is ImageDir + ImageName + ImageExtension.
constexpr const char* ImageExtension = ".MSA";
constexpr uint16_t ImageExtensionLength = 4;
constexpr const char* DefaultImageName = "UNTITLED";
