/*
 * Tells a C caller, with 1 or 0, whether a file name ends in a known audio or video suffix. It
 * lowercases the text after the last dot and compares it against a fixed list.
 */
#include "sorvane_core.h"

#include <cstring>

namespace {

// Lower case, in the order the player lists them.
constexpr const char* kSuffixes[] = {
    "mp3", "wav", "flac", "aac", "m4a", "m4b", "m4r", "ogg", "opus", "wma", "aiff", "aif",
    "aifc", "amr", "awb", "ac3", "eac3", "dts", "ape", "tta", "tak", "wv", "mpc", "mp2",
    "mp1", "ra", "ram", "au", "voc", "caf", "3ga", "weba", "mka", "dsf", "dff", "spx",
    "adts", "mp4", "m4v", "mov", "mkv", "webm", "avi", "wmv", "asf", "flv", "ts", "m2ts",
    "mts", "mpg", "mpeg", "vob", "3gp", "3g2", "f4v", "rmvb", "rm", "ogv", "oga",
};
static_assert(sizeof(kSuffixes) / sizeof(kSuffixes[0]) == 59);

} // namespace

extern "C" int sorvane_is_supported_media_name(const char* name)
{
    if (!name || !*name)
        return 0;
    const char* dot = std::strrchr(name, '.');
    // A name with no dot, or one ending in a dot, has no suffix and is rejected.
    if (!dot || !dot[1])
        return 0;
    char ext[16] = {};
    size_t n = 0;
    // At most 15 characters are copied, so ext always stays terminated; "Song.MP3" yields "mp3"
    // and matches.
    for (const char* p = dot + 1; *p && n < 15; ++p) {
        char c = *p;
        if (c == '/' || c == '\\')
            return 0; // the dot belonged to a directory
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        ext[n++] = c;
    }
    for (const char* s : kSuffixes) {
        if (std::strcmp(ext, s) == 0)
            return 1;
    }
    return 0;
}
