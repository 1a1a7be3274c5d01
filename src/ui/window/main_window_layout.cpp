/*
 * Builds the main window's whole widget tree in one pass and stores every widget that other code
 * needs into a MainWindowUi; nothing here connects signals. buildMainWindowTree is the entry
 * point: it stacks the title bar, a splitter holding the folder and song cards, the wave card and
 * the control bar, then adds three hidden sliders. Each build helper makes one region and writes
 * its widgets into the matching part of the ui struct. The control-bar helpers append to
 * c.controlLeftLayout, so that layout must exist first, and the order of their calls is the
 * left-to-right order of the bar. Widgets are made without parents and become owned once they are
 * added to layouts and the root is set as the central widget; the hidden sliders and action groups
 * are parented to the window directly.
 */
#include "ui/window/main_window_layout.h"

#include "player/play_mode.h"
#include "ui/common/accessible_names.h"
#include "ui/window/main_window_ui.h"
#include "ui/transport/waveform_widget.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The ":/" prefix makes QPixmap load the icon from Qt's compiled-in resources rather than from
// disk.
const QString kAppIconPath = QStringLiteral(":/icons/app.png");

// Wraps makeToolButton (auto-raise, no focus, 20 px icon) and only pins the button to a 36 by 36
// square for the title bar's window buttons.
QToolButton* makeChromeButton(const QString& tooltip, const QString& objectName)
{
    QToolButton* button = makeToolButton(tooltip, objectName);
    button->setFixedSize(36, 36);
    return button;
}

// A button whose click opens its menu at once (InstantPopup) rather than needing the arrow part.
// The icon is drawn at icon px inside a fixed side px square: the title bar uses 22 in 36 and the
// song caption uses 18 in 32.
QToolButton* makeIconOnlyMenuButton(const QString& tooltip, const QString& objectName, int icon, int side)
{
    QToolButton* button = makeToolButton(tooltip, objectName);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(icon, icon));
    button->setFixedSize(side, side);
    return button;
}

// Every step button shares the object name "stepTiny", so a single style rule covers all six. The
// 14 px icon replaces makeToolButton's default of 20 so that it fits the 18 px box, which lets two
// buttons stack beside a value label.
QToolButton* makeStepButton(const QString& tooltip)
{
    QToolButton* button = makeToolButton(tooltip, QStringLiteral("stepTiny"));
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(18, 18);
    return button;
}

// A 1 px line centred in a holder 5 px wide (2 + 1 + 2 margins). The line has no frame of its own,
// so what it looks like comes only from the style rule for "barSep".
QWidget* makeBarSeparator()
{
    auto* holder = new QWidget;
    holder->setFixedWidth(5);
    holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("barSep"));
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedWidth(1);
    line->setMinimumHeight(28);
    line->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    layout->addWidget(line);
    return holder;
}

// A fixed width keeps the control bar from shifting when the shown value changes length, for
// example from "0" to "-12".
QLabel* makeValueLabel(int width)
{
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    label->setFixedWidth(width);
    return label;
}

// Reset button, value label, and the up button above the down button.
QWidget* makePracticeCluster(const QString& objectName, QToolButton* reset, QLabel* label, QToolButton* up,
                             QToolButton* down)
{
    auto* cluster = new QWidget;
    cluster->setObjectName(objectName);
    cluster->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(cluster);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    row->addWidget(reset, 0, Qt::AlignVCenter);
    row->addWidget(label, 0, Qt::AlignVCenter);
    auto* steps = new QVBoxLayout;
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(0);
    steps->addWidget(up);
    steps->addWidget(down);
    row->addLayout(steps);
    return cluster;
}

// Parented to the window and never added to a layout, so each slider stays invisible and is still
// deleted with the window. The range is set before the value because QSlider clamps setValue to
// its current range, which defaults to 0..99; a start value outside that range set first would be
// clamped.
QSlider* makeHiddenSlider(QWidget* window, int min, int max, int value)
{
    auto* slider = new QSlider(Qt::Horizontal, window);
    slider->hide();
    slider->setRange(min, max);
    slider->setValue(value);
    return slider;
}

// Fills ui.title and returns the 48 px bar. Mouse tracking lets the bar receive mouse moves even
// when no button is held.
QWidget* buildTitleBar(QMainWindow* window, MainWindowUi& ui)
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("titleBar"));
    bar->setFixedHeight(48);
    bar->setMouseTracking(true);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 6, 4, 6);
    layout->setSpacing(6);

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setFixedSize(28, 28);
    // The pixmap is scaled to 28 px with smooth filtering for a sharper result, and
    // setScaledContents then keeps it filling the fixed 28 by 28 label.
    icon->setPixmap(QPixmap(kAppIconPath).scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setScaledContents(true);
    icon->setCursor(Qt::ArrowCursor);
    icon->setToolTip(QStringLiteral("窗口菜单"));
    icon->setAccessibleName(QStringLiteral("窗口菜单"));
    layout->addWidget(icon, 0, Qt::AlignVCenter);

    // The label copies the window title once, at build time. A later change to the window title
    // does not reach it unless some other code sets ui.title.appNameLabel.
    auto* name = new QLabel(window->windowTitle());
    name->setObjectName(QStringLiteral("appTitle"));
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(name, 0, Qt::AlignVCenter);
    // The stretch pushes the whole chrome group against the right edge and leaves the icon and
    // name on the left.
    layout->addStretch(1);

    auto* chrome = new QWidget;
    chrome->setObjectName(QStringLiteral("titleChrome"));
    auto* chromeRow = new QHBoxLayout(chrome);
    chromeRow->setContentsMargins(0, 0, 0, 0);
    chromeRow->setSpacing(2);
    ui.title.lookButton = makeIconOnlyMenuButton(QStringLiteral("外观"), QStringLiteral("lookMenu"), 22, 36);
    ui.title.menuButton = makeIconOnlyMenuButton(QStringLiteral("菜单"), QStringLiteral("titleMenu"), 22, 36);
    chromeRow->addWidget(ui.title.lookButton);
    chromeRow->addWidget(ui.title.menuButton);

    // A 1 px divider in a 9 px holder (4 + 1 + 4). Its 8 px top and bottom margins make it shorter
    // than the 36 px buttons on each side.
    auto* sepHolder = new QWidget;
    sepHolder->setFixedWidth(9);
    auto* sepLayout = new QHBoxLayout(sepHolder);
    sepLayout->setContentsMargins(4, 8, 4, 8);
    sepLayout->setSpacing(0);
    auto* sep = new QFrame;
    sep->setObjectName(QStringLiteral("chromeSep"));
    sep->setFrameShape(QFrame::NoFrame);
    sep->setFixedWidth(1);
    sep->setMinimumHeight(20);
    sep->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    sepLayout->addWidget(sep);
    chromeRow->addWidget(sepHolder);

    ui.title.compactModeButton = makeChromeButton(QStringLiteral("精简模式"), QStringLiteral("winChrome"));
    ui.title.minButton = makeChromeButton(QStringLiteral("最小化"), QStringLiteral("winChrome"));
    ui.title.maxButton = makeChromeButton(QStringLiteral("最大化"), QStringLiteral("winChrome"));
    // The close button alone gets the name "winClose", so style sheets can treat it apart from the
    // three "winChrome" buttons.
    ui.title.closeButton = makeChromeButton(QStringLiteral("关闭"), QStringLiteral("winClose"));
    chromeRow->addWidget(ui.title.compactModeButton);
    chromeRow->addWidget(ui.title.minButton);
    chromeRow->addWidget(ui.title.maxButton);
    chromeRow->addWidget(ui.title.closeButton);
    layout->addWidget(chrome, 0, Qt::AlignVCenter);

    ui.title.titleBar = bar;
    ui.title.appIconLabel = icon;
    ui.title.appNameLabel = name;
    return bar;
}

// Builds the left card: a search field above a one-column folder tree, and records both in
// ui.browser.
QFrame* buildFolderCard(MainWindowUi& ui)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    auto* searchBar = new QFrame;
    searchBar->setObjectName(QStringLiteral("folderSearchBar"));
    auto* searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(0, 2, 0, 2);
    searchRow->setSpacing(0);
    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("librarySearch"));
    search->setPlaceholderText(QStringLiteral("搜索全库（曲名、作者、调）"));
    search->setClearButtonEnabled(true);
    search->setAccessibleName(QStringLiteral("搜索全库"));
    // The field's own clear button is drawn by Qt with no words.
    for (QToolButton* clear : search->findChildren<QToolButton*>())
        clear->setAccessibleName(QStringLiteral("清除搜索"));
    search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    search->setFixedHeight(28);
    searchRow->addWidget(search);
    layout->addWidget(searchBar);

    auto* folders = new QTreeWidget;
    folders->setObjectName(QStringLiteral("folderList"));
    folders->setHeaderHidden(true);
    folders->setAccessibleName(QStringLiteral("分组文件夹"));
    folders->setColumnCount(1);
    folders->setRootIsDecorated(true);
    folders->setAnimated(true);
    folders->setIndentation(16);
    folders->setUniformRowHeights(true);
    folders->setIconSize(QSize(24, 24));
    folders->setSelectionBehavior(QAbstractItemView::SelectRows);
    folders->setSelectionMode(QAbstractItemView::SingleSelection);
    folders->setAllColumnsShowFocus(true);
    folders->setTextElideMode(Qt::ElideRight);
    folders->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    folders->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With CustomContextMenu, a right click emits customContextMenuRequested instead of showing
    // Qt's default menu. Only a single folder can be selected at a time.
    folders->setContextMenuPolicy(Qt::CustomContextMenu);
    folders->header()->setStretchLastSection(true);
    folders->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // AdjustIgnored together with Expanding lets the splitter size the tree freely instead of the
    // tree growing to fit its contents.
    folders->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    folders->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Stretch 1 gives the tree all the card's spare height below the fixed 28 px search bar.
    layout->addWidget(folders, 1);

    ui.browser.searchEdit = search;
    ui.browser.folderView = folders;
    return card;
}

// Builds the right card: a caption row over a stacked pair of views, a five-column list and a tile
// grid, which show the same songs in two ways.
QFrame* buildSongCard(QMainWindow* window, MainWindowUi& ui)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    auto* caption = new QFrame;
    caption->setObjectName(QStringLiteral("trackCaption"));
    auto* captionRow = new QHBoxLayout(caption);
    captionRow->setContentsMargins(4, 0, 0, 0);
    captionRow->setSpacing(8);
    ui.songs.trackCaptionTitle = new QLabel;
    ui.songs.trackCaptionTitle->setObjectName(QStringLiteral("trackCaptionTitle"));
    ui.songs.trackCaptionTitle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui.songs.trackCaptionTitle->setTextInteractionFlags(Qt::TextSelectableByMouse);
    captionRow->addWidget(ui.songs.trackCaptionTitle, 1);
    ui.songs.trackCaptionCount = new QLabel;
    ui.songs.trackCaptionCount->setObjectName(QStringLiteral("trackCaptionCount"));
    ui.songs.trackCaptionCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    captionRow->addWidget(ui.songs.trackCaptionCount);
    ui.songs.clearPlayedButton =
        makeIconOnlyMenuButton(QStringLiteral("清除本文件夹已播放"), QStringLiteral("trackCaptionBtn"), 18, 32);
    // Overrides the InstantPopup set by the helper: a plain click triggers the button's action and
    // only a press-and-hold opens its menu. The button starts hidden.
    ui.songs.clearPlayedButton->setPopupMode(QToolButton::DelayedPopup);
    ui.songs.clearPlayedButton->hide();
    captionRow->addWidget(ui.songs.clearPlayedButton);
    ui.songs.trackViewButton = makeIconOnlyMenuButton(QStringLiteral("显示方式"), QStringLiteral("trackViewMenu"), 18, 32);
    captionRow->addWidget(ui.songs.trackViewButton);

    // The menu is parented to its button, and the exclusive group to the window, so at most one of
    // the two view actions is checked at a time.
    auto* viewMenu = new QMenu(ui.songs.trackViewButton);
    ui.songs.trackViewGroup = new QActionGroup(window);
    ui.songs.trackViewGroup->setExclusive(true);
    QAction* listAction = viewMenu->addAction(QStringLiteral("列表"));
    listAction->setCheckable(true);
    // An action's data holds false for the list and true for tiles. The list is at stack index 0
    // and is checked by default, which matches setCurrentIndex(0) further down.
    listAction->setData(false);
    listAction->setChecked(true);
    ui.songs.trackViewGroup->addAction(listAction);
    QAction* tileAction = viewMenu->addAction(QStringLiteral("卡片式"));
    tileAction->setCheckable(true);
    tileAction->setData(true);
    ui.songs.trackViewGroup->addAction(tileAction);
    ui.songs.trackViewButton->setMenu(viewMenu);
    layout->addWidget(caption);

    auto* list = new QTreeWidget;
    list->setObjectName(QStringLiteral("trackList"));
    list->setColumnCount(5);
    list->setAccessibleName(QStringLiteral("曲目列表"));
    list->setHeaderLabels({QStringLiteral("曲名"), QStringLiteral("音调"), QStringLiteral("时长"), QStringLiteral("作者"),
                           QStringLiteral("练习")});
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAlternatingRowColors(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setAllColumnsShowFocus(true);
    list->setIndentation(0);
    list->setIconSize(QSize(24, 24));
    // Last-section stretch is off so that only columns 0 and 3 share spare width. Columns 1, 2 and
    // 4 stay as wide as their contents, so a wider window widens only the title and author
    // columns.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    list->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    list->header()->setSectionResizeMode(4, QHeaderView::ResizeToContents);
    list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* tiles = new QListWidget;
    tiles->setObjectName(QStringLiteral("trackTiles"));
    // IconMode with wrapping and Adjust lays the tiles out again in rows each time the view is
    // resized. Static movement stops items from being dragged about.
    tiles->setViewMode(QListView::IconMode);
    tiles->setAccessibleName(QStringLiteral("曲目卡片"));
    tiles->setResizeMode(QListView::Adjust);
    tiles->setMovement(QListView::Static);
    tiles->setWrapping(true);
    tiles->setSpacing(2);
    tiles->setUniformItemSizes(true);
    // Each grid cell is the tile size plus 4 px each way, which leaves a gap between neighbouring
    // tiles.
    tiles->setGridSize(kTrackTileSize + QSize(4, 4));
    tiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tiles->setSelectionRectVisible(false);
    tiles->setContextMenuPolicy(Qt::CustomContextMenu);
    tiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tiles->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tiles->setMouseTracking(true);
    // WA_Hover on the viewport makes Qt send hover events, so a tile can repaint as the pointer
    // enters or leaves it.
    tiles->viewport()->setAttribute(Qt::WA_Hover);
    tiles->setWordWrap(false);
    tiles->setTextElideMode(Qt::ElideNone);
    tiles->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    tiles->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* stack = new QStackedWidget;
    stack->addWidget(list);
    stack->addWidget(tiles);
    stack->setCurrentIndex(0);
    layout->addWidget(stack, 1);

    ui.songs.trackStack = stack;
    ui.songs.playlistView = list;
    ui.songs.tileView = tiles;
    return card;
}

// Builds the strip under the splitter: a title and subtitle row over the waveform, recorded in
// ui.wave. The labels start with placeholder text until a song is opened.
QFrame* buildWaveCard(MainWindowUi& ui)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("waveCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 6);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(7, 0, 7, 0);
    header->setSpacing(8);
    ui.wave.titleLabel = new QLabel(QStringLiteral("未打开文件"));
    ui.wave.titleLabel->setObjectName(QStringLiteral("titleLabel"));
    ui.wave.titleLabel->setWordWrap(false);
    ui.wave.titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui.wave.titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui.wave.titleLabel->setMinimumWidth(40);
    header->addWidget(ui.wave.titleLabel, 1);
    ui.wave.subtitleLabel = new QLabel(QStringLiteral("添加本地音频，开始播放"));
    ui.wave.subtitleLabel->setObjectName(QStringLiteral("subtitleLabel"));
    ui.wave.subtitleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A Maximum policy lets the subtitle shrink below its text width. The title is Expanding with
    // a 40 px minimum, so it takes whatever width is left.
    ui.wave.subtitleLabel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    header->addWidget(ui.wave.subtitleLabel, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    // 82 px high (18 with the plot hidden), expanding across.
    ui.wave.waveformView = new WaveformWidget;
    layout->addWidget(ui.wave.waveformView);

    ui.wave.waveCard = card;
    return card;
}

// Play mode, the transport buttons and the favourite star.
void addPlayButtons(QMainWindow* window, ControlBarUi& c)
{
    c.modeButton = makeToolButton(QStringLiteral("播放方式"), QStringLiteral("modeButton"));
    c.modeButton->setPopupMode(QToolButton::InstantPopup);
    c.modeButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    c.modeMenu = new QMenu(c.modeButton);
    c.modeGroup = new QActionGroup(window);
    c.modeGroup->setExclusive(true);
    for (PlayMode mode : {PlayMode::RepeatAll, PlayMode::Sequential, PlayMode::Shuffle, PlayMode::RepeatOne,
                          PlayMode::StopAfterOne}) {
        QAction* action = c.modeMenu->addAction(playModeLabel(mode));
        action->setCheckable(true);
        // The mode is stored in the action's data as an int, so a handler can turn it back into a
        // PlayMode. The action matching kDefaultPlayMode starts checked, and the exclusive group
        // then keeps only one mode checked at a time.
        action->setData(int(mode));
        action->setToolTip(playModeTooltip(mode));
        action->setChecked(mode == kDefaultPlayMode);
        c.modeGroup->addAction(action);
    }
    c.modeButton->setMenu(c.modeMenu);

    c.restartButton = makeToolButton(QStringLiteral("回到开头"));
    c.prevButton = makeToolButton(QStringLiteral("上一首"));
    c.playButton = makeToolButton(QStringLiteral("播放 / 暂停"), QStringLiteral("primaryPlay"));
    c.playButton->setIconSize(QSize(24, 24));
    c.nextButton = makeToolButton(QStringLiteral("下一首"));
    c.resetAllButton = makeToolButton(QStringLiteral("恢复原节拍、原音调，微调归零并取消 A/B"));
    c.favoriteButton = makeToolButton(QStringLiteral("收藏"));
    // This order is the left-to-right order on the bar, and a separator ends the group.
    for (QToolButton* b : {c.modeButton, c.restartButton, c.prevButton, c.playButton, c.nextButton,
                           c.resetAllButton, c.favoriteButton})
        c.controlLeftLayout->addWidget(b, 0, Qt::AlignVCenter);
    c.controlLeftLayout->addWidget(makeBarSeparator());
}

// Key shift, fine tuning and tempo, each a cluster of reset, value and steps.
void addPracticeClusters(ControlBarUi& c)
{
    c.pitchReset = makeToolButton(QStringLiteral("点击音叉复位变调"));
    c.pitchLabel = makeValueLabel(28);
    c.pitchUp = makeStepButton(QStringLiteral("升高半音"));
    c.pitchDown = makeStepButton(QStringLiteral("降低半音"));
    c.pitchCluster =
        makePracticeCluster(QStringLiteral("pitchCluster"), c.pitchReset, c.pitchLabel, c.pitchUp, c.pitchDown);
    c.controlLeftLayout->addWidget(c.pitchCluster, 0, Qt::AlignVCenter);
    c.controlLeftLayout->addWidget(makeBarSeparator());

    c.centsReset = makeToolButton(QStringLiteral("点击复位微调（音分）"));
    c.centsLabel = makeValueLabel(36);
    c.centsUp = makeStepButton(QStringLiteral("升高 1 音分"));
    c.centsDown = makeStepButton(QStringLiteral("降低 1 音分"));
    c.centsCluster =
        makePracticeCluster(QStringLiteral("centsCluster"), c.centsReset, c.centsLabel, c.centsUp, c.centsDown);
    c.controlLeftLayout->addWidget(c.centsCluster, 0, Qt::AlignVCenter);
    c.controlLeftLayout->addWidget(makeBarSeparator());

    c.tempoReset = makeToolButton(QStringLiteral("点击节拍器复位到 100%"));
    c.tempoLabel = makeValueLabel(36);
    c.tempoUp = makeStepButton(QStringLiteral("加快 5%"));
    c.tempoDown = makeStepButton(QStringLiteral("减慢 5%"));
    c.tempoCluster =
        makePracticeCluster(QStringLiteral("tempoCluster"), c.tempoReset, c.tempoLabel, c.tempoUp, c.tempoDown);
    c.controlLeftLayout->addWidget(c.tempoCluster, 0, Qt::AlignVCenter);
    c.controlLeftLayout->addWidget(makeBarSeparator());
}

// The A/B marks, the speed trainer's state and the waveform switch.
void addLoopButtons(ControlBarUi& c)
{
    // A and B are checkable (third argument true) and share the "abMark" style name. Edit and
    // clear are plain buttons.
    c.setAButton = makeToolButton(QStringLiteral("设置或取消 A 点  ["), QStringLiteral("abMark"), true);
    c.setBButton = makeToolButton(QStringLiteral("设置或取消 B 点  ]"), QStringLiteral("abMark"), true);
    c.editAbButton = makeToolButton(QStringLiteral("修改 A/B 时间"));
    c.clearAbButton = makeToolButton(QStringLiteral("一键清除 A/B"));
    for (QToolButton* b : {c.setAButton, c.setBButton, c.editAbButton, c.clearAbButton})
        c.controlLeftLayout->addWidget(b, 0, Qt::AlignVCenter);
    // Text-only and hidden at start; nothing in this file shows it.
    c.trainerStatus = makeToolButton(QStringLiteral("变速练习"), QStringLiteral("trainerStatus"));
    c.trainerStatus->setToolButtonStyle(Qt::ToolButtonTextOnly);
    c.trainerStatus->setVisible(false);
    c.controlLeftLayout->addWidget(c.trainerStatus, 0, Qt::AlignVCenter);
    c.controlLeftLayout->addWidget(makeBarSeparator());

    // Checked at start, which matches the waveform view being in the layout and visible when the
    // window is built.
    c.waveToggle = makeToolButton(QStringLiteral("显示波形"), QStringLiteral("waveToggle"), true);
    c.waveToggle->setChecked(true);
    c.controlLeftLayout->addWidget(c.waveToggle, 0, Qt::AlignVCenter);
    c.controlLeftLayout->addWidget(makeBarSeparator());
    // A stretch at the end of the left group keeps the buttons packed to the left.
    c.controlLeftLayout->addStretch(0);
}

// Mute, volume and the output channel, at the bar's right end.
QWidget* buildVolumeCluster(ControlBarUi& c)
{
    auto* volume = new QWidget;
    volume->setObjectName(QStringLiteral("volumeCluster"));
    volume->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    c.volumeRow = new QHBoxLayout(volume);
    c.volumeRow->setContentsMargins(0, 0, 0, 0);
    c.volumeRow->setSpacing(6);
    c.muteButton = makeToolButton(QStringLiteral("静音"), QString(), true);
    c.volumeSlider = new QSlider(Qt::Horizontal);
    c.volumeSlider->setToolTip(QStringLiteral("音量"));
    nameFromToolTip(c.volumeSlider);
    // The volume runs 0..100 and starts at 80. With NoFocus, the slider never takes keyboard focus
    // away from the rest of the window.
    c.volumeSlider->setRange(0, 100);
    c.volumeSlider->setValue(80);
    c.volumeSlider->setFixedSize(88, 18);
    c.volumeSlider->setFocusPolicy(Qt::NoFocus);
    c.outputDeviceButton = makeToolButton(QStringLiteral("选择输出通道"));
    c.volumeRow->addWidget(c.muteButton, 0, Qt::AlignVCenter);
    c.volumeRow->addWidget(c.volumeSlider, 0, Qt::AlignVCenter);
    c.volumeRow->addWidget(c.outputDeviceButton, 0, Qt::AlignVCenter);
    return volume;
}

// The order of steps matters: controlLeftLayout is created before the three add helpers append to
// it. The left group sits inside the "controlBarClip" widget, which gets stretch 1, while the
// volume cluster is added after it and so stays at the right end.
QFrame* buildControlBar(QMainWindow* window, MainWindowUi& ui)
{
    ControlBarUi& c = ui.controls;
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("controlBar"));
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    c.controlBarLayout = new QHBoxLayout(bar);
    c.controlBarLayout->setContentsMargins(8, 6, 8, 6);
    c.controlBarLayout->setSpacing(4);
    c.controlBarLayout->setAlignment(Qt::AlignVCenter);

    auto* clip = new QWidget;
    clip->setObjectName(QStringLiteral("controlBarClip"));
    clip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    clip->setMinimumWidth(0);
    auto* clipRow = new QHBoxLayout(clip);
    clipRow->setContentsMargins(0, 0, 0, 0);
    clipRow->setSpacing(0);

    auto* left = new QWidget;
    left->setObjectName(QStringLiteral("controlBarLeft"));
    // The left group has a fixed width, so it keeps its width, equal to the sum of its buttons,
    // and does not spread out as the bar widens.
    left->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    c.controlLeftLayout = new QHBoxLayout(left);
    c.controlLeftLayout->setContentsMargins(0, 0, 0, 0);
    c.controlLeftLayout->setSpacing(4);
    c.controlLeftLayout->setAlignment(Qt::AlignVCenter);

    addPlayButtons(window, c);
    addPracticeClusters(c);
    addLoopButtons(c);

    clipRow->addWidget(left, 0, Qt::AlignLeft);
    c.controlBarLayout->addWidget(clip, 1);
    c.controlBarLayout->addWidget(buildVolumeCluster(c), 0, Qt::AlignVCenter);

    c.controlBar = bar;
    return bar;
}

} // namespace

// The shared maker for tool buttons. NoFocus means clicking a button never pulls keyboard focus
// from, for example, the search field. An empty objectName leaves the button unnamed.
QToolButton* makeToolButton(const QString& tooltip, const QString& objectName, bool checkable)
{
    auto* button = new QToolButton;
    button->setToolTip(tooltip);
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    button->setCheckable(checkable);
    button->setFocusPolicy(Qt::NoFocus);
    nameFromToolTip(button);
    return button;
}

// Gives 17 buttons: the play group, the three reset buttons, the four A/B buttons, the waveform
// switch, mute and output. Step buttons, trainerStatus and the title bar buttons are not included.
// Every entry must already have been built, or the list holds nulls.
QList<QToolButton*> controlBarButtons(const ControlBarUi& controls)
{
    return {controls.modeButton,  controls.restartButton, controls.prevButton,   controls.playButton,   controls.nextButton,
            controls.resetAllButton, controls.favoriteButton, controls.pitchReset, controls.centsReset,  controls.tempoReset,
            controls.setAButton,  controls.setBButton,    controls.editAbButton, controls.clearAbButton, controls.waveToggle,
            controls.muteButton,  controls.outputDeviceButton};
}

// Fills the whole of ui. ui.window is set first; then the title bar, a content area with stretch 1
// and the control bar are stacked from top to bottom.
void buildMainWindowTree(QMainWindow* window, MainWindowUi& ui)
{
    ui.window = window;

    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("centralRoot"));
    root->setMouseTracking(true);
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    rootLayout->addWidget(buildTitleBar(window, ui));

    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(8, 8, 8, 8);
    contentLayout->setSpacing(8);
    ui.splitter = new QSplitter(Qt::Horizontal);
    ui.splitter->setObjectName(QStringLiteral("librarySplitter"));
    ui.splitter->addWidget(buildFolderCard(ui));
    ui.splitter->addWidget(buildSongCard(window, ui));
    // The folder and song cards get stretch factors 1 and 3, so when the window widens by 400 px
    // the splitter gives about 100 px to folders and 300 px to songs.
    ui.splitter->setStretchFactor(0, 1);
    ui.splitter->setStretchFactor(1, 3);
    contentLayout->addWidget(ui.splitter, 1);
    // The wave card gets stretch 0, so it keeps its own height and the splitter absorbs all
    // vertical change.
    contentLayout->addWidget(buildWaveCard(ui), 0);
    rootLayout->addWidget(content, 1);

    rootLayout->addWidget(buildControlBar(window, ui), 0);

    // These sliders are made after the control bar. Pitch runs -12..12 and cents -50..50, both
    // starting at 0, and tempo starts halfway through 0..kTempoSliderMax.
    ui.controls.pitchSlider = makeHiddenSlider(window, -12, 12, 0);
    ui.controls.pitchSlider->setAccessibleName(QStringLiteral("变调（半音）"));
    ui.controls.centsSlider = makeHiddenSlider(window, -50, 50, 0);
    ui.controls.centsSlider->setAccessibleName(QStringLiteral("微调（音分）"));
    ui.controls.tempoSlider = makeHiddenSlider(window, 0, kTempoSliderMax, kTempoSliderMax / 2);
    ui.controls.tempoSlider->setAccessibleName(QStringLiteral("速度"));

    // These size policies are applied after the bar is fully built. With Fixed widths, the buttons
    // and the three value labels never stretch when the bar grows.
    for (QToolButton* b : controlBarButtons(ui.controls))
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    for (QLabel* l : {ui.controls.pitchLabel, ui.controls.centsLabel, ui.controls.tempoLabel})
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Setting the central widget hands the root, and so the whole tree, to the window. Passing
    // null to setStatusBar removes the default status bar, so the control bar is the bottom edge.
    window->setCentralWidget(root);
    window->setStatusBar(nullptr);
    ui.centralRoot = root;
}
