// The speed trainer in the real window with a real engine on the private
// PulseAudio server: the dialog filled by keyboard and mouse, the tempo read
// back pass by pass from the position against the frames the null sink's
// monitor recorded, the silence between passes measured in the recording, the
// user's actions that pause it, and what a restart brings back.
#include "ui/window/main_window.h"

#include "analysis.h"
#include "audio/audio_engine.h"
#include "engine_fixtures.h"
#include "fixtures.h"
#include "library/library.h"
#include "qt_test_app.h"
#include "sound_servers.h"
#include "ui/looks/look.h"
#include "ui/looks/looks.h"
#include "ui/practice/practice_log.h"
#include "ui/dialogs/properties_dialog.h"
#include "ui/browser/search_index.h"
#include "ui/practice/speed_trainer.h"
#include "ui/practice/speed_trainer_control.h"
#include "ui/practice/speed_trainer_dialog.h"
#include "ui/tracks/track_roles.h"
#include "ui/transport/transport_controller.h"
#include "ui/transport/waveform_widget.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Rate of the monitor recording, used for every frames-to-milliseconds conversion below; for
// example 300 ms is 14400 frames and 1 s is 48000.
constexpr int kRecordRate = 48000;

// 220 Hz up to 3 s, 440 Hz after: a lead-in from before 3 s is heard as the low tone.
QString twoTones()
{
    // Eight seconds at 44.1 kHz with amplitude 0.5; the channel argument is ignored, so every
    // channel carries the same sample, and the switch falls at frame 132300.
    return QString::fromStdString(engfx::wav("trainer_two_tones.wav", 44100, 8 * 44100, [](uint64_t i, int) {
        const double f = i < 3u * 44100 ? 220.0 : 440.0;
        return float(0.5 * std::sin(2 * M_PI * f * double(i) / 44100));
    }));
}

// Only the length is set; every other field of fx::Tone keeps its default.
QString tone(const std::string& name, double seconds)
{
    fx::Tone t;
    t.seconds = seconds;
    return QString::fromStdString(fx::tone(name, t));
}

// The click gives the box focus, Ctrl+A selects its current text so the typed text replaces it
// instead of being appended, and Tab moves focus away so the box takes the typed value before the
// dialog reads it.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
}

// Quiet runs of the mono recording longer than minMs, as (start, length) in frames.
std::vector<std::pair<size_t, size_t>> quietRuns(const std::vector<float>& mono, double minMs)
{
    std::vector<std::pair<size_t, size_t>> runs;
    size_t run = 0;
    // Converts the minimum to frames: 100 ms gives 4800 and 300 ms gives 14400.
    const size_t min = size_t(minMs * kRecordRate / 1000);
    // Runs to i == size so that a quiet run reaching the end of the buffer is still flushed by the
    // code below.
    for (size_t i = 0; i <= mono.size(); ++i) {
        // A sample counts as quiet when its magnitude is under 0.001; only unbroken stretches of
        // such samples make a run.
        if (i < mono.size() && std::fabs(mono[i]) < 1e-3f) {
            ++run;
            continue;
        }
        // The run ended just before i, so it started at i - run; a run of 5000 frames ending at i
        // = 20000 is stored as (15000, 5000).
        if (run >= min)
            runs.emplace_back(i - run, run);
        run = 0;
    }
    return runs;
}

// Each test gets a fresh shown main window on the PulseAudio server, with settings and the stored
// library wiped first, so only what the test itself writes can be read back after a restart.
class SpeedTrainerLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        // The null sink and its monitor come from that server, so without it nothing here can be
        // recorded.
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        // Clears stored settings and deletes the library file so that nothing from an earlier run
        // shows up in these tests.
        QSettings().clear();
        QFile::remove(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                          .filePath(QStringLiteral("library.json")));
        openWindow();
    }
    void TearDown() override
    {
        closeWindow();
        // Puts the look and the style sheet back so the Night look set by the dark-look test does
        // not carry into later tests.
        setCurrentLook(LookId::Paper);
        qApp->setStyleSheet(QString());
    }

    void openWindow()
    {
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        // Waiting until the window is exposed ensures later widget grabs and mouse clicks act on a
        // mapped window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void closeWindow()
    {
        // Closed before it is destroyed; the restart tests close and reopen, then expect stored
        // plans, marks and practice time to come back.
        if (window_)
            window_->close();
        window_.reset();
    }
    // The A and B arguments are loop marks in milliseconds; the engine must report a loop
    // afterwards, or the trainer has nothing to step through.
    void openSong(const QString& path, qint64 a, qint64 b)
    {
        window_->library().addTracks({path});
        window_->playlist().replacePaths({path});
        ASSERT_TRUE(transport().playIndex(0, false, true, false));
        transport().onWaveformLoopChanged(a, b);
        ASSERT_TRUE(engine().hasLoop());
    }

    // Opens the dialog from the A/B menu, lets `fill` work on it, then clicks `which`.
    void runDialog(const std::function<void(SpeedTrainerDialog&)>& fill, bool resume = false)
    {
        // The dialog is modal, so trigger() does not return while it is open; this timer, parented
        // to the window, polls every 20 ms from inside the dialog's event loop.
        bool seen = false;
        auto* poll = new QTimer(window_.get());
        poll->setInterval(20);
        // Capturing by reference is fine here because trigger() returns only after the dialog is
        // closed.
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            auto* d = qobject_cast<SpeedTrainerDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            // Stopped before fill runs so a later tick cannot fill or click the same dialog a
            // second time while fill is still working.
            poll->stop();
            seen = true;
            fill(*d);
            // Clicking Start, or Resume when asked, is what ends the modal loop and lets trigger()
            // return.
            QTest::mouseClick(resume ? d->resumeButton() : d->startButton(), Qt::LeftButton);
        });
        poll->start();
        ui().menus.speedTrainerAction->trigger();
        // When the dialog never showed up, the timer could still be running, so it is deleted here
        // rather than left behind.
        poll->deleteLater();
        // Stays false when no visible dialog was ever found, which fails the test instead of
        // letting it run on.
        ASSERT_TRUE(seen);
    }

    // These accessors dereference without checking, so they are only valid between openWindow and
    // closeWindow.
    AudioEngine& engine() { return *window_->engine(); }
    TransportController& transport() { return *window_->transport(); }
    SpeedTrainer& trainer() { return *window_->speedTrainer()->trainer(); }
    const MainWindowUi& ui() { return window_->ui(); }

    std::unique_ptr<MainWindow> window_;
};

// One poll of the running trainer: song position in ms, stereo frames recorded so far, and loop
// wraps counted up to that moment.
struct Sample {
    qint64 pos;
    size_t frames;
    int wraps;
};

TEST_F(SpeedTrainerLive, TempoStepsAtTheRightWrapsHeardPassByPassAndTheGapIsSilent)
{
    // A 12 s tone with a 1000–2000 ms loop, so each pass plays one second of song time.
    const QString song = tone("trainer_tone.wav", 12);
    openSong(song, 1000, 2000);
    servers::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start(servers::defaultSink(), kRecordRate));

    int wraps = 0;
    std::vector<int> tempoAfterWrap; // after wrap k (1-based) at index k - 1
    // The window is the context object, so this connection goes away when the window is destroyed.
    QObject::connect(&engine(), &AudioEngine::loopWrapped, window_.get(), [&] {
        ++wraps;
        tempoAfterWrap.push_back(engine().tempoPercent());
    });
    const QString shots = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(shots));
    // Plan: start at 60%, add 10 per step, 2 passes per step, stop rising at 90, 0.3 s silence
    // between passes, no lead-in; the four tempos 60, 70, 80 and 90 give the /4 in the status
    // label.
    runDialog([&](SpeedTrainerDialog& d) {
        typeInto(d.startTempoBox(), QStringLiteral("60"));
        typeInto(d.stepBox(), QStringLiteral("10"));
        typeInto(d.passesBox(), QStringLiteral("2"));
        typeInto(d.targetTempoBox(), QStringLiteral("90"));
        typeInto(d.gapBox(), QStringLiteral("0.3"));
        typeInto(d.leadInBox(), QStringLiteral("0"));
        EXPECT_TRUE(d.grab().save(shots + QStringLiteral("/speed_trainer_dialog_paper.png")));
    });
    ASSERT_EQ(trainer().state(), SpeedTrainer::State::Running);
    EXPECT_EQ(engine().tempoPercent(), 60);
    EXPECT_EQ(ui().controls.tempoLabel->text(), QStringLiteral("60%"));
    EXPECT_EQ(ui().controls.trainerStatus->text(), QStringLiteral("练习 1/4 · 60%"));

    std::vector<Sample> samples;
    int highest = 0;
    // Every poll stores one Sample, and the samples are grouped by pass below; nine wraps cover
    // passes 0 through 8.
    ASSERT_TRUE(qtt::waitFor([&] {
        // The recording is interleaved stereo, so half its sample count is the number of frames
        // heard.
        samples.push_back({engine().positionMs(), recorder.snapshot().size() / 2, wraps});
        highest = std::max(highest, engine().tempoPercent());
        return wraps >= 9;
    }, 40000));
    EXPECT_EQ(ui().controls.trainerStatus->text(), QStringLiteral("练习 4/4 · 90%"));
    // Starring the song lists it in the playlist view, so the screenshot shows its practice
    // column.
    transport().toggleFavoritePath(song); // listed, with its practice column
    // Not asserted: the screenshot is taken either way.
    qtt::waitFor([&] { return ui().songs.playlistView->topLevelItemCount() == 1; });
    EXPECT_TRUE(window_->grab().save(shots + QStringLiteral("/speed_trainer_window_paper.png")));
    const std::vector<float> mono = an::mixdown(recorder.stop(), 2);

    // The plan: two passes at each tempo, then the target for good.
    for (size_t k = 1; k <= tempoAfterWrap.size(); ++k)
        EXPECT_EQ(tempoAfterWrap[k - 1], 60 + 10 * std::min<int>(3, int(k) / 2)) << "after wrap " << k;
    // The tempo never goes past the 90% target, not even for a moment between polls.
    EXPECT_LE(highest, 90);

    // Heard: song time over recorded time inside each pass (the first after the start too).
    for (int pass = 0; pass < 9; ++pass) {
        // Pass p is played after wrap p, so this is the same formula as the check above: passes
        // 0–1 at 60, 2–3 at 70, 4–5 at 80, and 6–8 at 90.
        const int planned = 60 + 10 * std::min(3, pass / 2);
        std::vector<const Sample*> in;
        // Only samples at least 100 ms inside the 1000–2000 loop count, keeping the wrap, the gap
        // and any settling at the edges out of the measurement.
        for (const Sample& s : samples)
            if (s.wraps == pass && s.pos > 1100 && s.pos < 1900)
                in.push_back(&s);
        // Three samples at least are needed for a usable span inside one pass.
        ASSERT_GE(in.size(), 3u) << "pass " << pass;
        const double song = double(in.back()->pos - in.front()->pos);
        // Recorded frames turned into milliseconds of audio heard over the same stretch.
        const double heard = double(in.back()->frames - in.front()->frames) * 1000.0 / kRecordRate;
        ASSERT_GT(heard, 300.0) << "pass " << pass;
        // The song-to-heard ratio is the tempo: at 70%, 560 ms of song over 800 ms heard gives 70;
        // two points of slack allowed.
        EXPECT_NEAR(song / heard * 100.0, planned, 2.0) << "pass " << pass;
        // Stored in the test report so the measured tempo of each pass can be read even when it
        // passes.
        RecordProperty("pass" + std::to_string(pass), std::to_string(planned) + "% planned, " +
                                                          std::to_string(song / heard * 100.0) + "% heard");
    }

    // The gaps: silence of 0.3 s (less the 6 ms settling) between passes, none elsewhere.
    int gaps = 0;
    // Only silences longer than 100 ms are taken, so quiet moments within the tone are not
    // counted.
    for (const auto& [start, length] : quietRuns(mono, 100)) {
        // A run starting at frame 0 is silence before playback began, and one reaching the buffer
        // end was cut off, so neither is a full gap.
        if (start == 0 || start + length >= mono.size())
            continue; // before the sound, or cut off by the end of the recording
        ++gaps;
        // 297 ms is 14256 frames; the 5 ms slack accepts 292 to 302 ms.
        EXPECT_NEAR(double(length) * 1000.0 / kRecordRate, 297.0, 5.0) << "gap " << gaps;
        RecordProperty("gap" + std::to_string(gaps), std::to_string(double(length) * 1000.0 / kRecordRate) + " ms");
    }
    // Nine wraps give up to eight interior gaps; at least seven must be found and measured.
    EXPECT_GE(gaps, 7);
}

TEST_F(SpeedTrainerLive, LeadInIsHeardBeforeEveryPassAndThePositionRunsFromIt)
{
    // A is put exactly at the 3 s tone switch, so the lead-in before the loop plays 220 Hz and the
    // loop itself 440 Hz.
    openSong(twoTones(), 3000, 3600);
    servers::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.start(servers::defaultSink(), kRecordRate));
    std::vector<qint64> positionAtWrap;
    QObject::connect(&engine(), &AudioEngine::loopWrapped, window_.get(),
                     [&] { positionAtWrap.push_back(engine().positionMs()); });
    runDialog([&](SpeedTrainerDialog& d) {
        typeInto(d.startTempoBox(), QStringLiteral("100"));
        typeInto(d.targetTempoBox(), QStringLiteral("100"));
        // The tempo is fixed at 100% so song time and recorded time run at the same rate; the gap
        // is 0.5 s and the lead-in 1.5 s.
        typeInto(d.gapBox(), QStringLiteral("0.5"));
        typeInto(d.leadInBox(), QStringLiteral("1.5"));
    });
    // The lead-in must reach both the engine, as the loop's pre-roll, and the waveform widget.
    EXPECT_EQ(engine().loopPreRollMs(), 1500);
    EXPECT_EQ(window_->transport()->waveform()->leadInMs(), 1500);
    // Starts above any position reached here, so the first sample after a wrap always replaces it.
    qint64 lowest = 1 << 30;
    ASSERT_TRUE(qtt::waitFor([&] {
        // Only sampled from the first wrap on, since playback before it may start anywhere.
        if (positionAtWrap.size() >= 1)
            lowest = std::min(lowest, engine().positionMs());
        return positionAtWrap.size() >= 4;
    }, 20000));
    const std::vector<float> mono = an::mixdown(recorder.stop(), 2);
    // After each wrap playback resumes at A minus the lead-in: 3000 - 1500 = 1500 ms, with 60 ms
    // of slack.
    for (qint64 p : positionAtWrap)
        EXPECT_NEAR(double(p), 1500.0, 60.0);
    // The position never dips below where the lead-in begins and is sampled soon after it.
    EXPECT_GE(lowest, 1500);
    EXPECT_LT(lowest, 1560);

    // Each pass after a gap opens with 1.5 s of the low tone, then the loop's own.
    int passes = 0;
    // Quiet runs over 300 ms are the 0.5 s gaps; from is the first frame heard after a gap.
    for (const auto& [start, length] : quietRuns(mono, 300)) {
        const size_t from = start + length;
        // Skips leading silence and any gap with under 1.9 s of audio after it, which the two
        // windows below need: 1.6 s plus 0.25 s is 1.85 s.
        if (start == 0 || from + size_t(1.9 * kRecordRate) >= mono.size())
            continue;
        ++passes;
        // A one-second window from 0.1 s to 1.1 s after the gap lies inside the 1.5 s lead-in, so
        // the low tone must dominate.
        EXPECT_NEAR(an::dominantFrequency(mono.data() + from + kRecordRate / 10, kRecordRate, kRecordRate), 220.0, 3.0);
        // A quarter-second window from 1.6 s to 1.85 s falls after the lead-in, inside the loop,
        // so the high tone must dominate.
        EXPECT_NEAR(an::dominantFrequency(mono.data() + from + size_t(1.6 * kRecordRate), kRecordRate / 4, kRecordRate),
                    440.0, 8.0);
    }
    EXPECT_GE(passes, 2);
}

TEST_F(SpeedTrainerLive, EveryUserActionPausesItAndTheTempoStaysTheUsers)
{
    const QString song = tone("trainer_pause.wav", 12);
    // The plan is 80% to 120% with one pass per step, leaving the step size at the dialog's
    // default.
    openSong(song, 1000, 1800);
    runDialog([&](SpeedTrainerDialog& d) {
        typeInto(d.startTempoBox(), QStringLiteral("80"));
        typeInto(d.passesBox(), QStringLiteral("1"));
        typeInto(d.targetTempoBox(), QStringLiteral("120"));
    });
    ASSERT_EQ(trainer().state(), SpeedTrainer::State::Running);

    // Each action below must pause a running trainer; they are run in this order, each from a
    // running state.
    const struct {
        const char* what;
        std::function<void()> act;
    } actions[] = {
        {"tempo by hand", [&] { QTest::mouseClick(ui().controls.tempoUp, Qt::LeftButton); }},
        {"seek outside the loop", [&] { transport().seekToMs(5000); }},
        {"stop", [&] { QTest::mouseClick(ui().controls.restartButton, Qt::LeftButton); }},
        {"loop moved", [&] { transport().onWaveformLoopChanged(1200, 1800); }},
        {"loop cleared", [&] { QTest::mouseClick(ui().controls.clearAbButton, Qt::LeftButton); }},
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.what);
        // The loop was cleared by the action before, so one is set again before resuming.
        if (!engine().hasLoop())
            transport().onWaveformLoopChanged(1000, 1800);
        // Resuming goes through the dialog's Resume button, not Start.
        if (trainer().state() == SpeedTrainer::State::Paused)
            runDialog([](SpeedTrainerDialog&) {}, true);
        ASSERT_EQ(trainer().state(), SpeedTrainer::State::Running);
        // Resuming must leave the song playing, even after the stop action.
        ASSERT_TRUE(engine().isPlaying());
        a.act();
        EXPECT_EQ(trainer().state(), SpeedTrainer::State::Paused);
        EXPECT_TRUE(ui().controls.trainerStatus->text().startsWith(QStringLiteral("练习暂停"))) << ui().controls.trainerStatus->text().toStdString();
    }

    // Paused, it leaves the tempo alone pass after pass.
    transport().onWaveformLoopChanged(1000, 1800);
    runDialog([](SpeedTrainerDialog&) {}, true);
    // Changing the tempo by hand pauses the trainer once more.
    QTest::mouseClick(ui().controls.tempoDown, Qt::LeftButton);
    ASSERT_EQ(trainer().state(), SpeedTrainer::State::Paused);
    const int mine = engine().tempoPercent();
    // Restarts playback if the pause left it stopped, so wraps keep coming.
    if (!engine().isPlaying())
        transport().onPlayPause();
    QSignalSpy wrapped(&engine(), &AudioEngine::loopWrapped);
    ASSERT_TRUE(qtt::waitFor([&] { return wrapped.count() >= 2; }, 10000));
    // Two wraps later the tempo is still the one the user set by hand.
    EXPECT_EQ(engine().tempoPercent(), mine);
}

// Marks made by hand land on any millisecond (a 44.1 kHz song reads them back
// through whole frames); the trainer runs from every state the user may leave
// the song in, and its tempo climbs pass by pass.
TEST_F(SpeedTrainerLive, StartsFromAnyStateWithMarksMadeByHandOrRestored)
{
    const QString song = tone("trainer_any_state.wav", 12);
    enum class From { PlayingInside, PlayingOutside, PausedInside, PausedOutside, Restored };
    const struct {
        const char* what;
        From from;
    } cases[] = {
        {"marks by hand, playing inside the loop", From::PlayingInside},
        {"marks by hand, playing after the loop", From::PlayingOutside},
        {"marks by hand, paused inside the loop", From::PausedInside},
        {"marks by hand, paused before the loop", From::PausedOutside},
        {"marks restored with the song, paused at its start", From::Restored},
    };
    // The song is added once; every case below reuses it.
    window_->library().addTracks({song});
    window_->playlist().replacePaths({song});
    // -1 means no marks made yet; the Restored case needs one of the earlier cases to have set
    // them.
    qint64 handA = -1;
    qint64 handB = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.from == From::Restored) {
            // Reopening the window and the song must bring back the A mark set by hand, as the
            // same millisecond value.
            ASSERT_GE(handA, 0);
            closeWindow();
            openWindow();
            window_->playlist().replacePaths({song});
            ASSERT_TRUE(transport().playIndex(0, false, true, false));
            ASSERT_TRUE(engine().hasLoop());
            EXPECT_EQ(transport().markAMs(), handA);
        } else {
            // Playback has to be running here, since the marks are set by waiting on the playing
            // position.
            ASSERT_TRUE(transport().playIndex(0, true, true, false));
            // Clears the loop left by the previous case so Set A and Set B make a new one.
            if (engine().hasLoop())
                QTest::mouseClick(ui().controls.clearAbButton, Qt::LeftButton);
            // A and B pressed while the song plays, as a musician sets them by ear.
            ASSERT_TRUE(qtt::waitFor([&] { return engine().positionMs() >= 1000; }, 10000));
            QTest::mouseClick(ui().controls.setAButton, Qt::LeftButton);
            const qint64 a = transport().markAMs();
            // B is pressed at least 900 ms after A, giving a loop of about one second or more.
            ASSERT_TRUE(qtt::waitFor([&] { return engine().positionMs() >= a + 900; }, 10000));
            QTest::mouseClick(ui().controls.setBButton, Qt::LeftButton);
            ASSERT_TRUE(engine().hasLoop());
            handA = transport().markAMs();
            handB = transport().markBMs();
            if (c.from == From::PlayingOutside)
                transport().seekToMs(handB + 3000);
            if (c.from == From::PausedInside || c.from == From::PausedOutside) {
                // The play button toggles, so a click here pauses playback.
                QTest::mouseClick(ui().controls.playButton, Qt::LeftButton);
                ASSERT_TRUE(qtt::waitFor([&] { return !engine().isPlaying(); }));
                if (c.from == From::PausedOutside)
                    transport().seekToMs(handA / 2);
            }
        }
        // Plan 60, 70, 80, 90 with one pass per step and no gap or lead-in, so the tempo rises at
        // every wrap.
        runDialog([&](SpeedTrainerDialog& d) {
            typeInto(d.startTempoBox(), QStringLiteral("60"));
            typeInto(d.stepBox(), QStringLiteral("10"));
            typeInto(d.passesBox(), QStringLiteral("1"));
            typeInto(d.targetTempoBox(), QStringLiteral("90"));
            typeInto(d.gapBox(), QStringLiteral("0"));
            typeInto(d.leadInBox(), QStringLiteral("0"));
        });
        EXPECT_TRUE(engine().isPlaying());
        QSignalSpy wrapped(&engine(), &AudioEngine::loopWrapped);
        ASSERT_TRUE(qtt::waitFor([&] { return wrapped.count() >= 2; }, 20000));
        EXPECT_EQ(trainer().state(), SpeedTrainer::State::Running) << ui().controls.trainerStatus->text().toStdString();
        // From the start at 60%, two wraps give two steps up, 70 then 80, which is step 3 of 4
        // however the song was left.
        EXPECT_EQ(engine().tempoPercent(), 80);
        EXPECT_EQ(ui().controls.trainerStatus->text(), QStringLiteral("练习 3/4 · 80%"));
        // Stopped so the next case starts from its own state.
        transport().onStop();
    }
    RecordProperty("handMarks", std::to_string(handA) + "-" + std::to_string(handB) + " ms");
}

TEST_F(SpeedTrainerLive, RestartBringsBackTheSettingsAndThePracticeTime)
{
    const QString song = tone("trainer_restart.wav", 12);
    // The loop is 1000–3000 ms, so the plan runs for a while.
    openSong(song, 1000, 3000);
    runDialog([&](SpeedTrainerDialog& d) {
        typeInto(d.startTempoBox(), QStringLiteral("70"));
        typeInto(d.stepBox(), QStringLiteral("5"));
        typeInto(d.passesBox(), QStringLiteral("3"));
        typeInto(d.targetTempoBox(), QStringLiteral("95"));
        typeInto(d.gapBox(), QStringLiteral("1.5"));
        typeInto(d.leadInBox(), QStringLiteral("0.5"));
    });
    // Heard for a while (the position counts what the listener heard).
    ASSERT_TRUE(qtt::waitFor([&] { return window_->library().trackByPath(song) &&
                                          window_->practiceLog()->pendingMs() >= 2000; }, 10000));
    QTest::mouseClick(ui().controls.playButton, Qt::LeftButton); // pause: nothing more counts
    ASSERT_TRUE(qtt::waitFor([&] { return !engine().isPlaying(); }));
    // The pause writes what was heard.
    ASSERT_TRUE(qtt::waitFor([&] { return window_->library().trackByPath(song)->practiceMs >= 2000; }));
    const qint64 practised = window_->library().trackByPath(song)->practiceMs;
    // Nothing to poll for: time that must not be added is waited out.
    QTest::qWait(PracticeLog::kSampleMs * 3);
    EXPECT_EQ(window_->library().trackByPath(song)->practiceMs, practised); // paused: no time added
    closeWindow();

    openWindow();
    const LibraryTrack* t = window_->library().trackByPath(song);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->trainer.has_value());
    EXPECT_EQ(t->trainer->startTempo, 70);
    EXPECT_EQ(t->trainer->stepPercent, 5);
    EXPECT_EQ(t->trainer->passesPerStep, 3);
    EXPECT_EQ(t->trainer->targetTempo, 95);
    // The dialog's seconds are stored in milliseconds: 1.5 s as 1500 and 0.5 s as 500.
    EXPECT_EQ(t->trainer->gapMs, 1500);
    EXPECT_EQ(t->trainer->leadInMs, 500);
    EXPECT_EQ(t->practiceMs, practised);
    // The practice day is the date the time was recorded.
    EXPECT_EQ(t->practiceDay, QDate::currentDate());

    // The song's properties say so, and "今天" finds it.
    bool shown = false;
    // The properties rows are label and value pairs; the practice-time row must show the stored
    // time formatted for display.
    for (const auto& row : PropertiesDialog::trackRows(window_->library(), song))
        if (row.first == QStringLiteral("练习时间"))
            shown = row.second == formatPracticeTime(practised);
    EXPECT_TRUE(shown);
    SearchIndex index;
    index.rebuild(window_->library(), {QFileInfo(song).absolutePath()});
    // The "今天" query must find the song practised today, and nothing when matched against
    // tomorrow's date.
    EXPECT_EQ(index.match(QStringLiteral("今天")), QStringList{song});
    EXPECT_TRUE(index.match(QStringLiteral("今天"), QDate::currentDate().addDays(1)).isEmpty());

    // Opening the song brings its lead-in back; the dialog shows the stored plan.
    window_->playlist().replacePaths({song});
    ASSERT_TRUE(transport().playIndex(0, false, true, false));
    // Opening the song again restores its stored lead-in as the engine's pre-roll.
    EXPECT_EQ(engine().loopPreRollMs(), 500);
    ASSERT_TRUE(engine().hasLoop());
    // The dialog opens filled with the stored plan; this only checks it, then Start is clicked.
    runDialog([&](SpeedTrainerDialog& d) {
        EXPECT_EQ(d.startTempoBox()->value(), 70);
        EXPECT_EQ(d.stepBox()->value(), 5);
        EXPECT_EQ(d.passesBox()->value(), 3);
        EXPECT_EQ(d.targetTempoBox()->value(), 95);
        EXPECT_DOUBLE_EQ(d.gapBox()->value(), 1.5);
    });
}

// The dialog and the control bar while training, in the dark look (the
// stepping test saves the default look's).
TEST_F(SpeedTrainerLive, DialogAndControlBarInTheDarkLook)
{
    // The Night look is applied here; TearDown puts the default back.
    window_->looks()->applyTheme(LookId::Night);
    const QString song = tone("trainer_dark.wav", 12);
    openSong(song, 1000, 2000);
    const QString shots = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(shots));
    // Passes per step keep their default here.
    runDialog([&](SpeedTrainerDialog& d) {
        typeInto(d.startTempoBox(), QStringLiteral("60"));
        typeInto(d.stepBox(), QStringLiteral("5"));
        typeInto(d.targetTempoBox(), QStringLiteral("90"));
        typeInto(d.leadInBox(), QStringLiteral("0.5"));
        EXPECT_TRUE(d.grab().save(shots + QStringLiteral("/speed_trainer_dialog_night.png")));
    });
    QSignalSpy wrapped(&engine(), &AudioEngine::loopWrapped);
    ASSERT_TRUE(qtt::waitFor([&] { return wrapped.count() >= 4; }, 15000));
    // Seven tempos from 60 to 90 in steps of 5 give the /7; being at 70 after four wraps matches
    // two passes per step.
    EXPECT_EQ(ui().controls.trainerStatus->text(), QStringLiteral("练习 3/7 · 70%"));
    EXPECT_TRUE(ui().controls.trainerStatus->isVisible());
    // A starred song shows in the favourites list with the time practised so far.
    window_->library().addPracticeTime(song, 25 * 60000, QDate::currentDate());
    transport().toggleFavoritePath(song);
    ASSERT_TRUE(qtt::waitFor([&] { return ui().songs.playlistView->topLevelItemCount() == 1; }));
    EXPECT_EQ(ui().songs.playlistView->topLevelItem(0)->text(kColumnPractice), QStringLiteral("25 分"));
    EXPECT_TRUE(window_->grab().save(shots + QStringLiteral("/speed_trainer_window_night.png")));
}

} // namespace
