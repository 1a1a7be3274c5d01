#pragma once

#include <QString>

// What the file operations may ask of the browser: the group folders, the folder
// shown, the search and the scan. The browser owns them and changes them only
// when asked by signal.
class LibraryFolders {
public:
    virtual bool isLibraryRoot(const QString& key) const = 0;
    virtual bool hasLibraryRoot() const = 0;
    virtual QString currentFolder() const = 0;
    virtual QString folderAbsPath(const QString& key) const = 0;
    virtual bool pathIsUnderHome(const QString& path) const = 0;
    virtual bool searchActive() const = 0;
    virtual bool isScanning() const = 0;

protected:
    ~LibraryFolders() = default;
};
