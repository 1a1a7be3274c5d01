#pragma once

#include <QObject>
#include <QPoint>

class Library;
struct MainWindowUi;

// Adding, importing, renaming, copying, moving and deleting songs and folders; the context menus.
// Placeholder: its slots are wired by MainWindow and do nothing yet.
class FileOperations : public QObject {
    Q_OBJECT
public:
    explicit FileOperations(const MainWindowUi& ui, Library& library, QObject* parent = nullptr);

public slots:
    void onAddFiles();
    void onAddFolder();
    void onPlaylistContextMenu(const QPoint& pos);
    void onTileContextMenu(const QPoint& pos);
    void onFolderContextMenu(const QPoint& pos);
    void onNewFolder();
    void onRenameFolder();
    void onDeleteFolder();
    void onCopyPath();

private:
    const MainWindowUi& ui_;
    Library& library_;
};
