/*
 * Defines the single write record, so one request exists at a time.
 */
#include "floppy/write_request.h"
#include "common/program_state.h"

ProgramWide WriteRequestRecord WriteRequest;
