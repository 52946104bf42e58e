/*
 * Gathers a drive's facts, has them judged, and turns the outcome into a diskette status, trying
 * for the hold only after a verdict of Write. TakeDriveForWriting and ExplainRefusedOpen fill the
 * one static Facts, so each call overwrites what the last one gathered, and two must not run at
 * once.
 */
#include "platform/host/drive_safety/drive_safety.h"
#include "platform/bios_disk.h"
#include "platform/host/drive_safety/drive_rules.h"
#include "platform/host/drive_safety/gather_facts.h"
#include "platform/host/medium_failure_host.h"
#include <cerrno>

namespace {

// Large (a stack's names are paths), so kept here rather than on the stack.
DriveFacts Facts;

uint8_t Refusal(const DriveJudgement& judgement) {
    return FailMedium(judgement.Verdict == DriveVerdict::Busy ? StatusNotReady
                                                              : StatusWriteProtected,
                      judgement.Reason);
}

} // namespace

uint8_t TakeDriveForWriting(const char* path, const Medium& medium, DriveHold& hold) {
    GatherDriveFacts(path, medium.Descriptor, Facts);
    const DriveJudgement judgement = JudgeDrive(Facts);
    if (judgement.Verdict != DriveVerdict::Write) return Refusal(judgement);
    const bool mediumHolds = medium.Kind == MediumKind::FloppyDevice;
    switch (TakeHold(Facts.Drive, medium.Identity, mediumHolds, hold)) {
    case HoldAnswer::Held:
        return StatusOk;
    case HoldAnswer::TakenElsewhere:
        // Gathered again: a mount or a holder may have come since.
        GatherDriveFacts(path, medium.Descriptor, Facts);
        // JudgeHoldRefused never answers Write, so the refusal carries a reason in either case.
        return Refusal(JudgeHoldRefused(Facts));
    case HoldAnswer::Failed:
    default:
        return FailMediumWithErrno(StatusNotReady, errno);
    }
}

uint8_t ExplainRefusedOpen(const char* path) {
    // With no descriptor to ask, the facts start from a stat of the path.
    GatherDriveFacts(path, -1, Facts);
    return Refusal(JudgeHoldRefused(Facts));
}

// An inode number can be used again, so the file type and device number are compared besides.
bool OtherMediumThanHeld(const struct stat& now, const DriveHold& hold) {
    const struct stat& then = hold.Identity;
    return now.st_dev != then.st_dev || now.st_ino != then.st_ino ||
           (now.st_mode & S_IFMT) != (then.st_mode & S_IFMT) || now.st_rdev != then.st_rdev;
}
