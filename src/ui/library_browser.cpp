/*
 * Binds the browser slots to the window's widgets, library and playlist, all held by reference, so
 * each must outlive this object; every slot body is empty.
 */
#include "ui/library_browser.h"

LibraryBrowser::LibraryBrowser(const MainWindowUi& ui, Library& library, Playlist& playlist, QObject* parent)
    : QObject(parent), ui_(ui), library_(library), playlist_(playlist)
{
}

void LibraryBrowser::onSearchChanged(const QString&)
{
}

void LibraryBrowser::onSearchDebounced()
{
}

void LibraryBrowser::onFolderSelectionChanged()
{
}

void LibraryBrowser::onChooseHome()
{
}

void LibraryBrowser::onRemoveLibraryRoot()
{
}

void LibraryBrowser::restoreSessionSelection()
{
}
