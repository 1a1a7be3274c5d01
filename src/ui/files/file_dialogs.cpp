/*
 * Builds and runs the program's open, save and folder dialogs, all through runFileDialog. That
 * function forces the toolkit's own dialog, makes it application modal and returns the chosen
 * paths, or an empty list on cancel. The pick functions set the mode first and reduce the list to
 * one path where only one is wanted.
 */
#include "ui/files/file_dialogs.h"

#include <QFileDialog>

void configureQtFileDialog(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
}

QStringList runFileDialog(QFileDialog& dialog)
{
    configureQtFileDialog(dialog);
    // Application modal blocks every window of the program, not just the parent.
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString pickSaveFile(QWidget* parent, const QString& title, const QString& suggested, const QString& filter,
                     const QString& defaultSuffix)
{
    QFileDialog dialog(parent, title, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // False keeps the toolkit's overwrite question on, so picking an existing file asks before
    // returning it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    const QStringList files = runFileDialog(dialog);
    return files.isEmpty() ? QString() : files.first();
}

QStringList pickAudioFiles(QWidget* parent, const QString& filter)
{
    QFileDialog dialog(parent, QStringLiteral("添加音频"), QString(), filter);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return runFileDialog(dialog);
}

QString pickExistingDirectory(QWidget* parent, const QString& title)
{
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    const QStringList files = runFileDialog(dialog);
    return files.isEmpty() ? QString() : files.first();
}
