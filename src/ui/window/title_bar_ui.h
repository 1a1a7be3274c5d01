#pragma once

class QLabel;
class QToolButton;
class QWidget;

// The title bar's widgets, built by buildMainWindowTree; WindowChrome drives them.
struct TitleBarUi {
    QWidget* titleBar = nullptr;
    QLabel* appIconLabel = nullptr;
    QLabel* appNameLabel = nullptr;
    QToolButton* lookButton = nullptr;
    QToolButton* menuButton = nullptr;
    QToolButton* compactModeButton = nullptr;
    QToolButton* minButton = nullptr;
    QToolButton* maxButton = nullptr;
    QToolButton* closeButton = nullptr;
};
