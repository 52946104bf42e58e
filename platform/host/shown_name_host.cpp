/*
 * Builds a copy of a name in which control bytes, and in a UTF-8 locale malformed bytes, become
 * \xHH text. The one-argument ShownName looks for a byte past ASCII, finds the locale's encoding
 * only then, and passes the answer to the other overload. That one walks the bytes, using
 * SequenceLength to tell whole characters from stray bytes.
 */
#include "platform/host/shown_name_host.h"
#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace {

void AppendEscaped(std::string& shown, unsigned char byte) {
    static const char Digits[] = "0123456789ABCDEF";
    shown += "\\x";
    shown += Digits[byte >> 4];
    shown += Digits[byte & 0x0F];
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at text, 0 when there is none.
size_t SequenceLength(const unsigned char* text) {
    const unsigned char first = text[0];
    if (first < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        // A lower second byte would encode a value below U+0800, which has a shorter form.
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F; // no surrogates
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        if (first == 0xF0) low = 0x90;
        // Keeps the value at or below U+10FFFF.
        if (first == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A name cut off within a sequence fails here or in the loop at its NUL, so nothing past the
    // NUL is read.
    if (text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (!IsContinuation(text[i])) return 0;
    return length;
}

bool LocaleIsUtf8() {
    // A locale object of its own leaves the program's global locale unchanged. The codeset text
    // belongs to it, so the comparison comes before freelocale.
    const locale_t own = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (own == static_cast<locale_t>(0)) return false;
    const char* codeset = nl_langinfo_l(CODESET, own);
    const bool utf8 = codeset != nullptr &&
                      (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    freelocale(own);
    return utf8;
}

} // namespace

std::string ShownName(const char* name, bool utf8Locale) {
    std::string shown;
    const auto* text = reinterpret_cast<const unsigned char*>(name);
    for (size_t at = 0; text[at] != 0;) {
        const unsigned char byte = text[at];
        if (byte < 0x20 || byte == 0x7F) {
            AppendEscaped(shown, byte);
            ++at;
        } else if (!utf8Locale || byte < 0x80) {
            if (byte >= 0x80 && byte <= 0x9F)
                AppendEscaped(shown, byte);
            else
                shown += static_cast<char>(byte);
            ++at;
        } else if (const size_t length = SequenceLength(text + at); length == 0) {
            // Only this byte is escaped; the next one is tried as a new start.
            AppendEscaped(shown, byte);
            ++at;
        } else if (byte == 0xC2 && text[at + 1] <= 0x9F) {
            // A C1 control, U+0080 to U+009F.
            AppendEscaped(shown, byte);
            AppendEscaped(shown, text[at + 1]);
            at += 2;
        } else {
            shown.append(name + at, length);
            at += length;
        }
    }
    return shown;
}

std::string ShownName(const char* name) {
    // The locale decides only how bytes past ASCII show, and finding it costs
    // more than showing a name: it is found for the first such name.
    for (const char* at = name; *at != 0; ++at) {
        if (static_cast<unsigned char>(*at) < 0x80) continue;
        // Found once and kept for the life of the process.
        static const bool utf8 = LocaleIsUtf8();
        return ShownName(name, utf8);
    }
    return ShownName(name, false);
}
