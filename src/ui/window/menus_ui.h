#pragma once

class QAction;
class QActionGroup;
class QMenu;

// The main menu and its actions, built by buildWindowMenus.
struct MenusUi {
    QMenu* mainMenu = nullptr;
    // A/B commands: in the main menu's "播放" and on the A/B button's context menu.
    QMenu* abMenu = nullptr;
    QAction* editAbAction = nullptr;
    QAction* clearAbAction = nullptr;
    QAction* saveSectionAction = nullptr;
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
