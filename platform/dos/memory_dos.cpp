// The memory routines the compiler may call on its own, for the freestanding
// build: string instructions over the one segment, where ES = DS.
#include <stddef.h>

extern "C" {

void* memcpy(void* target, const void* source, size_t count) {
    void* to = target;
    asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(count) : : "memory");
    return target;
}

void* memmove(void* target, const void* source, size_t count) {
    if (target <= source || static_cast<const char*>(source) + count <= target)
        return memcpy(target, source, count);
    char* to = static_cast<char*>(target) + count - 1;
    const char* from = static_cast<const char*>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return target;
}

void* memset(void* target, int value, size_t count) {
    void* to = target;
    asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return target;
}

int memcmp(const void* first, const void* second, size_t count) {
    const unsigned char* a = static_cast<const unsigned char*>(first);
    const unsigned char* b = static_cast<const unsigned char*>(second);
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] - b[i];
    }
    return 0;
}
}
