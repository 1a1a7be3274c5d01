// The compact player standing in for the real window with a song open on the
// private PulseAudio server: its buttons play what is heard on the null sink, and
// what it mirrors (names, key line, time, play/pause, favourite) follows the main
// window. Saved with a long Chinese song name in every look for people to look at.
#include "analysis.h"
#include "audio/audio_engine.h"
#include "fixtures.h"
#include "qt_test_app.h"
#include "sound_servers.h"
#include "ui/looks/app_icons.h"
#include "ui/compact/compact_mode.h"
#include "ui/compact/compact_player_window.h"
#include "ui/keys/key_detection_queue.h"
#include "ui/looks/look.h"
#include "ui/looks/looks.h"
#include "ui/window/main_window.h"
#include "ui/transport/transport_controller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kLongName = QStringLiteral("在那遥远的地方有一位好姑娘人们走过了她的帐房都要回头留恋地张望（现场版）.wav");

QImage pixels(const QIcon& icon) { return icon.pixmap(QSize(24, 24), 1.0).toImage().convertToFormat(QImage::Format_ARGB32); }

QString labelText(const QWidget* w, const char* name)
{
    const auto* l = w->findChild<QLabel*>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<missing>");
}

// Sound once the recording has started: skips the leading silence and waits until
// `seconds` of it are there.
std::vector<float> recordedSound(servers::MonitorRecorder& rec, double seconds)
{
    std::vector<float> mono;
    qtt::waitFor(
        [&] {
            mono = an::mixdown(rec.snapshot(), 2);
            const size_t first = an::firstAbove(mono, 0.05);
            return first != an::kNone && mono.size() - first >= size_t(seconds * 48000);
        },
        20000);
    const size_t first = an::firstAbove(mono, 0.05);
    if (first == an::kNone)
        return {};
    return std::vector<float>(mono.begin() + long(first), mono.end());
}

class CompactPlayerLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        QSettings().remove(QStringLiteral("window/compactPos"));
        fx::Tone t;
        t.seconds = 12;
        t.freq = 440;
        const QString src = QString::fromStdString(fx::tone("compact_live_440.wav", t));
        ASSERT_FALSE(src.isEmpty());
        ASSERT_TRUE(dir_.isValid());
        song_ = dir_.filePath(kLongName);
        next_ = dir_.filePath(QStringLiteral("第二首·晚风.wav"));
        ASSERT_TRUE(QFile::copy(src, song_));
        ASSERT_TRUE(QFile::copy(src, next_));
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->library().addTracks({song_, next_});
        window_->playlist().replacePaths({song_, next_});
    }
    void TearDown() override
    {
        if (window_)
            window_->close();
        window_.reset();
        setCurrentLook(LookId::Paper);
        qApp->setStyleSheet(QString());
    }

    CompactPlayerWindow& compact() { return *window_->compactPlayer(); }
    const MainWindowUi& ui() { return window_->ui(); }
    AudioEngine& engine() { return *window_->engine(); }

    QTemporaryDir dir_;
    QString song_, next_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(CompactPlayerLive, ItsButtonsPlayWhatIsHeardAndItMirrorsTheWindow)
{
    ASSERT_TRUE(window_->transport()->playIndex(0, false, true, false));
    QTest::mouseClick(ui().title.compactModeButton, Qt::LeftButton);
    ASSERT_TRUE(qtt::waitFor([&] { return compact().isVisible() && !window_->isVisible(); }));

    EXPECT_EQ(compact().title(), kLongName);
    EXPECT_EQ(compact().nextTitle(), QFileInfo(next_).fileName());
    EXPECT_EQ(labelText(&compact(), "compactKey"), ui().wave.subtitleLabel->text());
    EXPECT_EQ(labelText(&compact(), "compactTime"), QStringLiteral("00:00 / 00:12"));
    EXPECT_TRUE(compact().favoriteButton()->isEnabled());

    const LookSwatch s = lookSwatch(currentLook());
    servers::MonitorRecorder rec;
    ASSERT_TRUE(rec.start("test_sink_1"));
    QTest::mouseClick(compact().playButton(), Qt::LeftButton);
    ASSERT_TRUE(engine().isPlaying());
    const std::vector<float> sound = recordedSound(rec, 1.0);
    ASSERT_GE(sound.size(), size_t(48000));
    const std::vector<float> steady(sound.begin() + 12000, sound.begin() + 48000);
    EXPECT_NEAR(an::cents(an::dominantFrequency(steady, 48000), 440.0), 0.0, 5.0);

    // Play/pause: the pause icon in onAccent at the compact size, as the bar shows it.
    EXPECT_EQ(pixels(compact().playButton()->icon()), pixels(AppIcons::pause(s.onAccent)));
    EXPECT_EQ(compact().playButton()->icon().cacheKey(), ui().controls.playButton->icon().cacheKey());
    EXPECT_EQ(compact().playButton()->iconSize(), QSize(12, 12));
    EXPECT_EQ(compact().playButton()->toolTip(), QStringLiteral("暂停"));
    // The time moves on with the position ticks.
    ASSERT_TRUE(qtt::waitFor([&] { return labelText(&compact(), "compactTime").startsWith(QStringLiteral("00:01")); },
                             5000))
        << labelText(&compact(), "compactTime").toStdString();

    // Next and back, from the compact player: the names move with the song.
    QTest::mouseClick(compact().nextButton(), Qt::LeftButton);
    ASSERT_TRUE(qtt::waitFor([&] { return engine().currentPath() == next_; }));
    EXPECT_EQ(compact().title(), QFileInfo(next_).fileName());
    EXPECT_EQ(compact().nextTitle(), kLongName); // the queue wraps in the default mode
    QTest::mouseClick(compact().prevButton(), Qt::LeftButton);
    ASSERT_TRUE(qtt::waitFor([&] { return engine().currentPath() == song_; }));
    EXPECT_EQ(compact().title(), kLongName);
    EXPECT_TRUE(engine().isPlaying());

    // Both favourites: should the browser show the favourites, the queue still holds two songs.
    window_->library().setFavorite(next_, true);
    QTest::mouseClick(compact().favoriteButton(), Qt::LeftButton);
    ASSERT_TRUE(window_->library().trackByPath(song_)->favorite);
    EXPECT_EQ(pixels(compact().favoriteButton()->icon()), pixels(AppIcons::starFilled(QColor(Looks::kFavoriteStarColor))));
    EXPECT_EQ(compact().favoriteButton()->toolTip(), QStringLiteral("取消收藏"));

    // The longest mark the bottom row shows: an unsure estimate, with the key
    // and the fine tuning moved. What does not fit is elided, never cut off,
    // and the whole mark is in the tooltip. (Injected while no background
    // detection runs that could replace it.)
    ASSERT_TRUE(qtt::waitFor(
        [&] { return !window_->keyQueue()->isBusy() && window_->keyQueue()->queuedPaths().isEmpty(); }, 60000));
    window_->keyQueue()->onKeyDetected(song_, QStringLiteral("F#_major"), true, QStringLiteral("C#_major"));
    window_->transport()->onPitchChanged(2);
    ui().controls.centsSlider->setValue(-23);
    const QString mark = QStringLiteral("1=\u2248F#/C#?  \u2192  Ab/Eb -23c");
    ASSERT_EQ(ui().wave.subtitleLabel->text(), mark);
    const auto* key = compact().findChild<QLabel*>(QStringLiteral("compactKey"));
    ASSERT_NE(key, nullptr);
    auto fitsItsLabel = [&] {
        return key->fontMetrics().horizontalAdvance(key->text()) <= key->contentsRect().width() &&
               (key->text() == mark || (key->text().endsWith(QChar(0x2026)) && key->toolTip() == mark));
    };
    EXPECT_TRUE(qtt::waitFor(fitsItsLabel)) << key->text().toStdString() << " in " << key->width();

    const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(dir));
    for (LookId look : kAllLooks) {
        window_->looks()->applyTheme(look);
        QCoreApplication::processEvents();
        EXPECT_EQ(pixels(compact().playButton()->icon()), pixels(AppIcons::pause(lookSwatch(look).onAccent)));
        const QString file = dir + QStringLiteral("/compact_long_name_%1.png").arg(lookToId(look));
        EXPECT_TRUE(fitsItsLabel()) << lookToId(look).toStdString();
        EXPECT_TRUE(compact().grab().save(file)) << file.toStdString();
    }

    // Space while the compact player is the active window pauses.
    compact().activateWindow();
    QTest::keyClick(&compact(), Qt::Key_Space);
    EXPECT_FALSE(engine().isPlaying());
    EXPECT_EQ(pixels(compact().playButton()->icon()), pixels(AppIcons::play(lookSwatch(currentLook()).onAccent)));
    EXPECT_EQ(compact().playButton()->toolTip(), QStringLiteral("播放"));
}

} // namespace
