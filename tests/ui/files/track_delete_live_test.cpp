/*
 * Checks that deleting files while a song plays closes the open song only when its own file is
 * among those deleted; a song that stays keeps playing. Each case opens a song, waits until
 * playback has really started, then deletes either from the row's menu or by selecting rows and
 * taking the Delete-key path. The single confirmation box is answered through a ModalScript. Each
 * case then checks that the files and their library records are gone and checks the engine and
 * header state. The engine is closed at the end of each case, so the next case opens its song
 * fresh.
 */
#include "files/file_ops_rig.h"
#include "ui_test_support.h"

#include <QLabel>

// Deleting the open song from its menu or with the Delete key, with the song
// playing in a real engine (sound on the private PulseAudio server).
namespace {

class TrackDeleteLiveTest : public FileOpsFixture {
protected:
    // The first click has no modifier, so it replaces any earlier selection; each later click
    // holds Control and adds its row. For {"delta", "春天"} this gives two selected rows.
    void selectRows(const QStringList& names)
    {
        Qt::KeyboardModifiers mods = {};
        for (const QString& name : names) {
            QTest::mouseClick(list()->viewport(), Qt::LeftButton, mods, rowCenter(name));
            mods = Qt::ControlModifier;
        }
    }
};

TEST_F(TrackDeleteLiveTest, TheOpenSongIsClosedWhenItsFileGoesAndASongThatStaysPlaysOn)
{
    // how labels the trace; open is the song playing; deleted holds the row names clicked; files
    // are the relative paths expected to vanish; menu picks the right-click route over the
    // Delete-key route.
    struct Case {
        const char* how;
        const char* open;
        QStringList deleted; // the rows' names
        std::vector<const char*> files;
        bool menu;
    };
    const Case cases[] = {
        {"Delete key, open song not selected", "乐库A/春天.mp3", {"alpha"}, {"乐库A/练习/alpha.wav"}, false},
        {"menu, open song", "乐库A/Bravo.flac", {"Bravo"}, {"乐库A/Bravo.flac"}, true},
        {"Delete key, open song among the selected", "乐库A/春天.mp3", {"delta", "春天"},
         {"乐库A/练习/深处/delta.ogg", "乐库A/春天.mp3"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const QString open = path(c.open);
        ASSERT_TRUE(QFileInfo(open).isFile());
        ASSERT_TRUE(transport_->playPath(open, true, true, true));
        // Waiting for 200 ms of position proves playback is running, so a later isPlaying() means
        // the song kept playing through the delete.
        ASSERT_TRUE(waitUntil([&] { return rig_->engine->positionMs() >= 200; }));
        QStringList doomed;
        for (const char* file : c.files)
            doomed << path(file);

        QStringList texts;
        {
            // boxStep records each box's text into texts and answers it with "删除"; the script
            // lives only inside this block.
            ModalScript script({boxStep(&texts, "删除")});
            if (c.menu) {
                // The menu route acts on one row only, so just the first name is used.
                rightClickRow(c.deleted.first(), "删除");
            } else {
                selectRows(c.deleted);
                // Called directly: this is the handler behind the Delete key.
                rig_->views->onRemoveSelected();
            }
            ASSERT_TRUE(waitUntil([&] { return script.done(); }));
        }
        // Any second box, such as a warning about files left behind, would show up here as a
        // second text.
        ASSERT_EQ(texts.size(), 1) << texts.join(" | ").toStdString();
        for (const QString& p : doomed) {
            EXPECT_FALSE(QFileInfo::exists(p)) << p.toStdString();
            EXPECT_EQ(library_.trackByPath(p), nullptr) << p.toStdString();
        }
        // True in the second and third cases, where the open song's path is in doomed; false in
        // the first.
        const bool openGone = doomed.contains(open);
        EXPECT_EQ(rig_->engine->hasFile(), !openGone);
        if (openGone) {
            EXPECT_EQ(rig_->ui.wave.titleLabel->text(), QStringLiteral("未打开文件"));
        } else {
            EXPECT_EQ(rig_->engine->currentPath(), open);
            EXPECT_TRUE(rig_->engine->isPlaying());
        }
        // Closing here means the next case starts with no file open, even after the first case,
        // where the song played on.
        rig_->engine->closeFile();
    }
}

} // namespace
