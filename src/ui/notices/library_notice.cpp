/*
 * Puts a dismissable strip above the central content that tells the user about the library file:
 * problems found when it was loaded, save failures, and the first successful save after them. The
 * strip sits in a padded holder inserted into the central root's box layout, and both stay hidden
 * until show(). Each show replaces the text, the colours and the folder the button opens. Save
 * results come from the library's writer thread through an observer and are queued to
 * onSaveResult. confirmClose runs at window close and keeps offering retry, save elsewhere, quit
 * without saving or cancel until the library flushes or the user decides.
 */
#include "ui/notices/library_notice.h"

#include "app_identity.h"
#include "library/library.h"
#include "ui/files/file_dialogs.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>

namespace {

// Readable on every look: the strip keeps its own colours.
const char* const kWarningStyle =
    "QFrame#libraryNotice { background: #fff1c2; border: 1px solid #d9a300; border-radius: 6px; }"
    "QFrame#libraryNotice QLabel { color: #3d2e00; background: transparent; border: none; }"
    "QFrame#libraryNotice QToolButton { color: #3d2e00; background: #ffe08a; border: 1px solid #d9a300;"
    " border-radius: 4px; padding: 2px 8px; }";
// Used only for the message that saving works again.
const char* const kGoodStyle =
    "QFrame#libraryNotice { background: #dcf3dc; border: 1px solid #5aa55a; border-radius: 6px; }"
    "QFrame#libraryNotice QLabel { color: #173d17; background: transparent; border: none; }"
    "QFrame#libraryNotice QToolButton { color: #173d17; background: #bfe6bf; border: 1px solid #5aa55a;"
    " border-radius: 4px; padding: 2px 8px; }";

QString nativePath(const QString& path) { return QDir::toNativeSeparators(path); }

} // namespace

// centralRoot is dereferenced, so it must not be null; library must outlive this object because
// the observer and every method use it.
LibraryNotice::LibraryNotice(QWidget* centralRoot, Library& library, QWidget* window, QObject* parent)
    : QObject(parent), library_(library), window_(window)
{
    strip_ = new QFrame;
    strip_->setObjectName(QStringLiteral("libraryNotice"));
    strip_->setAccessibleName(QStringLiteral("资料库提示"));
    auto* row = new QHBoxLayout(strip_);
    row->setContentsMargins(10, 6, 6, 6);
    row->setSpacing(8);
    label_ = new QLabel;
    label_->setObjectName(QStringLiteral("libraryNoticeText"));
    label_->setWordWrap(true);
    // Selectable so that a path or error message can be copied.
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label_, 1);
    folderButton_ = new QToolButton;
    folderButton_->setObjectName(QStringLiteral("libraryNoticeFolder"));
    folderButton_->setText(QStringLiteral("打开所在文件夹"));
    folderButton_->setAccessibleName(QStringLiteral("打开资料库所在文件夹"));
    // No focus, so clicking the buttons leaves keyboard focus where it was.
    folderButton_->setFocusPolicy(Qt::NoFocus);
    folderButton_->setCursor(Qt::PointingHandCursor);
    row->addWidget(folderButton_, 0, Qt::AlignVCenter);
    closeButton_ = new QToolButton;
    closeButton_->setObjectName(QStringLiteral("libraryNoticeClose"));
    closeButton_->setText(QStringLiteral("知道了"));
    closeButton_->setAccessibleName(QStringLiteral("关闭资料库提示"));
    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setCursor(Qt::PointingHandCursor);
    row->addWidget(closeButton_, 0, Qt::AlignVCenter);
    strip_->hide();

    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("libraryNoticeHolder"));
    auto* pad = new QVBoxLayout(holder);
    pad->setContentsMargins(8, 8, 8, 0);
    pad->addWidget(strip_);
    holder->hide();
    // The holder enters the window only when the layout is a QBoxLayout; index 1 puts it after
    // that layout's first item.
    if (auto* layout = qobject_cast<QBoxLayout*>(centralRoot->layout()))
        layout->insertWidget(1, holder);

    connect(folderButton_, &QToolButton::clicked, this, &LibraryNotice::openFolder);
    // Hides the holder too, or its 8-pixel margins would stay behind as an empty band.
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        strip_->hide();
        strip_->parentWidget()->hide();
    });

    // Writes end on the writer's thread: the answer is carried to this one.
    // detach() clears the observer before this object goes.
    library_.setSaveObserver([this](bool ok, const QString& error) {
        // The slot is looked up by name at run time, so onSaveResult must stay a slot or
        // invokable; if it is renamed, the call finds nothing and no compile error warns of it.
        QMetaObject::invokeMethod(this, "onSaveResult", Qt::QueuedConnection, Q_ARG(bool, ok), Q_ARG(QString, error));
    });
}

LibraryNotice::~LibraryNotice() { detach(); }

// An empty function stops the library from calling back into this object.
void LibraryNotice::detach() { library_.setSaveObserver({}); }

QString LibraryNotice::text() const { return label_->text(); }

// True only when both the strip and the holder would be visible within their window, whether or
// not the window itself is on screen.
bool LibraryNotice::isShown() const { return strip_->isVisibleTo(strip_->window()) && strip_->parentWidget()->isVisibleTo(strip_->window()); }

void LibraryNotice::show(const QString& text, Tone tone, const QString& folderToOpen)
{
    label_->setText(text);
    label_->setAccessibleName(text);
    strip_->setStyleSheet(QString::fromLatin1(tone == Tone::Warning ? kWarningStyle : kGoodStyle));
    folder_ = folderToOpen;
    // An empty folder hides the button, as for the message that saving works again.
    folderButton_->setVisible(!folder_.isEmpty());
    strip_->parentWidget()->show();
    strip_->show();
}

void LibraryNotice::openFolder()
{
    if (!folder_.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder_));
}

void LibraryNotice::showLoadReport()
{
    const LibraryLoadReport& r = library_.loadReport();
    // The button opens the folder that holds the library file.
    const QString folder = QFileInfo(r.file).absolutePath();
    switch (r.kind) {
    case LibraryLoadReport::Kind::Fine:
        return;
    case LibraryLoadReport::Kind::Damaged:
        // No aside copy means none could be made; the message then names the error and says
        // nothing will be written.
        if (!r.asideCopy.isEmpty()) {
            show(QStringLiteral("资料库文件已损坏，已另存为 %1。已读出其中 %2 首歌曲的记录，其余的已无法读出。")
                     .arg(nativePath(r.asideCopy))
                     .arg(r.recoveredSongs),
                 Tone::Warning, folder);
        } else {
            show(QStringLiteral("资料库文件已损坏：%1。已读出其中 %2 首歌曲的记录；损坏的文件无法另存（%3），"
                                "在此之前不会写入资料库。")
                     .arg(nativePath(r.file))
                     .arg(r.recoveredSongs)
                     .arg(r.error),
                 Tone::Warning, folder);
        }
        return;
    case LibraryLoadReport::Kind::Unreadable:
        show(QStringLiteral("资料库文件无法读取：%1（%2）。文件保持原样；为免覆盖它，本次的更改不会保存。")
                 .arg(nativePath(r.file), r.error),
             Tone::Warning, folder);
        return;
    }
}

void LibraryNotice::onSaveResult(bool ok, const QString& error)
{
    const QString file = nativePath(library_.filePath());
    if (!ok) {
        // The first failure, or a new reason; not every retry.
        if (failing_ && error == lastError_)
            return;
        failing_ = true;
        lastError_ = error;
        show(QStringLiteral("资料库无法保存：%1（%2）。更改暂留在内存中，之后每次更改都会再试。").arg(file, error),
             Tone::Warning, QFileInfo(library_.filePath()).absolutePath());
        return;
    }
    // Successful saves stay silent unless they end a run of failures.
    if (!failing_)
        return;
    failing_ = false;
    lastError_.clear();
    show(QStringLiteral("资料库又能保存了：之前的更改都已写入 %1。").arg(file), Tone::Good, QString());
}

bool LibraryNotice::confirmClose()
{
    for (;;) {
        // A successful flush lets the window close at once, without any dialog.
        if (library_.flush())
            return true;
        QMessageBox box(QMessageBox::Warning, AppIdentity::kWindowTitle,
                        QStringLiteral("资料库的更改还没有保存：%1（%2）。\n\n可以再试一次，另存到别处，或者不保存就退出。")
                            .arg(nativePath(library_.filePath()), library_.saveError()),
                        QMessageBox::NoButton, window_);
        QPushButton* retry = box.addButton(QStringLiteral("重试"), QMessageBox::AcceptRole);
        QPushButton* elsewhere = box.addButton(QStringLiteral("另存为…"), QMessageBox::ActionRole);
        QPushButton* quit = box.addButton(QStringLiteral("不保存退出"), QMessageBox::DestructiveRole);
        QPushButton* stay = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.setDefaultButton(retry);
        box.setEscapeButton(stay);
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        if (clicked == quit)
            return true;
        if (clicked == retry)
            continue;
        // Cancel and Escape land here and keep the window open.
        if (clicked != elsewhere)
            return false;
        const QString to = pickSaveFile(window_, QStringLiteral("另存资料库"),
                                        QDir::homePath() + QStringLiteral("/library.json"),
                                        QStringLiteral("资料库 (*.json)"), QStringLiteral("json"));
        // A cancelled picker goes back round the loop, which tries flush again first.
        if (to.isEmpty())
            continue;
        QString why;
        if (library_.saveCopyTo(to, &why))
            return true;
        // After this warning the loop tries flush again and reopens the dialog.
        QMessageBox::warning(window_, AppIdentity::kWindowTitle,
                             QStringLiteral("无法另存资料库：%1（%2）").arg(nativePath(to), why));
    }
}
