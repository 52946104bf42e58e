// The memory routines the compiler may call on its own.
#include <stddef.h>

extern "C" {

void* memcpy(void* target, const void* source, size_t count) {
    char* to = static_cast<char*>(target);
    const char* from = static_cast<const char*>(source);
    while (count--) *to++ = *from++;
    return target;
}

void* memmove(void* target, const void* source, size_t count) {
    char* to = static_cast<char*>(target);
    const char* from = static_cast<const char*>(source);
    // Relies on memcpy copying upwards, which overlapping ranges need when the target is lower. A
    // higher target is copied from the end: with to = from + 1 and count 3, bytes 2, 1 and 0 move
    // in turn, each read before it is overwritten.
    if (to <= from) return memcpy(target, source, count);
    while (count--) to[count] = from[count];
    return target;
}

void* memset(void* target, int value, size_t count) {
    char* to = static_cast<char*>(target);
    while (count--) *to++ = static_cast<char>(value);
    return target;
}

int memcmp(const void* first, const void* second, size_t count) {
    // Unsigned, so that 80h compares greater than 7Fh.
    const unsigned char* a = static_cast<const unsigned char*>(first);
    const unsigned char* b = static_cast<const unsigned char*>(second);
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] - b[i];
    }
    return 0;
}
}
