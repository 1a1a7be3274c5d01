/*
 * Builds the main menu and its submenus and stores each action in ui.menus for other parts to
 * connect. It also attaches menus to the title-bar buttons and to the A/B button. It reads
 * ui.controls and ui.title, so it runs after buildMainWindowTree, and null buttons are skipped. No
 * action's triggered signal is connected here, and the look menu and its group are created without
 * entries.
 */
#include "ui/window/window_menus.h"

#include "ui/window/main_window_ui.h"

#include <QActionGroup>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>

void buildWindowMenus(QMainWindow* window, MainWindowUi& ui)
{
    // The menu is parented to the window, so it lives as long as the window even though it is
    // shown only through the menu button.
    ui.menus.mainMenu = new QMenu(window);
    ui.menus.mainMenu->setObjectName(QStringLiteral("mainMenu"));

    QMenu* file = ui.menus.mainMenu->addMenu(QStringLiteral("文件"));
    ui.menus.chooseHomeAction = file->addAction(QStringLiteral("添加分组文件夹…"));
    ui.menus.addFilesAction = file->addAction(QStringLiteral("添加音频…"));
    // QKeySequence::Open and Quit resolve to the platform's standard keys, so the actual keys
    // differ between systems.
    ui.menus.addFilesAction->setShortcut(QKeySequence::Open);
    ui.menus.addFolderAction = file->addAction(QStringLiteral("导入文件夹…"));
    file->addSeparator();
    ui.menus.copyPathAction = file->addAction(QStringLiteral("复制路径"));
    file->addSeparator();
    ui.menus.quitAction = file->addAction(QStringLiteral("退出"));
    ui.menus.quitAction->setShortcut(QKeySequence::Quit);

    QMenu* play = ui.menus.mainMenu->addMenu(QStringLiteral("播放"));
    ui.menus.playPauseAction = play->addAction(QStringLiteral("播放/暂停"));
    // Shown in the menu only: the window-wide Space key goes through the event filter.
    ui.menus.playPauseAction->setShortcut(QKeySequence(Qt::Key_Space));
    ui.menus.playPauseAction->setShortcutContext(Qt::WidgetShortcut);
    // Auto-repeat is off, so holding Space does not fire the action over and over.
    ui.menus.playPauseAction->setAutoRepeat(false);
    play->addSeparator();
    ui.menus.fadeInAction = play->addAction(QStringLiteral("淡入"));
    // The checkable actions hold their own on and off state; code that connects them reads
    // isChecked.
    ui.menus.fadeInAction->setCheckable(true);
    ui.menus.fadeInAction->setToolTip(QStringLiteral("开始播放时音量由小到大"));
    ui.menus.fadeOutAction = play->addAction(QStringLiteral("淡出"));
    ui.menus.fadeOutAction->setCheckable(true);
    ui.menus.fadeOutAction->setToolTip(QStringLiteral("暂停、停止或曲终时音量由大到小"));
    play->addSeparator();
    ui.menus.highQualityStretchAction = play->addAction(QStringLiteral("高音质变速"));
    ui.menus.highQualityStretchAction->setCheckable(true);
    ui.menus.highQualityStretchAction->setToolTip(QStringLiteral("放慢时鼓点和拨弦不再重复出现，导出也用此音质；更占 CPU"));

    play->addSeparator();
    // The A/B submenu is a QMenu of its own, so the same object serves both the main menu and the
    // A/B button's context menu.
    ui.menus.abMenu = play->addMenu(QStringLiteral("A/B"));
    ui.menus.abMenu->setObjectName(QStringLiteral("abMenu"));
    ui.menus.editAbAction = ui.menus.abMenu->addAction(QStringLiteral("修改 A/B 时间…"));
    ui.menus.clearAbAction = ui.menus.abMenu->addAction(QStringLiteral("清除 A/B"));
    ui.menus.saveSectionAction = ui.menus.abMenu->addAction(QStringLiteral("保存为段落…"));
    ui.menus.saveSectionAction->setObjectName(QStringLiteral("saveSectionAction"));
    ui.menus.abMenu->addSeparator();
    ui.menus.speedTrainerAction = ui.menus.abMenu->addAction(QStringLiteral("变速练习…"));
    if (ui.controls.editAbButton) {
        // The button's click edits the times; its context menu offers the rest.
        ui.controls.editAbButton->setContextMenuPolicy(Qt::CustomContextMenu);
        // The A/B menu is the connection's context, so the connection is dropped if the menu is
        // destroyed. popup does not block, and it opens at the click point mapped to global
        // coordinates.
        QObject::connect(ui.controls.editAbButton, &QWidget::customContextMenuRequested, ui.menus.abMenu,
                         [menu = ui.menus.abMenu, b = ui.controls.editAbButton](const QPoint& at) { menu->popup(b->mapToGlobal(at)); });
    }

    QMenu* help = ui.menus.mainMenu->addMenu(QStringLiteral("帮助"));
    ui.menus.shortcutsAction = help->addAction(QStringLiteral("快捷键"));
    ui.menus.privacyAction = help->addAction(QStringLiteral("隐私政策"));
    QMenu* licenses = help->addMenu(QStringLiteral("开源许可证"));
    ui.menus.noticeAction = licenses->addAction(QStringLiteral("声明"));
    ui.menus.programLicenseAction = licenses->addAction(QStringLiteral("Sorvane（GPL v3 或更高版本）"));
    ui.menus.rubberBandLicenseAction = licenses->addAction(QStringLiteral("Rubber Band（GPL v2 或更高版本）"));
    ui.menus.soundTouchLicenseAction = licenses->addAction(QStringLiteral("SoundTouch（LGPL v2.1）"));
    ui.menus.lameLicenseAction = licenses->addAction(QStringLiteral("LAME（LGPL v2）"));
    ui.menus.ffmpegLicenseAction = licenses->addAction(QStringLiteral("FFmpeg（LGPL）"));
    ui.menus.aboutAction = help->addAction(QStringLiteral("关于"));

    // The menu's shortcuts must work while the menu is closed.
    window->addActions({ui.menus.addFilesAction, ui.menus.quitAction});

    if (ui.title.menuButton) {
        ui.title.menuButton->setMenu(ui.menus.mainMenu);
        // InstantPopup opens the menu on press, so the button has no click action of its own.
        ui.title.menuButton->setPopupMode(QToolButton::InstantPopup);
    }

    if (ui.title.lookButton) {
        // The look menu is parented to the look button and the group to the window. Because the
        // group is exclusive, only one of its checkable actions can be checked at a time.
        ui.menus.lookMenu = new QMenu(ui.title.lookButton);
        ui.menus.lookMenu->setObjectName(QStringLiteral("lookMenuPopup"));
        ui.menus.lookGroup = new QActionGroup(window);
        ui.menus.lookGroup->setExclusive(true);
        ui.title.lookButton->setMenu(ui.menus.lookMenu);
        ui.title.lookButton->setPopupMode(QToolButton::InstantPopup);
    }
}
