#pragma once

// Answers the program's (non-native) file dialogs the way a user does: find the
// visible dialog, type into its file name field, press Return or Escape.

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

inline QFileDialog* visibleFileDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Runs answer(dialog) once a file dialog is shown; polled, since the dialog runs its own loop.
inline void answerNextFileDialog(std::function<void(QFileDialog*)> answer)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QFileDialog* dialog = visibleFileDialog();
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start(10);
}

// Enters text into the file name field and presses Return.
inline void typeIntoFileDialog(QFileDialog* dialog, const QString& text)
{
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!edit) {
        dialog->reject();
        return;
    }
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    edit->insert(text); // keyClicks only knows ASCII keys; file names here are Chinese

    QTest::keyClick(edit, Qt::Key_Return);
}

inline void answerNextFileDialogWith(const QString& text)
{
    answerNextFileDialog([text](QFileDialog* d) { typeIntoFileDialog(d, text); });
}

inline void cancelNextFileDialog()
{
    answerNextFileDialog([](QFileDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
}
