/*
 * Checks that when one selected file cannot be deleted, the other selected files are removed along
 * with their library records. The stuck file keeps its record, including its favorite flag, and is
 * named in a warning box. The test makes the stuck file by replacing the song's file with a
 * non-empty directory at the same path. A 10 ms timer answers each modal box exactly once while
 * onRemoveSelected runs its boxes.
 */
#include "files/file_ops_rig.h"
#include "ui/tracks/track_texts.h"
#include "ui_test_support.h"

#include <QDir>

namespace {

class TrackDeleteTest : public FileOpsFixture {
protected:
    // Finds the row by its shown name and fails this helper if the name is absent; mods decides
    // whether the click replaces the selection or adds to it.
    void clickRow(const QString& name, Qt::KeyboardModifiers mods)
    {
        const int row = int(shown().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, mods,
                          list()->visualItemRect(list()->topLevelItem(row)).center());
    }
};

// Even root cannot unlink a folder: one that took a song's name (an unpacked
// archive, a copy gone wrong) stands for a file the delete cannot remove.
TEST_F(TrackDeleteTest, AFileThatCannotBeDeletedKeepsItsRecordAndIsNamedToTheUser)
{
    const QString stuck = path("乐库A/春天.mp3");
    // The file must go first so that a directory can be made at its exact path.
    ASSERT_TRUE(QFile::remove(stuck));
    ASSERT_TRUE(QDir().mkpath(stuck));
    {
        // A file inside keeps the directory non-empty, so it cannot simply be removed.
        QFile inside(stuck + "/notes.txt");
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        inside.write("x");
    }
    // The favorite flag lets the end of the test check that the whole record survives, not just
    // its path.
    ASSERT_TRUE(library_.setFavorite(stuck, true));
    const QStringList gone = {path("乐库A/练习/alpha.wav"), path("乐库A/Bravo.flac")};
    ASSERT_EQ(shown(), QStringList({"alpha", "Bravo", "delta", "春天"}));
    clickRow("alpha", {});
    clickRow("Bravo", Qt::ControlModifier);
    clickRow("春天", Qt::ControlModifier);
    ASSERT_EQ(rig_->views->selectedTrackPaths().size(), 3);

    // Every box is answered once: the question with Yes, then the warning.
    QStringList texts;
    // The timer keeps firing while a box stays open; remembering the last box answered stops the
    // same box from being recorded and clicked twice.
    QMessageBox* last = nullptr;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == last)
            return;
        last = box;
        texts << box->text();
        // The question has a Yes button; the warning has none, so it is accepted instead.
        if (QAbstractButton* yes = box->button(QMessageBox::Yes))
            yes->click();
        else
            box->accept();
    });
    answerer.start(10);
    // The boxes run modally inside this call, and the timer fires in their event loops; the call
    // returns only after both boxes are closed.
    rig_->views->onRemoveSelected();
    answerer.stop();
    ASSERT_EQ(texts.size(), 2) << texts.join(" | ").toStdString();

    // The count of 3 includes the file that later fails.
    EXPECT_TRUE(texts[0].contains("删除选中的 3 首曲目"));
    EXPECT_EQ(texts[1], QStringLiteral("以下 1 个文件无法删除：\n%1").arg(QDir::toNativeSeparators(stuck)));
    for (const QString& p : gone) {
        EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
        EXPECT_EQ(library_.trackByPath(p), nullptr) << p.toStdString();
    }
    ASSERT_NE(library_.trackByPath(stuck), nullptr);
    EXPECT_TRUE(library_.trackByPath(stuck)->favorite);
    EXPECT_TRUE(QFileInfo(stuck + "/notes.txt").isFile());
    // delta was never selected, and 春天 stays because its record was kept.
    EXPECT_EQ(shown(), QStringList({"delta", "春天"}));
}

} // namespace
