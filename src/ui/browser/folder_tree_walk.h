#pragma once

#include <QList>
#include <QString>

// One directory of a group folder's tree on disk.
struct FolderNode {
    QString name;
    QString path; // cleaned absolute path, '/' separators: the folder key
    QList<FolderNode> children;
};

// Reads the subdirectories below a directory, sorted by name ignoring case,
// hidden names skipped. Each directory is entered once, told apart by device
// and inode, so a link to an ancestor or a second path to the same folder
// adds no entry and cannot recurse.
QList<FolderNode> walkFolderTree(const QString& root);
