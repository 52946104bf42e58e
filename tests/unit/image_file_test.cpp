// Opening, checking and pre-scanning the image: every refusal of a broken
// image, the pre-scan of long records, the compression flag and the
// same-drive rule.
#include "common/shared_state.h"
#include "control/program_driver.h"
#include "image/image_file.h"
#include "image/msa_format.h"
#include "image/track_decoder.h"
#include "platform/buffers.h"
#include "support/fake_platform.h"
#include "support/msa_writer.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Tests the image checks at two levels: whole program runs compared by screen and exit status, and
// direct calls of ReadHeader and CheckHeader with the state inspected in between. Images are built
// in memory from a geometry and its records and handed to the fake platform as files. ReadHeader
// comes first and leaves the file open; CheckHeader then walks the records, closes the file after
// a complete walk and judges the header values. The text constants and SummaryText make up the
// expected screens.
const std::string Banner = "Kestrin v.1.0b by R.V.\r\n\r\n";
const std::string Abnormal = "\r\n\r\nProgram terminated abnormally\r\n";
// Differs from the text above only by the full stop at its end. Internal errors close without it
// and DOS errors with it, so the two must not be merged.
const std::string AbnormalDos = "\r\n\r\nProgram terminated abnormally.\r\n";
const std::string InvalidHeader = "Invalid MSA header" + Abnormal;

// Fills in the correct ID. Cases that need a wrong one build the MsaGeometry themselves.
MsaGeometry Geometry(uint16_t sectors, uint16_t sidesMinusOne, uint16_t first, uint16_t last) {
    return MsaGeometry{sectors, sidesMinusOne, first, last, MsaId};
}

// Two sides of 80 tracks make 160 records. With 9 sectors each takes 4610 bytes when plain: a
// 2-byte length word and 4608 bytes of data.
const MsaGeometry Disk1 = Geometry(9, 1, 0, 79);

// Takes the number of sides as shown on the screen, which is one more than the header field: a
// field of 1 is shown as 2.
std::string SummaryText(const std::string& file, int sides, int sectors, int first, int last,
                        const std::string& compression, char drive) {
    return "File:             " + file + "\r\n" + "------------------------------\r\n" +
           "Sides:            " + std::to_string(sides) + "\r\n" +
           "Sectors per track:" + std::to_string(sectors) + "\r\n" +
           "First Track:      " + std::to_string(first) + "\r\n" +
           "Last Track:       " + std::to_string(last) + "\r\n" +
           "Compression:      " + compression + "\r\n" + "\r\n" + "Extract to drive  " + drive +
           ":\r\n";
}

Bytes PlainImage(const MsaGeometry& geometry) {
    return BuildImage(geometry, false);
}

// The default of 9 sectors gives 4608 data bytes. The size has to fit in 16 bits, so 127 sectors
// is the most that works; 128 would wrap to 0.
Bytes PlainRecord(uint16_t track, uint16_t side, uint16_t sectors = 9) {
    return Record(TrackContents(track, side, static_cast<uint16_t>(sectors * 512)));
}

// ---- whole runs that end in a refusal ----

struct FailureCase {
    const char* Name;
    Bytes Image;
    const char* CommandTail;
    // The rows have 2 for a file shorter than the 10-byte header and 255 for the other refusals.
    uint8_t Status;
    std::string AfterBanner; // the whole screen after the banner
    bool FirstPass;          // refused before the summary
    // Counts sides finished before the bad record, so it is 1 when the record of track 1 is
    // refused on a one-sided disk.
    size_t WritesBefore;     // track sides written before the refusal
};

std::vector<FailureCase> FailureCases() {
    const Bytes disk1 = PlainImage(Disk1);
    // Three tracks on one side make the progress go 0, 33 and 66 percent, with fractions cut off.
    const MsaGeometry oneSide3 = Geometry(9, 0, 0, 2);
    // Compression reads Yes because the cases that use this summary hold one packed record, and
    // the pre-scan has already seen it.
    const std::string oneSideSummary3 = SummaryText("DISK1.MSA", 1, 9, 0, 2, "Yes", 'A');
    // The rows refused in the second pass have sound headers and complete records, so the fault
    // shows only when the data is unpacked. A run of 4000 bytes leaves a 4608-byte track unfilled,
    // and a full run followed by two literals holds too much. These rows pass /C, and no key is
    // queued for them.
    return {
        {"empty file", {}, "disk1", 2, "Operation failed.\r\n", true, 0},
        {"one byte", WithoutLast(disk1, disk1.size() - 1), "disk1", 2, "Operation failed.\r\n",
         true, 0},
        {"nine bytes", WithoutLast(disk1, disk1.size() - 9), "disk1", 2, "Operation failed.\r\n",
         true, 0},
        {"wrong ID", PlainImage(MsaGeometry{9, 1, 0, 79, 0x0E0E}), "disk1", 255,
         "Not an MSA file (header signature incorrect)" + Abnormal, true, 0},
        {"ID with its bytes swapped", PlainImage(MsaGeometry{9, 1, 0, 79, 0x0F0E}), "disk1", 255,
         "Not an MSA file (header signature incorrect)" + Abnormal, true, 0},
        {"first track 84", PlainImage(Geometry(9, 1, 84, 84)), "disk1", 255, InvalidHeader, true,
         0},
        {"last track 84", PlainImage(Geometry(1, 0, 0, 84)), "disk1", 255, InvalidHeader, true, 0},
        {"last track 84 on two sides from track 80", PlainImage(Geometry(9, 1, 80, 84)), "disk1",
         255, InvalidHeader, true, 0},
        {"last track below the first, both past 79", PlainImage(Geometry(9, 1, 83, 82)), "disk1",
         255, InvalidHeader, true, 0},
        {"last track below the first", PlainImage(Geometry(9, 1, 5, 4)), "disk1", 255,
         InvalidHeader, true, 0},
        {"sides field 2", PlainImage(Geometry(9, 2, 0, 0)), "disk1", 255, InvalidHeader, true, 0},
        // Read with the bytes swapped this would be 1, a valid value.
        {"sides field 256", PlainImage(Geometry(1, 256, 0, 0)), "disk1", 255, InvalidHeader, true,
         0},
        {"no sectors per track", PlainImage(Geometry(0, 1, 0, 1)), "disk1", 255, InvalidHeader,
         true, 0},
        {"21 sectors per track", PlainImage(Geometry(21, 0, 0, 0)), "disk1", 255, InvalidHeader,
         true, 0},
        {"header alone", HeaderBytes(Disk1), "disk1", 255, InvalidHeader, true, 0},
        {"length word cut after one byte",
         Concat({HeaderBytes(Geometry(9, 0, 0, 1)), PlainRecord(0, 0), Bytes{0x12}}), "disk1", 255,
         InvalidHeader, true, 0},
        {"record of the last track missing",
         Concat({HeaderBytes(Geometry(9, 0, 0, 1)), PlainRecord(0, 0)}), "disk1", 255,
         InvalidHeader, true, 0},
        {"record data cut", WithoutLast(PlainImage(Geometry(9, 0, 0, 1)), 1000), "disk1", 255,
         InvalidHeader, true, 0},
        {"last record of side 1 lacking a byte", WithoutLast(disk1, 1), "disk1", 255, InvalidHeader,
         true, 0},
        {"packed record, not the last, filling part of the track",
         Concat({HeaderBytes(oneSide3), PlainRecord(0, 0), Record(PackedData({::Run(0x11, 4000)})),
                 Record(Bytes(4608, 0))}),
         "disk1 /C", 255,
         oneSideSummary3 + "\r\n" + "\rProcess: 00%    Track:0   " +
             "\rProcess: 33%    Track:1   " + "Checksum error, uncompression failed." + Abnormal,
         false, 1},
        {"packed record with two bytes left over",
         Concat({HeaderBytes(oneSide3), PlainRecord(0, 0), PlainRecord(1, 0),
                 Record(PackedData({::Run(0x11, 4608), Literal(1), Literal(2)}))}),
         "disk1 /C", 255,
         oneSideSummary3 + "\r\n" + "\rProcess: 00%    Track:0   " +
             "\rProcess: 33%    Track:1   " + "\rProcess: 66%    Track:2   " +
             "Checksum error, uncompression failed." + Abnormal,
         false, 2},
        {"last record filling part of the track, data ending inside a block",
         Concat({HeaderBytes(Geometry(9, 0, 0, 1)), PlainRecord(0, 0),
                 Record(PackedData({::Run(0x22, 100)}))}),
         "disk1 /C", 255,
         SummaryText("DISK1.MSA", 1, 9, 0, 1, "Yes", 'A') + "\r\n" +
             "\rProcess: 00%    Track:0   " + "\rProcess: 50%    Track:1   " +
             "Unexpected End Of File" + Abnormal,
         false, 1},
        {"last record of length 0", Concat({HeaderBytes(Geometry(9, 0, 0, 0)), Record({})}),
         "disk1 /C", 255,
         SummaryText("DISK1.MSA", 1, 9, 0, 0, "Yes", 'A') + "\r\n" +
             "\rProcess: 00%    Track:0   " + "Unexpected End Of File" + Abnormal,
         false, 0},
        // 3 plain records of 4610 bytes and one of 2 + 2552: 16384 bytes after the header.
        {"last record filling part of the track, data ending at a block boundary",
         Concat({HeaderBytes(Geometry(9, 0, 0, 3)), PlainRecord(0, 0), PlainRecord(1, 0),
                 PlainRecord(2, 0), Record(Bytes(2552, 0x01))}),
         "disk1 /C", 255,
         SummaryText("DISK1.MSA", 1, 9, 0, 3, "Yes", 'A') + "\r\n" +
             "\rProcess: 00%    Track:0   " + "\rProcess: 25%    Track:1   " +
             "\rProcess: 50%    Track:2   " + "\rProcess: 75%    Track:3   " +
             "MSA header is broken" + Abnormal,
         false, 3},
    };
}

TEST(ImageFileFailures, EachRefusalHasItsMessageStatusAndPlace) {
    for (const FailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        Fake::AddFile("DISK1.MSA", c.Image);
        EXPECT_EQ(c.Status, Fake::RunProgram(c.CommandTail));
        // The whole screen is compared, so an extra line or a progress step too many fails as
        // well.
        EXPECT_EQ(Banner + c.AfterBanner, Fake::Screen());
        if (c.FirstPass) {
            EXPECT_TRUE(Fake::BiosCalls().empty());
            // A first-pass refusal has opened the image once and has not reached the drive.
            EXPECT_EQ(1u, Fake::OpenedPaths().size());
        } else {
            // Function 3 of the BIOS disk service writes sectors, so the number of these calls
            // shows how many sides went out before the refusal.
            EXPECT_EQ(c.WritesBefore, Fake::BiosCallsOf(0x03).size());
            // The second pass opens the image again, which makes two opens in a run that got as
            // far as writing.
            EXPECT_EQ(2u, Fake::OpenedPaths().size());
        }
    }
}

// Headers at the edges of what is accepted reach the summary.
TEST(ImageFileFailures, HeadersAtTheLimitsAreAccepted) {
    struct Case {
        // Shares its name with the helper function. The rows below stand outside the struct, so
        // Geometry there still means the function.
        MsaGeometry Geometry;
        std::string Summary;
    };
    // These are the partners of the refused headers above: track 83 passes and 84 does not, 20
    // sectors pass and 21 do not, and 1 sector passes where 0 is refused.
    const Case cases[] = {
        {Geometry(9, 1, 0, 79), SummaryText("DISK1.MSA", 2, 9, 0, 79, "No", 'A')},
        {Geometry(1, 0, 79, 79), SummaryText("DISK1.MSA", 1, 1, 79, 79, "No", 'A')},
        {Geometry(9, 1, 0, 81), SummaryText("DISK1.MSA", 2, 9, 0, 81, "No", 'A')},
        {Geometry(18, 1, 0, 83), SummaryText("DISK1.MSA", 2, 18, 0, 83, "No", 'A')},
        {Geometry(1, 0, 83, 83), SummaryText("DISK1.MSA", 1, 1, 83, 83, "No", 'A')},
        {Geometry(10, 1, 80, 82), SummaryText("DISK1.MSA", 2, 10, 80, 82, "No", 'A')},
        {Geometry(20, 1, 0, 0), SummaryText("DISK1.MSA", 2, 20, 0, 0, "No", 'A')},
        {Geometry(18, 0, 40, 41), SummaryText("DISK1.MSA", 1, 18, 40, 41, "No", 'A')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Summary);
        Fake::Reset();
        Fake::AddFile("DISK1.MSA", PlainImage(c.Geometry));
        // Ends the run at the confirmation, so only the header check, the pre-scan and the summary
        // are exercised. The lower-case n is echoed as N.
        Fake::QueueKeys("n");
        EXPECT_EQ(1, Fake::RunProgram("disk1"));
        EXPECT_EQ(Banner + c.Summary +
                      "Confirm operation: (Y/N/[ESC]) N\r\nOperation aborted.\r\n\r\n",
                  Fake::Screen());
    }
}

// File service failures of the first pass reach the user as DOS errors.
TEST(ImageFileFailures, FileErrorsBeforeTheSummaryAreDosErrors) {
    // Selects which fault is set up in the loop. Missing adds no file at all, while the other
    // kinds add a good image first and then make one service fail on it.
    enum FaultKind { Missing, OpenFails, ReadFailsAt, CloseFails };
    struct Case {
        const char* Name;
        FaultKind Fault;
        // The code the failing service reports and the value expected in LastError. For a missing
        // file nothing is injected, and the 2 is only expected.
        uint16_t Result;
        // Used only by ReadFailsAt and counted from the start of the file.
        uint32_t Offset;
        uint8_t Status;
        std::string Message;
    };
    // The read errors lie at offsets 4 and 9, inside the 10-byte header. From offset 10 on a read
    // error belongs to the pre-scan and gives a different message, which the next test covers.
    const Case cases[] = {
        {"missing file", Missing, 2, 0, 2, "File not found"},
        {"missing directory", OpenFails, 3, 0, 3, "Path not found"},
        {"too many open files", OpenFails, 4, 0, 4, "Too many open files"},
        {"read-only file", OpenFails, 5, 0, 5, "Access denied (File write protected)"},
        {"no disk", OpenFails, 152, 0, 152, "No disk in drive"},
        {"read error in the header", ReadFailsAt, 23, 4, 23, "Data error (CRC error)"},
        {"read error at the header's last byte", ReadFailsAt, 154, 9, 154,
         "Unidentified error 154"},
        {"close after the pre-scan fails", CloseFails, 31, 0, 31, "General failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        if (c.Fault != Missing) Fake::AddFile("DISK1.MSA", PlainImage(Disk1));
        if (c.Fault == OpenFails) Fake::FailOpen("DISK1.MSA", c.Result);
        if (c.Fault == ReadFailsAt) Fake::FailReadAt("DISK1.MSA", c.Offset, c.Result);
        if (c.Fault == CloseFails) Fake::FailClose("DISK1.MSA", c.Result);
        EXPECT_EQ(c.Status, Fake::RunProgram("disk1"));
        EXPECT_EQ(Banner + c.Message + AbnormalDos, Fake::Screen());
        EXPECT_EQ(c.Result, LastError);
        EXPECT_TRUE(Fake::BiosCalls().empty());
    }
}

// A read error during the pre-scan is no DOS error: the image is refused as invalid.
TEST(ImageFilePreScan, ReadErrorGivesInvalidHeader) {
    // The header takes offsets 0 to 9, the first length word 10 and 11, and its data starts at 12.
    // The fourth row skips four whole records of 4610 bytes and fails at offset 18457, 7 bytes
    // into the fifth. The last row is the final byte of 160 records, offset 737609.
    const struct {
        const char* Name;
        uint32_t Offset;
    } cases[] = {
        {"first byte of the first length word", 10},
        {"second byte of the first length word", 11},
        {"first data byte", 12},
        {"inside a record past the first read block", 10 + 4610 * 4 + 7},
        {"last byte of the image", 10 + 4610 * 160 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        Fake::AddFile("DISK1.MSA", PlainImage(Disk1));
        Fake::FailReadAt("DISK1.MSA", c.Offset, 154);
        EXPECT_EQ(255, Fake::RunProgram("disk1"));
        EXPECT_EQ(Banner + InvalidHeader, Fake::Screen());
        // The code of the failed read stays in LastError although the message does not mention it.
        EXPECT_EQ(154, LastError);
        EXPECT_TRUE(Fake::BiosCalls().empty());
    }
}

// ---- the first pass, step by step ----

constexpr size_t GuardSize = 64;

// Neighbouring guard bytes differ, starting C0, C1, C2, so a block of equal bytes written over a
// guard zone shows up, which a constant fill could miss. The pattern repeats after 256 bytes.
uint8_t GuardByte(size_t index) {
    return static_cast<uint8_t>(0xC0 ^ index);
}

// The read buffer with guard zones on both sides, so that a store outside it shows.
struct GuardedReadBuffer {
    uint8_t Area[GuardSize + ReadBufferSize + GuardSize];

    // Fills the whole area, the middle included, then points the shared ReadBuffer at the middle.
    // It has to run again before each check that relies on fresh guards.
    void Place() {
        for (size_t i = 0; i < sizeof Area; ++i) Area[i] = GuardByte(i);
        ReadBuffer = Area + GuardSize;
    }
    // Looks at the two guard zones only, since the middle is meant to change. The index counts
    // from the start of the area, as it does in Place, so both use the same expected byte.
    bool GuardsIntact() const {
        for (size_t i = 0; i < GuardSize; ++i)
            if (Area[i] != GuardByte(i)) return false;
        for (size_t i = GuardSize + ReadBufferSize; i < sizeof Area; ++i)
            if (Area[i] != GuardByte(i)) return false;
        return true;
    }
};

// Lives as long as the program, because ReadBuffer may still point into it after a test has ended.
GuardedReadBuffer GuardedRead;

// A fresh program with the image T.MSA in the current directory, defaults set.
void PrepareFirstPass(const Bytes& image) {
    Fake::Reset();
    // Follows the reset, so that the guarded buffer is the one in use when the image is read.
    GuardedRead.Place();
    Fake::AddFile("T.MSA", image);
    // Given without the extension, as a user may type it, while the file added above is T.MSA.
    ImageName.Assign("T");
    SetDefaults();
}

TEST(ImageFilePreScan, CompressedWhenAnyRecordOfEitherSideIsPacked) {
    struct Case {
        const char* Name;
        int PackedTrack; // -1: every record plain
        int PackedSide;
        // Uses packed data of 4612 bytes for a 4608-byte track. It shows that a record counts as
        // packed when its length differs from the track size, not only when it is shorter.
        bool LongerThanTrack;
        uint8_t Compressed;
    };
    const Case cases[] = {
        {"every record plain", -1, 0, false, 0},
        {"first record packed", 0, 0, false, 1},
        {"side 1 of the first track packed", 0, 1, false, 1},
        {"side 0 of a middle track packed", 1, 0, false, 1},
        {"very last record packed", 2, 1, false, 1},
        {"a packed record longer than the track", 1, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes image = HeaderBytes(Geometry(9, 1, 0, 2));
        for (int track = 0; track <= 2; ++track) {
            // Records stand in the order of the file: side 0 and then side 1 of a track before the
            // next track, six in all.
            for (int side = 0; side <= 1; ++side) {
                const Bytes contents =
                    TrackContents(static_cast<uint16_t>(track), static_cast<uint16_t>(side), 4608);
                Bytes data = contents;
                // With PackedTrack at -1 this matches no record, so the image stays plain
                // throughout.
                if (track == c.PackedTrack && side == c.PackedSide)
                    data = c.LongerThanTrack ? PaddedPack(4612, 4608, 0x21) : AutoPack(contents);
                image = Concat({image, Record(data)});
            }
        }
        PrepareFirstPass(image);
        ImageParams.Compressed = 1; // whatever came before, the pre-scan decides
        // Asserted, because CheckHeader needs the open file and the header values that ReadHeader
        // leaves behind.
        ASSERT_TRUE(ReadHeader());
        ASSERT_TRUE(CheckHeader());
        EXPECT_EQ(c.Compressed, ImageParams.Compressed);
        EXPECT_FALSE(Fake::FileIsOpen());
    }
}

TEST(ImageFilePreScan, LongRecordsAreReadThroughWithinTheReadBuffer) {
    // Lengths just below, at and just above 16384, twice that size, one in between, and 65535, the
    // largest a 2-byte length word can hold.
    const uint16_t lengths[] = {16383, 16384, 16385, 32768, 40000, 65535};
    for (uint16_t length : lengths) {
        SCOPED_TRACE(length);
        const Bytes longRecord = Record(PaddedPack(length, 4608, 0x21));

        // Complete, with a plain record after it that is found where it should be.
        PrepareFirstPass(
            Concat({HeaderBytes(Geometry(9, 1, 0, 0)), longRecord, PlainRecord(0, 1)}));
        ASSERT_TRUE(ReadHeader());
        EXPECT_TRUE(CheckHeader());
        // The second record is plain, so the flag comes from the long one and must not be cleared
        // by what follows it.
        EXPECT_EQ(1, ImageParams.Compressed);
        EXPECT_FALSE(Fake::FileIsOpen());
        EXPECT_TRUE(GuardedRead.GuardsIntact());

        // The same record one byte short at the end of the file.
        PrepareFirstPass(Concat({HeaderBytes(Geometry(9, 0, 0, 0)), WithoutLast(longRecord, 1)}));
        ASSERT_TRUE(ReadHeader());
        // A failed pre-scan ends the program instead of returning false, so the call goes through
        // RunToEnd, which gives the exit status.
        EXPECT_EQ(255, Fake::RunToEnd([] { CheckHeader(); }));
        EXPECT_EQ(InvalidHeader, Fake::Screen());
        // The guards must hold on the refused path too, where the file ends in the middle of a
        // long record.
        EXPECT_TRUE(GuardedRead.GuardsIntact());
    }
}

TEST(ImageFilePreScan, TheFileIsClosedOnlyAfterACompletePreScan) {
    PrepareFirstPass(PlainImage(Geometry(9, 1, 0, 3)));
    ASSERT_TRUE(ReadHeader());
    // ReadHeader leaves the file open, because the pre-scan goes on reading from where the header
    // ends.
    EXPECT_TRUE(Fake::FileIsOpen());
    ASSERT_TRUE(CheckHeader());
    EXPECT_FALSE(Fake::FileIsOpen());

    // A refused image is left open for the system to close.
    PrepareFirstPass(WithoutLast(PlainImage(Geometry(9, 1, 0, 3)), 1));
    ASSERT_TRUE(ReadHeader());
    EXPECT_EQ(255, Fake::RunToEnd([] { CheckHeader(); }));
    EXPECT_TRUE(Fake::FileIsOpen());

    // So is one whose header is short.
    PrepareFirstPass(Bytes(7, 0x0E));
    // Seven bytes are less than the 10-byte header. Here ReadHeader returns false and leaves the
    // stop to its caller, unlike a failed pre-scan.
    EXPECT_FALSE(ReadHeader());
    EXPECT_TRUE(Fake::FileIsOpen());
}

// The pre-scan walks the records the header names before the range is
// judged: a complete walk has closed the file, an incomplete one left it open.
TEST(ImageFilePreScan, TheRangeIsJudgedAfterThePreScan) {
    // In the first row the last track lies below the first, so there are no records to walk and a
    // header alone counts as complete. The file is closed, and only then is the range refused.
    const struct {
        const char* Name;
        Bytes Image;
        bool LeftOpen;
    } cases[] = {
        {"last track below the first", HeaderBytes(Geometry(9, 1, 5, 4)), false},
        {"21 sectors per track", PlainImage(Geometry(21, 1, 0, 1)), false},
        // A sides field other than 1 walks one record per track.
        {"sides field 2 with one record per track",
         Concat({HeaderBytes(Geometry(9, 2, 0, 1)), PlainRecord(0, 0), PlainRecord(1, 0)}), false},
        {"last track 80 with its records missing", PlainImage(Geometry(9, 1, 0, 1)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        Bytes image = c.Image;
        // Byte 9 is the low byte of the last track, so the header now names tracks 0 to 80. That
        // asks for 162 records on two sides, and the image holds 4.
        if (c.LeftOpen) image[9] = 80;
        Fake::AddFile("DISK1.MSA", image);
        EXPECT_EQ(255, Fake::RunProgram("disk1"));
        EXPECT_EQ(Banner + InvalidHeader, Fake::Screen());
        // Message and status are the same in these rows, so the state of the file is what tells
        // whether the walk was completed.
        EXPECT_EQ(c.LeftOpen, Fake::FileIsOpen());
    }
}

TEST(ImageFilePreScan, HeaderFieldsAreTakenBigEndian) {
    // Values that change when their bytes are swapped: 18 would read as 4608, 3 as 768 and 75,
    // which is 4B in hexadecimal, as 19200.
    PrepareFirstPass(PlainImage(Geometry(18, 0, 3, 0x4B)));
    ASSERT_TRUE(ReadHeader());
    ASSERT_TRUE(CheckHeader());
    EXPECT_EQ(18, ImageParams.SectorsPerTrack);
    EXPECT_EQ(0, ImageParams.SidesMinusOne);
    EXPECT_EQ(3, ImageParams.FirstTrack);
    EXPECT_EQ(75, ImageParams.LastTrack);
    // Not a header field: the sector size is 512 without the image saying so.
    EXPECT_EQ(512, ImageParams.BytesPerSector);
    EXPECT_EQ(0, ImageParams.Compressed);
}

// ---- the same-drive rule ----

TEST(ImageFileSameDrive, OnlyADriveLetterAndColonMoveTheTarget) {
    struct Case {
        const char* CommandTail;
        // The extension is added and the file name is put in upper case, while the drive and
        // directories keep the case they were typed in.
        const char* OpenedPath;
        char Drive;
    };
    // An image on A: sends the output to B: and one on B: sends it to A:, even where the command
    // tail asks for the image's own drive. ABC and BACKUP begin with a drive letter but have no
    // colon after it, so they move nothing. An image on C: leaves the requested drive as it is.
    const Case cases[] = {
        {"GAME", "GAME.MSA", 'A'},
        {"GAME B:", "GAME.MSA", 'B'},
        {"BACKUP\\GAME", "BACKUP\\GAME.MSA", 'A'},
        {"BACKUP\\GAME B:", "BACKUP\\GAME.MSA", 'B'},
        {"ABC\\GAME", "ABC\\GAME.MSA", 'A'},
        {"a:game", "a:GAME.MSA", 'B'},
        {"A:GAME", "A:GAME.MSA", 'B'},
        {"A:", "A:UNTITLED.MSA", 'B'},
        {"A:\\IMAGES\\GAME", "A:\\IMAGES\\GAME.MSA", 'B'},
        {"a:\\images\\game", "a:\\images\\GAME.MSA", 'B'},
        {"A:\\IMAGES\\GAME B:", "A:\\IMAGES\\GAME.MSA", 'B'},
        {"B:GAME", "B:GAME.MSA", 'A'},
        {"B:GAME B:", "B:GAME.MSA", 'A'},
        {"b:\\game B:", "b:\\GAME.MSA", 'A'},
        {"C:\\DISKS\\GAME", "C:\\DISKS\\GAME.MSA", 'A'},
        {"C:\\DISKS\\GAME B:", "C:\\DISKS\\GAME.MSA", 'B'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.CommandTail);
        Fake::Reset();
        // Stored under the exact path expected, so the case also depends on how the program
        // completes the name.
        Fake::AddFile(c.OpenedPath, PlainImage(Geometry(9, 1, 0, 0)));
        Fake::QueueKeys("N");
        EXPECT_EQ(1, Fake::RunProgram(c.CommandTail));
        // The drive is kept as a number, 0 for A and 1 for B.
        EXPECT_EQ(c.Drive - 'A', TargetDrive);
        const std::string driveLine = std::string("\r\nExtract to drive  ") + c.Drive + ":\r\n";
        // Searches for this one line instead of comparing the whole screen, and prints the screen
        // if it is not found.
        EXPECT_NE(std::string::npos, Fake::Screen().find(driveLine)) << Fake::Screen();
    }
}

} // namespace
