// A detuned recording: the background analysis measures how far it is off,
// the key dialog says so, one press plays it in tune (heard on the private
// PulseAudio server), and the correction belongs to that song across a restart.
#include "ui/window/main_window.h"

#include "analysis.h"
#include "audio/audio_engine.h"
#include "key/key_id.h"
#include "key_fixtures.h"
#include "sound_servers.h"
#include "ui/keys/key_detection_queue.h"
#include "ui/looks/look.h"
#include "ui/transport/transport_controller.h"
#include "ui/transport/waveform_widget.h"
#include "ui_test_support.h"

#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// Runs act once a dialog with this title is the modal widget.
void onNextDialog(const QString& title, std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, title, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w->windowTitle() != title)
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start(10);
}

// Cents from the nearest note of equal temperament at A = 440 Hz.
double offGrid(double hz)
{
    const double c = an::cents(hz, 440.0);
    return c - 100.0 * std::round(c / 100.0);
}

std::vector<float> recordedSound(servers::MonitorRecorder& rec, double seconds)
{
    std::vector<float> mono;
    waitUntil(
        [&] {
            mono = an::mixdown(rec.snapshot(), 2);
            const size_t first = an::firstAbove(mono, 0.02);
            return first != an::kNone && mono.size() - first >= size_t(seconds * 48000);
        },
        20000);
    const size_t first = an::firstAbove(mono, 0.02);
    return first == an::kNone ? std::vector<float>() : std::vector<float>(mono.begin() + long(first), mono.end());
}

// pitchCents of each record in library.json as it lies on disk; absent records are missing.
std::map<QString, QJsonValue> storedFineTuning(const QString& file)
{
    std::map<QString, QJsonValue> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QJsonValue& v : QJsonDocument::fromJson(f.readAll()).object().value("tracks").toArray())
        out[v.toObject().value("path").toString()] = v.toObject().value("pitchCents");
    return out;
}

class TuningCorrectionLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureUiApp();
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        ASSERT_TRUE(dir_.isValid());
        QSettings().setValue("window/appearance", lookToId(LookId::Paper));
        // Block chords of sine tones: every partial sits exactly the detuning off the grid.
        const struct {
            const char* name;
            double cents;
            QString* path;
        } songs[] = {{"tuning_sharp_23.wav", 23.0, &sharp_}, {"tuning_flat_35.wav", -35.0, &flat_},
                     {"tuning_in_tune.wav", 0.0, &inTune_}};
        for (const auto& s : songs) {
            kfx::Piece p;
            p.tonic = 2;
            p.seconds = 12;
            p.detuneCents = s.cents;
            const std::string src = kfx::write(s.name, p);
            ASSERT_FALSE(src.empty());
            *s.path = dir_.filePath(QString::fromLatin1(s.name));
            ASSERT_TRUE(QFile::copy(QString::fromStdString(src), *s.path));
        }
        startWindow();
        window_->library().addTracks({sharp_, flat_, inTune_});
        window_->playlist().replacePaths({sharp_, flat_, inTune_});
    }
    void TearDown() override
    {
        if (window_)
            window_->close();
        window_.reset();
        // The next test in this process starts from the defaults.
        QSettings().remove(QStringLiteral("window/appearance"));
        QSettings().remove(QStringLiteral("audio/pitchCents"));
        setCurrentLook(LookId::Paper);
        qApp->setStyleSheet(QString());
    }

    void startWindow()
    {
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // Opens the key dialog of path as the song menu does; reads the tuning line, saves
    // a picture of the dialog, presses "按此校正" when asked and closes with OK.
    QString keyDialog(const QString& path, const char* shot, bool correct)
    {
        QString line;
        onNextDialog(QStringLiteral("设置原调"), [&](QWidget* d) {
            line = d->findChild<QLabel*>(QStringLiteral("keyTuning"))->text();
            auto* button = d->findChild<QPushButton*>(QStringLiteral("keyTuningCorrect"));
            saveShot(d, shot);
            if (correct) {
                EXPECT_TRUE(button->isEnabled());
                QTest::mouseClick(button, Qt::LeftButton);
                EXPECT_FALSE(button->isEnabled());
                EXPECT_EQ(button->text(), QStringLiteral("已校正"));
            }
            QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        window_->keyQueue()->openOriginalKeyDialog(path);
        return line;
    }

    static void saveShot(QWidget* w, const char* name)
    {
        const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(dir));
        EXPECT_TRUE(w->grab().save(dir + QLatin1Char('/') + QLatin1String(name)));
    }

    // The whole window once the open song's waveform is drawn.
    void windowShot(const char* name)
    {
        WaveformWidget* wave = window_->transport()->waveform();
        EXPECT_TRUE(waitUntil([&] { return wave && wave->hasPeaks() && !wave->isLoading(); }, 20000));
        // The header's new width is laid out by a posted request.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        saveShot(window_.get(), name);
    }

    int centsShown() const { return window_->ui().controls.centsSlider->value(); }
    std::optional<int> measured(const QString& path) { return window_->library().trackByPath(path)->tuningCents; }

    QTemporaryDir dir_;
    QString sharp_, flat_, inTune_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(TuningCorrectionLive, OnePressPlaysTheDetunedSongInTuneAndTheSongKeepsItAcrossARestart)
{
    // The fixtures are as detuned as they claim.
    for (auto [path, cents] : {std::pair{sharp_, 23.0}, std::pair{flat_, -35.0}}) {
        const an::Decoded d = an::decode(path.toStdString());
        const auto mono = an::mixdown(an::frames(d.samples, d.channels, size_t(d.rate), size_t(d.rate)), d.channels);
        EXPECT_NEAR(offGrid(an::dominantFrequency(mono, d.rate)), cents, 1.0) << path.toStdString();
    }

    // The background queue analyses songs without a measured tuning, as it does keys.
    window_->keyQueue()->enqueueKeyDetection({sharp_, flat_, inTune_}, false);
    ASSERT_TRUE(waitUntil([&] { return measured(sharp_) && measured(flat_) && measured(inTune_); }, 120000));
    EXPECT_NEAR(*measured(sharp_), 23, 5);
    EXPECT_NEAR(*measured(flat_), -35, 5);
    EXPECT_NEAR(*measured(inTune_), 0, 3);
    const int sharp = *measured(sharp_);
    const int flat = *measured(flat_);
    std::printf("measured tuning: +23 -> %d, -35 -> %d, 0 -> %d cents\n", sharp, flat, *measured(inTune_));

    // The open song: one press and it plays at the opposite fine tuning.
    ASSERT_TRUE(window_->transport()->playPath(sharp_, false, true, true));
    ASSERT_EQ(centsShown(), 0);
    EXPECT_EQ(keyDialog(sharp_, "key_dialog_tuning_paper.png", true), QStringLiteral("调音偏差 +%1 音分").arg(sharp));
    EXPECT_EQ(centsShown(), -sharp);
    EXPECT_EQ(window_->engine()->pitchCents(), -sharp);
    EXPECT_TRUE(window_->ui().wave.subtitleLabel->text().endsWith(QStringLiteral(" %1c").arg(-sharp)))
        << window_->ui().wave.subtitleLabel->text().toStdString();
    windowShot("tuning_corrected_window_paper.png");

    servers::MonitorRecorder rec;
    ASSERT_TRUE(rec.start("test_sink_1"));
    window_->transport()->onPlayPause();
    ASSERT_TRUE(window_->engine()->isPlaying());
    const std::vector<float> sound = recordedSound(rec, 1.5);
    ASSERT_GE(sound.size(), size_t(72000));
    const std::vector<float> steady(sound.begin() + 12000, sound.begin() + 72000);
    const double heard = offGrid(an::dominantFrequency(steady, 48000));
    std::printf("heard after the correction: %+.2f cents off the grid\n", heard);
    EXPECT_NEAR(heard, 0.0, 2.0);
    rec.stop();
    window_->transport()->onStop();

    // A song that is not open: the correction waits for its next opening.
    EXPECT_EQ(keyDialog(flat_, "key_dialog_tuning_flat.png", true), QStringLiteral("调音偏差 %1 音分").arg(flat));
    EXPECT_EQ(centsShown(), -sharp);
    EXPECT_EQ(keyDialog(inTune_, "key_dialog_in_tune.png", false), QStringLiteral("调音准确"));

    // Another song does not inherit the correction.
    ASSERT_TRUE(window_->transport()->playPath(inTune_, false, true, true));
    EXPECT_EQ(centsShown(), 0);
    ASSERT_TRUE(window_->transport()->playPath(flat_, false, true, true));
    EXPECT_EQ(centsShown(), -flat);

    const QString libraryFile = window_->library().filePath();
    window_->close();
    window_.reset();
    const auto onDisk = storedFineTuning(libraryFile);
    EXPECT_EQ(onDisk.at(sharp_).toInt(999), -sharp);
    EXPECT_EQ(onDisk.at(flat_).toInt(999), -flat);
    EXPECT_TRUE(onDisk.at(inTune_).isUndefined()) << "a song never corrected keeps the field out";

    // The restart, in the dark look: the song opens corrected and the dialog says so.
    QSettings().setValue("window/appearance", lookToId(LookId::Night));
    startWindow();
    window_->playlist().replacePaths({sharp_, flat_, inTune_});
    ASSERT_TRUE(window_->transport()->playPath(sharp_, false, true, true));
    EXPECT_EQ(centsShown(), -sharp);
    EXPECT_EQ(window_->engine()->pitchCents(), -sharp);
    // A new analysis that was unsure between two keys: the header and the dialog name both.
    const QString key = window_->library().trackByPath(sharp_)->detectedKey;
    const QString other = shiftedKeyId(key, 7);
    window_->keyQueue()->onKeyDetected(sharp_, key, true, other);
    EXPECT_EQ(window_->ui().wave.subtitleLabel->text(),
              QStringLiteral("1=\u2248%1/%2? %3c").arg(keyDisplayName(key), keyDisplayName(other)).arg(-sharp));
    windowShot("tuning_corrected_window_night.png");
    EXPECT_EQ(keyDialog(sharp_, "key_dialog_tuning_night.png", false), QStringLiteral("调音偏差 +%1 音分").arg(sharp));
}

// The correction is heard at the press; 取消 (or Esc) puts the song back as it was
// before the dialog opened: what plays, what the header and the slider show,
// and what library.json holds.
TEST_F(TuningCorrectionLive, CancelAfterTheCorrectionLeavesTheSongAsItWas)
{
    // As the background analysis leaves them (measured elsewhere): no job runs meanwhile.
    for (auto [path, cents] : {std::pair{sharp_, 23}, std::pair{flat_, -35}}) {
        window_->library().setDetectedKey(path, QStringLiteral("D_major"), false);
        window_->library().setTuningCents(path, cents);
    }
    const struct {
        const char* what;
        QString* song;
        bool open;
        int centsBefore; // set by hand before the dialog; 0 = never touched
        bool escape;
    } cases[] = {
        {"open song, never tuned", &sharp_, true, 0, false},
        {"open song tuned by hand", &sharp_, true, 7, false},
        {"open song, closed with Esc", &sharp_, true, -4, true},
        {"another song", &flat_, false, 0, false},
    };
    const QString libraryFile = window_->library().filePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window_->library().setPitchCents(*c.song, std::nullopt);
        ASSERT_TRUE(window_->transport()->playPath(sharp_, false, true, true));
        if (c.centsBefore)
            window_->ui().controls.centsSlider->setValue(c.centsBefore);
        const QString header = window_->ui().wave.subtitleLabel->text();
        const int shownBefore = centsShown();
        const auto storedBefore = window_->library().trackByPath(*c.song)->pitchCents;
        // The library is written by a thread of its own: what is on disk once it is written.
        window_->library().flush();
        const QJsonValue onDiskBefore = storedFineTuning(libraryFile)[*c.song];

        int previewed = 999;
        int enginePreviewed = 999;
        int correction = 999;
        onNextDialog(QStringLiteral("设置原调"), [&](QWidget* d) {
            correction = -*measured(*c.song);
            auto* button = d->findChild<QPushButton*>(QStringLiteral("keyTuningCorrect"));
            ASSERT_TRUE(button->isEnabled());
            QTest::mouseClick(button, Qt::LeftButton);
            previewed = centsShown();
            enginePreviewed = window_->engine()->pitchCents();
            if (c.escape)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        window_->keyQueue()->openOriginalKeyDialog(*c.song);

        if (c.open) {
            EXPECT_EQ(previewed, correction) << "heard at the press";
            EXPECT_EQ(enginePreviewed, correction);
        } else {
            EXPECT_EQ(previewed, shownBefore) << "the open song is not touched";
        }
        EXPECT_EQ(centsShown(), shownBefore);
        EXPECT_EQ(window_->engine()->pitchCents(), shownBefore);
        EXPECT_EQ(window_->ui().wave.subtitleLabel->text(), header);
        EXPECT_EQ(window_->library().trackByPath(*c.song)->pitchCents, storedBefore);
        window_->library().flush();
        EXPECT_EQ(storedFineTuning(libraryFile)[*c.song], onDiskBefore);
        // The song opens again as it was, not corrected.
        ASSERT_TRUE(window_->transport()->playPath(inTune_, false, true, true));
        ASSERT_TRUE(window_->transport()->playPath(*c.song, false, true, true));
        EXPECT_EQ(centsShown(), storedBefore.value_or(0));
    }
}

} // namespace
