#pragma once

class QLineEdit;
class QTimer;
class QTreeWidget;

// The folder card's widgets, built by buildMainWindowTree; LibraryBrowser drives them.
struct BrowserUi {
    QLineEdit* searchEdit = nullptr;
    QTreeWidget* folderView = nullptr;
    QTimer* searchDebounce = nullptr;
};
