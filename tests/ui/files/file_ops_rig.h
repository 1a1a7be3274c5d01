#pragma once

// The browser window with FileOperations and the transport wired as the main
// window wires them, and helpers that answer its menus and dialogs the way a
// user does.

#include "browser/browser_rig.h"
#include "ui/files/file_operations.h"
#include "ui/transport/transport_controller.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>

#include <functional>
#include <optional>
#include <vector>

struct MenuSeen {
    QStringList entries;      // texts in order
    QStringList disabled;     // texts of disabled entries
    bool shown = false;
};

// Runs act() (which opens a menu), records the menu's entries, saves its
// picture when shot is set, and then clicks the entry `pick` (or closes it).
inline MenuSeen runMenu(const std::function<void()>& act, const QString& pick, const QString& shot = QString())
{
    MenuSeen seen;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible() || seen.shown)
            return;
        seen.shown = true;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            seen.entries << a->text();
            if (!a->isEnabled())
                seen.disabled << a->text();
        }
        if (!shot.isEmpty()) {
            QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOT_DIR));
            menu->grab().save(QStringLiteral(SORVANE_SCREENSHOT_DIR) + u'/' + shot);
        }
        for (QAction* a : menu->actions()) {
            if (a->text() == pick && a->isEnabled()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        }
        menu->close();
    });
    timer.start(10);
    act();
    timer.stop();
    return seen;
}

// A right click as the window system delivers it: the press reaches the
// window, which turns it into the context menu request.
inline void rightClick(QWidget* widget, const QPoint& pos)
{
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::RightButton, {}, widget->mapTo(top, pos));
}

// Polls for a visible dialog of type T that passes match, then answers it.
template <typename T>
inline void answerNext(std::function<bool(T*)> match, std::function<void(T*)> answer)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, match, answer] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<T*>(w);
            if (d && d->isVisible() && match(d)) {
                timer->stop();
                timer->deleteLater();
                answer(d);
                return;
            }
        }
    });
    timer->start(10);
}

// Types a full path into the toolkit's file dialog and accepts it.
inline void answerFileDialog(const QString& path)
{
    answerNext<QFileDialog>([](QFileDialog*) { return true; }, [path](QFileDialog* d) {
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit)
            return d->reject();
        edit->setText(path);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

class FileOpsFixture : public ShownBrowserFixture {
protected:
    void SetUp() override
    {
        ShownBrowserFixture::SetUp();
        if (HasFatalFailure())
            return;
        const MainWindowUi& ui = rig_->ui;
        transport_ = new TransportController(ui.controls, ui.wave, ui.window, *rig_->engine, library_, rig_->playlist, rig_->window.get());
        ops_ = new FileOperations(ui.browser, ui.songs, ui.window, library_, rig_->playlist, rig_->window.get());
        wireFileOperations(ops_, rig_->browser, rig_->views, transport_, nullptr);
        ops_->setExportRunningSource([this] { return exportRunning_; });
        wireFileMenus(ui.browser, ui.songs, ops_);
        wireSongDelete(rig_->views, ops_);
        wireFavorites(rig_->browser, rig_->views, transport_);
    }

    QPoint rowCenter(const QString& name) const
    {
        const int row = int(shown().indexOf(name));
        EXPECT_GE(row, 0) << name.toStdString();
        return row < 0 ? QPoint() : list()->visualItemRect(list()->topLevelItem(row)).center();
    }

    MenuSeen rightClickRow(const QString& name, const QString& pick, const QString& shot = QString())
    {
        const QPoint at = rowCenter(name);
        return runMenu([&] { rightClick(list()->viewport(), at); }, pick, shot);
    }

    QTreeWidgetItem* folderItem(const QString& key) const { return rig_->browser->findFolderItem(key); }

    MenuSeen rightClickFolder(const QString& key, const QString& pick, const QString& shot = QString())
    {
        QTreeWidget* tree = rig_->ui.browser.folderView;
        QTreeWidgetItem* item = folderItem(key);
        EXPECT_NE(item, nullptr) << key.toStdString();
        if (!item)
            return {};
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        return runMenu([&] { rightClick(tree->viewport(), at); }, pick, shot);
    }

    void selectFolder(const QString& key)
    {
        rig_->browser->selectFolder(key);
        rig_->browser->applyCurrentFilter(false);
        emit rig_->browser->browsedListChanged();
    }

    TransportController* transport_ = nullptr;
    FileOperations* ops_ = nullptr;
    bool exportRunning_ = false;
};

// Answers the modal windows that appear, one step each, in order. A step
// gets the window shown and returns whether it handled it.
class ModalScript {
public:
    using Step = std::function<bool(QWidget*)>;

    explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (w && w->isVisible() && !w->property("scriptSeen").toBool() && next_ >= steps_.size() && !w->property("reported").toBool()) {
                w->setProperty("reported", true);
                auto* box = qobject_cast<QMessageBox*>(w);
                ADD_FAILURE() << "unexpected window " << w->metaObject()->className() << " "
                              << (box ? box->text().toStdString() : w->windowTitle().toStdString());
            }
            if (!w || !w->isVisible() || w->property("scriptSeen").toBool() || next_ >= steps_.size() || pending_)
                return;
            // Answered from the event loop, not from this timer's slot: an
            // answer that opens the next window (a loop of its own) leaves
            // the timer free to see it.
            pending_ = true;
            QTimer::singleShot(0, w, [this, w] {
                pending_ = false;
                if (next_ >= steps_.size() || w->property("scriptSeen").toBool())
                    return;
                const size_t at = next_++;
                w->setProperty("scriptSeen", true);
                if (!steps_[at](w)) {
                    next_ = at;
                    w->setProperty("scriptSeen", false);
                }
            });
        });
        timer_.start(10);
    }
    bool done() const { return next_ == steps_.size(); }

private:
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool pending_ = false;
    QTimer timer_;
};

// A message box: its text goes to texts; the button labelled click is pressed
// (or the box accepted).
inline ModalScript::Step boxStep(QStringList* texts, const QString& click = QString())
{
    return [texts, click](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return false;
        *texts << box->text();
        for (QAbstractButton* b : box->buttons())
            if (!click.isEmpty() && b->text() == click) {
                b->click();
                return true;
            }
        box->accept();
        return true;
    };
}

// As boxStep, and the box's picture is saved as dir/shot first.
inline ModalScript::Step shotBoxStep(QStringList* texts, const QString& dir, const QString& shot)
{
    return [texts, dir, shot](QWidget* w) {
        if (!qobject_cast<QMessageBox*>(w))
            return false;
        QDir().mkpath(dir);
        w->grab().save(dir + u'/' + shot);
        return boxStep(texts)(w);
    };
}

// The song rename dialog: records the text offered, types text and confirms;
// a null text cancels.
inline ModalScript::Step renameStep(QStringList* offered, const std::optional<QString>& text)
{
    return [offered, text](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>(QStringLiteral("renameEdit"));
        if (w->objectName() != QLatin1String("renameDialog") || !edit)
            return false;
        if (offered)
            *offered << edit->text();
        if (!text) {
            QTest::keyClick(edit, Qt::Key_Escape);
            return true;
        }
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // QTest types ASCII only; other text goes in as an input method would put it.
        bool ascii = true;
        for (QChar c : *text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(edit, *text);
        else
            edit->insert(*text);
        // "确定" is the dialog's default button.
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    };
}

// The toolkit's input dialog (folder names) or file dialog: types text and accepts.
inline ModalScript::Step inputStep(const QString& text)
{
    return [text](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>(qobject_cast<QFileDialog*>(w) ? QStringLiteral("fileNameEdit") : QString());
        if (!edit || qobject_cast<QMessageBox*>(w))
            return false;
        edit->setText(text);
        // The file dialog's completer may hold Return: press its accept button.
        if (auto* box = w->findChild<QDialogButtonBox*>()) {
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    return b->click(), true;
        }
        QTest::keyClick(edit, Qt::Key_Return);
        return true;
    };
}
