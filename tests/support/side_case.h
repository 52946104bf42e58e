// A side of a drive's diskette and how many sectors it holds: the cases of
// the tests that check the registers of each request for a side.
#pragma once
#include <ostream>
#include <stdint.h>

struct SideCase {
    uint8_t Drive;
    uint8_t Track;
    uint8_t Side;
    uint16_t Sectors;
};

inline void PrintTo(const SideCase& row, std::ostream* out) {
    *out << "drive " << int{row.Drive} << ", track " << int{row.Track} << ", side " << int{row.Side}
         << ", " << row.Sectors << " sectors";
}
