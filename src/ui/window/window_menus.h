#pragma once

class QMainWindow;
struct MainWindowUi;

// Builds the main menu behind the hamburger button and the (still empty) look menu
// behind the t-shirt button, and records their actions in `ui`. MainWindow connects
// the actions to the parts that own them.
void buildWindowMenus(QMainWindow* window, MainWindowUi& ui);
