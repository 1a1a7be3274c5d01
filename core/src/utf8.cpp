/*
 * Encodes a null-terminated wide string, one code point per wchar_t, as UTF-8 into out. Non-scalar
 * values become U+FFFD, or in strict mode stop it with false, leaving out partly filled.
 */
#include "utf8.h"

#include <cstdint>

bool sorvaneWideToUtf8(const wchar_t* text, std::string& out, bool strict)
{
    out.clear();
    // A null text gives an empty string and success.
    if (!text)
        return true;
    for (; *text; ++text) {
        uint32_t c = uint32_t(*text);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            if (strict)
                return false;
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            // Four bytes, e.g. U+1F600 gives F0 9F 98 80.
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return true;
}
