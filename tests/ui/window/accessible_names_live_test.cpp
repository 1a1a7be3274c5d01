// The window read as assistive tools read it: every control of the main window
// and of the compact player walked through Qt's accessibility interface (what
// the AT-SPI bridge hands a screen reader), each with a name, the icon-only
// buttons told apart, and the values that change with playing read back.
#include "ui/window/main_window.h"

#include "audio/audio_engine.h"
#include "fixtures.h"
#include "library/library.h"
#include "player/playlist.h"
#include "sound_servers.h"
#include "ui/compact/compact_player_window.h"
#include "ui/keys/key_detection_queue.h"
#include "ui/transport/transport_controller.h"
#include "ui/transport/waveform_widget.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

QAccessibleInterface* accessible(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }
QString nameOf(QWidget* w) { return accessible(w)->text(QAccessible::Name); }
QString descriptionOf(QWidget* w) { return accessible(w)->text(QAccessible::Description); }

// What a user operates: buttons, sliders, fields, lists, the waveform and the
// clickable key mark. Scroll bars, headers and the inner fields of spin and
// combo boxes are parts of another control, which carries the name.
bool isControl(QWidget* w)
{
    if (qobject_cast<QScrollBar*>(w) || qobject_cast<QHeaderView*>(w))
        return false;
    if (qobject_cast<QLineEdit*>(w))
        return !qobject_cast<QAbstractSpinBox*>(w->parentWidget()) && !qobject_cast<QComboBox*>(w->parentWidget());
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->objectName() == QStringLiteral("subtitleLabel");
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w) ||
           qobject_cast<WaveformWidget*>(w);
}

std::string describe(QWidget* w)
{
    return (QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName() +
            QStringLiteral(" tip=") + w->toolTip())
        .toStdString();
}

class AccessibleNamesLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureUiApp();
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        fx::Tone t;
        t.seconds = 30;
        song_ = QString::fromStdString(fx::tone("accessible_song.wav", t));
        window_->library().addTracks({song_});
        window_->playlist().replacePaths({song_});
        ASSERT_TRUE(window_->transport()->playIndex(0, false, true, false));
    }
    void TearDown() override
    {
        if (window_)
            window_->close();
        window_.reset();
    }

    // Every control of one top-level window; fails for each one without a name.
    int checkNames(QWidget* top)
    {
        int controls = 0;
        for (QWidget* w : top->findChildren<QWidget*>()) {
            if (!isControl(w) || w->window() != top)
                continue;
            ++controls;
            QAccessibleInterface* a = accessible(w);
            if (!a) {
                ADD_FAILURE() << "no accessible interface: " << describe(w);
                continue;
            }
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty()) << describe(w);
        }
        return controls;
    }

    // The names of the shown buttons of one window are all different: a user tells them apart.
    void checkButtonsApart(QWidget* top)
    {
        QMap<QString, QWidget*> seen;
        for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(top) || b->window() != top)
                continue;
            const QString name = nameOf(b);
            EXPECT_FALSE(seen.contains(name)) << name.toStdString() << ": " << describe(b) << " and "
                                              << (seen.contains(name) ? describe(seen[name]) : std::string());
            seen.insert(name, b);
        }
    }

    QString song_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(AccessibleNamesLive, EveryControlOfBothWindowsHasANameAndTheButtonsAreToldApart)
{
    const int main = checkNames(window_.get());
    const int compact = checkNames(window_->compactPlayer());
    EXPECT_GE(main, 30);
    EXPECT_GE(compact, 8);
    RecordProperty("controls", std::to_string(main) + " in the window, " + std::to_string(compact) + " compact");
    checkButtonsApart(window_.get());
    checkButtonsApart(window_->compactPlayer());

    // The icon-only buttons say what they do, not the shortcut after it.
    const ControlBarUi& c = window_->ui().controls;
    EXPECT_EQ(nameOf(c.setAButton), QStringLiteral("设置或取消 A 点"));
    EXPECT_EQ(nameOf(c.nextButton), QStringLiteral("下一首"));
    EXPECT_EQ(nameOf(window_->ui().title.closeButton), QStringLiteral("关闭"));
    EXPECT_EQ(nameOf(window_->compactPlayer()->restoreButton()), QStringLiteral("恢复大窗口"));
    EXPECT_EQ(accessible(c.playButton)->role(), QAccessible::Button);
}

// The dialogs a musician opens from the song: the key picker, the A/B times and the speed trainer.
TEST_F(AccessibleNamesLive, EveryControlOfTheSongsDialogsHasAName)
{
    window_->transport()->onWaveformLoopChanged(1000, 5000);
    const struct {
        const char* title;
        std::function<void()> open;
    } dialogs[] = {
        {"设置原调", [&] { window_->keyQueue()->openOriginalKeyDialog(song_); }},
        {"修改 A/B 时间", [&] { QTest::mouseClick(window_->ui().controls.editAbButton, Qt::LeftButton); }},
        {"变速练习", [&] { window_->ui().menus.speedTrainerAction->trigger(); }},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.title);
        int controls = -1;
        auto* poll = new QTimer(window_.get());
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || w->windowTitle() != QString::fromUtf8(d.title))
                return;
            poll->stop();
            controls = checkNames(w);
            QTest::keyClick(w, Qt::Key_Escape);
        });
        poll->start(20);
        d.open();
        poll->deleteLater();
        EXPECT_GT(controls, 2);
    }
}

TEST_F(AccessibleNamesLive, ValuesFollowWhatTheWindowShows)
{
    const ControlBarUi& c = window_->ui().controls;
    TransportController& t = *window_->transport();
    WaveformWidget* wave = t.waveform();

    EXPECT_EQ(nameOf(c.playButton), QStringLiteral("播放"));
    QTest::mouseClick(c.playButton, Qt::LeftButton);
    ASSERT_TRUE(window_->engine()->isPlaying());
    EXPECT_EQ(nameOf(c.playButton), QStringLiteral("暂停"));
    EXPECT_EQ(nameOf(window_->compactPlayer()->playButton()), QStringLiteral("暂停"));
    QTest::mouseClick(c.playButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !window_->engine()->isPlaying(); }));

    t.seekToMs(5000);
    EXPECT_TRUE(descriptionOf(wave).startsWith(QStringLiteral("00:05 / 00:30"))) << descriptionOf(wave).toStdString();
    t.onWaveformLoopChanged(10000, 20000);
    EXPECT_TRUE(descriptionOf(wave).endsWith(QStringLiteral("A/B 00:10–00:20"))) << descriptionOf(wave).toStdString();
    EXPECT_EQ(descriptionOf(c.setAButton), QStringLiteral("00:10"));
    EXPECT_TRUE(accessible(c.setAButton)->state().checked);

    // The practice values: the slider's own value, and the label beside its buttons that shows it.
    QTest::mouseClick(c.pitchUp, Qt::LeftButton);
    QTest::mouseClick(c.pitchUp, Qt::LeftButton);
    QTest::mouseClick(c.tempoDown, Qt::LeftButton);
    EXPECT_EQ(accessible(c.pitchSlider)->valueInterface()->currentValue().toInt(), 2);
    EXPECT_EQ(nameOf(c.pitchLabel), QStringLiteral("变调 +2 半音"));
    EXPECT_EQ(nameOf(c.tempoLabel), QStringLiteral("速度 95%"));
    EXPECT_EQ(accessible(c.volumeSlider)->valueInterface()->currentValue().toInt(), c.volumeSlider->value());
    EXPECT_TRUE(nameOf(window_->ui().wave.subtitleLabel).startsWith(QStringLiteral("调 1="))) << nameOf(window_->ui().wave.subtitleLabel).toStdString();
    EXPECT_TRUE(descriptionOf(window_->ui().wave.subtitleLabel).endsWith(QStringLiteral("单击设置原调")));
}

} // namespace
