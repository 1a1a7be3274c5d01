// The transport inside the real window: the space bar, the play button and
// the desktop's media keys (MPRIS over the private session bus) drive the
// same player, and the window with a song open is saved for people to see.
#include "ui/window/main_window.h"

#include "audio/audio_engine.h"
#include "fixtures.h"
#include "library/library.h"
#include "player/playlist.h"
#include "ui/browser/library_browser.h"
#include "qt_test_app.h"
#include "sound_servers.h"
#include "ui/mpris/mpris_service.h"
#include "ui/transport/transport_controller.h"
#include "ui/transport/waveform_widget.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString tone(const std::string& name, double seconds, double freq)
{
    fx::Tone t;
    t.seconds = seconds;
    t.freq = freq;
    return QString::fromStdString(fx::tone(name, t));
}

// A D-Bus client on a connection of its own, so every call travels through the
// bus daemon like a desktop's media-key handler does. Plain messages: a proxy
// object would introspect the player synchronously, and the player answers on
// this very thread.
class BusClient {
public:
    explicit BusClient(const QString& service)
        : service_(service),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("media_keys_client")))
    {
    }
    ~BusClient() { QDBusConnection::disconnectFromBus(QStringLiteral("media_keys_client")); }

    bool connected() const { return bus_.isConnected(); }

    bool call(const QString& method, const QList<QVariant>& args = {})
    {
        return send(QStringLiteral("org.mpris.MediaPlayer2.Player"), method, args).type() ==
               QDBusMessage::ReplyMessage;
    }
    QVariant property(const QString& name)
    {
        const QDBusMessage reply = send(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.mpris.MediaPlayer2.Player"), name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QDBusVariant>(reply.arguments().first()).variant();
    }

private:
    QDBusMessage send(const QString& interface, const QString& method, const QList<QVariant>& args)
    {
        QDBusMessage msg =
            QDBusMessage::createMethodCall(service_, QString::fromLatin1(MprisService::kObjectPath), interface, method);
        msg.setArguments(args);
        QDBusPendingCall pending = bus_.asyncCall(msg, 5000);
        qtt::waitFor([&] { return pending.isFinished(); }, 6000);
        return pending.reply();
    }

    QString service_;
    QDBusConnection bus_;
};

class TransportWindowLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under scripts/with-servers";
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        songs_ = {tone("win_a.wav", 12, 440), tone("win_b.wav", 12, 660)};
        window_->library().addTracks(songs_);
        window_->playlist().replacePaths(songs_);
    }
    void TearDown() override
    {
        if (window_)
            window_->close();
        window_.reset();
    }

    AudioEngine& engine() { return *window_->engine(); }
    TransportController& transport() { return *window_->transport(); }
    const MainWindowUi& ui() { return window_->ui(); }

    std::unique_ptr<MainWindow> window_;
    QStringList songs_;
};

TEST_F(TransportWindowLive, SpacePlayButtonAndMediaKeysDriveOnePlayer)
{
    ASSERT_FALSE(window_->mpris()->serviceName().isEmpty()) << "not on the session bus";
    BusClient keys(window_->mpris()->serviceName());
    ASSERT_TRUE(keys.connected());
    ASSERT_TRUE(transport().playIndex(0, false, true, false));
    EXPECT_EQ(keys.property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    // Space belongs to the search field while it has the focus; the user is in the song list.
    ui().songs.playlistView->setFocus();

    // Each row: what the user does, then whether the one player plays.
    const struct {
        const char* what;
        std::function<void()> act;
        bool playing;
    } steps[] = {
        {"space", [&] { QTest::keyClick(window_.get(), Qt::Key_Space); }, true},
        {"play button", [&] { QTest::mouseClick(ui().controls.playButton, Qt::LeftButton); }, false},
        {"media key PlayPause", [&] { EXPECT_TRUE(keys.call(QStringLiteral("PlayPause"))); }, true},
        {"media key Play while playing", [&] { EXPECT_TRUE(keys.call(QStringLiteral("Play"))); }, true},
        {"space", [&] { QTest::keyClick(window_.get(), Qt::Key_Space); }, false},
        {"media key Pause while paused", [&] { EXPECT_TRUE(keys.call(QStringLiteral("Pause"))); }, false},
        {"media key Play", [&] { EXPECT_TRUE(keys.call(QStringLiteral("Play"))); }, true},
        {"media key Pause", [&] { EXPECT_TRUE(keys.call(QStringLiteral("Pause"))); }, false},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(engine().isPlaying(), s.playing) << s.what;
        EXPECT_EQ(ui().controls.playButton->toolTip(), s.playing ? QStringLiteral("暂停") : QStringLiteral("播放")) << s.what;
        EXPECT_EQ(ui().controls.tick->isActive(), s.playing) << s.what;
        const QString status = keys.property(QStringLiteral("PlaybackStatus")).toString();
        if (s.playing)
            EXPECT_EQ(status, QStringLiteral("Playing")) << s.what;
        else
            EXPECT_NE(status, QStringLiteral("Playing")) << s.what;
    }

    // What the sound menu shows, and Next/Previous/SetPosition/Stop as the buttons do.
    const QVariantMap meta = qdbus_cast<QVariantMap>(keys.property(QStringLiteral("Metadata")));
    EXPECT_EQ(meta.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("win_a"));
    EXPECT_NEAR(meta.value(QStringLiteral("mpris:length")).toLongLong(), 12000000, 100000);
    EXPECT_TRUE(keys.property(QStringLiteral("CanGoNext")).toBool());

    EXPECT_TRUE(keys.call(QStringLiteral("Next")));
    EXPECT_EQ(engine().currentPath(), songs_[1]);
    EXPECT_TRUE(engine().isPlaying());
    const QVariantMap metaB = qdbus_cast<QVariantMap>(keys.property(QStringLiteral("Metadata")));
    EXPECT_EQ(metaB.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("win_b"));

    const auto trackId = qdbus_cast<QDBusObjectPath>(metaB.value(QStringLiteral("mpris:trackid")));
    EXPECT_TRUE(keys.call(QStringLiteral("SetPosition"),
                          {QVariant::fromValue(trackId), QVariant::fromValue(qlonglong(5000000))}));
    EXPECT_GE(engine().positionMs(), 5000);
    EXPECT_LT(engine().positionMs(), 6500);
    EXPECT_GE(keys.property(QStringLiteral("Position")).toLongLong(), 5000000);

    EXPECT_TRUE(keys.call(QStringLiteral("Previous")));
    EXPECT_EQ(engine().currentPath(), songs_[0]);
    EXPECT_TRUE(keys.call(QStringLiteral("Stop")));
    EXPECT_FALSE(engine().isPlaying());
    EXPECT_EQ(engine().positionMs(), 0);
    EXPECT_EQ(keys.property(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
}

// With nothing queued CanPlay is false and the media keys do nothing: the
// file picker the play button offers never opens from a key press elsewhere.
TEST_F(TransportWindowLive, MediaKeysOnAnEmptyQueueOpenNothing)
{
    ASSERT_FALSE(window_->mpris()->serviceName().isEmpty()) << "not on the session bus";
    BusClient keys(window_->mpris()->serviceName());
    ASSERT_TRUE(keys.connected());
    window_->playlist().replacePaths({});
    EXPECT_FALSE(keys.property(QStringLiteral("CanPlay")).toBool());

    QStringList opened;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget(); w && w->isVisible()) {
            opened << QString::fromLatin1(w->metaObject()->className());
            w->close();
        }
    });
    watch.start(10);
    EXPECT_TRUE(keys.call(QStringLiteral("PlayPause")));
    EXPECT_TRUE(keys.call(QStringLiteral("Play")));
    // Posted after whatever the calls queued, so it runs after it.
    bool settled = false;
    QTimer::singleShot(0, window_.get(), [&] { settled = true; });
    ASSERT_TRUE(qtt::waitFor([&] { return settled; }));
    EXPECT_TRUE(opened.isEmpty()) << opened.join(u' ').toStdString();
    EXPECT_FALSE(engine().hasFile());
}

// Saves the window with a song open, its waveform, an A/B section and the playhead,
// over a small library as a musician's looks: Chinese names, credits from the
// tags, keys chosen by hand and keys detected. It is the package's screenshot.
TEST_F(TransportWindowLive, ScreenshotWithASongOpen)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString group = root.filePath(QStringLiteral("练习曲目"));
    ASSERT_TRUE(QDir().mkpath(group));

    // Chords with drums: a waveform with some shape to it.
    fx::Progression p;
    p.drums = true;
    p.secondsPerChord = 1.5;
    const std::string chords = fx::progression("win_chords.flac", p);
    ASSERT_FALSE(chords.empty());
    const QString open = group + QStringLiteral("/茉莉花（练习版）.flac");
    ASSERT_TRUE(fx::ffmpeg({"-i", chords, "-c", "copy", "-metadata", "artist=中央民族乐团", "-metadata",
                            "composer=何仿", open.toStdString()}));
    const struct {
        const char* name;
        double seconds;
        double freq;
        std::vector<std::pair<std::string, std::string>> tags;
        const char* key;
        bool chosen; // else detected: the list shows an estimate
        bool unsure = false;
        const char* other = "";
    } songs[] = {
        {"月亮代表我的心.mp3", 64, 311, {{"artist", "邓丽君"}, {"composer", "汤尼"}}, "Eb_major", true},
        {"渔舟唱晚.ogg", 95, 294, {{"artist", "古筝合奏"}, {"composer", "娄树华"}}, "D_major", false},
        {"春天.flac", 47, 392, {{"artist", "王菲"}, {"composer", "陈小霞"}}, "G_major", false, true, "C_major"},
        {"夜曲.mp3", 83, 440, {{"artist", "周杰伦"}, {"composer", "周杰伦"}}, "A_major", true},
    };
    Library& library = window_->library();
    QStringList paths{open};
    for (const auto& s : songs) {
        fx::Tone t;
        t.seconds = s.seconds;
        t.freq = s.freq;
        t.tags = s.tags;
        const std::string src = fx::tone(std::string("win_lib_") + std::to_string(int(s.freq)) + s.name, t);
        ASSERT_FALSE(src.empty());
        paths << group + QLatin1Char('/') + QString::fromUtf8(s.name);
        ASSERT_TRUE(QFile::copy(QString::fromStdString(src), paths.last()));
    }
    // The keys as a collection has them, then the folder added as a user adds it.
    library.addTracks(paths);
    ASSERT_TRUE(library.setUserKey(open, QStringLiteral("F_major")));
    for (size_t i = 0; i < std::size(songs); ++i) {
        const auto& s = songs[i];
        if (s.chosen)
            ASSERT_TRUE(library.setUserKey(paths[int(i) + 1], QString::fromLatin1(s.key)));
        else
            ASSERT_TRUE(library.setDetectedKey(paths[int(i) + 1], QString::fromLatin1(s.key), s.unsure,
                                               QString::fromLatin1(s.other)));
    }
    ASSERT_TRUE(window_->browser()->addLibraryRoot(group));
    QTreeWidget* list = ui().songs.playlistView;
    // Listed with the lengths and credits the window reads from the files itself.
    ASSERT_TRUE(qtt::waitFor([&] {
        if (window_->browser()->isScanning() || list->topLevelItemCount() != paths.size())
            return false;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(3).isEmpty() || list->topLevelItem(i)->text(2) == QStringLiteral("--:--"))
                return false;
        return true;
    }, 30000)) << [&] {
        std::string rows = "scanning " + std::to_string(window_->browser()->isScanning()) + "\n";
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            for (int col = 0; col < 5; ++col)
                rows += list->topLevelItem(i)->text(col).toStdString() + (col == 4 ? "\n" : " | ");
        return rows;
    }();
    ASSERT_TRUE(transport().playPath(open, false, true, false));
    auto* wave = static_cast<WaveformWidget*>(ui().wave.waveformView);
    ASSERT_TRUE(qtt::waitFor([&] { return wave->hasPeaks(); }, 15000));
    transport().seekToMs(3000);
    QTest::mouseClick(ui().controls.setAButton, Qt::LeftButton);
    transport().seekToMs(7000);
    QTest::mouseClick(ui().controls.setBButton, Qt::LeftButton);
    transport().seekToMs(5000);
    ASSERT_TRUE(engine().hasLoop());
    QCoreApplication::processEvents();

    // The playhead sits where the engine is, inside the green A/B section.
    const QImage strip = wave->grab().toImage();
    const int x = wave->xAtMs(engine().positionMs());
    const QRgb head = strip.pixel(x, 5);
    EXPECT_GT(qRed(head), 200);
    EXPECT_LT(qGreen(head), 120);
    EXPECT_EQ(ui().wave.subtitleLabel->text().left(3), QStringLiteral("1=F"));

    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/window_song_open_ab.png");
    EXPECT_TRUE(window_->grab().toImage().save(file)) << file.toStdString();

    const QString libraryFile = library.filePath();
    window_->close();
    window_.reset();
    // The next test of this process starts without the folder.
    QSettings().remove(QStringLiteral("library/homePaths"));
    QSettings().remove(QStringLiteral("library/homePath"));
    QFile::remove(libraryFile);
}

} // namespace
