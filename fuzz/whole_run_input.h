// The layout of one input of the whole-run target. A short fixed head gives
// the sizes of the small sections, and the image file takes all the rest, so
// that a mutation inside the image never moves the other sections:
//
//   byte 0  length of the command tail
//   byte 1  number of keys in the queue
//   byte 2  number of BIOS answers (three bytes each: flags, AH, AL)
//   byte 3  the file call (open, read or close, counted from 1) that fails; 0 for none
//   byte 4  its DOS error code; 0 cuts the file instead: a read then delivers its share
//           of the request with no error and the file ends there, and a later opening
//           finds the file shrunk to its share
//   byte 5  that share, in 255ths
//   byte 6  number of read-back faults (three bytes each: the BIOS call they strike,
//           counted from 1 over calls of every function, the fault, and its value)
//   then the command tail, the keys, the answers, the read-back faults, and the image file
#pragma once
#include <stddef.h>
#include <stdint.h>

struct WholeRunInput {
    const uint8_t* Tail;
    size_t TailSize;
    const uint8_t* Keys;
    size_t KeyCount;
    const uint8_t* Answers;
    size_t AnswerCount;
    uint32_t FaultCall;
    uint8_t FaultCode;
    uint8_t FaultShare;
    const uint8_t* ReadBackFaults;
    size_t ReadBackFaultCount;
    const uint8_t* Image;
    size_t ImageSize;
};

constexpr size_t WholeRunHeadSize = 7;
constexpr size_t BiosAnswerSize = 3;
constexpr size_t ReadBackFaultSize = 3;

// What a read-back fault does to the call it strikes, through the stand-in's
// queues; any other value of the fault byte does nothing. A fault that meets
// a call of another function does nothing either.
enum class ReadBackFault : uint8_t {
    WrongStore = 0, // a write that succeeds keeps sector value (from 1) with other bytes
    ShortRead = 1,  // a read that succeeds delivers only its first value sectors
    EmptyRead = 2,  // a read that succeeds delivers nothing
    FailedRead = 3, // a read fails with status value, once the input's answers are used up
};

// Sections that the input is too short for are cut to what is there.
inline WholeRunInput SplitWholeRunInput(const uint8_t* data, size_t size) {
    WholeRunInput input = {};
    uint8_t head[WholeRunHeadSize] = {};
    for (size_t i = 0; i < WholeRunHeadSize && i < size; ++i) head[i] = data[i];
    size_t at = size < WholeRunHeadSize ? size : WholeRunHeadSize;
    auto take = [&](size_t wanted) {
        const size_t left = size - at;
        const size_t taken = wanted < left ? wanted : left;
        at += taken;
        return taken;
    };
    input.Tail = data + at;
    input.TailSize = take(head[0]);
    input.Keys = data + at;
    input.KeyCount = take(head[1]);
    input.Answers = data + at;
    input.AnswerCount = take(head[2] * BiosAnswerSize) / BiosAnswerSize;
    at = static_cast<size_t>(input.Answers - data) + input.AnswerCount * BiosAnswerSize;
    input.ReadBackFaults = data + at;
    input.ReadBackFaultCount = take(head[6] * ReadBackFaultSize) / ReadBackFaultSize;
    at = static_cast<size_t>(input.ReadBackFaults - data) +
         input.ReadBackFaultCount * ReadBackFaultSize;
    input.FaultCall = head[3];
    input.FaultCode = head[4];
    input.FaultShare = head[5];
    input.Image = data + at;
    input.ImageSize = size - at;
    return input;
}
