/*
 * Checks sorvane_is_supported_media_name, which returns 1 or 0, against recognised suffixes in any
 * case, dots inside directory names, separators after the dot, a trailing dot, empty, null and
 * overlong names.
 */
#include "sorvane_core.h"

#include <gtest/gtest.h>

TEST(MediaSuffix, KnownAndUnknownNames)
{
    struct Case { const char* name; int supported; };
    const Case cases[] = {
        {"song.MP3", 1}, {"a.b/track.flac", 1}, {"x.Opus", 1}, {"clip.m2ts", 1}, {"v.oga", 1},
        {"noext", 0}, {"ends.", 0}, {"dir.mp3/file", 0}, {"dir.mp3\\file", 0}, {"clip.mp3x", 0},
        {"", 0}, {nullptr, 0}, {"a.verylongsuffixthatgoesonandon", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorvane_is_supported_media_name(c.name), c.supported) << (c.name ? c.name : "(null)");
}
