#include "common/number_text.h"

NumberText IntToText(int32_t number) {
    // Work on the magnitude unsigned, so that the lowest value has one too.
    uint32_t magnitude =
        number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    char digits[10];
    uint8_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    NumberText result;
    uint8_t length = 0;
    if (number < 0) result.Text[length++] = '-';
    while (count > 0) result.Text[length++] = digits[--count];
    result.Text[length] = 0;
    return result;
}
