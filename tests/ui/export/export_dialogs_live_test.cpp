// The A/B time editor and the MP3 export in the real window: the user types
// clock times, answers the export and save dialogs, and the MP3 on disk has the
// section, tempo and key that were asked for.
#include "ui/window/main_window.h"

#include "analysis.h"
#include "audio/audio_engine.h"
#include "file_dialog_driver.h"
#include "sound_servers.h"
#include "ui/export/export_controller.h"
#include "ui/transport/transport_controller.h"
#include "ui_test_support.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QSettings>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Builds the fixture tone through fx::tone from the length, frequency and bitrate given, and
// returns the path it reports; kbps is passed through as is, and only the MP3 sources in this file
// set it.
QString tone(const std::string& name, double seconds, double freq, int kbps = 0)
{
    fx::Tone t;
    t.seconds = seconds;
    t.freq = freq;
    t.bitrateKbps = kbps;
    return QString::fromStdString(fx::tone(name, t));
}

// Runs act once a modal widget that match accepts is shown (the dialog runs its own loop).
void onNextModal(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> act)
{
    // The dialog's exec blocks the caller inside its own event loop, so the action cannot simply
    // follow the call that opens it; a timer polling every 10 ms runs inside that loop instead and
    // keeps polling until a visible modal widget passes match.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, match, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || !match(w))
            return;
        // Stopped before act because act may press buttons that open further modal loops, and a
        // live timer would fire again inside them and act twice.
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start(10);
}

bool isDialogTitled(QWidget* w, const QString& title)
{
    // A file dialog or message box that is the active modal widget is skipped even if its title
    // were the same, so only the program's own dialog is acted on.
    return !qobject_cast<QFileDialog*>(w) && !qobject_cast<QMessageBox*>(w) && w->windowTitle() == title;
}

void clickOk(QWidget* dialog)
{
    auto* box = dialog->findChild<QDialogButtonBox*>();
    // An ASSERT in a void helper only returns from clickOk, failing the test without pressing
    // anything.
    ASSERT_TRUE(box);
    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// Records the next message box's text and closes it with its first button. The
// returned timer is still there when no box came; delete it before text goes away.
// With shot, the box's picture is saved under that name first.
QPointer<QTimer> recordNextBox(QString* text, const char* shot = nullptr)
{
    // Held in a QPointer so that once the lambda has called deleteLater the caller's copy turns
    // null and deleting it does nothing; a box that never came leaves the timer live for the
    // caller to delete.
    QPointer<QTimer> timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text, shot] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        *text = box->text();
        if (shot) {
            QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOT_DIR));
            box->grab().save(QStringLiteral(SORVANE_SCREENSHOT_DIR "/") + QLatin1String(shot));
        }
        // The first button is clicked whatever its role, so a question box is answered with
        // whichever button it lists first.
        box->buttons().first()->click();
    });
    timer->start(10);
    return timer;
}

void saveShot(QWidget* w, const char* name)
{
    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    // A screenshot folder that cannot be made stops this helper; a failed save only marks the test
    // failed and names the file.
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QLatin1Char('/') + QLatin1String(name);
    EXPECT_TRUE(w->grab().toImage().save(file)) << file.toStdString();
}

// Name and nice value of every thread of this process, from /proc.
struct ThreadNice {
    QString name;
    int nice = 0;
};
QList<ThreadNice> threadNices()
{
    QList<ThreadNice> out;
    // Each entry under /proc/self/task is one thread id of this process, read through its own stat
    // file.
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // A thread name may itself hold spaces or parentheses, so the name runs from the first '('
        // to the last ')' and fields are split only after it.
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // After the name: state is field 3, nice field 19.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // Counting the state as index 0, nice (field 19) sits at index 19 − 3 = 16, so a line with
        // fewer than 17 fields is skipped.
        if (fields.size() < 17)
            continue;
        out.append({QString::fromUtf8(line.mid(open + 1, close - open - 1)), fields.at(16).toInt()});
    }
    return out;
}

// Each test gets a fresh window at a fixed 1100×720 size, shown and exposed, plus a temporary
// folder that holds both the source copies and the exports; the tests refuse to run without the
// sound server check passing.
class ExportDialogsLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureUiApp();
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        ASSERT_TRUE(dir_.isValid());
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override
    {
        // Closed before it is destroyed so the window's close handling runs first; tests that
        // reset window_ themselves leave it null, and this step is skipped.
        if (window_)
            window_->close();
        window_.reset();
    }

    // A generated song copied into this test's own folder, where exports land too.
    QString song(const std::string& name, double seconds, double freq, int kbps = 0)
    {
        const QString src = tone(name, seconds, freq, kbps);
        // Copying into dir_ puts exports next to their source, so suggested names and written
        // files both stay inside the temporary folder.
        const QString dst = dir_.filePath(QString::fromStdString(name));
        EXPECT_FALSE(src.isEmpty());
        EXPECT_TRUE(QFile::copy(src, dst));
        window_->library().addTracks({dst});
        songs_.append(dst);
        // Each call replaces the playlist with every song added so far, in order, so a later song
        // follows an earlier one in the queue; the queue test relies on this.
        window_->playlist().replacePaths(songs_);
        return dst;
    }
    bool open(const QString& path) { return transport().playPath(path, false, true, true); }

    AudioEngine& engine() { return *window_->engine(); }
    TransportController& transport() { return *window_->transport(); }
    ExportController& exporter() { return *window_->exportController(); }
    const MainWindowUi& ui() { return window_->ui(); }

    // Opens the editor with the A/B edit button, types the two fields and presses OK;
    // returns the text of the warning it gave, if any.
    QString editTimes(const QString& a, const QString& b)
    {
        // An empty result means the editor took the times without a warning.
        QString warning;
        QPointer<QTimer> recorder;
        onNextModal([](QWidget* w) { return isDialogTitled(w, QStringLiteral("修改 A/B 时间")); },
                    [&](QWidget* d) {
                        for (auto [name, text] : {std::pair{"abTimeA", a}, std::pair{"abTimeB", b}}) {
                            auto* edit = d->findChild<QLineEdit*>(QLatin1String(name));
                            // Selecting all and then inserting replaces the field's text the way
                            // typing over it would.
                            edit->selectAll();
                            edit->insert(text);
                        }
                        // The recorder is armed from inside the dialog, just before OK, because
                        // any warning comes as a new modal box while OK's click is handled.
                        recorder = recordNextBox(&warning);
                        clickOk(d);
                    });
        // This click returns only when the editor's loop has ended, so the typing and any warning
        // have both happened by the next line.
        QTest::mouseClick(ui().controls.editAbButton, Qt::LeftButton);
        delete recorder; // any warning came while the click ran
        return warning;
    }

    struct Answers {
        // hint is the settings dialog's first label, rate the bitrate box's shown text, suggested
        // the name the save dialog proposes, and message the text of the closing box.
        QString hint, rate, suggested, message;
    };
    // Runs the export of path through its dialogs: OK in the settings, typed name in the
    // save dialog (empty: cancel there); waits for the closing message unless told not to.
    Answers exportVia(const QString& path, const QString& typedName, bool waitForEnd = true,
                      const char* settingsShot = nullptr, const std::function<void()>& started = {})
    {
        Answers got;
        onNextModal([](QWidget* w) { return isDialogTitled(w, QStringLiteral("导出 MP3")); },
                    [&, settingsShot](QWidget* d) {
                        got.hint = d->findChild<QLabel*>()->text();
                        got.rate = d->findChild<QComboBox*>(QStringLiteral("exportBitrate"))->currentText();
                        if (settingsShot)
                            saveShot(d, settingsShot);
                        clickOk(d);
                    });
        // An empty typedName presses Escape in the save dialog, so no file is chosen and no
        // closing box is awaited.
        answerNextFileDialog([&, typedName](QFileDialog* d) {
            got.suggested = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            if (typedName.isEmpty())
                QTest::keyClick(d, Qt::Key_Escape);
            else
                typeIntoFileDialog(d, typedName);
        });
        // Armed before the call because the settings and save dialogs run modally inside
        // onExportMp3; without waitForEnd the caller records the end itself. The returned timer is
        // not kept and stays until a box comes.
        if (waitForEnd && !typedName.isEmpty())
            recordNextBox(&got.message);
        // Returns once both dialogs are answered; the export goes on, and its result box comes
        // later through the event loop, which waitUntil below lets run for up to 60 s.
        exporter().onExportMp3(path);
        // Nothing queued has run yet: the export cannot have ended.
        if (started)
            started();
        if (waitForEnd && !typedName.isEmpty()) {
            EXPECT_TRUE(waitUntil([&] { return !got.message.isEmpty(); }, 60000));
        }
        return got;
    }

    QTemporaryDir dir_;
    QStringList songs_;
    std::unique_ptr<MainWindow> window_;
};

// The fields show whole seconds; one left as shown keeps its mark to the millisecond.
TEST_F(ExportDialogsLive, EditorShowsWholeSecondsAndStoresOnlyValidMarks)
{
    const QString path = song("exp_long.flac", 150, 440);
    ASSERT_TRUE(open(path));
    // A at 83 456 ms shows as 01:23, with the 456 ms cut off; pressing OK with that field
    // untouched must keep 83456, not 83000, while B is cleared first so it stays -1.
    transport().onWaveformLoopChanged(83456, -1);

    // Opened as it is: A in whole seconds, B empty; the B button fills in the song's end.
    QString shownA, shownB, endFilled;
    onNextModal([](QWidget* w) { return isDialogTitled(w, QStringLiteral("修改 A/B 时间")); },
                [&](QWidget* d) {
                    shownA = d->findChild<QLineEdit*>(QStringLiteral("abTimeA"))->text();
                    shownB = d->findChild<QLineEdit*>(QStringLiteral("abTimeB"))->text();
                    saveShot(d, "ab_time_editor.png");
                    for (auto* button : d->findChildren<QPushButton*>())
                        if (button->text() == QStringLiteral("曲尾"))
                            QTest::mouseClick(button, Qt::LeftButton);
                    endFilled = d->findChild<QLineEdit*>(QStringLiteral("abTimeB"))->text();
                    d->findChild<QLineEdit*>(QStringLiteral("abTimeB"))->clear();
                    clickOk(d);
                });
    QTest::mouseClick(ui().controls.editAbButton, Qt::LeftButton);
    EXPECT_EQ(shownA, QStringLiteral("01:23"));
    EXPECT_EQ(shownB, QString());
    // The song is 150 s, which is 02:30, the value 曲尾 must fill in.
    EXPECT_EQ(endFilled, QStringLiteral("02:30"));
    EXPECT_EQ(transport().markAMs(), 83456);
    EXPECT_EQ(transport().markBMs(), -1);
    // The library record matches the transport, so the kept mark is saved as well as played.
    EXPECT_EQ(window_->library().trackPlayback(path).markAMs, 83456);

    const QString kFormat = QStringLiteral("时间格式无效，请使用 1:23 或 1:15:30，秒须为 00–59。");
    // "2:00"/"1:00" is accepted and swapped into A=60 000, B=120 000; equal times, 2:31 past a 150
    // s song and 60 in the seconds are refused; "0:05.5" gives 5 500 ms; the dash clears both
    // marks to -1; "format" stands for kFormat.
    const struct {
        const char* a;
        const char* b;
        const char* warning; // "" = accepted
        qint64 markA, markB; // when accepted
    } cases[] = {
        {"2:00", "1:00", "", 60000, 120000},              // swapped
        {"1:00", "1:00", "A、B 不能是同一时刻。", 0, 0},
        {"2:31", "", "时间超出曲目时长。", 0, 0},
        {"1:00", "0:60", "format", 0, 0},
        {"0:05.5", "2:30", "", 5500, 150000},
        {"\u2014", "", "", -1, -1},                      // cleared
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Each row starts from marks at 10 s and 20 s, so a refused edit shows up as those marks
        // and their loop staying put.
        transport().onWaveformLoopChanged(10000, 20000);
        const QString warning = editTimes(QString::fromUtf8(c.a), QString::fromUtf8(c.b));
        const QString expected = QString::fromUtf8(c.warning) == QStringLiteral("format") ? kFormat
                                                                                          : QString::fromUtf8(c.warning);
        EXPECT_EQ(warning, expected);
        const bool accepted = expected.isEmpty();
        EXPECT_EQ(transport().markAMs(), accepted ? c.markA : 10000);
        EXPECT_EQ(transport().markBMs(), accepted ? c.markB : 20000);
        EXPECT_EQ(window_->library().trackPlayback(path).markBMs, accepted ? c.markB : 20000);
        // A loop remains after a refusal (the old 10–20 s one), and after acceptance only when
        // both marks are set, so the cleared row ends with none.
        EXPECT_EQ(engine().hasLoop(), !accepted || (c.markA >= 0 && c.markB >= 0));
    }
}

// A song shorter than a minute: whole seconds would give it no loop at all, so
// the fields show and take milliseconds (a 0.3 s sample, a 42.5 s phrase).
TEST_F(ExportDialogsLive, ShortSongsGetTheirLoopToTheMillisecond)
{
    // On the 0.3 s song the end reads 00:00.300 and a typed 0:00.1 is 100 ms; even whole seconds
    // such as 0:40 come back as 00:40.000, in the millisecond form.
    const struct {
        const char* name;
        double seconds;
        const char* end;      // 曲尾 fills in
        const char* typedA;
        const char* typedB;
        qint64 markA, markB;
        const char* shownA;   // when the editor opens again
        const char* shownB;
    } cases[] = {
        {"exp_blip.wav", 0.3, "00:00.300", "0:00.1", "0:00.25", 100, 250, "00:00.100", "00:00.250"},
        {"exp_phrase.wav", 42.5, "00:42.500", "0:12.345", "0:40", 12345, 40000, "00:12.345", "00:40.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = song(c.name, c.seconds, 440);
        ASSERT_TRUE(open(path));
        // Marks are cleared first, so the loop checked below comes only from 曲首 and 曲尾.
        transport().onWaveformLoopChanged(-1, -1);

        // 曲首 and 曲尾 make a loop over the whole song; the hint says how to type parts of a second.
        QString hint, placeholder, start, end;
        onNextModal([](QWidget* w) { return isDialogTitled(w, QStringLiteral("修改 A/B 时间")); },
                    [&](QWidget* d) {
                        if (auto* label = d->findChild<QLabel*>(QStringLiteral("abTimeHint")))
                            hint = label->text();
                        placeholder = d->findChild<QLineEdit*>(QStringLiteral("abTimeA"))->placeholderText();
                        for (auto* button : d->findChildren<QPushButton*>())
                            if (button->text() == QStringLiteral("曲首") || button->text() == QStringLiteral("曲尾"))
                                QTest::mouseClick(button, Qt::LeftButton);
                        start = d->findChild<QLineEdit*>(QStringLiteral("abTimeA"))->text();
                        end = d->findChild<QLineEdit*>(QStringLiteral("abTimeB"))->text();
                        // Only the sub-second song's editor is saved as a picture.
                        if (c.seconds < 1)
                            saveShot(d, "ab_time_editor_short_song.png");
                        clickOk(d);
                    });
        QTest::mouseClick(ui().controls.editAbButton, Qt::LeftButton);
        EXPECT_TRUE(hint.contains(QStringLiteral("毫秒"))) << hint.toStdString();
        EXPECT_EQ(placeholder, QStringLiteral("0:00.000"));
        EXPECT_EQ(start, QStringLiteral("00:00.000"));
        EXPECT_EQ(end, QString::fromUtf8(c.end));
        EXPECT_EQ(transport().markAMs(), 0);
        // 曲尾 sets B to the engine's own duration, so the loop spans the whole decoded song.
        EXPECT_EQ(transport().markBMs(), engine().durationMs());
        EXPECT_TRUE(engine().hasLoop());

        // Typed parts of a second are stored, played and shown again as typed.
        EXPECT_EQ(editTimes(QString::fromUtf8(c.typedA), QString::fromUtf8(c.typedB)), QString());
        EXPECT_EQ(transport().markAMs(), c.markA);
        EXPECT_EQ(transport().markBMs(), c.markB);
        EXPECT_EQ(window_->library().trackPlayback(path).markAMs, c.markA);
        // The engine plays whole frames: within the millisecond.
        EXPECT_NEAR(double(engine().loopStartMs()), double(c.markA), 1.0);
        EXPECT_NEAR(double(engine().loopEndMs()), double(c.markB), 1.0);
        QString shownA, shownB;
        onNextModal([](QWidget* w) { return isDialogTitled(w, QStringLiteral("修改 A/B 时间")); },
                    [&](QWidget* d) {
                        shownA = d->findChild<QLineEdit*>(QStringLiteral("abTimeA"))->text();
                        shownB = d->findChild<QLineEdit*>(QStringLiteral("abTimeB"))->text();
                        // Escape closes the editor without a change, so it is only read here.
                        QTest::keyClick(d, Qt::Key_Escape);
                    });
        QTest::mouseClick(ui().controls.editAbButton, Qt::LeftButton);
        EXPECT_EQ(shownA, QString::fromUtf8(c.shownA));
        EXPECT_EQ(shownB, QString::fromUtf8(c.shownB));
    }
}

// The song ended and the queue moved on while the editor was open: the times
// typed for the first song are not put on the next one.
TEST_F(ExportDialogsLive, AnEditorLeftOpenWhileTheQueueMovesOnChangesNoSong)
{
    // The first song lasts 1 s and the second follows it in the playlist, so playback reaches the
    // second while the editor is still open.
    const QString first = song("exp_moves_on_1.wav", 1.0, 440);
    const QString next = song("exp_moves_on_2.wav", 6, 330);
    ASSERT_TRUE(transport().playPath(first, true, true, true));
    transport().onWaveformLoopChanged(-1, -1);

    QString message;
    QPointer<QTimer> recorder;
    bool movedOn = false;
    onNextModal([](QWidget* w) { return isDialogTitled(w, QStringLiteral("修改 A/B 时间")); },
                [&](QWidget* d) {
                    // waitUntil spins the event loop inside the dialog's loop, so playback moves
                    // on beneath the open editor before anything is typed.
                    movedOn = waitUntil([&] { return engine().currentPath() == next; }, 20000);
                    for (auto [name, text] : {std::pair{"abTimeA", "0:01"}, std::pair{"abTimeB", "0:02"}}) {
                        auto* edit = d->findChild<QLineEdit*>(QLatin1String(name));
                        edit->selectAll();
                        edit->insert(QString::fromLatin1(text));
                    }
                    recorder = recordNextBox(&message, "ab_editor_song_changed.png");
                    clickOk(d);
                });
    QTest::mouseClick(ui().controls.editAbButton, Qt::LeftButton);
    delete recorder;
    ASSERT_TRUE(movedOn);
    EXPECT_EQ(message, QStringLiteral("播放的曲目已更换，A/B 时间未应用。"));
    EXPECT_EQ(engine().currentPath(), next);
    EXPECT_EQ(transport().markAMs(), -1);
    EXPECT_EQ(transport().markBMs(), -1);
    EXPECT_FALSE(engine().hasLoop());
    // Neither song's stored record gets the typed 1 s and 2 s marks.
    for (const QString& p : {first, next}) {
        EXPECT_EQ(window_->library().trackPlayback(p).markAMs, -1) << p.toStdString();
        EXPECT_EQ(window_->library().trackPlayback(p).markBMs, -1) << p.toStdString();
    }
    // Playback is stopped so the second song does not keep playing into teardown.
    engine().stop();
}

TEST_F(ExportDialogsLive, SectionOfTheOpenSongWithTempoAndKeyOnDisk)
{
    const QString path = song("exp_short.wav", 6, 440);
    ASSERT_TRUE(open(path));
    // Tempo 150 % and +2 on the pitch slider, which the key check below reads as semitones.
    ui().controls.tempoSlider->setValue(tempoToSliderPos(150));
    ui().controls.pitchSlider->setValue(2);
    transport().onWaveformLoopChanged(4000, 1000); // B before A: the section is 1..4 s

    QString progressLabel;
    const Answers got = exportVia(path, QStringLiteral("导出 片段"), true, "export_settings.png", [&] {
        // The progress dialog is there, window-modal, as soon as the export has started.
        QProgressDialog* progress = exporter().progressDialog();
        ASSERT_TRUE(progress);
        EXPECT_TRUE(progress->isVisible());
        EXPECT_EQ(progress->windowModality(), Qt::WindowModal);
        progressLabel = progress->labelText();
        saveShot(progress, "export_progress.png");
    });
    EXPECT_EQ(got.hint, QStringLiteral("将按当前节拍、音调与微调，导出 A–B 区间为新文件。"));
    EXPECT_EQ(got.rate, QStringLiteral("320 kbps")); // a 1411 kbps WAV
    EXPECT_EQ(got.suggested, QStringLiteral("exp_short.ab.mp3"));
    const QString out = dir_.filePath(QStringLiteral("导出 片段.mp3"));
    EXPECT_EQ(got.message, QStringLiteral("已导出 %1").arg(out));
    EXPECT_EQ(progressLabel, QStringLiteral("正在导出 MP3…"));
    // Once the export has ended, the controller holds no progress dialog and runs no export.
    EXPECT_FALSE(exporter().isExporting());
    EXPECT_EQ(exporter().progressDialog(), nullptr);
    // The tempo set through the slider is saved to the song's record too.
    EXPECT_EQ(window_->library().trackPlayback(path).tempoPercent, 150);

    const an::Decoded d = an::decode(out.toStdString());
    ASSERT_GT(d.rate, 0);
    // The section 1..4 s is 3 s long; at 150 % tempo it plays in 3 / 1.5 = 2 s, checked within
    // 0.12 s.
    EXPECT_NEAR(d.seconds(), 3.0 / 1.5, 0.12);
    const std::vector<float> mono = an::mixdown(d.samples, d.channels);
    // Two semitones above 440 Hz is about 493.9 Hz; the measured peak must be within 15 cents of
    // it.
    const double expected = 440 * std::pow(2.0, 2 / 12.0);
    EXPECT_LT(std::abs(an::cents(an::dominantFrequency(mono, d.rate), expected)), 15);
}

TEST_F(ExportDialogsLive, AnotherSongUsesItsStoredTempoAndMarksAndTheCurrentKey)
{
    const QString loaded = song("exp_loaded.wav", 4, 440);
    const QString other = song("exp_other.wav", 6, 330);
    ASSERT_TRUE(open(loaded));
    ui().controls.pitchSlider->setValue(-3);
    // The song that is not playing gets its tempo and marks only through its library record.
    TrackPlayback pb = window_->library().trackPlayback(other);
    pb.tempoPercent = 80;
    pb.markAMs = 3000;
    pb.markBMs = 1000;
    ASSERT_TRUE(window_->library().setTrackPlayback(other, pb));

    const Answers got = exportVia(other, QStringLiteral("other_cut"));
    EXPECT_EQ(got.rate, QStringLiteral("192 kbps"));
    EXPECT_EQ(got.suggested, QStringLiteral("exp_other.ab.mp3"));
    const an::Decoded d = an::decode(dir_.filePath(QStringLiteral("other_cut.mp3")).toStdString());
    ASSERT_GT(d.rate, 0);
    // Stored marks 3000/1000 give the 1..3 s section, 2 s long; at 80 % tempo that is 2 / 0.8 =
    // 2.5 s.
    EXPECT_NEAR(d.seconds(), 2.0 / 0.8, 0.12);
    // The key comes from the current slider, not the record: 330 Hz three semitones down is about
    // 277.5 Hz.
    const double expected = 330 * std::pow(2.0, -3 / 12.0);
    EXPECT_LT(std::abs(an::cents(an::dominantFrequency(an::mixdown(d.samples, d.channels), d.rate), expected)), 15);
    // The open song's settings are not touched.
    EXPECT_EQ(engine().currentPath(), loaded);
    // The engine stays at 100 %, so the other song's 80 % was used for the export only.
    EXPECT_EQ(engine().tempoPercent(), 100);
}

TEST_F(ExportDialogsLive, WholeSongNameUnlessBothMarksAreSet)
{
    const QString path = song("exp_marks.wav", 4, 440);
    ASSERT_TRUE(open(path));
    // A -1 mark is unset; only the last row, with both marks set, gets the .ab name, even with B
    // before A.
    const struct {
        qint64 a, b;
        const char* suggested;
    } cases[] = {
        {-1, -1, "exp_marks.mp3"},
        {1000, -1, "exp_marks.mp3"},
        {-1, 2000, "exp_marks.mp3"},
        {3000, 1000, "exp_marks.ab.mp3"},
    };
    for (const auto& c : cases) {
        transport().onWaveformLoopChanged(c.a, c.b);
        // An empty path exports the open song, and an empty name cancels in the save dialog, so
        // each round ends with nothing written.
        const Answers got = exportVia(QString(), QString());
        EXPECT_EQ(got.suggested, QString::fromUtf8(c.suggested)) << c.a << " " << c.b;
        // The whole-song hint is expected exactly when the suggested name has one dot, as in
        // exp_marks.mp3 but not exp_marks.ab.mp3.
        EXPECT_EQ(got.hint.contains(QStringLiteral("整首")), QString::fromUtf8(c.suggested).count('.') == 1);
    }
    EXPECT_FALSE(exporter().isExporting());
}

TEST_F(ExportDialogsLive, CancelEndsTheExportAndLeavesNoFile)
{
    // A 120 s FLAC exports slowly enough that the job is still running when it is checked and
    // cancelled.
    const QString path = song("exp_cancel.flac", 120, 440);
    ASSERT_TRUE(open(path));
    const QStringList before = QDir(dir_.path()).entryList(QDir::Files);
    QString message;
    exportVia(QString(), QStringLiteral("cancelled"), false);
    ASSERT_TRUE(exporter().isExporting());
    QProgressDialog* progress = exporter().progressDialog();
    ASSERT_TRUE(progress);
    // A second request while one runs does nothing.
    exporter().onExportMp3(path);
    // Armed before pressing cancel, since the cancellation box can come at any time after the
    // click.
    recordNextBox(&message);
    QPushButton* cancel = nullptr;
    for (auto* b : progress->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("取消"))
            cancel = b;
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !message.isEmpty(); }, 30000));
    EXPECT_EQ(message, QStringLiteral("已取消导出"));
    EXPECT_FALSE(exporter().isExporting());
    // The folder listing is unchanged, so no partial cancelled.mp3 was left.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), before);
}

// The export thread belongs to the window: closing it mid-export stops the job,
// waits for it and leaves no partial file behind.
TEST_F(ExportDialogsLive, ClosingTheWindowDuringAnExportLeavesNoFile)
{
    const QString path = song("exp_close.flac", 120, 440);
    ASSERT_TRUE(open(path));
    const QStringList before = QDir(dir_.path()).entryList(QDir::Files);
    // Not waiting leaves the job running when the window goes.
    exportVia(QString(), QStringLiteral("closed"), false);
    ASSERT_TRUE(exporter().isExporting());
    window_->close();
    // Resetting here also makes TearDown skip its own close.
    window_.reset();
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), before);
}

TEST_F(ExportDialogsLive, RefusesToWriteOverTheSourceItself)
{
    // The source is a 320 kbps MP3, so the bitrate box shows 320 kbps.
    const QString path = song("exp_src.mp3", 3, 440, 320);
    ASSERT_TRUE(open(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();

    QString warning;
    Answers got;
    onNextModal([](QWidget* w) { return isDialogTitled(w, QStringLiteral("导出 MP3")); },
                [&](QWidget* d) {
                    got.rate = d->findChild<QComboBox*>(QStringLiteral("exportBitrate"))->currentText();
                    clickOk(d);
                });
    answerNextFileDialog([&](QFileDialog* d) {
        got.suggested = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        // Typed over the suggestion: the toolkit asks before replacing; the user says
        // yes, the program still refuses.
        answerNextBox([&](QMessageBox* box) {
            box->button(QMessageBox::Yes)->click();
            // The program's refusal is a second box that comes after Yes, so its recorder is armed
            // only once the toolkit's question is answered.
            recordNextBox(&warning);
        });
        typeIntoFileDialog(d, QStringLiteral("exp_src.mp3"));
    });
    // The dialogs and the refusal all run modally inside this call, so every recorded value is set
    // once it returns.
    exporter().onExportMp3(QString());
    EXPECT_EQ(got.rate, QStringLiteral("320 kbps"));
    // Never the source itself, but a free name beside it.
    EXPECT_EQ(got.suggested, QStringLiteral("exp_src (1).mp3"));
    EXPECT_EQ(warning, QStringLiteral("不能导出到源文件本身，请另选文件名。"));
    EXPECT_FALSE(exporter().isExporting());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The source's bytes read before the export must equal the file's bytes afterwards.
    EXPECT_EQ(f.readAll(), bytes);
}

// An export written over a song of a group folder is a new song: the old
// record's tempo, marks, key, favourite and duration do not stick to it.
TEST_F(ExportDialogsLive, AnExportOverALibrarySongStartsAFreshRecord)
{
    // The window is rebuilt after the setting is written so the new one starts with dir_ as a home
    // folder; the setting is removed at the end because QSettings outlives the test.
    window_->close();
    window_.reset();
    QSettings().setValue(QStringLiteral("library/homePaths"), QStringList{dir_.path()});
    window_ = std::make_unique<MainWindow>();
    window_->resize(1100, 720);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));

    const QString path = song("exp_over_src.wav", 3, 440);
    // A 2 s, 330 Hz MP3 at 128 kbps plays the old library song, with tempo, marks, favourite, key
    // and duration set.
    const QString target = song("exp_over_old.mp3", 2, 330, 128);
    Library& library = window_->library();
    TrackPlayback pb = library.trackPlayback(target);
    pb.tempoPercent = 70;
    pb.markAMs = 500;
    pb.markBMs = 1500;
    ASSERT_TRUE(library.setTrackPlayback(target, pb));
    ASSERT_TRUE(library.setFavorite(target, true));
    ASSERT_TRUE(library.setUserKey(target, QStringLiteral("D_major")));
    ASSERT_TRUE(library.setDurationMs(target, 2000));

    QString message;
    // clickOk itself is the action, taking the settings as shown.
    onNextModal([](QWidget* w) { return isDialogTitled(w, QStringLiteral("导出 MP3")); }, clickOk);
    answerNextFileDialog([&](QFileDialog* d) {
        answerNextBox([&](QMessageBox* box) {
            box->button(QMessageBox::Yes)->click();
            recordNextBox(&message);
        });
        typeIntoFileDialog(d, QStringLiteral("exp_over_old.mp3"));
    });
    exporter().onExportMp3(path);
    ASSERT_TRUE(waitUntil([&] { return !message.isEmpty(); }, 60000));
    EXPECT_EQ(message, QStringLiteral("已导出 %1").arg(target));

    // The record is refreshed after the export ends, so the test waits until it is no longer a
    // favourite before reading the rest.
    ASSERT_TRUE(waitUntil([&] {
        const LibraryTrack* t = library.trackByPath(target);
        return t && !t->favorite;
    }));
    const LibraryTrack* t = library.trackByPath(target);
    EXPECT_EQ(t->tempoPercent, 100);
    EXPECT_EQ(t->markAMs, -1);
    EXPECT_EQ(t->markBMs, -1);
    EXPECT_TRUE(t->userKey.isEmpty());
    // The source is 3 s long, so a duration taken from the new file differs from the stored 2000.
    EXPECT_NE(t->durationMs, 2000);
    window_->close();
    window_.reset();
    QSettings().remove(QStringLiteral("library/homePaths"));
}

TEST_F(ExportDialogsLive, NothingOpenOrAMissingSongIsReportedFirst)
{
    QString message;
    // With no song open, the edit button's box is the first thing shown.
    recordNextBox(&message);
    QTest::mouseClick(ui().controls.editAbButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !message.isEmpty(); }));
    EXPECT_EQ(message, QStringLiteral("请先打开一首曲目"));
    // An empty path and a path to a file that was never made both give the same box, recorded
    // during the call because the box is modal.
    for (const QString& path : {QString(), dir_.filePath(QStringLiteral("gone.wav"))}) {
        message.clear();
        recordNextBox(&message);
        exporter().onExportMp3(path);
        EXPECT_EQ(message, QStringLiteral("请先选择一首曲目"));
    }
}

// A long export while the song plays runs below playback: its threads are
// niced, the player's own threads are not.
TEST_F(ExportDialogsLive, AnExportGivesWayToPlayback)
{
    // A 120 s FLAC, so the export is still running while its threads are read.
    const QString path = song("exp_yield.flac", 120, 440);
    ASSERT_TRUE(open(path));
    QTest::mouseClick(ui().controls.playButton, Qt::LeftButton);
    ASSERT_TRUE(engine().isPlaying());
    exportVia(QString(), QStringLiteral("yielding"), false);
    ASSERT_TRUE(exporter().isExporting());
    auto isExportThread = [](const ThreadNice& t) {
        return t.name == QLatin1String("sorvane-export") || t.name == QLatin1String("export-encoder");
    };
    QList<ThreadNice> threads;
    // Polled until both export threads show in /proc; the loop also ends if the export finished
    // first, which the assertion after it reports.
    ASSERT_TRUE(waitUntil(
        [&] {
            threads = threadNices();
            return std::count_if(threads.begin(), threads.end(), isExportThread) == 2 || !exporter().isExporting();
        },
        20000));
    ASSERT_EQ(std::count_if(threads.begin(), threads.end(), isExportThread), 2)
        << "the export ended before both of its threads were seen";
    // Export threads must be niced to 10 or more, and every other thread, playback included, must
    // be at 0 or below.
    for (const ThreadNice& t : threads) {
        if (isExportThread(t))
            EXPECT_GE(t.nice, 10) << t.name.toStdString();
        else
            EXPECT_LE(t.nice, 0) << t.name.toStdString();
    }
    EXPECT_TRUE(engine().isPlaying());

    // The export is cancelled so it does not run on into teardown; the cancel box shows that it
    // ended.
    QString message;
    recordNextBox(&message);
    QPushButton* cancel = nullptr;
    for (auto* b : exporter().progressDialog()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("取消"))
            cancel = b;
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !message.isEmpty(); }, 30000));
    EXPECT_EQ(message, QStringLiteral("已取消导出"));
}

} // namespace
