#include "image/image_file.h"
#include "common/fatal_errors.h"
#include "common/program_state.h"
#include "common/shared_state.h"
#include "platform/buffers.h"

ProgramWide ImageParamsRecord ImageParams;
ProgramWide FileHandle ImageFile;
ProgramWide uint8_t MsaHeader[MsaHeaderSize];
ProgramWide uint16_t BytesRead;
uint8_t* ReadBuffer;
ProgramWide uint8_t ImageEof;
// Program-wide, so that the file service may keep pointing at it.
ProgramWide PathString ImagePath;

namespace {

// Takes the I/O result of the operation just done; any error ends the program.
void CheckIoResult() {
    LastError = FileResult();
    if (LastError != 0) DosError(static_cast<uint8_t>(LastError));
}

// Reads count bytes into the read buffer in pieces that fit it, dropping them.
// True when all of them came.
bool SkipRecordData(uint16_t count) {
    while (count > 0) {
        const uint16_t piece = count < ReadBufferSize ? count : ReadBufferSize;
        BytesRead = FileRead(ImageFile, ReadBuffer, piece);
        LastError = FileResult();
        if (LastError != 0 || BytesRead < piece) return false;
        count = static_cast<uint16_t>(count - piece);
    }
    return true;
}

// Reads one record's length word and data. False when any of it is missing.
bool ScanRecord() {
    uint8_t lengthWord[2];
    BytesRead = FileRead(ImageFile, lengthWord, 2);
    LastError = FileResult();
    if (LastError != 0 || BytesRead < 2) return false;
    const uint16_t length = BigEndianWord(lengthWord[0], lengthWord[1]);
    if (length != TrackLength()) ImageParams.Compressed = 1;
    return SkipRecordData(length);
}

bool DriveLetterOfImageDirIsTarget() {
    // Only a drive prefix such as "a:" names the drive the image lies on.
    return ImageDir.Length >= 2 && ImageDir.At(2) == ':' &&
           UpperCase(ImageDir.At(1)) == static_cast<char>('A' + TargetDrive);
}

} // namespace

bool OpenImage() {
    ImageEof = 0;
    PathString& path = ImagePath;
    path = ImageDir;
    path.Append(ImageName);
    path.Append(ImageExtension);
    // The path string holds any accepted path with the name and extension
    // the program adds; were it ever too short, a cut path could name
    // another file.
    if (path.Length != ImageDir.Length + ImageName.Length + ImageExtensionLength)
        InternalError(PathTooLongError);
    ImageFile = FileOpen(path.Text);
    CheckIoResult();
    return true;
}

bool CloseImage() {
    FileClose(ImageFile);
    CheckIoResult();
    return true;
}

bool ReadHeader() {
    OpenImage();
    BytesRead = FileRead(ImageFile, MsaHeader, MsaHeaderSize);
    CheckIoResult();
    return BytesRead == MsaHeaderSize;
}

bool CheckHeader() {
    if (BigEndianWord(MsaHeader[0], MsaHeader[1]) != MsaId) InternalError(NotMsaError);
    ImageParams.SectorsPerTrack = BigEndianWord(MsaHeader[2], MsaHeader[3]);
    ImageParams.SidesMinusOne = BigEndianWord(MsaHeader[4], MsaHeader[5]);
    ImageParams.FirstTrack = BigEndianWord(MsaHeader[6], MsaHeader[7]);
    ImageParams.LastTrack = BigEndianWord(MsaHeader[8], MsaHeader[9]);

    // A track of no sectors, or of more than the track buffer holds, cannot be written.
    const bool outOfRange =
        ImageParams.LastTrack > HighestTrack || ImageParams.FirstTrack > HighestTrack ||
        ImageParams.LastTrack < ImageParams.FirstTrack || ImageParams.SidesMinusOne > 1 ||
        ImageParams.SectorsPerTrack == 0 || ImageParams.SectorsPerTrack > MostSectorsPerTrack;

    if (!ScanTrackRecords()) InternalError(InvalidHeaderError);
    if (outOfRange) InternalError(InvalidHeaderError);

    if (DriveLetterOfImageDirIsTarget()) TargetDrive = TargetDrive == 0 ? 1 : 0;
    return true;
}

bool ScanTrackRecords() {
    ImageParams.Compressed = 0;
    for (uint16_t track = ImageParams.FirstTrack; track <= ImageParams.LastTrack; ++track) {
        if (!ScanRecord()) return false;
        if (ImageParams.SidesMinusOne == 1 && !ScanRecord()) return false;
        if (track == 0xFFFF) break; // an unchecked header may name every track
    }
    CloseImage();
    return true;
}
