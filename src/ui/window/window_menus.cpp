#include "ui/window/window_menus.h"

#include "ui/window/main_window_ui.h"

#include <QActionGroup>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>

void buildWindowMenus(QMainWindow* window, MainWindowUi& ui)
{
    ui.mainMenu = new QMenu(window);
    ui.mainMenu->setObjectName(QStringLiteral("mainMenu"));

    QMenu* file = ui.mainMenu->addMenu(QStringLiteral("文件"));
    ui.chooseHomeAction = file->addAction(QStringLiteral("添加分组文件夹…"));
    ui.addFilesAction = file->addAction(QStringLiteral("添加音频…"));
    ui.addFilesAction->setShortcut(QKeySequence::Open);
    ui.addFolderAction = file->addAction(QStringLiteral("导入文件夹…"));
    file->addSeparator();
    ui.copyPathAction = file->addAction(QStringLiteral("复制路径"));
    file->addSeparator();
    ui.quitAction = file->addAction(QStringLiteral("退出"));
    ui.quitAction->setShortcut(QKeySequence::Quit);

    QMenu* play = ui.mainMenu->addMenu(QStringLiteral("播放"));
    ui.playPauseAction = play->addAction(QStringLiteral("播放/暂停"));
    // Shown in the menu only: the window-wide Space key goes through the event filter.
    ui.playPauseAction->setShortcut(QKeySequence(Qt::Key_Space));
    ui.playPauseAction->setShortcutContext(Qt::WidgetShortcut);
    ui.playPauseAction->setAutoRepeat(false);
    play->addSeparator();
    ui.fadeInAction = play->addAction(QStringLiteral("淡入"));
    ui.fadeInAction->setCheckable(true);
    ui.fadeInAction->setToolTip(QStringLiteral("开始播放时音量由小到大"));
    ui.fadeOutAction = play->addAction(QStringLiteral("淡出"));
    ui.fadeOutAction->setCheckable(true);
    ui.fadeOutAction->setToolTip(QStringLiteral("暂停、停止或曲终时音量由大到小"));
    play->addSeparator();
    ui.highQualityStretchAction = play->addAction(QStringLiteral("高音质变速"));
    ui.highQualityStretchAction->setCheckable(true);
    ui.highQualityStretchAction->setToolTip(QStringLiteral("放慢时鼓点和拨弦不再重复出现，导出也用此音质；更占 CPU"));

    play->addSeparator();
    ui.abMenu = play->addMenu(QStringLiteral("A/B"));
    ui.abMenu->setObjectName(QStringLiteral("abMenu"));
    ui.editAbAction = ui.abMenu->addAction(QStringLiteral("修改 A/B 时间…"));
    ui.clearAbAction = ui.abMenu->addAction(QStringLiteral("清除 A/B"));
    ui.abMenu->addSeparator();
    ui.speedTrainerAction = ui.abMenu->addAction(QStringLiteral("变速练习…"));
    if (ui.editAbButton) {
        // The button's click edits the times; its context menu offers the rest.
        ui.editAbButton->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(ui.editAbButton, &QWidget::customContextMenuRequested, ui.abMenu,
                         [menu = ui.abMenu, b = ui.editAbButton](const QPoint& at) { menu->popup(b->mapToGlobal(at)); });
    }

    QMenu* help = ui.mainMenu->addMenu(QStringLiteral("帮助"));
    ui.shortcutsAction = help->addAction(QStringLiteral("快捷键"));
    ui.privacyAction = help->addAction(QStringLiteral("隐私政策"));
    QMenu* licenses = help->addMenu(QStringLiteral("开源许可证"));
    ui.noticeAction = licenses->addAction(QStringLiteral("声明"));
    ui.programLicenseAction = licenses->addAction(QStringLiteral("Sorvane（GPL v3 或更高版本）"));
    ui.rubberBandLicenseAction = licenses->addAction(QStringLiteral("Rubber Band（GPL v2 或更高版本）"));
    ui.soundTouchLicenseAction = licenses->addAction(QStringLiteral("SoundTouch（LGPL v2.1）"));
    ui.lameLicenseAction = licenses->addAction(QStringLiteral("LAME（LGPL v2）"));
    ui.ffmpegLicenseAction = licenses->addAction(QStringLiteral("FFmpeg（LGPL）"));
    ui.aboutAction = help->addAction(QStringLiteral("关于"));

    // The menu's shortcuts must work while the menu is closed.
    window->addActions({ui.addFilesAction, ui.quitAction});

    if (ui.menuButton) {
        ui.menuButton->setMenu(ui.mainMenu);
        ui.menuButton->setPopupMode(QToolButton::InstantPopup);
    }

    if (ui.lookButton) {
        ui.lookMenu = new QMenu(ui.lookButton);
        ui.lookMenu->setObjectName(QStringLiteral("lookMenuPopup"));
        ui.lookGroup = new QActionGroup(window);
        ui.lookGroup->setExclusive(true);
        ui.lookButton->setMenu(ui.lookMenu);
        ui.lookButton->setPopupMode(QToolButton::InstantPopup);
    }
}
