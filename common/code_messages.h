// Tables that give a message for a code, as the stop routines and the disk
// error prompt use them.
#pragma once
#include <stdint.h>

struct CodeMessage {
    uint16_t Code;
    const char* Message;
};

// The message of code, or nullptr when the table has none.
template <unsigned N> const char* FindMessage(const CodeMessage (&table)[N], uint16_t code) {
    for (const CodeMessage& entry : table)
        if (entry.Code == code) return entry.Message;
    return nullptr;
}
