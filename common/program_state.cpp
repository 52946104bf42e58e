#include "common/program_state.h"

// The linker provides these bounds for a section named like an identifier.
extern "C" uint8_t __start_kestrin_state[];
extern "C" uint8_t __stop_kestrin_state[];

void ClearProgramState() {
    for (uint8_t* byte = __start_kestrin_state; byte != __stop_kestrin_state; ++byte) *byte = 0;
}
