// What a PC diskette controller's format writes on one track side, and so
// which formats fit a track at all. Every build takes its gaps from this one
// table: the format itself, the DOS build's diskette parameter table and the
// Linux floppy driver's geometry.
#pragma once
#include <stdint.h>

// Every formatted sector is filled with this byte; its ID field carries
// C, H, R (1 to N) and this size code, 2 for 512 bytes.
constexpr uint8_t FormatFillByte = 0xF6;
constexpr uint8_t FormatSizeCode = 2;

// The track header (gap 4a, sync, index mark, gap 1), and what each sector
// adds besides its gap 3 and its 512 data bytes (ID and data fields, their
// syncs and marks, gap 2).
constexpr uint16_t TrackHeaderBytes = 146;
constexpr uint16_t SectorFieldBytes = 62;
constexpr uint16_t FormatSectorBytes = 512;
// A revolution at 300 rpm holds 6,250 bytes at 250 kbit/s (double density)
// and 12,500 at 500 kbit/s (high density).
constexpr uint16_t DoubleDensityTrackBytes = 6250;
constexpr uint16_t HighDensityTrackBytes = 12500;

// 1 to 10 sectors are double density, 12 to 20 high density.
constexpr bool IsHighDensity(uint8_t sectors) {
    return sectors >= 12;
}

constexpr uint16_t FormattedTrackBytes(uint8_t sectors, uint8_t gap3) {
    return static_cast<uint16_t>(TrackHeaderBytes +
                                 sectors * (SectorFieldBytes + gap3 + FormatSectorBytes));
}

// Gap 3 as large as fits, never above the standard gap and never below 22h
// (below that the Linux floppy driver formats with interleave).
struct TrackFormatRow {
    uint8_t FewestSectors;
    uint8_t MostSectors;
    uint8_t Gap3;
};
constexpr TrackFormatRow TrackFormats[] = {
    {1, 9, 0x50},   // 146 + 9 x (62 + 80 + 512) = 6,032 of 6,250: the standard gap
    {10, 10, 0x22}, // 146 + 10 x (62 + 34 + 512) = 6,226 of 6,250: 24 spare for a fast drive
    {12, 18, 0x6C}, // 146 + 18 x (62 + 108 + 512) = 12,422 of 12,500: the standard gap
    {19, 19, 0x4C}, // 146 + 19 x (62 + 76 + 512) = 12,496 of 12,500
    {20, 20, 0x2B}, // 146 + 20 x (62 + 43 + 512) = 12,486 of 12,500
};
// 11 sectors fit no double-density track: 146 + 11 x (62 + 0 + 512) = 6,460
// bytes even without gap 3, more than 6,250 (the Atari formatters that make
// such diskettes write gaps of 2 bytes that a PC controller never writes).

// The format gap for sectors per track; 0 when a PC controller cannot
// format a track of that many.
constexpr uint8_t FormatGapFor(uint8_t sectors) {
    for (const TrackFormatRow& row : TrackFormats)
        if (sectors >= row.FewestSectors && sectors <= row.MostSectors) return row.Gap3;
    return 0;
}

constexpr bool FitsTheTrack(uint8_t sectors) {
    const uint8_t gap = FormatGapFor(sectors);
    return gap != 0 &&
           FormattedTrackBytes(sectors, gap) <=
               (IsHighDensity(sectors) ? HighDensityTrackBytes : DoubleDensityTrackBytes);
}

static_assert(FitsTheTrack(9) && FitsTheTrack(10) && FitsTheTrack(18) && FitsTheTrack(20));
static_assert(!FitsTheTrack(11) && !FitsTheTrack(0) && !FitsTheTrack(21));
static_assert(FormattedTrackBytes(10, 0x22) + 24 == DoubleDensityTrackBytes);
