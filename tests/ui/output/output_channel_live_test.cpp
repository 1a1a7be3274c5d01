// The output channel dialog in the real window, on the private PulseAudio
// (null sinks Test_Sink_1/2) and the JACK dummy server: what the tree shows,
// that a choice made with mouse or keys moves the sound, what is saved, and
// what a restart and a lost device bring back. JACK servers of the tests' own
// stand for a server that goes away or stops answering.
#include "ui/window/main_window.h"

#include "analysis.h"
#include "audio/audio_engine.h"
#include "fixtures.h"
#include "output_servers.h"
#include "qt_test_app.h"
#include "sorvane_core.h"
#include "sound_servers.h"
#include "ui/window/main_window_ui.h"
#include "ui/output/output_channel_controller.h"
#include "ui/output/output_channel_dialog.h"
#include "ui/transport/transport_controller.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QStringList kOutputKeys = {QStringLiteral("audio/outputKind"), QStringLiteral("audio/outputId"),
                                 QStringLiteral("audio/outputChL"), QStringLiteral("audio/outputChR"),
                                 QStringLiteral("audio/outputName")};

QString tone(const std::string& name, double seconds, double freq)
{
    fx::Tone t;
    t.seconds = seconds;
    t.freq = freq;
    return QString::fromStdString(fx::tone(name, t));
}

QVariant saved(const char* key) { return QSettings().value(QString::fromLatin1(key)); }

QTreeWidgetItem* group(QTreeWidget* tree, const QString& text)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == text)
            return tree->topLevelItem(i);
    return nullptr;
}

QTreeWidgetItem* row(QTreeWidget* tree, const std::function<bool(QTreeWidgetItem*)>& pick)
{
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i)
            if (pick(tree->topLevelItem(g)->child(i)))
                return tree->topLevelItem(g)->child(i);
    return nullptr;
}

QTreeWidgetItem* rowNamed(QTreeWidget* tree, const QString& text)
{
    return row(tree, [&](QTreeWidgetItem* r) { return r->text(0) == text; });
}

QTreeWidgetItem* asioPair(QTreeWidget* tree, int left)
{
    return row(tree, [&](QTreeWidgetItem* r) {
        return r->data(0, OutputChannelDialog::kRoleKind).toInt() == SORVANE_OUT_ASIO &&
               r->data(0, OutputChannelDialog::kRoleChannelL).toInt() == left;
    });
}

QPoint centreOf(QTreeWidget* tree, QTreeWidgetItem* item) { return tree->visualItemRect(item).center(); }

void clickRow(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centreOf(tree, item));
}

void doubleClickRow(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    // As the platform delivers it: the first click's press and release, then the double-click.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, centreOf(tree, item));
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, centreOf(tree, item));
}

void clickOk(OutputChannelDialog* d)
{
    auto* box = d->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// Answers the warning box that follows a dialog, recording "title|text" into
// *warning. The timer lives on the window: the box comes after the dialog closed.
void answerWarning(QWidget* window, QString* warning)
{
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, [warning, poll] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        *warning = box->windowTitle() + QLatin1Char('|') + box->text();
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll->start(10);
}

// Points the player's JACK look-ups at another server for one scope.
class JackServerScope {
public:
    explicit JackServerScope(const std::string& name) : saved_(qgetenv("JACK_DEFAULT_SERVER"))
    {
        qputenv("JACK_DEFAULT_SERVER", QByteArray::fromStdString(name));
    }
    ~JackServerScope() { qputenv("JACK_DEFAULT_SERVER", saved_); }

private:
    QByteArray saved_;
};

// Sound on a recorder once it has started: the leading silence skipped, `seconds` of it.
std::vector<float> heard(const std::function<std::vector<float>()>& take, double seconds, int rate)
{
    std::vector<float> mono;
    qtt::waitFor(
        [&] {
            mono = take();
            const size_t first = an::firstAbove(mono, 0.05);
            return first != an::kNone && mono.size() - first >= size_t(seconds * rate);
        },
        20000);
    const size_t first = an::firstAbove(mono, 0.05);
    if (first == an::kNone)
        return {};
    return std::vector<float>(mono.begin() + long(first), mono.end());
}

void expectTone(const std::vector<float>& sound, int rate, double freq)
{
    ASSERT_GE(sound.size(), size_t(rate));
    // Past the fade and the stretcher's start, half a second of it.
    const std::vector<float> steady(sound.begin() + rate / 4, sound.begin() + rate * 3 / 4);
    EXPECT_NEAR(an::cents(an::dominantFrequency(steady, rate), freq), 0.0, 5.0);
}

class OutputChannelLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        qtt::app();
        ASSERT_TRUE(servers::pulseAvailable()) << "run under scripts/with-servers";
        QSettings settings;
        for (const QString& k : kOutputKeys)
            settings.remove(k);
        song_ = tone("output_dialog_440.wav", 30, 440);
        ASSERT_FALSE(song_.isEmpty());
        openWindow();
    }
    void TearDown() override { closeWindow(); }

    void openWindow()
    {
        window_ = std::make_unique<MainWindow>();
        window_->resize(1100, 720);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->library().addTracks({song_});
        window_->playlist().replacePaths({song_});
    }
    void closeWindow()
    {
        if (window_)
            window_->close();
        window_.reset();
    }

    AudioEngine& engine() { return *window_->engine(); }
    const MainWindowUi& ui() { return window_->ui(); }
    OutputChannelController* controller() { return window_->outputChannel(); }
    QString tip() { return ui().controls.outputDeviceButton->toolTip(); }

    // A start with this sink in the preferences (the window closing first saves its own).
    void startWithSavedSink(const char* sink, const char* name)
    {
        closeWindow();
        QSettings settings;
        settings.setValue(QStringLiteral("audio/outputKind"), SORVANE_OUT_WASAPI);
        settings.setValue(QStringLiteral("audio/outputId"), QString::fromUtf8(sink));
        settings.setValue(QStringLiteral("audio/outputName"), QString::fromUtf8(name));
        settings.sync();
        openWindow();
    }

    void playSong() { ASSERT_TRUE(window_->transport()->playIndex(0, true, true, true)); }

    // Clicks the output button and hands the dialog to `act` once it shows;
    // returns when the choice has been handled (message boxes included).
    void withDialog(const std::function<void(OutputChannelDialog*)>& act)
    {
        ASSERT_TRUE(ui().controls.outputDeviceButton->isVisible());
        bool ran = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* d = qobject_cast<OutputChannelDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible() || ran)
                return;
            poll.stop();
            ran = true;
            act(d);
            if (d->isVisible() && QApplication::activeModalWidget() == d) {
                ADD_FAILURE() << "the dialog stayed open";
                d->reject();
            }
        });
        poll.start();
        QTest::mouseClick(ui().controls.outputDeviceButton, Qt::LeftButton);
        ASSERT_TRUE(qtt::waitFor([&] { return ran && !controller()->isBusy(); }, 20000));
    }

    QString song_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(OutputChannelLive, TreeShowsGroupsAndRowsWithTheDefaultPreselected)
{
    EXPECT_EQ(tip(), QStringLiteral("选择输出通道  · 系统默认"));
    withDialog([&](OutputChannelDialog* d) {
        QTreeWidget* tree = d->tree();
        EXPECT_EQ(d->windowTitle(), QStringLiteral("选择输出通道"));
        EXPECT_TRUE(d->isModal());
        EXPECT_EQ(d->parentWidget(), window_.get());
        auto* label = d->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("本机设备走系统音频；ASIO 通道按立体声一对列出，适合外置声卡。"));
        auto* box = d->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
        EXPECT_EQ(box->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        EXPECT_TRUE(tree->isHeaderHidden());
        EXPECT_GE(tree->width(), 420);
        EXPECT_GE(tree->height(), 280);

        ASSERT_EQ(tree->topLevelItemCount(), 2);
        QTreeWidgetItem* local = tree->topLevelItem(0);
        QTreeWidgetItem* asio = tree->topLevelItem(1);
        EXPECT_EQ(local->text(0), QStringLiteral("本机设备"));
        EXPECT_EQ(asio->text(0), QStringLiteral("ASIO 设备通道"));
        for (QTreeWidgetItem* g : {local, asio}) {
            EXPECT_TRUE(g->isExpanded());
            EXPECT_EQ(g->flags() & (Qt::ItemIsEnabled | Qt::ItemIsSelectable), Qt::ItemIsEnabled);
        }

        // The null sinks by their descriptions, with kind and sink name in the roles.
        ASSERT_GE(local->childCount(), 3);
        EXPECT_EQ(local->child(0)->text(0), QStringLiteral("系统默认"));
        EXPECT_EQ(local->child(0)->data(0, 256).toInt(), SORVANE_OUT_DEFAULT);
        QTreeWidgetItem* sink2 = rowNamed(tree, QStringLiteral("Test_Sink_2"));
        ASSERT_NE(sink2, nullptr);
        EXPECT_EQ(sink2->parent(), local);
        EXPECT_EQ(sink2->data(0, 256).toInt(), SORVANE_OUT_WASAPI);
        EXPECT_EQ(sink2->data(0, 257).toString(), QStringLiteral("test_sink_2"));
        EXPECT_TRUE(sink2->flags() & Qt::ItemIsSelectable);
        if (servers::jackAvailable()) {
            ASSERT_GE(asio->childCount(), 1);
            QTreeWidgetItem* pair = asio->child(0);
            EXPECT_EQ(pair->data(0, 256).toInt(), SORVANE_OUT_ASIO);
            EXPECT_TRUE(pair->data(0, 257).toString().contains(qEnvironmentVariable("JACK_DEFAULT_SERVER")));
            EXPECT_EQ(pair->data(0, 258).toInt(), 0);
            EXPECT_EQ(pair->data(0, 259).toInt(), 1);
            EXPECT_TRUE(pair->text(0).startsWith(QStringLiteral("ASIO · JACK"))) << pair->text(0).toStdString();
        }
        EXPECT_EQ(tree->currentItem(), local->child(0));

        const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(dir));
        EXPECT_TRUE(d->grab().save(dir + QStringLiteral("/output_channel_dialog.png")));
        QTest::keyClick(tree, Qt::Key_Escape);
    });
    EXPECT_FALSE(QSettings().contains(QStringLiteral("audio/outputKind")));
}

// Rows a user can point at that must change nothing: group rows, and the
// placeholder row when no JACK server answers.
TEST_F(OutputChannelLive, GroupRowsAndTheNoDriverRowChangeNothing)
{
    startWithSavedSink("test_sink_2", "Test_Sink_2");
    const auto unchanged = [&](const char* what) {
        EXPECT_EQ(engine().currentOutput().id, QStringLiteral("test_sink_2")) << what;
        EXPECT_EQ(saved("audio/outputKind").toInt(), SORVANE_OUT_WASAPI) << what;
        EXPECT_EQ(saved("audio/outputId").toString(), QStringLiteral("test_sink_2")) << what;
        EXPECT_EQ(tip(), QStringLiteral("选择输出通道  · Test_Sink_2")) << what;
    };

    const QByteArray jackServer = qgetenv("JACK_DEFAULT_SERVER");
    qputenv("JACK_DEFAULT_SERVER", "sorvane-no-such-server");
    withDialog([&](OutputChannelDialog* d) {
        QTreeWidgetItem* asio = group(d->tree(), QStringLiteral("ASIO 设备通道"));
        ASSERT_NE(asio, nullptr);
        ASSERT_EQ(asio->childCount(), 1);
        QTreeWidgetItem* none = asio->child(0);
        EXPECT_EQ(none->text(0), QStringLiteral("未发现 ASIO 驱动"));
        EXPECT_TRUE(none->isDisabled());
        EXPECT_FALSE(none->flags() & Qt::ItemIsSelectable);
        EXPECT_EQ(d->tree()->currentItem(), rowNamed(d->tree(), QStringLiteral("Test_Sink_2")));
        doubleClickRow(d->tree(), none);
        EXPECT_TRUE(d->isVisible()) << "a double-click on the placeholder accepted";
        EXPECT_NE(d->tree()->currentItem(), none);
        clickOk(d);
    });
    qputenv("JACK_DEFAULT_SERVER", jackServer);
    unchanged("placeholder row");

    for (const char* groupText : {"本机设备", "ASIO 设备通道"}) {
        withDialog([&](OutputChannelDialog* d) {
            QTreeWidgetItem* item = group(d->tree(), QString::fromUtf8(groupText));
            ASSERT_NE(item, nullptr);
            doubleClickRow(d->tree(), item);
            EXPECT_TRUE(d->isVisible()) << "a double-click on a group accepted";
            if (!item->isExpanded()) // the double-click folded it
                item->setExpanded(true);
            clickRow(d->tree(), item);
            EXPECT_EQ(d->tree()->currentItem(), item);
            clickOk(d);
        });
        unchanged(groupText);
    }
}

// A double-click on the second null sink while a song plays: the sound moves
// there at once, and the choice is saved with its name in the tooltip.
TEST_F(OutputChannelLive, DoubleClickingASinkMovesThePlayingSongThere)
{
    playSong();
    servers::MonitorRecorder rec;
    ASSERT_TRUE(rec.start("test_sink_2"));
    withDialog([&](OutputChannelDialog* d) {
        QTreeWidgetItem* sink2 = rowNamed(d->tree(), QStringLiteral("Test_Sink_2"));
        ASSERT_NE(sink2, nullptr);
        doubleClickRow(d->tree(), sink2);
    });
    EXPECT_TRUE(engine().isPlaying());
    const AudioEngine::OutputEndpoint now = engine().currentOutput();
    EXPECT_EQ(now.kind, SORVANE_OUT_WASAPI);
    EXPECT_EQ(now.id, QStringLiteral("test_sink_2"));
    EXPECT_EQ(saved("audio/outputKind").toInt(), SORVANE_OUT_WASAPI);
    EXPECT_EQ(saved("audio/outputId").toString(), QStringLiteral("test_sink_2"));
    EXPECT_EQ(saved("audio/outputName").toString(), QStringLiteral("Test_Sink_2"));
    EXPECT_EQ(tip(), QStringLiteral("选择输出通道  · Test_Sink_2"));
    expectTone(heard([&] { return an::mixdown(rec.snapshot(), 2); }, 1.0, 48000), 48000, 440);
}

// The JACK server's four dummy ports make two pairs once the driver has been
// opened; choosing 2/3 plays on playback_3/4, and the dialog reopens on that pair.
TEST_F(OutputChannelLive, AJackPairIsPlayedOnAndPreselectedExactly)
{
    if (!servers::jackAvailable())
        GTEST_SKIP() << "no JACK server";
    playSong();
    // Keyboard: from the preselected default row down to the first ASIO row, Enter.
    withDialog([&](OutputChannelDialog* d) {
        QTreeWidget* tree = d->tree();
        QTreeWidgetItem* first = asioPair(tree, 0);
        ASSERT_NE(first, nullptr);
        for (int i = 0; i < 20 && tree->currentItem() != first; ++i)
            QTest::keyClick(tree, Qt::Key_Down);
        ASSERT_EQ(tree->currentItem(), first);
        QTest::keyClick(tree, Qt::Key_Return);
    });
    ASSERT_EQ(engine().currentOutput().kind, SORVANE_OUT_ASIO);
    EXPECT_EQ(engine().currentOutput().channelL, 0);

    servers::JackCapture capture;
    ASSERT_TRUE(capture.start({"system:playback_3", "system:playback_4"}, 20));
    QString pairName;
    withDialog([&](OutputChannelDialog* d) {
        EXPECT_EQ(d->tree()->currentItem(), asioPair(d->tree(), 0));
        QTreeWidgetItem* second = asioPair(d->tree(), 2);
        ASSERT_NE(second, nullptr) << "the dummy server offers four playback ports";
        EXPECT_EQ(second->data(0, 259).toInt(), 3);
        pairName = second->text(0);
        clickRow(d->tree(), second);
        clickOk(d);
    });
    const AudioEngine::OutputEndpoint now = engine().currentOutput();
    EXPECT_EQ(now.kind, SORVANE_OUT_ASIO);
    EXPECT_EQ(now.channelL, 2);
    EXPECT_EQ(now.channelR, 3);
    EXPECT_EQ(saved("audio/outputChL").toInt(), 2);
    EXPECT_EQ(saved("audio/outputChR").toInt(), 3);
    EXPECT_EQ(tip(), QStringLiteral("选择输出通道  · %1").arg(pairName));

    // A second and a half of the song through the pair (the position follows the sound card).
    const qint64 p0 = engine().positionMs();
    ASSERT_TRUE(qtt::waitFor([&] { return engine().positionMs() >= p0 + 1500; }, 20000));
    const std::vector<std::vector<float>> ports = capture.stop();
    ASSERT_EQ(ports.size(), 2u);
    const size_t first = an::firstAbove(ports[0], 0.05);
    ASSERT_NE(first, an::kNone) << "nothing arrived at system:playback_3";
    expectTone(std::vector<float>(ports[0].begin() + long(first), ports[0].end()), capture.sampleRate(), 440);

    withDialog([&](OutputChannelDialog* d) {
        QTreeWidgetItem* current = d->tree()->currentItem();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current, asioPair(d->tree(), 2));
        EXPECT_NE(current, asioPair(d->tree(), 0));
        QTest::keyClick(d->tree(), Qt::Key_Escape);
    });
}

// The device fails to start: a warning with the engine's text, the saved
// choice untouched, and closing the window does not save the failed one.
TEST_F(OutputChannelLive, AFailedChoiceWarnsAndSavesNothing)
{
    startWithSavedSink("test_sink_1", "Test_Sink_1");
    playSong();
    const QByteArray server = qgetenv("PULSE_SERVER");
    QString warning;
    withDialog([&](OutputChannelDialog* d) {
        QTreeWidgetItem* sink2 = rowNamed(d->tree(), QStringLiteral("Test_Sink_2"));
        ASSERT_NE(sink2, nullptr);
        // The server goes out of reach between listing and choosing.
        qputenv("PULSE_SERVER", "unix:/nonexistent/sorvane-no-server");
        answerWarning(window_.get(), &warning);
        doubleClickRow(d->tree(), sink2);
    });
    qputenv("PULSE_SERVER", server);
    EXPECT_EQ(warning, QStringLiteral("Sorvane播放器|无法打开音频输出设备"));
    EXPECT_EQ(saved("audio/outputId").toString(), QStringLiteral("test_sink_1"));
    EXPECT_EQ(tip(), QStringLiteral("选择输出通道  · Test_Sink_1"));
    EXPECT_EQ(engine().currentOutput().id, QStringLiteral("test_sink_1"));
    closeWindow();
    EXPECT_EQ(saved("audio/outputKind").toInt(), SORVANE_OUT_WASAPI);
    EXPECT_EQ(saved("audio/outputId").toString(), QStringLiteral("test_sink_1"));
}

// A second start opens its first song on the saved sink and names it in the tooltip.
TEST_F(OutputChannelLive, ARestartRestoresTheChoiceBeforeTheFirstSong)
{
    withDialog([&](OutputChannelDialog* d) {
        QTreeWidgetItem* sink2 = rowNamed(d->tree(), QStringLiteral("Test_Sink_2"));
        ASSERT_NE(sink2, nullptr);
        clickRow(d->tree(), sink2);
        QTest::keyClick(d->tree(), Qt::Key_Enter);
    });
    closeWindow();
    openWindow();
    EXPECT_EQ(engine().currentOutput().id, QStringLiteral("test_sink_2"));
    EXPECT_EQ(tip(), QStringLiteral("选择输出通道  · Test_Sink_2"));
    servers::MonitorRecorder rec;
    ASSERT_TRUE(rec.start("test_sink_2"));
    playSong();
    expectTone(heard([&] { return an::mixdown(rec.snapshot(), 2); }, 1.0, 48000), 48000, 440);
}

// The JACK server goes away between listing and choosing (a card unplugged):
// the choice is refused with the engine's text, the song plays on where it
// was, and nothing of the failed choice is saved, now or at close.
TEST_F(OutputChannelLive, AJackChoiceThatFailsWarnsAndKeepsPlayingWhereItWas)
{
    outsrv::PrivateJack jack;
    if (!jack.up())
        GTEST_SKIP() << "jackd could not be started";
    startWithSavedSink("test_sink_2", "Test_Sink_2");
    playSong();
    const JackServerScope scope(jack.name());
    QString warning;
    withDialog([&](OutputChannelDialog* d) {
        QTreeWidgetItem* pair = row(d->tree(), [&](QTreeWidgetItem* r) {
            return r->data(0, OutputChannelDialog::kRoleId).toString() == QString::fromStdString(jack.id());
        });
        ASSERT_NE(pair, nullptr) << "the private JACK server is listed";
        jack.stop();
        answerWarning(window_.get(), &warning);
        doubleClickRow(d->tree(), pair);
    });
    EXPECT_EQ(warning, QStringLiteral("Sorvane播放器|无法连接 JACK 服务器 %1").arg(QString::fromStdString(jack.name())));
    const AudioEngine::OutputEndpoint now = engine().currentOutput();
    EXPECT_EQ(now.kind, SORVANE_OUT_WASAPI);
    EXPECT_EQ(now.id, QStringLiteral("test_sink_2"));
    EXPECT_TRUE(engine().isPlaying());
    EXPECT_EQ(saved("audio/outputKind").toInt(), SORVANE_OUT_WASAPI);
    EXPECT_EQ(saved("audio/outputId").toString(), QStringLiteral("test_sink_2"));
    EXPECT_EQ(tip(), QStringLiteral("选择输出通道  · Test_Sink_2"));
    servers::MonitorRecorder rec;
    ASSERT_TRUE(rec.start("test_sink_2"));
    expectTone(heard([&] { return an::mixdown(rec.snapshot(), 2); }, 1.0, 48000), 48000, 440);
    closeWindow();
    EXPECT_EQ(saved("audio/outputKind").toInt(), SORVANE_OUT_WASAPI);
    EXPECT_EQ(saved("audio/outputId").toString(), QStringLiteral("test_sink_2"));
}

// A JACK server that hangs (SIGSTOP) does not hold the list up: the dialog
// lists the sinks and says that JACK did not answer, also when asked again
// while it still hangs. Once the server wakes up, its late answer is let go of
// and the next list offers its channels again.
TEST_F(OutputChannelLive, AHungJackServerIsNamedAndTheOtherOutputsListed)
{
    outsrv::PrivateJack jack;
    if (!jack.up())
        GTEST_SKIP() << "jackd could not be started";
    const JackServerScope scope(jack.name());
    const QString noAnswer = QStringLiteral("ASIO · JACK (%1) · 服务器没有响应").arg(QString::fromStdString(jack.name()));
    const QString firstPair = QStringLiteral("ASIO · JACK (%1) · 通道 1 / 2").arg(QString::fromStdString(jack.name()));
    jack.freeze();
    for (const char* round : {"first", "again"}) {
        QElapsedTimer clock;
        clock.start();
        qint64 shownAfter = -1;
        withDialog([&](OutputChannelDialog* d) {
            shownAfter = clock.elapsed();
            EXPECT_NE(rowNamed(d->tree(), QStringLiteral("Test_Sink_1")), nullptr) << round;
            EXPECT_NE(rowNamed(d->tree(), QStringLiteral("Test_Sink_2")), nullptr) << round;
            QTreeWidgetItem* asio = group(d->tree(), QStringLiteral("ASIO 设备通道"));
            ASSERT_NE(asio, nullptr);
            ASSERT_EQ(asio->childCount(), 1) << round;
            EXPECT_EQ(asio->child(0)->text(0), noAnswer) << round;
            EXPECT_TRUE(asio->child(0)->isDisabled());
            EXPECT_FALSE(asio->child(0)->flags() & Qt::ItemIsSelectable);
            ASSERT_NE(d->tree()->currentItem(), nullptr);
            EXPECT_EQ(d->tree()->currentItem()->text(0), QStringLiteral("系统默认"));
            if (std::string(round) == "first") {
                const QString dir = QStringLiteral(SORVANE_SCREENSHOT_DIR);
                ASSERT_TRUE(QDir().mkpath(dir));
                EXPECT_TRUE(d->grab().save(dir + QStringLiteral("/output_channel_dialog_jack_hung.png")));
            }
            QTest::keyClick(d->tree(), Qt::Key_Escape);
        });
        std::printf("note: %s list with a stopped JACK server: dialog after %lld ms\n", round,
                    static_cast<long long>(shownAfter));
    }
    jack.thaw();
    bool listed = false;
    ASSERT_TRUE(qtt::waitFor(
        [&] {
            withDialog([&](OutputChannelDialog* d) {
                listed = rowNamed(d->tree(), firstPair) && !rowNamed(d->tree(), noAnswer);
                QTest::keyClick(d->tree(), Qt::Key_Escape);
            });
            return listed;
        },
        20000));
}

// The chosen sink vanishes while playing: the engine falls back to the default,
// the dialog preselects "系统默认" and the tooltip keeps the old name. Closing
// saves the user's choice, not the fallback, and the next start plays there
// again once the device is back.
TEST_F(OutputChannelLive, ALostDevicePreselectsTheDefaultAndIsTriedAgainAtTheNextStart)
{
    int module = servers::addNullSink("sorvane_lost_sink", "Lost_Sink");
    ASSERT_GE(module, 0);
    playSong();
    withDialog([&](OutputChannelDialog* d) {
        QTreeWidgetItem* lost = rowNamed(d->tree(), QStringLiteral("Lost_Sink"));
        ASSERT_NE(lost, nullptr);
        doubleClickRow(d->tree(), lost);
    });
    ASSERT_EQ(engine().currentOutput().id, QStringLiteral("sorvane_lost_sink"));
    ASSERT_TRUE(servers::removeModule(module));
    ASSERT_TRUE(qtt::waitFor([&] { return engine().currentOutput().kind == SORVANE_OUT_DEFAULT; }, 10000));
    EXPECT_EQ(tip(), QStringLiteral("选择输出通道  · Lost_Sink"));
    withDialog([&](OutputChannelDialog* d) {
        EXPECT_EQ(rowNamed(d->tree(), QStringLiteral("Lost_Sink")), nullptr);
        ASSERT_NE(d->tree()->currentItem(), nullptr);
        EXPECT_EQ(d->tree()->currentItem()->text(0), QStringLiteral("系统默认"));
        QTest::keyClick(d->tree(), Qt::Key_Escape);
    });
    EXPECT_EQ(tip(), QStringLiteral("选择输出通道  · Lost_Sink"));
    closeWindow();
    EXPECT_EQ(saved("audio/outputKind").toInt(), SORVANE_OUT_WASAPI);
    EXPECT_EQ(saved("audio/outputId").toString(), QStringLiteral("sorvane_lost_sink"));
    EXPECT_EQ(saved("audio/outputName").toString(), QStringLiteral("Lost_Sink"));

    // Plugged in again: the next start sends the first song there.
    module = servers::addNullSink("sorvane_lost_sink", "Lost_Sink");
    ASSERT_GE(module, 0);
    openWindow();
    EXPECT_EQ(engine().currentOutput().id, QStringLiteral("sorvane_lost_sink"));
    EXPECT_EQ(tip(), QStringLiteral("选择输出通道  · Lost_Sink"));
    {
        servers::MonitorRecorder rec;
        ASSERT_TRUE(rec.start("sorvane_lost_sink"));
        playSong();
        expectTone(heard([&] { return an::mixdown(rec.snapshot(), 2); }, 1.0, 48000), 48000, 440);
    }
    closeWindow();
    EXPECT_TRUE(servers::removeModule(module));
}

TEST_F(OutputChannelLive, ABlankTipNameKeepsTheSavedName)
{
    const struct {
        const char* savedName; // nullptr: none saved
        const char* given;
        const char* shown;
    } cases[] = {
        {"Test_Sink_2", "", "Test_Sink_2"},
        {"Test_Sink_2", "  \t", "Test_Sink_2"},
        {nullptr, " ", "系统默认"},
        {"Test_Sink_2", "  JACK · 1 / 2 ", "JACK · 1 / 2"},
    };
    for (const auto& c : cases) {
        QSettings().remove(QStringLiteral("audio/outputName"));
        if (c.savedName)
            QSettings().setValue(QStringLiteral("audio/outputName"), QString::fromUtf8(c.savedName));
        controller()->updateOutputDeviceTip(QString::fromUtf8(c.given));
        EXPECT_EQ(tip(), QStringLiteral("选择输出通道  · %1").arg(QString::fromUtf8(c.shown))) << c.given;
        EXPECT_EQ(saved("audio/outputName").toString(), QString::fromUtf8(c.shown)) << c.given;
    }
}

} // namespace
