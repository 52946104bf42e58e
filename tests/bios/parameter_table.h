// What the program's diskette calls meet of INT 1Eh, reported on the debug
// console: the table INT 1Eh points to at each transfer and format, the
// vectors the program may change at its start and at its end, and a
// rewrite of the table between calls such as DOS's own diskette driver
// makes.
#pragma once
#include "host_frame.h"

// "vectors WHEN" and the 1Bh, 1Eh, 23h and 24h vectors, SSSS:OOOO each; the
// first report is the start that SpoilParameterTable compares with.
void ReportVectors(const char* when);
// "dpt WHAT SSSS:OOOO" and the 11 bytes of the table INT 1Eh points to.
void ReportParameterTable(const char* what);
// "ids" and the C, H, R, N fields of a format call (AL of them at ES:BX).
void ReportFormatFields(const Frame& f);
// When the case asks for it and INT 1Eh no longer points where it did at
// the start: bytes 4 and 7 of the table it points to are set as DOS leaves
// them after a 1.44 MB diskette (18 sectors, gap 6Ch), and "spoiled" said.
void SpoilParameterTable();
