#pragma once

#include <QSize>

class QActionGroup;
class QLabel;
class QListWidget;
class QStackedWidget;
class QToolButton;
class QTreeWidget;

// Size of one song tile; the tile grid adds 4 px each way.
inline constexpr QSize kTrackTileSize{176, 90};

// The song card's widgets, built by buildMainWindowTree; TrackViews drives them.
struct SongsUi {
    QLabel* trackCaptionTitle = nullptr;
    QLabel* trackCaptionCount = nullptr;
    QToolButton* clearPlayedButton = nullptr;
    QToolButton* trackViewButton = nullptr;
    QActionGroup* trackViewGroup = nullptr; // "列表" (data false), "卡片式" (data true)
    QStackedWidget* trackStack = nullptr;   // page 0 list, page 1 tiles
    QTreeWidget* playlistView = nullptr;
    QListWidget* tileView = nullptr;
};
