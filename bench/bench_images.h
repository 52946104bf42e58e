// The three fixed images of the benchmarks, all 80 tracks, two sides and
// 9 sectors, made the same way on every run:
//   plain    - every track side stored as it is (incompressible bytes);
//   typical  - a used diskette, packed: boot sector, FAT and directory,
//              files of text, program code and picture data, free space;
//   runs     - run-heavy, packed: every sector made of runs of 5 to 64 equal
//              bytes.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct BenchImage {
    std::string Name;
    Bytes Image;   // the MSA image
    Bytes Decoded; // the diskette it holds, track side after track side
};

constexpr uint16_t BenchTracks = 80;
constexpr uint16_t BenchSides = 2;
constexpr uint16_t BenchSectors = 9;
constexpr size_t BenchTrackLength = BenchSectors * 512;
constexpr size_t BenchDecodedBytes = size_t{BenchTracks} * BenchSides * BenchTrackLength;

std::vector<BenchImage> BenchImages();
