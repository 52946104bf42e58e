/*
 * Runs the whole program once on an unpacked image of the default geometry, then compares the
 * joined data of its disk writes with the image's tracks and checks the verdict.
 */
#include "support/fake_platform.h"
#include "support/msa_writer.h"
#include <gtest/gtest.h>

TEST(WholeRun, WritesEveryTrackSideOfAPlainImage) {
    Fake::Reset();
    MsaGeometry geometry;
    Fake::AddFile("DISK1.MSA", BuildImage(geometry, false));
    EXPECT_EQ(0, Fake::RunProgram("disk1 /C"));
    Bytes written;
    for (const BiosCall& call : Fake::BiosCallsOf(0x03))
        written.insert(written.end(), call.Data.begin(), call.Data.end());
    EXPECT_EQ(ExpectedTracks(geometry), written);
    EXPECT_NE(std::string::npos, Fake::Screen().find("Operation successful.\r\n"));
}
