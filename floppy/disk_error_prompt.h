// Puts a diskette failure to the user: Abort, Retry or Ignore.
#pragma once
#include <stdint.h>

constexpr uint8_t PromptWriting = 1; // the message goes on with track and sector
constexpr uint8_t PromptNoLocation = 2;
constexpr uint8_t PromptFormatting = 3; // the message goes on with the track formatted

constexpr uint8_t AnswerAbort = 1;
constexpr uint8_t AnswerRetry = 2;
constexpr uint8_t AnswerIgnore = 3;

// Reads the status from LastError; returns the answer.
uint8_t DiskErrorPrompt(uint8_t promptMode);
