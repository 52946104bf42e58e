/*
 * Looks interrupt vectors up in the table at segment 0 and prints them, or the bytes they lead to,
 * one console line per report. The first ReportVectors call keeps the 1Eh vector, so it must run
 * before SpoilParameterTable, which would otherwise compare with 0000:0000. The other lookups are
 * made afresh on each call.
 */
#include "parameter_table.h"
#include "case_block.h"
#include "debug_console.h"
#include "far_memory.h"

namespace {

constexpr uint8_t ParameterVector = 0x1E;
constexpr uint8_t TableSize = 11;
constexpr uint8_t WatchedVectors[] = {0x1B, ParameterVector, 0x23, 0x24};
bool StartKept;
uint16_t StartOffset, StartSegment;

uint16_t VectorOffset(uint8_t vector) {
    // Four bytes a vector, offset word first: 1Eh has its offset at 0078h and its segment at
    // 007Ah.
    return PeekWord(0, static_cast<uint16_t>(vector * 4));
}
uint16_t VectorSegment(uint8_t vector) {
    return PeekWord(0, static_cast<uint16_t>(vector * 4 + 2));
}

void SayFar(uint16_t segment, uint16_t offset) {
    SayHex(segment, 4);
    Say(":");
    SayHex(offset, 4);
}

} // namespace

void ReportVectors(const char* when) {
    // Later reports must not move the start, even once the vector has changed.
    if (!StartKept) {
        StartKept = true;
        StartOffset = VectorOffset(ParameterVector);
        StartSegment = VectorSegment(ParameterVector);
    }
    Say("vectors ");
    Say(when);
    for (uint8_t vector : WatchedVectors) {
        Say(" ");
        SayFar(VectorSegment(vector), VectorOffset(vector));
    }
    Say("\n");
}

void ReportParameterTable(const char* what) {
    const uint16_t segment = VectorSegment(ParameterVector);
    const uint16_t offset = VectorOffset(ParameterVector);
    Say("dpt ");
    Say(what);
    Say(" ");
    SayFar(segment, offset);
    for (uint8_t i = 0; i < TableSize; ++i) {
        Say(" ");
        SayHex(PeekByte(segment, static_cast<uint16_t>(offset + i)), 2);
    }
    Say("\n");
}

void ReportFormatFields(const Frame& f) {
    Say("ids");
    // AL = 9 gives 36 bytes; AL = 0 leaves "ids" alone on the line.
    const uint16_t count = static_cast<uint16_t>(Low(f.AX) * 4u);
    for (uint16_t i = 0; i < count; ++i) {
        Say(" ");
        SayHex(PeekByte(f.ES, static_cast<uint16_t>(f.BX + i)), 2);
    }
    Say("\n");
}

void SpoilParameterTable() {
    if (!Case.SpoilTable) return;
    const uint16_t segment = VectorSegment(ParameterVector);
    const uint16_t offset = VectorOffset(ParameterVector);
    // Compared as written: another segment and offset pair for the same address counts as moved.
    if (segment == StartSegment && offset == StartOffset) return;
    PokeByte(segment, static_cast<uint16_t>(offset + 4), 18);
    PokeByte(segment, static_cast<uint16_t>(offset + 7), 0x6C);
    SayLine("spoiled");
}
