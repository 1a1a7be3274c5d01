/*
 * Keeps references to the window's widgets and the library for the add, folder and context-menu
 * slots, and each slot body is empty, so signals wired to them change nothing.
 */
#include "ui/file_operations.h"

FileOperations::FileOperations(const MainWindowUi& ui, Library& library, QObject* parent)
    : QObject(parent), ui_(ui), library_(library)
{
}

void FileOperations::onAddFiles()
{
}

void FileOperations::onAddFolder()
{
}

void FileOperations::onPlaylistContextMenu(const QPoint&)
{
}

void FileOperations::onTileContextMenu(const QPoint&)
{
}

void FileOperations::onFolderContextMenu(const QPoint&)
{
}

void FileOperations::onNewFolder()
{
}

void FileOperations::onRenameFolder()
{
}

void FileOperations::onDeleteFolder()
{
}

void FileOperations::onCopyPath()
{
}
