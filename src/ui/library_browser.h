#pragma once

#include <QObject>
#include <QString>

class Library;
class Playlist;
struct MainWindowUi;

// Group folders, folder tree, search, the queue following the browser, the last selection. The browser issue fills this in.
// Placeholder: its slots are wired by MainWindow and do nothing yet.
class LibraryBrowser : public QObject {
    Q_OBJECT
public:
    explicit LibraryBrowser(const MainWindowUi& ui, Library& library, Playlist& playlist, QObject* parent = nullptr);

public slots:
    void onSearchChanged(const QString& text);
    void onSearchDebounced();
    void onFolderSelectionChanged();
    void onChooseHome();
    void onRemoveLibraryRoot();
    void restoreSessionSelection();

private:
    const MainWindowUi& ui_;
    Library& library_;
    Playlist& playlist_;
};
