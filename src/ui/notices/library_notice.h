#pragma once

#include <QObject>
#include <QString>

class Library;
class QFrame;
class QLabel;
class QToolButton;
class QWidget;

// Tells the user when the library's work is at risk, without stopping them:
// a damaged or unreadable library.json found at start, a save that failed (the
// first failure, a changed reason, and when saving works again), and on close
// with changes not saved, one question: retry, save elsewhere or quit.
// Owns the notice strip under the title bar. Asked by the window whether it
// may close (confirmClose).
class LibraryNotice : public QObject {
    Q_OBJECT
public:
    // The strip goes into centralRoot's layout, right under the title bar.
    LibraryNotice(QWidget* centralRoot, Library& library, QWidget* window, QObject* parent = nullptr);
    ~LibraryNotice() override;

    // After Library::load(): says what was found when it was not a sound file.
    void showLoadReport();
    // Writes what is pending; when that fails, asks the user. False: stay open.
    bool confirmClose();
    // Stops listening to the library's writes (before the library goes).
    void detach();

    QString text() const;
    bool isShown() const;

private slots:
    void onSaveResult(bool ok, const QString& error);

private:
    enum class Tone { Warning, Good };
    void show(const QString& text, Tone tone, const QString& folderToOpen);
    void openFolder();

    Library& library_;
    QWidget* window_;
    QFrame* strip_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* folderButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QString folder_;
    bool failing_ = false;
    QString lastError_;
};
