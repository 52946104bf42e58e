// The second pass: the buffered reader, plain and packed records, the
// track buffer's bound, the end-of-data errors and the packed-length check.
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

// The two endings differ only in the full stop: the decoder's own errors go without it and DOS
// errors have it.
const std::string Abnormal = "\r\n\r\nProgram terminated abnormally\r\n";
const std::string AbnormalDos = "\r\n\r\nProgram terminated abnormally.\r\n";

constexpr uint8_t Untouched = 0xC3;    // what the track buffer holds before decoding
constexpr uint8_t AfterRecords = 0x5C; // a byte placed after the records under test

MsaGeometry Geometry(uint16_t sectors, uint16_t sidesMinusOne, uint16_t first, uint16_t last) {
    return MsaGeometry{sectors, sidesMinusOne, first, last, MsaId};
}

Bytes Repeated(size_t count, uint8_t value) {
    return Bytes(count, value);
}

Bytes PlainRecord(uint16_t track, uint16_t side, uint16_t sectors = 9) {
    return Record(TrackContents(track, side, static_cast<uint16_t>(sectors * 512)));
}

constexpr size_t GuardSize = 64;

// The value changes from byte to byte (0x3A, 0x3B, 0x38 and so on), so a stray fill or copy is
// unlikely to leave a guard zone as it was.
uint8_t GuardByte(size_t index) {
    return static_cast<uint8_t>(0x3A ^ index);
}

// A buffer with guard zones on both sides, so that a store outside it shows.
template <size_t Size> struct Guarded {
    uint8_t Area[GuardSize + Size + GuardSize];

    // Writes the pattern over the whole area before filling the middle, and returns the address of
    // the middle. The pattern follows the index in the whole area, the same index GuardsIntact
    // uses. Calling it again repairs guards that an earlier case damaged.
    uint8_t* Place(uint8_t fill) {
        for (size_t i = 0; i < sizeof Area; ++i) Area[i] = GuardByte(i);
        for (size_t i = 0; i < Size; ++i) Area[GuardSize + i] = fill;
        return Area + GuardSize;
    }
    bool GuardsIntact() const {
        for (size_t i = 0; i < GuardSize; ++i)
            if (Area[i] != GuardByte(i)) return false;
        for (size_t i = GuardSize + Size; i < sizeof Area; ++i)
            if (Area[i] != GuardByte(i)) return false;
        return true;
    }
};

Guarded<ReadBufferSize> GuardedRead;
Guarded<TrackBufferSize> GuardedTrack;

// A fresh program whose image T.MSA has this header and these bytes after it,
// with ImageParams taken from the header as the first pass leaves them.
void PrepareSecondPass(const MsaGeometry& geometry, const Bytes& afterHeader) {
    Fake::Reset();
    ReadBuffer = GuardedRead.Place(0);
    TrackBuffer = GuardedTrack.Place(Untouched);
    Fake::AddFile("T.MSA", Concat({HeaderBytes(geometry), afterHeader}));
    ImageName.Assign("T");
    // The defaults must come before the geometry, or they would put back 9 sectors, two sides and
    // tracks 0 to 79.
    SetDefaults();
    ImageParams.SectorsPerTrack = geometry.SectorsPerTrack;
    ImageParams.SidesMinusOne = geometry.SidesMinusOne;
    ImageParams.FirstTrack = geometry.FirstTrack;
    ImageParams.LastTrack = geometry.LastTrack;
}

Bytes TrackBufferBytes(size_t count) {
    return Bytes(TrackBuffer, TrackBuffer + count);
}

// ---- one record ----

struct DecodeCase {
    const char* Name;
    uint16_t Sectors;
    Bytes Data;     // the record's data; its length word is the data's size
    Bytes Expected; // the track buffer from its first byte, as far as the case sets it
    // Counts from 1 and names the place of the next byte: 513 after a 512-byte track. It stops at
    // 10244, the last byte of the buffer.
    uint16_t TrackPos;
};

// Runs of every length the decoder fills with overlapping words, 4 to 17
// bytes, each of its own value, so that a byte a run leaves unfilled or one
// it takes from its neighbour shows; then a run of 10 ending the track, so
// that one filled past the run's end shows too.
DecodeCase ShortRuns() {
    DecodeCase c{"runs of 4 to 17 bytes, each filled whole and no further", 1, {}, {}, 513};
    uint16_t filled = 0;
    for (uint8_t length = 4; length <= 17; ++length) {
        const uint8_t value = static_cast<uint8_t>(0x10 + length);
        c.Data = Concat({c.Data, PackedData({::Run(value, length)})});
        c.Expected = Concat({c.Expected, Repeated(length, value)});
        filled = static_cast<uint16_t>(filled + length);
    }
    // The runs of 4 to 17 bytes fill 147 bytes, so 512 - 147 - 10 leaves 355 for the run of 0x77,
    // and the last run ends exactly with the track.
    const uint16_t rest = static_cast<uint16_t>(512 - filled - 10);
    c.Data = Concat({c.Data, PackedData({::Run(0x77, rest), ::Run(0x88, 10)})});
    c.Expected = Concat({c.Expected, Repeated(rest, 0x77), Repeated(10, 0x88)});
    return c;
}

std::vector<DecodeCase> DecodeCases() {
    const Bytes contents = TrackContents(3, 1, 4608);
    // 21 sectors are 10752 bytes, 508 more than the buffer holds.
    const Bytes wide = TrackContents(0, 0, 21 * 512);
    // A packed run is the marker 0xE5, the value and a count with the high byte first: 0x12, 0x00
    // is 4608. The rows that aim a second run at the buffer's end use 20 sectors, or 10240 bytes,
    // because the first run of 10230 or 10239 must leave the track unfinished for the second to be
    // decoded. After 10239 bytes, five of the next eight fill the buffer and the other three land
    // on its last byte.
    return {
        ShortRuns(),
        // A fill past the run of 14 would reach beyond the buffer.
        {"a run of 14 ending at the buffer's last byte",
         20,
         {0xE5, 0x33, 0x27, 0xF6, 0xE5, 0x44, 0x00, 0x0E},
         Concat({Repeated(10230, 0x33), Repeated(14, 0x44)}),
         10244},
        {"a marker byte stored as a run of one",
         9,
         {0xE5, 0xE5, 0x00, 0x01, 0xE5, 0x00, 0x11, 0xFF},
         Concat({{0xE5}, Repeated(4607, 0x00)}),
         4609},
        {"a whole track from one run", 9, {0xE5, 0x00, 0x12, 0x00}, Repeated(4608, 0x00), 4609},
        {"a run of zero count produces nothing",
         9,
         {0xE5, 0x41, 0x00, 0x00, 0xE5, 0x42, 0x12, 0x00},
         Repeated(4608, 0x42),
         4609},
        {"literals before a run",
         9,
         {0x01, 0x02, 0x03, 0xE5, 0x07, 0x11, 0xFD},
         Concat({{0x01, 0x02, 0x03}, Repeated(4605, 0x07)}),
         4609},
        {"a run carrying the track past its end is put out in full",
         9,
         {0xE5, 0x10, 0x11, 0xFD, 0xE5, 0x41, 0x00, 0x05},
         Concat({Repeated(4605, 0x10), Repeated(5, 0x41)}),
         4611},
        {"a run of 10243 stops short of the buffer's last byte",
         9,
         {0xE5, 0x33, 0x28, 0x03},
         Repeated(10243, 0x33),
         10244},
        {"a run of 10244 fills the buffer",
         9,
         {0xE5, 0x33, 0x28, 0x04},
         Repeated(10244, 0x33),
         10244},
        {"a run of 65535 stays within the buffer",
         9,
         {0xE5, 0x33, 0xFF, 0xFF},
         Repeated(10244, 0x33),
         10244},
        {"bytes past the buffer's end land on its last byte",
         20,
         {0xE5, 0x33, 0x27, 0xFF, 0xE5, 0x44, 0x00, 0x08},
         Concat({Repeated(10239, 0x33), Repeated(5, 0x44)}),
         10244},
        {"a packed record longer than the track", 1, PaddedPack(520, 512, 0x09),
         Repeated(512, 0x09), 513},
        {"an auto-packed track", 9, AutoPack(contents), contents, 4609},
        {"a plain track", 9, contents, contents, 4609},
        {"a plain track of one sector", 1, TrackContents(7, 0, 512), TrackContents(7, 0, 512), 513},
        // The last byte of the buffer holds the record's last byte.
        {"a plain track of 21 sectors against the buffer's bound", 21, wide,
         Concat({Bytes(wide.begin(), wide.begin() + 10243), {wide.back()}}), 10244},
    };
}

TEST(TrackDecoderRecords, EachRecordDecodesIntoTheTrackBuffer) {
    for (const DecodeCase& c : DecodeCases()) {
        SCOPED_TRACE(c.Name);
        // The extra byte keeps the record from being the end of the data and lets the last check
        // see whether too much or too little was read.
        PrepareSecondPass(Geometry(c.Sectors, 0, 0, 0), Concat({Record(c.Data), {AfterRecords}}));
        ASSERT_TRUE(OpenImage());
        ASSERT_TRUE(StartTrackReading());
        EXPECT_TRUE(DecodeTrackSide());

        EXPECT_EQ(c.Expected, TrackBufferBytes(c.Expected.size()));
        if (c.Expected.size() < TrackBufferSize) {
            EXPECT_EQ(Untouched, TrackBuffer[c.Expected.size()]);
        }
        EXPECT_EQ(c.TrackPos, TrackPos);
        EXPECT_TRUE(GuardedTrack.GuardsIntact());
        EXPECT_TRUE(GuardedRead.GuardsIntact());
        EXPECT_EQ(c.Data.size(), ImageParams.RecordLength);
        // A length other than the track's size counts as packed, even a longer one: 520 bytes for
        // a 512-byte track give 1.
        EXPECT_EQ(c.Data.size() != c.Sectors * 512u ? 1 : 0, ImageParams.Compressed);
        // The record was consumed exactly: the next byte is the one after it.
        EXPECT_EQ(AfterRecords, NextImageByte());
    }
}

TEST(TrackDecoderRecords, TheReadPositionRunsOnFromRecordToRecord) {
    struct Side {
        Bytes Data;
        Bytes Expected;
    };
    const Bytes c00 = TrackContents(0, 0, 4608);
    const Bytes c01 = TrackContents(0, 1, 4608);
    const Bytes c11 = TrackContents(1, 1, 4608);
    const Bytes c20 = TrackContents(2, 0, 4608);
    // Five records of which the fourth crosses into the second read block.
    const Side sides[] = {
        {c00, c00}, {AutoPack(c01), c01}, {{0xE5, 0x6B, 0x12, 0x00}, Repeated(4608, 0x6B)},
        {c11, c11}, {c20, c20},           {AutoPack(c11), c11},
    };
    Bytes afterHeader;
    for (const Side& side : sides) afterHeader = Concat({afterHeader, Record(side.Data)});
    PrepareSecondPass(Geometry(9, 1, 0, 2), Concat({afterHeader, {AfterRecords}}));
    ASSERT_TRUE(OpenImage());
    ASSERT_TRUE(StartTrackReading());
    // The reader keeps its place in ReadPos and its block in ReadBuffer between calls, so a record
    // that took one byte too many or too few would spoil those after it.
    for (const Side& side : sides) {
        SCOPED_TRACE(side.Data.size());
        EXPECT_TRUE(DecodeTrackSide());
        EXPECT_EQ(side.Expected, TrackBufferBytes(4608));
        EXPECT_EQ(side.Data.size(), ImageParams.RecordLength);
        // The flag must fall back to 0 at a plain record that follows a packed one, as with c11
        // after the run of 0x6B.
        EXPECT_EQ(side.Data.size() != 4608 ? 1 : 0, ImageParams.Compressed);
    }
    EXPECT_EQ(AfterRecords, NextImageByte());
}

// A first record of 16382, 16383 or 16384 bytes puts the second one's length
// word at the end of the first block, across it, or at the start of the next;
// one of 11774 or 11775 bytes makes the second record end on the block's last
// byte or one byte into the next block.
TEST(TrackDecoderRecords, ALengthWordOnABlockBoundaryIsReadWhole) {
    const struct {
        // Counts the length word, so the packed data made for it are two bytes shorter.
        uint16_t FirstRecordSize;
        uint16_t ReadPosAfter;
    } cases[] = {{16382, 4608}, {16383, 4609}, {16384, 4610}, {11774, 16384}, {11775, 1}};
    // The second record takes 2 + 4608 bytes. After a first record of 16382 bytes the reading ends
    // at 20992, which is 4608 into the second block; after 11774 it ends at 16384, the end of the
    // first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FirstRecordSize);
        const Bytes second = TrackContents(0, 1, 4608);
        PrepareSecondPass(
            Geometry(9, 1, 0, 0),
            Concat({Record(PaddedPack(static_cast<uint16_t>(c.FirstRecordSize - 2), 4608, 0x21)),
                    Record(second),
                    {AfterRecords}}));
        ASSERT_TRUE(OpenImage());
        ASSERT_TRUE(StartTrackReading());
        EXPECT_TRUE(DecodeTrackSide());
        EXPECT_EQ(Repeated(4608, 0x21), TrackBufferBytes(4608));
        EXPECT_TRUE(DecodeTrackSide());
        EXPECT_EQ(4608, ImageParams.RecordLength);
        EXPECT_EQ(second, TrackBufferBytes(4608));
        // 16384 and not 0 is expected when the block is just used up, because the next block is
        // read only when another byte is asked for.
        EXPECT_EQ(c.ReadPosAfter, ReadPos);
        EXPECT_EQ(AfterRecords, NextImageByte());
    }
}

// ---- records that end the program ----

TEST(TrackDecoderFailures, BrokenRecordsEndTheProgramWithTheirError) {
    struct Case {
        const char* Name;
        Bytes AfterHeader;
        int GoodSides; // sides decoded before the broken one
        std::string Message;
    };
    const std::string checksum = "Checksum error, uncompression failed.";
    const std::string eof = "Unexpected End Of File";
    // This text and the one above both tell that the data ran out. Which one appears depends on
    // the place: inside a read block it is the end of file, exactly on a 16384-byte boundary it is
    // this one.
    const std::string broken = "MSA header is broken";
    // A packed record that leaves the track unfinished gives the checksum error if another record
    // follows and an end-of-data error if it is the last. A record whose data outlast a full track
    // is a checksum error too, even when the bytes left over are a run of count 0.
    const Case cases[] = {
        {"a packed record, not the last, filling part of the track",
         Concat({Record(PackedData({::Run(0x11, 4000)})), Record(Repeated(4608, 0))}), 0, checksum},
        {"a packed record with two bytes left over",
         Concat(
             {PlainRecord(0, 0), Record({0xE5, 0x00, 0x12, 0x00, 0x01, 0x02}), PlainRecord(1, 0)}),
         1, checksum},
        {"a packed record that completes the track a token early",
         Record({0xE5, 0x00, 0x12, 0x00, 0xE5, 0x00, 0x00, 0x00}), 0, checksum},
        {"a record of length 0 with a record after it",
         Concat({Record({}), Record(Repeated(4608, 0))}), 0, checksum},
        {"a record of length 0 at the end", Record({}), 0, eof},
        {"a last packed record filling part of the track",
         Concat({PlainRecord(0, 0), Record(PackedData({::Run(0x22, 100)}))}), 1, eof},
        {"a plain record cut short", Concat({BigEndian(4608), Repeated(4000, 7)}), 0, eof},
        {"a length word cut short", Concat({PlainRecord(0, 0), {0x12}}), 1, eof},
        {"a run cut short", {0x00, 0x04, 0xE5, 0x41, 0x00}, 0, eof},
        // 3 plain records of 4610 bytes, then 2 + 2552: 16384 bytes.
        {"a last packed record filling part of the track, ending on a block boundary",
         Concat({PlainRecord(0, 0), PlainRecord(1, 0), PlainRecord(2, 0),
                 Record(Repeated(2552, 0x01))}),
         3, broken},
        {"a plain record cut short on a block boundary",
         Concat({PlainRecord(0, 0), PlainRecord(1, 0), PlainRecord(2, 0), BigEndian(4608),
                 Repeated(2552, 0x01)}),
         3, broken},
        // 7 plain records and 2 + 496: 32768 bytes.
        {"data ending on the second block boundary",
         Concat({PlainRecord(0, 0), PlainRecord(1, 0), PlainRecord(2, 0), PlainRecord(3, 0),
                 PlainRecord(4, 0), PlainRecord(5, 0), PlainRecord(6, 0),
                 Record(Repeated(496, 0x01))}),
         7, broken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The header promises 80 tracks, more than the rows hold, so running out of records is not
        // the regular end of the image.
        PrepareSecondPass(Geometry(9, 0, 0, 79), c.AfterHeader);
        ASSERT_TRUE(OpenImage());
        ASSERT_TRUE(StartTrackReading());
        int decoded = 0;
        EXPECT_EQ(255, Fake::RunToEnd([&decoded] {
                      // The loop has no exit of its own: the program's end leaves it, and RunToEnd
                      // hands back the status. The count rises only after DecodeTrackSide returns,
                      // so the broken side is not included.
                      for (;;) {
                          DecodeTrackSide();
                          ++decoded;
                      }
                  }));
        EXPECT_EQ(c.GoodSides, decoded);
        EXPECT_EQ(c.Message + Abnormal, Fake::Screen());
        EXPECT_TRUE(GuardedTrack.GuardsIntact());
        EXPECT_TRUE(GuardedRead.GuardsIntact());
    }
}

// ---- the start of the pass and read errors ----

TEST(TrackDecoderStart, ReadsTheFirstBlockAfterTheHeader) {
    // A block is at most 16384 bytes, so of 20000 bytes only the first part is read. An image with
    // nothing after its header does not end the program here: the function returns false and
    // prints nothing, which leaves the verdict to the caller.
    const struct {
        size_t AfterHeader;
        bool Result;
        uint16_t BytesRead;
        uint8_t ImageEof;
    } cases[] = {
        {0, false, 0, 1},        {1, true, 1, 0},         {16383, true, 16383, 0},
        {16384, true, 16384, 0}, {20000, true, 16384, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.AfterHeader);
        Bytes afterHeader(c.AfterHeader);
        // The factor is odd, so the bytes repeat only after 256 places and a block read from a
        // slightly wrong offset would not compare equal.
        for (size_t i = 0; i < afterHeader.size(); ++i)
            afterHeader[i] = static_cast<uint8_t>(i * 13);
        PrepareSecondPass(Geometry(9, 1, 0, 79), afterHeader);
        ImageEof = 1; // left from an earlier pass: the opening clears it
        // Neither position is at its start, so the checks below show that starting the pass sets
        // ReadPos to 0 and TrackPos to 1.
        TrackPos = 77;
        ReadPos = 77;
        ASSERT_TRUE(OpenImage());
        EXPECT_EQ(0, ImageEof);
        EXPECT_EQ(c.Result, StartTrackReading());
        EXPECT_EQ(c.BytesRead, BytesRead);
        EXPECT_EQ(c.ImageEof, ImageEof);
        EXPECT_EQ(0, ReadPos);
        EXPECT_EQ(1, TrackPos);
        EXPECT_EQ(Bytes(afterHeader.begin(), afterHeader.begin() + c.BytesRead),
                  Bytes(ReadBuffer, ReadBuffer + c.BytesRead));
        EXPECT_TRUE(Fake::Screen().empty());
        if (c.Result) {
            EXPECT_EQ(afterHeader[0], NextImageByte());
        }
    }
}

TEST(TrackDecoderStart, AHeaderThatComesBackShortIsAnInvalidFile) {
    for (size_t size : {0, 1, 5, 9}) {
        SCOPED_TRACE(size);
        PrepareSecondPass(Geometry(9, 1, 0, 79), {});
        // Replaces the file made by the helper; taking 10 - size bytes off the 10-byte header
        // leaves size bytes.
        Fake::AddFile("T.MSA", WithoutLast(HeaderBytes(Geometry(9, 1, 0, 79)), 10 - size));
        ASSERT_TRUE(OpenImage());
        EXPECT_EQ(255, Fake::RunToEnd([] { StartTrackReading(); }));
        EXPECT_EQ("Invalid MSA file" + Abnormal, Fake::Screen());
    }
}

TEST(TrackDecoderStart, ReadErrorsAreDosErrors) {
    // Offset 10 + 16384 = 16394 in the file, where the second read block begins.
    const uint32_t secondBlock = MsaHeaderSize + ReadBufferSize;
    // One read fetches a whole block, so a fault at offset 100 already fails the start of the
    // pass, before a record is decoded.
    const struct {
        const char* Name;
        // Place in the file, header included. Three plain records take 13830 bytes and the fourth
        // would end at 18440, past the first block, so a fault in the second block lets exactly
        // three sides through.
        uint32_t Offset;
        uint16_t Result;
        int GoodSides; // -1: the start of the pass fails
        std::string Message;
    } cases[] = {
        {"in the header", 4, 23, -1, "Data error (CRC error)"},
        {"at the start of the first block", 10, 152, -1, "No disk in drive"},
        {"inside the first block", 100, 21, -1, "Drive not ready"},
        {"at the start of the second block", secondBlock, 29, 3, "Write fault"},
        {"inside the second block", secondBlock + 100, 154, 3, "Unidentified error 154"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Bytes afterHeader;
        for (uint16_t track = 0; track < 5; ++track)
            afterHeader = Concat({afterHeader, PlainRecord(track, 0)});
        PrepareSecondPass(Geometry(9, 0, 0, 4), afterHeader);
        Fake::FailReadAt("T.MSA", c.Offset, c.Result);
        ASSERT_TRUE(OpenImage());
        // Stays -1 until StartTrackReading has returned, which tells a failed start from a fault
        // in the first record.
        int decoded = -1;
        EXPECT_EQ(c.Result, Fake::RunToEnd([&decoded] {
                      StartTrackReading();
                      for (decoded = 0; decoded < 5; ++decoded) DecodeTrackSide();
                  }));
        EXPECT_EQ(c.GoodSides, decoded);
        EXPECT_EQ(c.Message + AbnormalDos, Fake::Screen());
        // The error number is both the exit status and the stored error; for 154, which has no
        // text of its own, it is also part of the message.
        EXPECT_EQ(c.Result, LastError);
    }
}

// ---- whole runs: what reaches the diskette ----

TEST(TrackDecoderWholeRuns, EveryTrackSideIsWrittenInImageOrder) {
    struct Case {
        const char* Name;
        MsaGeometry Geometry;
        bool Packed;
        Bytes Trailing; // bytes after the last record, which are ignored
    };
    const Case cases[] = {
        {"a single track, one side, plain", Geometry(9, 0, 0, 0), false, {}},
        {"tracks 10 to 12, two sides, packed", Geometry(9, 1, 10, 12), true, {}},
        {"tracks 5 to 7, one side, 18 sectors, plain", Geometry(18, 0, 5, 7), false, {}},
        {"the last track, two sides, 20 sectors, packed", Geometry(20, 1, 79, 79), true, {}},
        {"one-sector tracks with bytes after the records",
         Geometry(1, 1, 0, 2),
         false,
         {0xE5, 0x00, 0x12, 0x00, 0x07}},
        {"a whole diskette, packed", Geometry(9, 1, 0, 79), true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fake::Reset();
        // The header fixes the number of records, so reading ends after the last track side and
        // the trailing bytes are not taken for another record: three tracks on two sides are six
        // records.
        Fake::AddFile("DISK.MSA", Concat({BuildImage(c.Geometry, c.Packed), c.Trailing}));
        EXPECT_EQ(0, Fake::RunProgram("disk /C"));

        std::vector<std::pair<int, int>> expectedOrder;
        for (int track = c.Geometry.FirstTrack; track <= c.Geometry.LastTrack; ++track)
            for (int side = 0; side <= c.Geometry.SidesMinusOne; ++side)
                expectedOrder.emplace_back(track, side);
        std::vector<std::pair<int, int>> order;
        Bytes written;
        // Function 0x03 is the BIOS sector write; CH holds the track, DH the head and AL the
        // number of sectors.
        for (const BiosCall& call : Fake::BiosCallsOf(0x03)) {
            order.emplace_back(HighByte(call.In.CX), HighByte(call.In.DX));
            EXPECT_EQ(c.Geometry.SectorsPerTrack, LowByte(call.In.AX));
            written = Concat({written, call.Data});
        }
        EXPECT_EQ(expectedOrder, order);
        EXPECT_EQ(ExpectedTracks(c.Geometry), written);
        EXPECT_FALSE(Fake::FileIsOpen());
    }
}

} // namespace
