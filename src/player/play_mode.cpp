/*
 * Maps each PlayMode to its fixed menu label and tooltip text, and turns a stored integer back
 * into a mode.
 */
#include "player/play_mode.h"

QString playModeLabel(PlayMode mode)
{
    switch (mode) {
    case PlayMode::Sequential: return QStringLiteral("顺序播放");
    case PlayMode::RepeatAll: return QStringLiteral("列表循环");
    case PlayMode::Shuffle: return QStringLiteral("随机播放");
    case PlayMode::RepeatOne: return QStringLiteral("单曲循环");
    case PlayMode::StopAfterOne: return QStringLiteral("单曲播放");
    }
    // Reached only for a value outside the enumerators, such as an unchecked cast; the result is
    // an empty string.
    return {};
}

QString playModeTooltip(PlayMode mode)
{
    switch (mode) {
    case PlayMode::Sequential: return QStringLiteral("按列表顺序播放，最后一首结束后停止");
    case PlayMode::RepeatAll: return QStringLiteral("按列表顺序播放，最后一首结束后回到第一首");
    case PlayMode::Shuffle: return QStringLiteral("随机播放当前列表");
    case PlayMode::RepeatOne: return QStringLiteral("当前曲目循环播放");
    case PlayMode::StopAfterOne: return QStringLiteral("只播当前这一首，结束后停止");
    }
    return {};
}

PlayMode playModeFromInt(int value)
{
    // The range is checked before the cast, because PlayMode(7) would be a valid enum value that
    // names no mode; e.g. 5 or -1 give RepeatAll.
    if (value < int(PlayMode::Sequential) || value > int(PlayMode::StopAfterOne))
        return kDefaultPlayMode;
    return PlayMode(value);
}
