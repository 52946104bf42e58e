// Why the last failing operation on a diskette drive's medium failed, in the
// system's words or ours, kept for the reason channel: the medium and floppy
// driver code notes it where it answers a failure status.
#pragma once
#include <stdint.h>

// Empty when nothing failed since the last ForgetMediumFailure().
const char* MediumFailure();
void ForgetMediumFailure();
// Notes the reason and answers status, so that a failure returns in one line.
// A reason may quote a path of up to PATH_MAX bytes.
uint8_t FailMedium(uint8_t status, const char* reason);
uint8_t FailMediumWithErrno(uint8_t status, int error);
