#pragma once

// How the window's parts reach its widgets.
//
// MainWindow builds the widget tree once (buildMainWindowTree, main_window_layout.cpp)
// and fills this struct with plain pointers; the widgets themselves are owned by the
// tree. Each part (TransportController, LibraryBrowser, TrackViews, WindowChrome,
// WindowPreferences, ...) is handed the widgets it drives at construction and keeps
// them. Parts talk to each other only through signals wired in MainWindow: a part
// never reaches into the widgets another part drives, and never into MainWindow.
//
// Fields are grouped by where they sit on screen. Null means "not built" (a part must
// cope with that for the fields it does not own). The menus and their actions are
// filled by WindowMenus after the tree is built.

#include <QSize>

class QAction;
class QActionGroup;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMainWindow;
class QMenu;
class QSlider;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeWidget;
class QWidget;

// Size of one song tile; the tile grid adds 4 px each way.
inline constexpr QSize kTrackTileSize{176, 90};
// The hidden tempo slider's range is 0..kTempoSliderMax; its midpoint is 100 %.
inline constexpr int kTempoSliderMax = 1000;

struct MainWindowUi {
    QMainWindow* window = nullptr;
    QWidget* centralRoot = nullptr;

    // Title bar
    QWidget* titleBar = nullptr;
    QLabel* appIconLabel = nullptr;
    QLabel* appNameLabel = nullptr;
    QToolButton* lookButton = nullptr;
    QToolButton* menuButton = nullptr;
    QToolButton* compactModeButton = nullptr;
    QToolButton* minButton = nullptr;
    QToolButton* maxButton = nullptr;
    QToolButton* closeButton = nullptr;

    // Folder card and song card
    QSplitter* splitter = nullptr;
    QLineEdit* searchEdit = nullptr;
    QTreeWidget* folderView = nullptr;
    QLabel* trackCaptionTitle = nullptr;
    QLabel* trackCaptionCount = nullptr;
    QToolButton* clearPlayedButton = nullptr;
    QToolButton* trackViewButton = nullptr;
    QActionGroup* trackViewGroup = nullptr; // "列表" (data false), "卡片式" (data true)
    QStackedWidget* trackStack = nullptr;   // page 0 list, page 1 tiles
    QTreeWidget* playlistView = nullptr;
    QListWidget* tileView = nullptr;

    // Waveform card. waveformView is the WaveformWidget (the transport drives it).
    QFrame* waveCard = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* subtitleLabel = nullptr;
    QWidget* waveformView = nullptr;

    // Control bar
    QFrame* controlBar = nullptr;
    QHBoxLayout* controlBarLayout = nullptr;
    QHBoxLayout* controlLeftLayout = nullptr;
    QHBoxLayout* volumeRow = nullptr;
    QToolButton* modeButton = nullptr;
    QMenu* modeMenu = nullptr;
    QActionGroup* modeGroup = nullptr; // data: int(PlayMode)
    QToolButton* restartButton = nullptr;
    QToolButton* prevButton = nullptr;
    QToolButton* playButton = nullptr;
    QToolButton* nextButton = nullptr;
    QToolButton* resetAllButton = nullptr;
    QToolButton* favoriteButton = nullptr;
    QWidget* pitchCluster = nullptr;
    QToolButton* pitchReset = nullptr;
    QLabel* pitchLabel = nullptr;
    QToolButton* pitchUp = nullptr;
    QToolButton* pitchDown = nullptr;
    QWidget* centsCluster = nullptr;
    QToolButton* centsReset = nullptr;
    QLabel* centsLabel = nullptr;
    QToolButton* centsUp = nullptr;
    QToolButton* centsDown = nullptr;
    QWidget* tempoCluster = nullptr;
    QToolButton* tempoReset = nullptr;
    QLabel* tempoLabel = nullptr;
    QToolButton* tempoUp = nullptr;
    QToolButton* tempoDown = nullptr;
    QToolButton* setAButton = nullptr;
    QToolButton* setBButton = nullptr;
    QToolButton* editAbButton = nullptr;
    QToolButton* clearAbButton = nullptr;
    // The speed trainer's state ("练习 3/7 · 80%"), hidden while it is idle.
    QToolButton* trainerStatus = nullptr;
    QToolButton* waveToggle = nullptr;
    QToolButton* muteButton = nullptr;
    QSlider* volumeSlider = nullptr;
    QToolButton* outputDeviceButton = nullptr;

    // Value holders of key shift, fine tuning and tempo: children of the window,
    // never shown, never in a layout.
    QSlider* pitchSlider = nullptr;
    QSlider* centsSlider = nullptr;
    QSlider* tempoSlider = nullptr;

    // Timers, children of the window: the 50 ms position timer (transport) and the
    // 120 ms single-shot search delay (browser).
    QTimer* tick = nullptr;
    QTimer* searchDebounce = nullptr;

    // Menus (WindowMenus)
    QMenu* mainMenu = nullptr;
    // A/B commands: in the main menu's "播放" and on the A/B button's context menu.
    QMenu* abMenu = nullptr;
    QAction* editAbAction = nullptr;
    QAction* clearAbAction = nullptr;
    QAction* speedTrainerAction = nullptr;
    QMenu* lookMenu = nullptr;
    QActionGroup* lookGroup = nullptr;
    QAction* chooseHomeAction = nullptr;
    QAction* addFilesAction = nullptr;
    QAction* addFolderAction = nullptr;
    QAction* copyPathAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* playPauseAction = nullptr;
    QAction* fadeInAction = nullptr;
    QAction* fadeOutAction = nullptr;
    QAction* highQualityStretchAction = nullptr;
    QAction* shortcutsAction = nullptr;
    QAction* privacyAction = nullptr;
    QAction* noticeAction = nullptr;
    QAction* programLicenseAction = nullptr;
    QAction* rubberBandLicenseAction = nullptr;
    QAction* soundTouchLicenseAction = nullptr;
    QAction* lameLicenseAction = nullptr;
    QAction* ffmpegLicenseAction = nullptr;
    QAction* aboutAction = nullptr;
};
