#include "floppy/track_formatter.h"
#include "common/fatal_errors.h"
#include "common/number_text.h"
#include "common/program_state.h"
#include "common/shared_state.h"
#include "common/short_string.h"
#include "floppy/bios_disk.h"
#include "floppy/write_request.h"
#include "image/msa_format.h"
#include "platform/reason_channel.h"
#include "platform/track_format.h"

namespace {

// Cleared at start and by every disk change.
ProgramWide uint8_t FormatMediaTold;

// The sectors of the standard media of each density, which every BIOS that
// takes a media type knows.
constexpr uint8_t StandardDoubleDensitySectors = 9;
constexpr uint8_t StandardHighDensitySectors = 18;
// An image that ends before this track still lies on an 80-track diskette.
constexpr uint16_t LowestLastTrack = 79;

bool Succeeded() {
    return !CarrySet() || AH() == StatusOk;
}

// Function 18h. CH holds the last track's low 8 bits; CL its bits 8 and 9 in
// bits 6 and 7, and the sectors below them.
bool SetMediaType(uint8_t drive, uint8_t sectors) {
    const uint16_t last =
        ImageParams.LastTrack > LowestLastTrack ? ImageParams.LastTrack : LowestLastTrack;
    SetAH(SetMediaTypeForFormat);
    SetCH(LowByte(last));
    SetCL(static_cast<uint8_t>(((last >> 2) & 0xC0) | (sectors & 0x3F)));
    SetDL(drive);
    BiosDiskCall();
    return Succeeded();
}

// A BIOS that does not know the sector count may still know the density's
// standard media, and so select the data rate; an older one knows only the
// disk type (17h), and that only for double density. Whatever it answers,
// the format is tried: its own answer is the one that counts.
void TellFormatMedia(uint8_t drive) {
    const uint8_t sectors = static_cast<uint8_t>(ImageParams.SectorsPerTrack);
    const bool high = IsHighDensity(sectors);
    if (SetMediaType(drive, sectors)) return;
    const uint8_t status = AH();
    const uint8_t standard = high ? StandardHighDensitySectors : StandardDoubleDensitySectors;
    if (status == StatusUnknownMedia) {
        if (sectors != standard) SetMediaType(drive, standard);
        return;
    }
    if ((status == StatusBadCommand || status == StatusSenseFailed) && !high) {
        SetAH(SetDiskTypeForFormat);
        SetAL(DiskTypeDoubleDensity);
        SetDL(drive);
        BiosDiskCall();
    }
}

} // namespace

void CheckTrackFormat() {
    const uint8_t sectors = static_cast<uint8_t>(ImageParams.SectorsPerTrack);
    if (FormatTracks != 1 || FitsTheTrack(sectors)) return;
    ShortString why;
    why.Assign(IntToText(sectors).Text);
    why.Append(" sectors do not fit a track that a PC diskette controller formats;"
               " without /F the image can be written onto a diskette formatted"
               " on the machine it came from");
    SayWhy(why.Text);
    InternalError(FormatSectorsError);
}

void ForgetFormatMedia() {
    FormatMediaTold = 0;
}

void FormatTrackSide(uint8_t drive, uint8_t* idBuffer) {
    if (FormatMediaTold == 0) {
        TellFormatMedia(drive);
        FormatMediaTold = 1;
    }
    const uint8_t track = static_cast<uint8_t>(WriteRequest.TrackNumber);
    const uint8_t head = static_cast<uint8_t>(WriteRequest.Head);
    const uint8_t sectors = static_cast<uint8_t>(WriteRequest.SectorCount);
    for (uint8_t sector = 1; sector <= sectors; ++sector) {
        uint8_t* const id = idBuffer + (sector - 1) * 4;
        id[0] = track;
        id[1] = head;
        id[2] = sector;
        id[3] = FormatSizeCode;
    }
    SetAH(FormatDiskTrack);
    SetAL(sectors);
    SetCH(track);
    SetDH(head);
    SetDL(drive);
    SetTransferAddress(DiskRegisters, idBuffer);
    BiosDiskCall();
}
