#pragma once

class QActionGroup;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QSlider;
class QTimer;
class QToolButton;
class QWidget;

// The hidden tempo slider's range is 0..kTempoSliderMax; its midpoint is 100 %.
inline constexpr int kTempoSliderMax = 1000;

// The control bar's widgets, built by buildMainWindowTree; the transport drives them
// and WindowChrome fits them to the window's width.
struct ControlBarUi {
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

    // The 50 ms position timer, a child of the window.
    QTimer* tick = nullptr;
};
