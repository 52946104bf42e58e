// The work of the drive checks before a run's first write, timed alone: the
// facts gathered, the rules judged and the hold taken (and let go again) for
// a drive, with the image open as a run has it.
// Usage: drive_check_bench IMAGE DRIVE [TURNS]
// Prints the median and the slowest tenth's bound in microseconds.
#include "platform/file.h"
#include "platform/host/drive_safety/drive_safety.h"
#include "platform/host/floppy_media_host.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: drive_check_bench IMAGE DRIVE [TURNS]\n");
        return 2;
    }
    const int turns = argc > 3 ? std::atoi(argv[3]) : 500;
    if (FileOpen(argv[1]) < 0) {
        std::fprintf(stderr, "drive_check_bench: %s cannot be opened\n", argv[1]);
        return 1;
    }
    Medium medium;
    if (OpenMedium(argv[2], true, medium) != 0) {
        std::fprintf(stderr, "drive_check_bench: %s cannot be opened for writing\n", argv[2]);
        return 1;
    }
    std::vector<double> times;
    for (int turn = 0; turn < turns; ++turn) {
        DriveHold hold;
        const auto start = std::chrono::steady_clock::now();
        const uint8_t status = TakeDriveForWriting(argv[2], medium, hold);
        const auto end = std::chrono::steady_clock::now();
        ReleaseHold(hold);
        if (status != 0) {
            std::fprintf(stderr, "drive_check_bench: the drive is refused: status %02X\n",
                         unsigned{status});
            return 1;
        }
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%.1f %.1f\n", times[times.size() / 2], times[times.size() * 9 / 10]);
    return 0;
}
