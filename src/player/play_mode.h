#pragma once

#include <QString>

// Stored as its integer value under the preference "playback/mode".
enum class PlayMode : int {
    Sequential = 0,
    RepeatAll = 1,
    Shuffle = 2,
    RepeatOne = 3,
    StopAfterOne = 4,
};

inline constexpr PlayMode kDefaultPlayMode = PlayMode::RepeatAll;

// Menu label, e.g. "列表循环".
QString playModeLabel(PlayMode mode);
QString playModeTooltip(PlayMode mode);
// A stored value outside 0..4 reads as the default mode.
PlayMode playModeFromInt(int value);
