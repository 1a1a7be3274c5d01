#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

// The program's file dialogs: always the toolkit's own (not the desktop's native one), so they
// look alike everywhere and tests can answer them like any other window.

// Switches off the native dialog; nothing else.
void configureQtFileDialog(QFileDialog& dialog);
// Runs the dialog modally; the selected files on acceptance, else an empty list.
QStringList runFileDialog(QFileDialog& dialog);
// Save-mode dialog with the toolkit's overwrite confirmation; the chosen path or an empty string.
// `suggested` may be a full path (its folder is where the dialog opens) or a bare file name.
QString pickSaveFile(QWidget* parent, const QString& title, const QString& suggested, const QString& filter,
                     const QString& defaultSuffix);
// Open dialog "添加音频" with the given filter; several existing files may be chosen.
QStringList pickAudioFiles(QWidget* parent, const QString& filter);
// Directory dialog with the given title, directories only; the first chosen, or empty.
QString pickExistingDirectory(QWidget* parent, const QString& title);
