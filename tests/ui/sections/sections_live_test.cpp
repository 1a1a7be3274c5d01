// Sections in the real window with a real engine on the private PulseAudio
// server: made from the A/B loop through the menu and its dialog, by M at the
// playhead and by an edge moved on the waveform, named, found again after the
// window is built anew from the library; a click on one loops exactly it, as
// heard on the null sink; the section keys work with the song list and with
// the waveform focused; the compact player names the section playing.
#include "ui/window/main_window.h"

#include "analysis.h"
#include "audio/audio_engine.h"
#include "engine_fixtures.h"
#include "library/library.h"
#include "qt_test_app.h"
#include "sound_servers.h"
#include "ui/compact/compact_mode.h"
#include "ui/compact/compact_player_window.h"
#include "ui/files/file_operations.h"
#include "ui/looks/look.h"
#include "ui/looks/looks.h"
#include "ui/sections/section_name_dialog.h"
#include "ui/sections/sections_controller.h"
#include "ui/transport/transport_controller.h"
#include "ui/transport/waveform_widget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Sample rate of the generated song and of the recording; the onset rules below derive from it, so
// kRate / 10 = 4800 frames is 100 ms of quiet and kRate / 50 = 960 frames is a 20 ms burst.
constexpr int kRate = 48000;
// Where each section will start: a short burst marks each, silence between.
constexpr qint64 kStarts[] = {1000, 2600, 4500, 6000};

// Writes an 8-second song (8 * 48000 = 384000 frames) through engfx::wav and returns its path; the
// generator gets each frame index and a channel, and since the channel is ignored every channel
// carries the same samples.
QString markedSong()
{
    return QString::fromStdString(engfx::wav("sections_bursts.wav", kRate, 8 * kRate, [](uint64_t i, int) {
        for (qint64 start : kStarts) {
            // Converts a start in ms to a frame, e.g. 2600 ms gives 2600 * 48000 / 1000 = 124800.
            const uint64_t s = uint64_t(start) * kRate / 1000;
            // Frames s to s + 959 carry a 1 kHz sine at amplitude 0.5, restarting its phase at
            // each burst's start.
            if (i >= s && i < s + kRate / 50)
                return float(0.5 * std::sin(2 * M_PI * 1000.0 * double(i - s) / kRate));
        }
        // Everything outside the four bursts is silence, which is what lets onsets() find each
        // burst's first frame.
        return 0.0f;
    }));
}

// Frames of the recording where a burst begins after at least 100 ms of quiet.
std::vector<size_t> onsets(const std::vector<float>& mono)
{
    // Frame indices of detected onsets, in increasing order.
    std::vector<size_t> found;
    // Counts the quiet frames just before i; it starts at 0, so a burst at frame 0 of a recording
    // is never reported.
    size_t quiet = 0;
    for (size_t i = 0; i < mono.size(); ++i) {
        // 0.05 lies well under the bursts' 0.5 peak; the few near-zero samples inside a sine cycle
        // reset nothing useful, since they fall far short of 4800 quiet frames.
        if (std::fabs(mono[i]) > 0.05f) {
            // Only the first loud frame after at least 4800 quiet frames counts, so each 20 ms
            // burst yields one onset, not hundreds.
            if (quiet >= kRate / 10)
                found.push_back(i);
            // Any loud frame restarts the quiet run, whether or not it was an onset.
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

using qtt::waitFor;

// Each test starts from cleared settings, no library file, a fresh generated song and a shown,
// active MainWindow with that song loaded and its duration known.
class SectionsLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        // The loop tests listen on the PulseAudio server's sink, so without it the whole test
        // stops here.
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        // Clears settings left by earlier tests, e.g. the stretch mode or look, before the window
        // reads them.
        QSettings().clear();
        // Removes the library file so sections saved by an earlier run are not read back into this
        // test.
        QFile::remove(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                          .filePath(QStringLiteral("library.json")));
        song_ = markedSong();
        openWindow();
    }
    // Also puts the look back to Paper and empties the style sheet, since a test may apply other
    // looks.
    void TearDown() override
    {
        // window_ can be null if a test's openWindow stopped on a failed assertion after reset.
        if (window_)
            window_->close();
        window_.reset();
        setCurrentLook(LookId::Paper);
        qApp->setStyleSheet(QString());
    }

    // Replaces window_ with a new window; the first test calls it again to prove sections come
    // back from the library file.
    void openWindow()
    {
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        // Keys and clicks below only mean something once the window is exposed and active.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        QApplication::setActiveWindow(window_.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        // The song goes into the library and the playlist before playing index 0, so it is the
        // open song for the sections controller.
        window_->library().addTracks({song_});
        window_->playlist().replacePaths({song_});
        ASSERT_TRUE(transport().playIndex(0, false, true, false));
        // A positive duration shows the engine has loaded the file; section ends and seeks depend
        // on it.
        ASSERT_TRUE(waitFor([&] { return engine().durationMs() > 0; }));
    }

    // Seeks, then presses key on the widget that has the focus.
    void pressAt(qint64 ms, QWidget* focus, Qt::Key key)
    {
        // The seek is confirmed within 30 ms so a mark or jump key acts at the intended time.
        transport().seekToMs(ms);
        ASSERT_TRUE(waitFor([&] { return std::llabs(engine().positionMs() - ms) < 30; }));
        // Re-activating the window and waiting for focus makes the key reach the chosen widget
        // with its window active, which the section keys need.
        QApplication::setActiveWindow(window_.get());
        focus->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == focus; }));
        QTest::keyClick(focus, key);
    }

    // Average length of a pass heard while the loop plays `passes` times.
    double heardPassMs(int passes)
    {
        // Records the default sink's monitor at kRate while the loop plays, then measures the
        // spacing of the heard bursts.
        servers::MonitorRecorder recorder;
        EXPECT_TRUE(recorder.start(servers::defaultSink(), kRate));
        int wraps = 0;
        // Counts loop wraps; the connection is removed before returning so later tests' wraps
        // don't touch this dead counter.
        const auto c = QObject::connect(&engine(), &AudioEngine::loopWrapped, window_.get(), [&] { ++wraps; });
        if (!engine().isPlaying())
            transport().onPlayPause();
        // Waiting for passes + 1 wraps lets at least passes full passes be recorded, each starting
        // with a burst.
        EXPECT_TRUE(waitFor([&] { return wraps >= passes + 1; }, 30000));
        QObject::disconnect(c);
        transport().onPlayPause();
        const std::vector<size_t> at = onsets(an::mixdown(recorder.stop(), 2));
        EXPECT_GE(at.size(), size_t(passes));
        // Fewer than two onsets leave no spacing to measure; 0 then fails the caller's comparison.
        if (at.size() < 2)
            return 0;
        // Mean gap between first and last onset in ms, e.g. onsets at frames 0 and 144000 over
        // three onsets give 144000 / 2 * 1000 / 48000 = 1500 ms.
        return double(at.back() - at.front()) / double(at.size() - 1) * 1000.0 / kRate;
    }

    // The cast assumes the window's waveform view is a WaveformWidget.
    WaveformWidget* wave() { return static_cast<WaveformWidget*>(window_->ui().wave.waveformView); }
    QWidget* list() { return window_->ui().songs.playlistView; }
    AudioEngine& engine() { return *window_->engine(); }
    TransportController& transport() { return *window_->transport(); }
    SectionsController& sections() { return *window_->sections(); }

    // Path of the generated song, kept so openWindow can load it again.
    QString song_;
    std::unique_ptr<MainWindow> window_;
};

} // namespace

TEST_F(SectionsLive, MadeThreeWaysNamedKeptAndAClickLoopsExactlyIt)
{
    // From the A/B loop: the menu's entry and its dialog, answered by keyboard.
    transport().onWaveformLoopChanged(1000, 2600);
    // Set by the timer once it has seen and answered the dialog, proving the menu entry asked for
    // a name.
    bool asked = false;
    // Started before the trigger and polling every 20 ms, the timer can answer the modal dialog
    // while it runs its own event loop; it stops itself after answering once.
    auto* poll = new QTimer(window_.get());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        auto* d = qobject_cast<SectionNameDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        poll->stop();
        asked = true;
        EXPECT_EQ(d->nameBox()->count(), 7);
        QLineEdit* edit = d->nameBox()->lineEdit();
        // Ctrl+A selects the box's current text so the committed name replaces it rather than
        // adding to it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        // Chinese arrives as an input method's commit.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("副歌"));
        QApplication::sendEvent(edit, &commit);
        // Return accepts the dialog with the committed name.
        QTest::keyClick(edit, Qt::Key_Return);
    });
    poll->start();
    window_->ui().menus.saveSectionAction->trigger();
    ASSERT_TRUE(waitFor([&] { return sections().sections().size() == 1; }));
    EXPECT_TRUE(asked);
    // The saved section takes the A/B range set above, 1000 to 2600.
    EXPECT_EQ(sections().sections().first(), (SongSection{QStringLiteral("副歌"), 1000, 2600}));

    // By marks: M with the song list focused, then with the waveform focused.
    pressAt(4000, list(), Qt::Key_M);
    // Marks at 4000 and 6000 cut the song after the saved section into 2600-4000, 4000-6000 and
    // 6000 to the end, giving four sections.
    pressAt(6000, wave(), Qt::Key_M);
    ASSERT_EQ(sections().sections().size(), 4);
    const qint64 cut1 = sections().sections()[1].endMs, cut2 = sections().sections()[2].endMs;
    EXPECT_NEAR(double(cut1), 4000, 30);
    EXPECT_NEAR(double(cut2), 6000, 30);
    EXPECT_EQ(sections().sections()[1].startMs, 2600) << "the mark fills the gap after the saved section";
    // The last section reaches the song's end, here 8000 ms.
    EXPECT_EQ(sections().sections()[3].endMs, engine().durationMs());
    EXPECT_EQ(wave()->sections(), sections().sections()) << "the waveform is handed every change";

    // By an edge dragged on the waveform's sections lane: the shared edge moves both sections.
    const qint64 msPerPx = std::max<qint64>(1, (wave()->msAtX(wave()->xAtMs(4000) + 10) - 4000) / 10 + 1);
    // Presses on the sections lane's middle height at the edge's x, moves in four steps and
    // releases at the target x.
    const auto dragEdge = [&](qint64 from, qint64 to) {
        const int y = wave()->sectionsRect().center().y();
        const int x0 = wave()->xAtMs(from), x1 = wave()->xAtMs(to);
        QTest::mouseMove(wave(), QPoint(x0, y));
        QTest::mousePress(wave(), Qt::LeftButton, {}, QPoint(x0, y));
        for (int k = 1; k <= 4; ++k)
            QTest::mouseMove(wave(), QPoint(x0 + (x1 - x0) * k / 4, y));
        QTest::mouseRelease(wave(), Qt::LeftButton, {}, QPoint(x1, y));
    };
    // An empty lane would put every drag and click at a meaningless y.
    ASSERT_FALSE(wave()->sectionsRect().isEmpty());
    // Clicks the middle of section i on the sections lane.
    const auto clickSection = [&](int i) {
        const SongSection& s = sections().sections()[i];
        QTest::mouseClick(wave(), Qt::LeftButton, {},
                          QPoint(wave()->xAtMs((s.startMs + s.endMs) / 2), wave()->sectionsRect().center().y()));
    };
    // Moving the 4000 edge to 4500 lines the third section's start up with a burst, so its loop is
    // heard.
    dragEdge(cut1, 4500);
    dragEdge(sections().sections()[2].endMs, 6000);
    const qint64 soloStart = sections().sections()[2].startMs, soloEnd = sections().sections()[2].endMs;
    // Pixel rounding allows an error of about one pixel's span.
    EXPECT_NEAR(double(soloStart), 4500, double(msPerPx));
    EXPECT_NEAR(double(soloEnd), 6000, double(msPerPx));
    // Neighbours share each moved edge, so no gap or overlap appears.
    EXPECT_EQ(sections().sections()[1].endMs, soloStart);
    EXPECT_EQ(sections().sections()[3].startMs, soloEnd);
    ASSERT_TRUE(sections().renameSection(1, QStringLiteral("主歌")));
    // Section 0 keeps its dialog name and the last section stays unnamed, as expected below.
    ASSERT_TRUE(sections().renameSection(2, QStringLiteral("独奏（很长的吉他独奏段落）")));

    // A new window reads them back from the library file.
    ASSERT_TRUE(window_->library().flush());
    window_->close();
    window_.reset();
    openWindow();
    const QList<SongSection> expected{{QStringLiteral("副歌"), 1000, 2600},
                                      {QStringLiteral("主歌"), 2600, soloStart},
                                      {QStringLiteral("独奏（很长的吉他独奏段落）"), soloStart, soloEnd},
                                      {QString(), soloEnd, engine().durationMs()}};
    ASSERT_EQ(sections().sections(), expected);
    EXPECT_EQ(wave()->sections(), expected);

    // A click on the solo loops exactly it, through the A/B path, in either
    // stretch: a pass lasts the section at 100 % and the section / 0.75 at 75 %.
    for (const bool fine : {false, true}) {
        // Each stretch mode runs the same loop checks.
        SCOPED_TRACE(fine ? "high-quality stretch" : "standard stretch");
        window_->ui().menus.highQualityStretchAction->setChecked(fine);
        window_->ui().controls.tempoSlider->setValue(tempoToSliderPos(100));
        // The click sets the A/B marks to the section and makes the engine loop.
        clickSection(2);
        EXPECT_EQ(transport().markAMs(), soloStart);
        EXPECT_EQ(transport().markBMs(), soloEnd);
        ASSERT_TRUE(engine().hasLoop());
        const double length = double(soloEnd - soloStart);
        const double at100 = heardPassMs(3);
        // At 100 % one pass lasts the section, about 1500 ms, within 5 ms.
        EXPECT_NEAR(at100, length, 5.0);
        // Stores the measured pass in the test's result output.
        RecordProperty(fine ? "pass_100_fine" : "pass_100", std::to_string(at100) + " ms");

        window_->ui().controls.tempoSlider->setValue(tempoToSliderPos(75));
        ASSERT_EQ(engine().tempoPercent(), 75);
        // Clicking again after the tempo change restarts the loop at 75 %.
        clickSection(2);
        const double at75 = heardPassMs(3);
        // At 75 % a pass lasts length / 0.75, e.g. 1500 ms becomes 2000 ms.
        EXPECT_NEAR(at75, length / 0.75, 5.0);
        RecordProperty(fine ? "pass_75_fine" : "pass_75", std::to_string(at75) + " ms");
    }
}

// Three sections cover 0-4500; the keys are checked once with each focus, starting from a cleared
// A/B loop.
TEST_F(SectionsLive, KeysJumpAndLoopWithTheListOrTheWaveformFocused)
{
    window_->library().setSections(song_, {{QStringLiteral("前奏"), 0, 1000},
                                           {QStringLiteral("主歌"), 1000, 2600},
                                           {QStringLiteral("副歌"), 2600, 4500}});
    sections().onSongOpened(song_);
    for (QWidget* focus : {list(), static_cast<QWidget*>(wave())}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        // Each focus round starts without a loop, so the jump keys move the playhead instead of a
        // loop.
        transport().onClearAb();
        auto* view = qobject_cast<QTreeWidget*>(list());
        // Remembered to prove the section keys never reach the list's own key handling.
        QTreeWidgetItem* current = view->currentItem();

        // At 1500, inside 1000-2600, Period jumps to the next start, 2600.
        pressAt(1500, focus, Qt::Key_Period);
        EXPECT_TRUE(waitFor([&] { return std::llabs(engine().positionMs() - 2600) < 40; }));
        // At 4000, inside 2600-4500, Comma goes back to the current section's start, 2600.
        pressAt(4000, focus, Qt::Key_Comma);
        EXPECT_TRUE(waitFor([&] { return std::llabs(engine().positionMs() - 2600) < 40; }));
        // At 2700, 100 ms after the start 2600, Comma goes to the previous start, 1000.
        pressAt(2700, focus, Qt::Key_Comma);
        EXPECT_TRUE(waitFor([&] { return std::llabs(engine().positionMs() - 1000) < 40; }))
            << "just after a start, back goes to the section before";

        // Digit 2 loops the second section, 1000-2600, wherever the playhead is.
        pressAt(0, focus, Qt::Key_2);
        EXPECT_EQ(transport().markAMs(), 1000);
        EXPECT_EQ(transport().markBMs(), 2600);
        EXPECT_TRUE(engine().hasLoop());
        // Looping a section, the next key loops the next one.
        QTest::keyClick(focus, Qt::Key_Period);
        EXPECT_EQ(transport().markAMs(), 2600);
        EXPECT_EQ(transport().markBMs(), 4500);
        QTest::keyClick(focus, Qt::Key_9);
        // Only three sections exist, so digit 9 leaves the marks unchanged.
        EXPECT_EQ(transport().markAMs(), 2600) << "no ninth section: nothing changes";
        EXPECT_EQ(view->currentItem(), current) << "the list's type-ahead never saw the keys";
    }
}

TEST_F(SectionsLive, TheCompactPlayerNamesTheSectionPlaying)
{
    // The second section spans 1000-5000 with a long name, to check how the compact player shows
    // it.
    window_->library().setSections(song_, {{QStringLiteral("前奏"), 0, 1000},
                                           {QStringLiteral("副歌（第二遍，转调）"), 1000, 5000}});
    sections().onSongOpened(song_);
    // Index 1 is the second section, so playback loops inside 1000-5000.
    sections().loopSection(1);
    window_->compactMode()->enterCompactMode();
    CompactPlayerWindow* c = window_->compactPlayer();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c));
    transport().onPlayPause();
    // Waits until playback has reached the looped section and the compact player shows its name.
    ASSERT_TRUE(waitFor([&] { return c->sectionText() == QStringLiteral("副歌（第二遍，转调）"); }));
    transport().onPlayPause();
    // SORVANE_SCREENSHOT_DIR is set at build time; the directory is created if needed.
    const QString shots = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(shots));
    for (LookId look : {LookId::Paper, LookId::Night, LookId::Suyue, LookId::Zhusha}) {
        window_->looks()->applyTheme(look);
        // Lets the new look reach the compact window before it is grabbed.
        QCoreApplication::processEvents();
        EXPECT_TRUE(c->grab().save(shots + QStringLiteral("/compact_player_section_%1.png").arg(lookToId(look))));
    }
    // Leaves Paper and the full window in place for TearDown.
    window_->looks()->applyTheme(LookId::Paper);
    window_->compactMode()->exitCompactMode();
}

// The A/B menu lists the open song's sections and their commands; a deletion
// and a clearing come back with the undo; a label file that is not one
// changes nothing, a good one replaces the list, an export writes it out.
TEST_F(SectionsLive, MenusDeleteUndoAndLabelFiles)
{
    const QList<SongSection> three{{QStringLiteral("前奏"), 0, 1000},
                                   {QStringLiteral("主歌"), 1000, 2600},
                                   {QStringLiteral("副歌"), 2600, 4500}};
    window_->library().setSections(song_, three);
    sections().onSongOpened(song_);
    QMenu* ab = window_->ui().menus.abMenu;
    // Emitting aboutToShow builds the menu's contents as opening it would; the sections submenu is
    // then looked up among the A/B menu's direct children.
    auto sectionMenu = [&] {
        emit ab->aboutToShow();
        QMenu* m = ab->findChild<QMenu*>(QStringLiteral("sectionsMenu"), Qt::FindDirectChildrenOnly);
        EXPECT_NE(m, nullptr);
        return m;
    };
    // Finds an action by its text, or a submenu item by its submenu text and item text joined by a
    // slash.
    auto action = [](QMenu* m, const QString& text) -> QAction* {
        for (QAction* a : m->actions()) {
            if (a->text() == text)
                return a;
            if (a->menu())
                if (QAction* inner = [&]() -> QAction* {
                        for (QAction* b : a->menu()->actions())
                            if (a->text() + u'/' + b->text() == text)
                                return b;
                        return nullptr;
                    }())
                    return inner;
        }
        return nullptr;
    };
    QMenu* m = sectionMenu();
    ASSERT_NE(m, nullptr);
    // One show leaves a single sections submenu, not a copy per show.
    EXPECT_EQ(ab->findChildren<QMenu*>(QStringLiteral("sectionsMenu"), Qt::FindDirectChildrenOnly).size(), 1);
    // Section actions are named by their 1-based number; the second section's label starts with
    // its number and name.
    QAction* second = m->findChild<QAction*>(QStringLiteral("loopSection2"));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->text().startsWith(QStringLiteral("2. 主歌")));
    second->trigger();
    EXPECT_EQ(engine().loopStartMs(), 1000);
    EXPECT_EQ(engine().loopEndMs(), 2600);

    ASSERT_NE(action(m, QStringLiteral("删除段落/主歌")), nullptr);
    action(m, QStringLiteral("删除段落/主歌"))->trigger();
    EXPECT_EQ(sections().sections().size(), 2);
    // The menu is rebuilt after each change, so it is fetched again before the next action.
    m = sectionMenu();
    ASSERT_TRUE(action(m, QStringLiteral("撤销删除段落"))->isEnabled());
    action(m, QStringLiteral("撤销删除段落"))->trigger();
    // Undo brings back the deleted section in its place, restoring all three.
    EXPECT_EQ(sections().sections(), three);
    m = sectionMenu();
    action(m, QStringLiteral("清除全部段落"))->trigger();
    EXPECT_TRUE(sections().sections().isEmpty());
    // Clearing reaches the library's record of the song, not only the controller.
    EXPECT_TRUE(window_->library().trackByPath(song_)->sections.isEmpty());
    sections().undoDelete();
    EXPECT_EQ(window_->library().trackByPath(song_)->sections, three);

    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.txt"));
    const QString good = dir.filePath(QStringLiteral("good.txt"));
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    // The bad file's second label ends at 99 s, past the 8 s song; the good file holds two
    // tab-separated labels in seconds.
    for (const auto& [file, text] : {std::pair{bad, QByteArray("1.0\t2.0\tok\n3.0\t99.0\tbeyond\n")},
                                     std::pair{good, QByteArray("0.5\t1.25\t前奏\n1.25\t3\t主歌\n")}}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString error;
    // One bad line rejects the whole file, even though its first line is valid.
    EXPECT_FALSE(sections().importLabelFile(bad, &error));
    // The message names the failing line and the song's length in seconds.
    EXPECT_EQ(error, QStringLiteral("第 2 行：超出了歌曲的长度（8.000000 秒）"));
    EXPECT_EQ(sections().sections(), three);
    ASSERT_TRUE(sections().importLabelFile(good, &error)) << error.toStdString();
    // Seconds become ms, e.g. 1.25 gives 1250, and the import replaces the three sections instead
    // of adding to them.
    EXPECT_EQ(sections().sections(), (QList<SongSection>{{QStringLiteral("前奏"), 500, 1250}, {QStringLiteral("主歌"), 1250, 3000}}));
    ASSERT_TRUE(sections().exportLabelFile(out, &error));
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The export writes start and end in seconds with six decimals, tab-separated, one label per
    // line.
    EXPECT_EQ(written.readAll(), QByteArray("0.500000\t1.250000\t前奏\n1.250000\t3.000000\t主歌\n"));

    // The song's own menu lists them too.
    QMenu* songMenu = window_->fileOperations()->buildTrackContextMenu(song_, window_.get());
    // findChild searches recursively here, so the sections submenu can sit anywhere in the song
    // menu.
    QMenu* listed = songMenu->findChild<QMenu*>(QStringLiteral("sectionsMenu"));
    ASSERT_NE(listed, nullptr);
    EXPECT_NE(listed->findChild<QAction*>(QStringLiteral("loopSection2")), nullptr);
    delete songMenu;
}
