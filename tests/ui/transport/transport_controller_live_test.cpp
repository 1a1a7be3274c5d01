// The transport driven through its real buttons and sliders, with a real
// engine on the private PulseAudio server; what the listener hears is read
// back from the null sink's monitor.
#include "ui/transport/transport_controller.h"

#include "analysis.h"
#include "qt_test_app.h"
#include "audio/audio_engine.h"
#include "audio/waveform_builder.h"
#include "fixtures.h"
#include "library/library.h"
#include "player/playlist.h"
#include "sound_servers.h"
#include "ui/window/main_window_ui.h"
#include "ui/transport/waveform_widget.h"
#include "ui/window/window_wiring.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {


// Polls the event loop until cond holds or the deadline passes.
bool waitFor(const std::function<bool()>& cond, int timeoutMs = 15000)
{
    // The deadline starts at the call, and cond is checked before each wait. A condition that
    // already holds returns true at once; false comes only when a check fails after the deadline
    // has passed.
    QDeadlineTimer deadline(timeoutMs);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        // qWait runs the event loop during the 10 ms pause. Timers, queued calls and cross-thread
        // signals, such as the waveform builder's result, are delivered while the test polls.
        QTest::qWait(10);
    }
    return true;
}

// Stereo 16-bit WAV made of consecutive sine sections (frequency, seconds).
QString sectionsWav(const std::string& name, const std::vector<std::pair<double, double>>& sections)
{
    // Samples are written at 44100 Hz. The recordings further down are taken at 48000 Hz from the
    // sink monitor, so source and capture rates differ.
    const int rate = 44100;
    std::vector<int16_t> pcm;
    size_t i = 0;
    // i counts frames across all sections, so each section's sine phase is taken from the absolute
    // frame index, not restarted at zero.
    for (const auto& [freq, seconds] : sections) {
        // The frame count is truncated: {440, 2.5} gives 110250 frames and {880, 4.0} gives
        // 176400.
        const size_t n = size_t(seconds * rate);
        for (size_t k = 0; k < n; ++k, ++i) {
            // The amplitude is half of full scale, about 16383, which leaves headroom for the
            // pitch and tempo processing downstream.
            const auto v = int16_t(0.5 * 32767 * std::sin(2 * M_PI * freq * double(i) / rate));
            // The same sample is pushed twice, making left and right identical in interleaved
            // stereo order.
            pcm.push_back(v);
            pcm.push_back(v);
        }
    }
    std::string bytes;
    // u32 and u16 copy the value's in-memory bytes. On a little-endian host this yields the
    // little-endian fields a WAV header stores.
    auto u32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    // This is the payload size in bytes, at two bytes per sample. One second of stereo is 44100 ×
    // 2 × 2 = 176400 bytes.
    const uint32_t data = uint32_t(pcm.size() * 2);
    bytes += "RIFF";
    // The RIFF size covers everything after this field: the 4-byte "WAVE" tag, the 24-byte fmt
    // chunk (8-byte header plus 16-byte body) and the 8-byte data header. That gives 36 plus the
    // payload.
    u32(36 + data);
    bytes += "WAVEfmt ";
    u32(16);
    // The fmt body is PCM format 1 and 2 channels. Byte rate is rate × 4 and block align is 4,
    // because a stereo 16-bit frame is 4 bytes.
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    bytes += "data";
    u32(data);
    bytes.append(reinterpret_cast<const char*>(pcm.data()), data);
    // The string fx::writeBytes returns is used as the file path handed to the library and
    // playlist.
    return QString::fromStdString(fx::writeBytes(name, bytes));
}

// Only length and frequency are set on fx::Tone; every other field keeps its default.
QString tone(const std::string& name, double seconds, double freq = 440)
{
    fx::Tone t;
    t.seconds = seconds;
    t.freq = freq;
    return QString::fromStdString(fx::tone(name, t));
}

QToolButton* button(bool checkable = false)
{
    // Buttons are created without a parent; adding them to the layout in Rig gives them to the
    // window.
    auto* b = new QToolButton;
    b->setCheckable(checkable);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QSlider* slider(int lo, int hi, int value)
{
    auto* s = new QSlider(Qt::Horizontal);
    // The range is set before the value, so a start value such as the tempo midpoint is not
    // clamped to QSlider's default 0–99 range first.
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

// The widgets the transport drives, wired by the window's own wiring.
struct Rig {
    // Members are destroyed in reverse order after ~Rig's body. The controller (t) therefore goes
    // before the engine, library and playlist it was constructed with, and the window goes last.
    QMainWindow window;
    MainWindowUi ui;
    AudioEngine engine;
    Library library;
    Playlist playlist;
    std::unique_ptr<TransportController> t;
    QThread waveThread;
    // The builder has no parent. It is deleted through deleteLater once waveThread finishes, via
    // the connection made in the constructor.
    WaveformBuilder* builder = nullptr;

    Rig()
    {
        // Every widget below is created with new and handed to a layout or to the window. The
        // window owns them all, so nothing here is deleted explicitly.
        ui.window = &window;
        auto* root = new QWidget;
        auto* layout = new QVBoxLayout(root);
        ui.wave.titleLabel = new QLabel;
        ui.wave.subtitleLabel = new QLabel;
        ui.wave.waveformView = new WaveformWidget;
        layout->addWidget(ui.wave.titleLabel);
        layout->addWidget(ui.wave.subtitleLabel);
        layout->addWidget(ui.wave.waveformView);
        auto* row = new QHBoxLayout;
        layout->addLayout(row);
        // These eighteen buttons are plain push buttons. Their state is read back through
        // tooltips, labels and the engine, not through isChecked.
        for (QToolButton** b : {&ui.controls.restartButton, &ui.controls.prevButton, &ui.controls.playButton, &ui.controls.nextButton, &ui.controls.resetAllButton,
                                &ui.controls.favoriteButton, &ui.controls.pitchUp, &ui.controls.pitchDown, &ui.controls.pitchReset, &ui.controls.centsUp,
                                &ui.controls.centsDown, &ui.controls.centsReset, &ui.controls.tempoUp, &ui.controls.tempoDown, &ui.controls.tempoReset,
                                &ui.controls.editAbButton, &ui.controls.clearAbButton, &ui.controls.modeButton}) {
            *b = button();
            row->addWidget(*b);
        }
        // A, B, mute and the waveform toggle are checkable, so the tests can read their state with
        // isChecked and spy on toggled.
        for (QToolButton** b : {&ui.controls.setAButton, &ui.controls.setBButton, &ui.controls.muteButton, &ui.controls.waveToggle}) {
            *b = button(true);
            row->addWidget(*b);
        }
        ui.controls.pitchLabel = new QLabel;
        ui.controls.centsLabel = new QLabel;
        ui.controls.tempoLabel = new QLabel;
        row->addWidget(ui.controls.pitchLabel);
        row->addWidget(ui.controls.centsLabel);
        row->addWidget(ui.controls.tempoLabel);
        ui.controls.volumeSlider = slider(0, 100, 80);
        row->addWidget(ui.controls.volumeSlider);
        ui.controls.pitchSlider = slider(-12, 12, 0);
        ui.controls.centsSlider = slider(-50, 50, 0);
        // The tempo slider starts in the middle. The tests expect "100%" there, "110%" after two
        // tempoUp clicks and "50%" after ten tempoDown clicks.
        ui.controls.tempoSlider = slider(0, kTempoSliderMax, kTempoSliderMax / 2);
        // The pitch, cents and tempo sliders are parented to the window but hidden. Tests drive
        // them only through the up, down and reset buttons and read the labels.
        for (QSlider* s : {ui.controls.pitchSlider, ui.controls.centsSlider, ui.controls.tempoSlider}) {
            s->setParent(&window);
            s->hide();
        }
        window.setCentralWidget(root);
        // The tick timer runs at 50 ms. The tests treat isActive on it as the visible sign that
        // playback is running.
        ui.controls.tick = new QTimer(&window);
        ui.controls.tick->setInterval(50);

        // The library loads before the controller is built. SetUp removes its file, so it starts
        // empty unless an earlier Rig in the same test has saved it.
        library.load();
        t = std::make_unique<TransportController>(ui.controls, ui.wave, &window, engine, library, playlist);
        builder = new WaveformBuilder;
        // The builder moves to its thread before the thread starts. Its finished signal is then
        // emitted off the GUI thread, and the auto connection queues onWaveformReady onto the GUI
        // thread.
        builder->moveToThread(&waveThread);
        QObject::connect(&waveThread, &QThread::finished, builder, &QObject::deleteLater);
        QObject::connect(builder, &WaveformBuilder::finished, t.get(), &TransportController::onWaveformReady);
        waveThread.start();
        t->setWaveformBuilder(builder);
        // Wiring runs last, once the controller and its waveform builder exist.
        wire();
        window.resize(900, 300);
        window.show();
    }
    ~Rig()
    {
        // The builder is cancelled first so a build in progress can stop. Then the thread is quit
        // and waited for, so the QThread member is not running when it is destroyed.
        builder->cancel();
        waveThread.quit();
        waveThread.wait();
        // The song is closed while the engine, controller and window are still all alive.
        engine.closeFile();
    }

    void wire() { wireTransport(ui.controls, ui.wave, engine, t.get()); }

    // The static_cast holds because the constructor stores a WaveformWidget in waveformView.
    WaveformWidget* waveform() const { return static_cast<WaveformWidget*>(ui.wave.waveformView); }
    void click(QToolButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // The library holds each song's record, used for played, favourite and per-song settings. The
    // playlist fixes the queue order playIndex works on.
    void setQueue(const QStringList& paths)
    {
        library.addTracks(paths);
        playlist.replacePaths(paths);
    }
    bool waitPosition(qint64 atLeastMs)
    {
        // The lambda captures atLeastMs by reference, which is fine because waitFor runs to
        // completion before waitPosition returns.
        return waitFor([&] { return engine.positionMs() >= atLeastMs; });
    }
};

class TransportLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        // Failing the assertion in SetUp stops the test before any Rig touches audio; the message
        // names the script that starts the servers.
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        // A temporary Library is built only to ask for its file path. Removing that file gives
        // every test an empty library on disk.
        QFile::remove(Library().filePath());
    }
};

// Sound of the recording once it has started: skips the leading silence and
// waits until `seconds` of it are there.
std::vector<float> recordedSound(servers::MonitorRecorder& rec, double seconds)
{
    // The snapshot is interleaved stereo at 48000 Hz, mixed down to mono. The first sample above
    // 0.05 counts as the start of sound.
    std::vector<float> mono;
    waitFor(
        [&] {
            mono = an::mixdown(rec.snapshot(), 2);
            const size_t first = an::firstAbove(mono, 0.05);
            // The wait needs `seconds × 48000` mono samples after the first sound; with 2.0 that
            // is 96000. mono.size() - first cannot underflow because first lies inside mono.
            return first != an::kNone && mono.size() - first >= size_t(seconds * 48000);
        },
        20000);
    // If the 20-second wait times out, whatever sound exists is still returned, possibly shorter
    // than asked. Callers check the size themselves.
    const size_t first = an::firstAbove(mono, 0.05);
    if (first == an::kNone)
        return {};
    return std::vector<float>(mono.begin() + long(first), mono.end());
}

TEST_F(TransportLive, OpensStoppedOrPlayingAsAsked)
{
    Rig r;
    const QString a = tone("open_a.wav", 3), b = tone("open_b.wav", 3);
    r.setQueue({a, b});
    // The second argument false opens the song stopped at position 0, with the tick timer off and
    // the play tooltip showing.
    ASSERT_TRUE(r.t->playIndex(0, false, true, true));
    EXPECT_TRUE(r.engine.hasFile());
    EXPECT_FALSE(r.engine.isPlaying());
    EXPECT_EQ(r.engine.positionMs(), 0);
    EXPECT_FALSE(r.ui.controls.tick->isActive());
    EXPECT_EQ(r.ui.wave.titleLabel->text(), QStringLiteral("open_a.wav"));
    EXPECT_EQ(r.ui.controls.playButton->toolTip(), QStringLiteral("播放"));

    // Opening with true starts playback and marks only this song played; the stopped open of song
    // a left it unplayed.
    ASSERT_TRUE(r.t->playIndex(1, true, true, true));
    EXPECT_TRUE(r.engine.isPlaying());
    EXPECT_EQ(r.engine.currentPath(), b);
    EXPECT_TRUE(r.ui.controls.tick->isActive());
    EXPECT_EQ(r.ui.controls.playButton->toolTip(), QStringLiteral("暂停"));
    EXPECT_TRUE(r.library.trackByPath(b)->played);
    EXPECT_FALSE(r.library.trackByPath(a)->played);

    // The play button pauses and resumes; the playhead follows while playing.
    ASSERT_TRUE(r.waitPosition(300));
    // The pause is clicked only after 300 ms of progress, so the following playhead check (600 ms)
    // needs real playback after the resume.
    r.click(r.ui.controls.playButton);
    EXPECT_FALSE(r.engine.isPlaying());
    EXPECT_EQ(r.ui.controls.playButton->toolTip(), QStringLiteral("播放"));
    r.click(r.ui.controls.playButton);
    EXPECT_TRUE(r.engine.isPlaying());
    EXPECT_TRUE(waitFor([&] { return r.waveform()->playheadMs() >= 600; }));

    // Back to the start stops at 0.
    r.click(r.ui.controls.restartButton);
    // The restart button both stops playback and puts the engine position and the waveform
    // playhead back to 0.
    EXPECT_FALSE(r.engine.isPlaying());
    EXPECT_EQ(r.engine.positionMs(), 0);
    EXPECT_EQ(r.waveform()->playheadMs(), 0);
}

TEST_F(TransportLive, FailedOpensLeaveNothingHalfShown)
{
    Rig r;
    const QString good = tone("fail_good.wav", 3);
    // This path is never created, so opening it takes the missing-file branch.
    const QString gone = fx::tempDir().c_str() + QStringLiteral("/gone.wav");
    const QString text = QString::fromStdString(fx::writeBytes("fail_notes.txt", "not audio"));
    // The extension is .mp3 but the content is plain text, so the type check passes and decoding
    // is left to the engine.
    const QString broken = QString::fromStdString(fx::writeBytes("fail_broken.mp3", "no mpeg data here"));
    r.setQueue({good, gone, text, broken});
    r.playlist.replacePaths({good, gone, text, broken});

    struct Case {
        int index;
        const char* expect; // start of the warning text
    } cases[] = {{1, "文件不存在：\n"}, {2, "仅支持 MP3、WAV、FLAC"}, {3, ""}};
    for (const Case& c : cases) {
        // The good song is reopened before each case, so every failure starts from an open song.
        ASSERT_TRUE(r.t->playIndex(0, false, true, true));
        QString shown;
        // playIndex shows a modal box and blocks inside its event loop. This zero-delay timer
        // fires within that loop, waits for the box, reads its label through Qt's qt_msgbox_label
        // object name, and closes it so playIndex can return.
        QTimer::singleShot(0, [&] {
            waitFor([&] { return QApplication::activeModalWidget() != nullptr; }, 5000);
            if (auto* box = QApplication::activeModalWidget()) {
                shown = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
                box->close();
            }
        });
        EXPECT_FALSE(r.t->playIndex(c.index, true, true, false)) << c.index;
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.expect))) << shown.toStdString();
        EXPECT_FALSE(shown.isEmpty()) << c.index;
        EXPECT_FALSE(r.engine.isPlaying());
    }
    // The broken file got as far as the engine, which closed the previous song.
    EXPECT_FALSE(r.engine.hasFile());
    EXPECT_EQ(r.ui.wave.titleLabel->text(), QStringLiteral("未打开文件"));
    EXPECT_FALSE(r.waveform()->hasPeaks());
}

TEST_F(TransportLive, EndOfSongFollowsThePlayMode)
{
    // One-second tones keep each case's wait for the natural end short.
    const QString a = tone("end_a.wav", 1.0, 440), b = tone("end_b.wav", 1.0, 550);
    const struct {
        PlayMode mode;
        QStringList queue;
        int start;
        bool playsOn;   // still playing after the end
        int nowAt;      // queue index afterwards
        int reopened;   // how many songs were opened after the first
    } cases[] = {
        {PlayMode::Sequential, {a, b}, 0, true, 1, 1},
        {PlayMode::Sequential, {a, b}, 1, false, 1, 0},
        {PlayMode::StopAfterOne, {a, b}, 0, false, 0, 0},
        {PlayMode::RepeatOne, {a, b}, 0, true, 0, 0},
        {PlayMode::RepeatAll, {a}, 0, true, 0, 0},
        {PlayMode::RepeatAll, {a, b}, 1, true, 0, 1},
        {PlayMode::Shuffle, {a, b}, 0, true, 1, 1}, // a picked song heads a fresh order; the other follows
    };
    for (const auto& c : cases) {
        // A fresh Rig per case keeps mode, queue and engine state from leaking between cases.
        Rig r;
        r.setQueue(c.queue);
        r.playlist.setMode(c.mode);
        ASSERT_TRUE(r.t->playIndex(c.start, true, true, true));
        // The spies are created after the first open, so only opens caused by the song's end are
        // counted.
        QSignalSpy opened(r.t.get(), &TransportController::currentTrackChanged);
        QSignalSpy ended(&r.engine, &AudioEngine::playbackEnded);
        ASSERT_TRUE(ended.wait(15000)) << int(c.mode);
        // The end has been handled by the time the spy sees it.
        EXPECT_EQ(r.engine.isPlaying(), c.playsOn) << int(c.mode);
        EXPECT_EQ(r.playlist.currentIndex(), c.nowAt) << int(c.mode);
        EXPECT_EQ(opened.size(), c.reopened) << int(c.mode);
        if (c.playsOn) {
            // A position under 500 ms shows the following or repeated song started from its
            // beginning rather than continuing.
            EXPECT_LT(r.engine.positionMs(), 500) << int(c.mode);
            EXPECT_TRUE(r.ui.controls.tick->isActive());
        } else {
            EXPECT_FALSE(r.ui.controls.tick->isActive());
        }
    }
}

// The longest run of silence between the first and the last sound of a recording, in ms.
double longestSilenceMs(const std::vector<float>& mono, int rate = 48000)
{
    // Sound is bounded by the first and the last sample above 0.01, so leading and trailing quiet
    // are not counted.
    size_t first = an::firstAbove(mono, 0.01);
    size_t last = mono.size();
    while (last > 0 && std::fabs(mono[last - 1]) < 0.01f)
        --last;
    size_t longest = 0, run = 0;
    // With no sound at all the loop starts at last and runs zero times, returning 0 ms.
    for (size_t i = first == an::kNone ? last : first; i < last; ++i) {
        // A run counts only samples below 1e-3, far stricter than the 0.01 bounds. Quiet tone
        // tails therefore do not count as silence; only near-digital silence does.
        run = std::fabs(mono[i]) < 1e-3f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // The run length converts to milliseconds at the recording rate: 9600 samples at 48000 Hz is
    // 200 ms.
    return double(longest) * 1000.0 / rate;
}

TEST_F(TransportLive, SongChangesAreHeardWithoutALongSilence)
{
    // Each change is made while the first song plays; a continuous tone on
    // either side leaves only the change's own silence in the recording. A
    // pause and resume is heard within tens of milliseconds; a change should
    // be heard within a few times that.
    enum class Change { Next, Previous, EndOfSong };
    // Previous starts from index 1, so the change goes back to a. Next and end of song start from
    // index 0 and move on to b.
    const struct {
        Change change;
        int start;
        const char* name;
    } cases[] = {{Change::Next, 0, "next"}, {Change::Previous, 1, "previous"}, {Change::EndOfSong, 0, "end of song"}};
    for (const auto& c : cases) {
        Rig r;
        // For the end-of-song case a lasts only 1.5 s, so it ends on its own soon after the 800 ms
        // wait.
        const QString a = tone(std::string("change_a_") + c.name + ".wav", c.change == Change::EndOfSong ? 1.5 : 8, 440);
        const QString b = tone(std::string("change_b_") + c.name + ".wav", 8, 660);
        r.setQueue({a, b});
        r.playlist.setMode(PlayMode::Sequential);
        // Recorded as a plain recorder does: the sink's latency is the players' to set.
        servers::MonitorRecorder rec;
        // The recorder starts before playback so the whole change, including any gap, lands in one
        // capture.
        ASSERT_TRUE(rec.start("test_sink_1", 48000, servers::MonitorRecorder::Fragments::ServerChosen));
        ASSERT_TRUE(r.t->playIndex(c.start, true, true, true));
        const QString first = r.engine.currentPath();
        ASSERT_TRUE(r.waitPosition(800)) << c.name;
        if (c.change == Change::Next)
            r.click(r.ui.controls.nextButton);
        else if (c.change == Change::Previous)
            r.click(r.ui.controls.prevButton);
        // The change counts as made once the engine reports a different path, whether it came from
        // a click or from the song's end.
        ASSERT_TRUE(waitFor([&] { return r.engine.currentPath() != first; })) << c.name;
        // Counted in recorded frames; such a recorder may hand them over up to two seconds late.
        const size_t changedAt = rec.snapshot().size() / 2;
        // Four more seconds (192000 frames) past the change point are awaited, with a 30-second
        // allowance for the recorder's delivery lag.
        ASSERT_TRUE(waitFor([&] { return rec.snapshot().size() / 2 >= changedAt + 48000 * 4; }, 30000)) << c.name;
        const std::vector<float> mono = an::mixdown(rec.stop(), 2);
        ASSERT_NE(an::firstAbove(mono, 0.05), an::kNone) << c.name;
        // A second of the new song is in it.
        int quarters = 0;
        // Each quarter is 12000 samples, 250 ms. The new song is b at 660 Hz when starting from
        // index 0 and a at 440 Hz when starting from index 1. Four audible quarters equal one
        // second.
        for (size_t at = 0; at + 12000 <= mono.size(); at += 12000)
            quarters += an::amplitudeAt(mono.data() + at, 12000, 48000, c.start == 0 ? 660 : 440) > 0.05;
        ASSERT_GE(quarters, 4) << c.name;
        // A gap of 300 ms or more between the first and last sound fails the case.
        EXPECT_LT(longestSilenceMs(mono), 300.0) << c.name;
        EXPECT_TRUE(r.engine.isPlaying()) << c.name;
    }
}

TEST_F(TransportLive, AnEndRightAfterOpeningIsIgnored)
{
    Rig r;
    const QString a = tone("guard_a.wav", 3), b = tone("guard_b.wav", 3);
    r.setQueue({a, b});
    r.playlist.setMode(PlayMode::Sequential);
    ASSERT_TRUE(r.t->playIndex(0, true, true, true));
    // A stale end of the song before arrives just after the open.
    emit r.engine.playbackEnded();
    // The end was emitted synchronously right after the open, so these checks see the state just
    // after the ignored end.
    EXPECT_EQ(r.playlist.currentIndex(), 0);
    EXPECT_EQ(r.engine.currentPath(), a);
    EXPECT_TRUE(r.engine.isPlaying());
}

TEST_F(TransportLive, RepeatOneRestartsAtTheLoopStart)
{
    Rig r;
    const QString a = tone("rep_loop.wav", 4);
    r.setQueue({a});
    r.playlist.setMode(PlayMode::RepeatOne);
    ASSERT_TRUE(r.t->playIndex(0, false, true, true));
    // Seeking works on a stopped song. A is set at 1000 ms and B at 2000 ms, giving a loop.
    r.t->seekToMs(1000);
    r.click(r.ui.controls.setAButton);
    r.t->seekToMs(2000);
    r.click(r.ui.controls.setBButton);
    ASSERT_TRUE(r.engine.hasLoop());
    ASSERT_TRUE(waitFor([] { return true; }));
    // 3000 ms lies past B, so a restart that went to the song's start or stayed put would differ
    // from the loop restart point.
    r.t->seekToMs(3000);
    // An end that gets through (past the guard) replays from the loop's restart point.
    ASSERT_TRUE(waitFor([&] {
        emit r.engine.playbackEnded();
        return r.engine.isPlaying();
    }));
    // The replay starts at the engine's loop restart point, not at 0.
    EXPECT_EQ(r.waveform()->playheadMs(), r.engine.loopRestartMs());
    EXPECT_EQ(r.engine.currentPath(), a);
}

TEST_F(TransportLive, KeyAndCentsShiftWhatIsHeard)
{
    Rig r;
    const QString a = tone("key_a.wav", 8, 440);
    r.setQueue({a});
    ASSERT_TRUE(r.t->playIndex(0, false, true, true));
    r.click(r.ui.controls.pitchUp);
    r.click(r.ui.controls.pitchUp);
    // Thirty cents-up clicks give "+30", which added to the "+2" semitones is a shift of 2.3
    // semitones.
    for (int i = 0; i < 30; ++i)
        r.click(r.ui.controls.centsUp);
    EXPECT_EQ(r.ui.controls.pitchLabel->text(), QStringLiteral("+2"));
    EXPECT_EQ(r.ui.controls.centsLabel->text(), QStringLiteral("+30"));

    servers::MonitorRecorder rec;
    ASSERT_TRUE(rec.start("test_sink_1"));
    r.click(r.ui.controls.playButton);
    const auto sound = recordedSound(rec, 2.0);
    ASSERT_GE(sound.size(), size_t(2 * 48000));
    // Skip the first half second (the stretcher settles), measure one second.
    const std::vector<float> steady(sound.begin() + 24000, sound.begin() + 72000);
    // 440 × 2^(2.3/12) is about 440 × 1.142, roughly 502.5 Hz; the test allows 2 cents either way.
    const double expected = 440.0 * std::pow(2.0, 2.3 / 12.0);
    EXPECT_NEAR(an::cents(an::dominantFrequency(steady, 48000), expected), 0.0, 2.0);
}

TEST_F(TransportLive, HalfTempoAdvancesThePositionAtHalfRate)
{
    Rig r;
    const QString a = tone("tempo_a.wav", 8);
    r.setQueue({a});
    ASSERT_TRUE(r.t->playIndex(0, false, true, true));
    for (int i = 0; i < 10; ++i)
        r.click(r.ui.controls.tempoDown);
    EXPECT_EQ(r.ui.controls.tempoLabel->text(), QStringLiteral("50%"));

    servers::MonitorRecorder rec;
    ASSERT_TRUE(rec.start("test_sink_1"));
    r.click(r.ui.controls.playButton);
    // Position against recorded frames: both move with the sound card, not the wall clock.
    ASSERT_TRUE(r.waitPosition(200));
    // p0 and f0 are sampled together, after 200 ms of playback, so the start-up gap is outside the
    // measurement.
    const qint64 p0 = r.engine.positionMs();
    const size_t f0 = rec.snapshot().size() / 2;
    ASSERT_TRUE(waitFor([&] { return rec.snapshot().size() / 2 >= f0 + 2 * 48000; }));
    const qint64 p1 = r.engine.positionMs();
    const size_t f1 = rec.snapshot().size() / 2;
    const double heardMs = double(f1 - f0) * 1000.0 / 48000.0;
    // At half tempo, 2000 ms of recorded sound should advance the position by about 1000 ms, a
    // ratio of 0.5 ± 0.06.
    EXPECT_NEAR(double(p1 - p0) / heardMs, 0.5, 0.06);
}

TEST_F(TransportLive, AbButtonsLoopTheSectionInTheRecording)
{
    Rig r;
    // 440 Hz for 2.5 s, then 880 Hz: a loop inside the first part never lets 880 through.
    const QString a = sectionsWav("ab_sections.wav", {{440, 2.5}, {880, 4.0}});
    r.setQueue({a});
    // The song is played, not seeked, so the marks land at whatever the real playback position is
    // when each button is clicked.
    ASSERT_TRUE(r.t->playIndex(0, true, true, true));
    ASSERT_TRUE(r.waitPosition(300));
    r.click(r.ui.controls.setAButton);
    ASSERT_TRUE(r.waitPosition(1500));
    r.click(r.ui.controls.setBButton);
    const qint64 markA = r.t->markAMs(), markB = r.t->markBMs();
    ASSERT_GE(markA, 300);
    ASSERT_GE(markB, 1500);
    // B below 2400 ms keeps the loop inside the 440 Hz section, which ends at 2500 ms.
    ASSERT_LT(markB, 2400);
    EXPECT_TRUE(r.ui.controls.setAButton->isChecked());
    EXPECT_TRUE(r.ui.controls.setBButton->isChecked());
    EXPECT_EQ(r.waveform()->loopStartMs(), markA);
    EXPECT_EQ(r.waveform()->loopEndMs(), markB);

    servers::MonitorRecorder rec;
    ASSERT_TRUE(rec.start("test_sink_1"));
    const auto sound = recordedSound(rec, 4.0);
    ASSERT_GE(sound.size(), size_t(4 * 48000));
    // Each half-second window of 24000 samples must show 880 Hz at under 5% of the 440 Hz
    // amplitude.
    for (size_t at = 0; at + 24000 <= sound.size(); at += 24000) {
        const double a440 = an::amplitudeAt(sound.data() + at, 24000, 48000, 440);
        const double a880 = an::amplitudeAt(sound.data() + at, 24000, 48000, 880);
        EXPECT_LT(a880, a440 * 0.05) << "at " << at / 48 << " ms";
    }
    // The 100 ms allowance covers the position read happening just after a wrap, before it is
    // brought back.
    EXPECT_LE(r.engine.positionMs(), markB + 100);
}

TEST_F(TransportLive, AbSwapRuleAndTooltips)
{
    Rig r;
    const QString a = tone("abrule.wav", 40);
    r.setQueue({a});
    // Without a song the buttons only resync to the (unset) marks.
    r.click(r.ui.controls.setAButton);
    // With no song open the click resyncs the button to the unset mark, leaving it unchecked.
    EXPECT_FALSE(r.ui.controls.setAButton->isChecked());

    ASSERT_TRUE(r.t->playIndex(0, false, true, true));
    r.t->seekToMs(20000);
    r.click(r.ui.controls.setBButton);
    r.t->seekToMs(30000);
    // A is set after B, at a later time. The marks come out ordered, A 20000 and B 30000, with the
    // loop between them.
    r.click(r.ui.controls.setAButton);
    EXPECT_EQ(r.t->markAMs(), 20000);
    EXPECT_EQ(r.t->markBMs(), 30000);
    EXPECT_TRUE(r.engine.hasLoop());
    EXPECT_NEAR(r.engine.loopStartMs(), 20000, 1);
    EXPECT_NEAR(r.engine.loopEndMs(), 30000, 1);
    EXPECT_EQ(r.ui.controls.editAbButton->toolTip(), QStringLiteral("修改 A/B 时间  · A 00:20  B 00:30"));

    // Only A set: checked A, no loop, B reads "结尾".
    r.click(r.ui.controls.setBButton);
    // Clicking B while B is set clears it to -1; A stays and no loop remains.
    EXPECT_EQ(r.t->markBMs(), -1);
    EXPECT_FALSE(r.engine.hasLoop());
    EXPECT_TRUE(r.ui.controls.setAButton->isChecked());
    EXPECT_FALSE(r.ui.controls.setBButton->isChecked());
    EXPECT_EQ(r.ui.controls.setAButton->toolTip(), QStringLiteral("设置或取消 A 点  [  · 00:20"));
    EXPECT_EQ(r.ui.controls.setBButton->toolTip(), QStringLiteral("设置或取消 B 点  ]  · 结尾"));

    // A and B at one position: both marks, no loop.
    r.t->seekToMs(20000);
    // B set at A's own position is stored, but equal marks make no loop.
    r.click(r.ui.controls.setBButton);
    EXPECT_EQ(r.t->markBMs(), 20000);
    EXPECT_FALSE(r.engine.hasLoop());

    // Clear resets both marks to -1, and the waveform's loop start follows.
    r.click(r.ui.controls.clearAbButton);
    EXPECT_EQ(r.t->markAMs(), -1);
    EXPECT_EQ(r.t->markBMs(), -1);
    EXPECT_EQ(r.waveform()->loopStartMs(), -1);
    EXPECT_EQ(r.ui.controls.setAButton->toolTip(), QStringLiteral("设置或取消 A 点  [  · 开头"));
}

TEST_F(TransportLive, MarkerDragStoresOnceWhenItEnds)
{
    Rig r;
    const QString a = tone("drag.wav", 60);
    r.setQueue({a});
    ASSERT_TRUE(r.t->playIndex(0, false, true, true));
    r.t->seekToMs(10000);
    r.click(r.ui.controls.setAButton);
    r.t->seekToMs(20000);
    r.click(r.ui.controls.setBButton);
    WaveformWidget* w = r.waveform();
    ASSERT_TRUE(waitFor([&] { return w->durationMs() > 0 && w->width() > 100; }));

    // The press lands on the A marker at 10000 ms, and the drag crosses B at 20000 ms.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(w->xAtMs(10000), 20));
    for (int x = w->xAtMs(10000) + 10; x < w->xAtMs(40000); x += 10) {
        QTest::mouseMove(w, QPoint(x, 20));
        // While dragging the engine follows, the library does not.
        EXPECT_EQ(r.library.trackPlayback(a).markAMs, 10000);
    }
    const int end = w->xAtMs(40000);
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(end, 20));
    // Only the release stores to the library. The crossed markers come out ordered: A takes the
    // old B at 20000 and B takes the release point.
    const TrackPlayback stored = r.library.trackPlayback(a);
    EXPECT_EQ(stored.markAMs, 20000);
    EXPECT_EQ(stored.markBMs, w->msAtX(end));
    // The engine keeps the loop in frames: within a millisecond.
    EXPECT_NEAR(r.engine.loopStartMs(), 20000, 1);
    // The engine keeps loop points in frames, so their millisecond values can differ by rounding;
    // 1 ms of tolerance covers it.
    EXPECT_NEAR(r.engine.loopEndMs(), w->msAtX(end), 1);
}

TEST_F(TransportLive, PerSongMemoryAcrossSongsAndARestart)
{
    const QString a = tone("mem_a.wav", 10), b = tone("mem_b.wav", 10);
    {
        Rig r;
        r.setQueue({a, b});
        ASSERT_TRUE(r.t->playIndex(0, false, true, true));
        // Two tempoUp clicks give 110%, and the tempo is stored for this song only.
        r.click(r.ui.controls.tempoUp);
        r.click(r.ui.controls.tempoUp);
        r.t->seekToMs(1000);
        r.click(r.ui.controls.setAButton);
        r.t->seekToMs(2500);
        r.click(r.ui.controls.setBButton);
        // The key shift is global and carries over to the next song; tempo and A/B are per song.
        r.click(r.ui.controls.pitchUp);
        EXPECT_EQ(r.ui.controls.tempoLabel->text(), QStringLiteral("110%"));

        ASSERT_TRUE(r.t->playIndex(1, false, true, true));
        // Song b has no stored settings, so it opens at 100% with no marks or loop.
        EXPECT_EQ(r.ui.controls.tempoLabel->text(), QStringLiteral("100%"));
        EXPECT_EQ(r.engine.tempoPercent(), 100);
        EXPECT_EQ(r.t->markAMs(), -1);
        EXPECT_FALSE(r.engine.hasLoop());
        EXPECT_EQ(r.ui.controls.pitchLabel->text(), QStringLiteral("+1")); // key shift is global
        EXPECT_EQ(r.engine.pitchSemiTones(), 1);

        ASSERT_TRUE(r.t->playIndex(0, false, true, true));
        EXPECT_EQ(r.ui.controls.tempoLabel->text(), QStringLiteral("110%"));
        EXPECT_EQ(r.engine.tempoPercent(), 110);
        EXPECT_EQ(r.t->markAMs(), 1000);
        EXPECT_EQ(r.t->markBMs(), 2500);
        EXPECT_TRUE(r.engine.hasLoop());
        // Reopening restores a's tempo and loop but starts it at position 0.
        EXPECT_EQ(r.engine.positionMs(), 0);
        r.engine.closeFile();
    }
    // library.json on disk holds it.
    const QString file = Library().filePath();
    QJsonObject stored;
    ASSERT_TRUE(waitFor([&] {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const auto v : QJsonDocument::fromJson(f.readAll()).object().value(u"tracks").toArray())
            if (v.toObject().value(u"path").toString() == a)
                stored = v.toObject();
        return stored.value(u"tempoPercent").toInt() == 110;
    }));
    EXPECT_EQ(stored.value(u"markAMs").toInteger(), 1000);
    EXPECT_EQ(stored.value(u"markBMs").toInteger(), 2500);

    // Started again: a fresh library read from disk gives A its settings back.
    Rig again;
    // Only the playlist is set here. The library loaded from disk already holds a's record, so no
    // addTracks is needed.
    again.playlist.replacePaths({a, b});
    ASSERT_TRUE(again.t->playIndex(0, false, true, true));
    EXPECT_EQ(again.ui.controls.tempoLabel->text(), QStringLiteral("110%"));
    EXPECT_EQ(again.t->markAMs(), 1000);
    EXPECT_EQ(again.t->markBMs(), 2500);
}

TEST_F(TransportLive, MuteAndVolume)
{
    Rig r;
    // Moving the slider above 0 unmutes without a toggle.
    QSignalSpy toggles(r.ui.controls.muteButton, &QToolButton::toggled);
    // Only this click's toggled emission is expected. Unmuting through the slider unchecks the
    // button without a second toggled.
    r.click(r.ui.controls.muteButton);
    EXPECT_TRUE(r.t->isMuted());
    r.ui.controls.volumeSlider->setValue(50);
    EXPECT_FALSE(r.t->isMuted());
    EXPECT_FALSE(r.ui.controls.muteButton->isChecked());
    EXPECT_EQ(toggles.size(), 1);

    // Muting at 0 and unmuting plays at 80 again while the slider stays at 0:
    // heard on the sink.
    const QString a = tone("mute.wav", 10);
    r.setQueue({a});
    r.ui.controls.volumeSlider->setValue(0);
    // Muting at volume 0 and unmuting restores the earlier level of 80 while the slider stays at
    // 0.
    r.click(r.ui.controls.muteButton);
    r.click(r.ui.controls.muteButton);
    EXPECT_EQ(r.ui.controls.volumeSlider->value(), 0);
    servers::MonitorRecorder rec;
    ASSERT_TRUE(rec.start("test_sink_1"));
    ASSERT_TRUE(r.t->playIndex(0, true, true, true));
    // The peak is taken from 0.25 s to 1 s after the first sound, skipping the onset.
    const auto sound = recordedSound(rec, 1.0);
    ASSERT_GE(sound.size(), size_t(48000));
    // 0.5 full scale at 80 % volume (the level curve is the engine's; only "clearly audible" is asserted).
    EXPECT_GT(an::peak(std::vector<float>(sound.begin() + 12000, sound.begin() + 48000)), 0.2);
}

TEST_F(TransportLive, LateWaveformForAnEarlierSongIsDropped)
{
    Rig r;
    const QString a = tone("late_a.wav", 3), b = tone("late_b.wav", 6);
    r.setQueue({a, b});
    ASSERT_TRUE(r.t->playIndex(0, false, true, true));
    ASSERT_TRUE(r.t->playIndex(1, false, true, true));
    WaveformWidget* w = r.waveform();
    // The wait is for b's real waveform, so the late result below reaches a widget that already
    // shows b.
    ASSERT_TRUE(waitFor([&] { return w->hasPeaks(); }));
    const QImage before = w->grab().toImage();
    // The fake result for a carries 2048 min and max values and 3000 ms. The widget's duration and
    // its rendered image must both stay as they were for b.
    r.t->onWaveformReady(a, QList<float>(2048, -1.f), QList<float>(2048, 1.f), 3000);
    EXPECT_EQ(w->durationMs(), r.engine.durationMs());
    EXPECT_EQ(w->grab().toImage(), before);
}

TEST_F(TransportLive, ReleaseAndReopenAroundAFileOperation)
{
    Rig r;
    const QString a = tone("release_a.wav", 6);
    const QString moved = fx::tempDir().c_str() + QStringLiteral("/release_moved.wav");
    r.setQueue({a});
    ASSERT_TRUE(r.t->playIndex(0, true, true, true));
    bool wasPlaying = false;
    // A different path does not release the open song, and the engine keeps the file.
    EXPECT_FALSE(r.t->releasePlayingFile(fx::tempDir().c_str() + QStringLiteral("/other.wav"), &wasPlaying));
    EXPECT_TRUE(r.engine.hasFile());
    // Another spelling of the same path still names the open song.
    const QString spelled = fx::tempDir().c_str() + QStringLiteral("/./release_a.wav");
    // The "/./" spelling resolves to the open song's path and releases it. wasPlaying reports that
    // it was playing.
    ASSERT_TRUE(r.t->releasePlayingFile(spelled, &wasPlaying));
    EXPECT_TRUE(wasPlaying);
    EXPECT_FALSE(r.engine.hasFile());
    EXPECT_FALSE(r.ui.controls.tick->isActive());

    // The rename succeeds only after the release; the moved path then replaces the queue before
    // reopening.
    ASSERT_TRUE(QFile::rename(a, moved));
    r.playlist.replacePaths({moved});
    r.t->reopenReleasedFile(moved, wasPlaying);
    EXPECT_EQ(r.engine.currentPath(), moved);
    EXPECT_TRUE(r.engine.isPlaying());

    // Re-opening a file that is gone leaves an empty transport.
    ASSERT_TRUE(r.t->releasePlayingFile(moved, &wasPlaying));
    // The file is removed between release and reopen, so the reopen finds nothing and leaves the
    // transport empty.
    QFile::remove(moved);
    r.t->reopenReleasedFile(moved, wasPlaying);
    EXPECT_FALSE(r.engine.hasFile());
    EXPECT_EQ(r.ui.wave.titleLabel->text(), QStringLiteral("未打开文件"));
    EXPECT_FALSE(r.waveform()->hasPeaks());
}

} // namespace

namespace {

TEST_F(TransportLive, FavouriteStarAndPlayedMark)
{
    Rig r;
    const QString a = tone("fav_a.wav", 3);
    r.setQueue({a});
    // With nothing open the favourite button is disabled.
    r.t->refreshFavoriteButton();
    EXPECT_FALSE(r.ui.controls.favoriteButton->isEnabled()); // nothing open

    QSignalSpy favourites(r.t.get(), &TransportController::favoriteChanged);
    QSignalSpy played(r.t.get(), &TransportController::trackPlayedMarked);
    ASSERT_TRUE(r.t->playIndex(0, false, true, true));
    EXPECT_TRUE(r.ui.controls.favoriteButton->isEnabled());
    EXPECT_EQ(r.ui.controls.favoriteButton->toolTip(), QStringLiteral("收藏"));
    EXPECT_FALSE(r.library.trackByPath(a)->played); // opened stopped: not played yet

    r.click(r.ui.controls.favoriteButton);
    EXPECT_TRUE(r.library.trackByPath(a)->favorite);
    EXPECT_EQ(r.ui.controls.favoriteButton->toolTip(), QStringLiteral("取消收藏"));
    r.click(r.ui.controls.favoriteButton);
    EXPECT_FALSE(r.library.trackByPath(a)->favorite);
    EXPECT_EQ(r.ui.controls.favoriteButton->toolTip(), QStringLiteral("收藏"));
    // The second argument of each favoriteChanged emission is the new state: true, then false.
    ASSERT_EQ(favourites.size(), 2);
    EXPECT_TRUE(favourites.at(0).at(1).toBool());
    EXPECT_FALSE(favourites.at(1).at(1).toBool());

    // Starting playback marks the song played, once.
    r.click(r.ui.controls.playButton);
    // The three clicks play, pause and play again; the song is marked played on the first start
    // only.
    r.click(r.ui.controls.playButton);
    r.click(r.ui.controls.playButton);
    EXPECT_TRUE(r.library.trackByPath(a)->played);
    EXPECT_EQ(played.size(), 1);
}

} // namespace
