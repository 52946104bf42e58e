// The rules over a drive's facts, pure functions: the drive is never the
// open image; data in use is not written over; and (with the hold) one run
// at a time writes a drive. Each answer comes with its reason.
#pragma once
#include "platform/host/drive_safety/drive_facts.h"

enum class DriveVerdict : uint8_t { Write, Refuse, Busy };

constexpr size_t VerdictReasonSize = FactNameSize + 160;

struct DriveJudgement {
    DriveVerdict Verdict;
    char Reason[VerdictReasonSize];
};

// The reason of a drive that another run, or another program, has taken.
constexpr const char* DriveBusyReason = "busy: another program is using it";

// The image rule, then the rule of data in use: refuse (write protected),
// or write.
DriveJudgement JudgeDrive(const DriveFacts& facts);

// The drive's hold could not be taken (an exclusive open refused, a lock
// held): refused where the facts explain it, else busy.
DriveJudgement JudgeHoldRefused(const DriveFacts& facts);
