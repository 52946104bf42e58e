/*
 * Defines the variables the subsystems share; ProgramWide puts them in one section, so
 * ClearProgramState zeroes them all together.
 */
#include "common/shared_state.h"
#include "common/program_state.h"

ProgramWide uint8_t TargetDrive;
ProgramWide uint8_t AbortOnError;
ProgramWide uint8_t SkipConfirm;
ProgramWide uint8_t VerifyWrites;
ProgramWide uint8_t FormatTracks;
ProgramWide uint16_t LastError;
ProgramWide PathString ImageName;
ProgramWide PathString ImageDir;
ProgramWide char LastKey;
ProgramWide uint8_t ExtendedKey;
