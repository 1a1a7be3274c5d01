#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// File names are bytes here, and disks copied from old Windows or GBK systems
// carry names that are not UTF-8. Qt drops such names from folder listings and
// turns their bytes into U+FFFD, so the song could never be found again. These
// helpers keep the bytes: each byte that is not part of valid UTF-8 is held in
// the path as one lone low surrogate (U+DC80..U+DCFF), which valid UTF-8 never
// decodes to, so the mapping goes both ways. Such a path must reach the file
// system through nativePath(), never through Qt's file classes, and is shown
// to people through readableName().

// The path as the file system has it; valid UTF-8 decodes as usual.
QString pathFromNative(const QByteArray& bytes);
// The exact bytes of the file name or path.
QByteArray nativePath(const QString& path);
// The path holds bytes that are not UTF-8.
bool hasForeignBytes(const QString& path);
// For people: the bytes as GBK when that reads them whole, else with U+FFFD
// for what cannot be read. Other text is returned as it is.
QString readableName(const QString& name);

// Follows links; true also when a folder on the way may not be entered.
bool nativeExists(const QString& path);
bool isNativeFile(const QString& path);   // a regular file, following links

// One entry of a folder listing that keeps every name.
struct NativeEntry {
    enum class Kind { File, Dir, BrokenLink, Other };
    QString name;
    Kind kind = Kind::Other;
    bool isLink = false;
};
// Entries of dir without "." and "..", sorted by name ignoring case; ok false
// when the folder cannot be listed. hidden, when given, counts the names listed
// that could not be looked at (a folder that lists but cannot be entered).
QList<NativeEntry> listFolder(const QString& dir, bool* ok, int* hidden = nullptr);
