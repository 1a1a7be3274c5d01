#pragma once

// The window's widgets, one struct per area of the screen.
//
// MainWindow builds the widget tree once (buildMainWindowTree, main_window_layout.cpp)
// and fills these structs with plain pointers; the widgets themselves are owned by the
// tree. A part is handed the area it drives (or the few widgets it needs) at
// construction; only the window shell holds the whole MainWindowUi. Parts talk to each
// other through signals wired in window_wiring.cpp.
//
// Null means "not built" (a part must cope with that for the fields it does not own).
// The menus and their actions are filled by WindowMenus after the tree is built.

#include "ui/browser/browser_ui.h"
#include "ui/tracks/songs_ui.h"
#include "ui/transport/control_bar_ui.h"
#include "ui/transport/wave_ui.h"
#include "ui/window/menus_ui.h"
#include "ui/window/title_bar_ui.h"

class QMainWindow;
class QSplitter;
class QWidget;

// The whole window: only the window shell (MainWindow, its layout and menus) holds it.
struct MainWindowUi {
    QMainWindow* window = nullptr;
    QWidget* centralRoot = nullptr;
    QSplitter* splitter = nullptr; // folder card | song card

    TitleBarUi title;
    BrowserUi browser;
    SongsUi songs;
    WaveUi wave;
    ControlBarUi controls;
    MenusUi menus;
};
