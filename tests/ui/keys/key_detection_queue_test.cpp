/*
 * Tests KeyDetectionQueue with the real KeyWorker on its own QThread and a real Library. It covers
 * queue order and duplicate handling, forced re-detection, storing results, and the original-key
 * dialog. The fixture builds the queue in SetUp over an emptied library, but starts the worker
 * only when a test calls startWorker, so paths can be queued before any worker exists. runDialog
 * opens the dialog and drives it through a polling timer, and the static helpers find its key
 * cells, buttons and status label. TearDown stops the worker thread before the queue and library
 * go.
 */
#include "key/key_id.h"
#include "key/key_worker.h"
#include "library/library.h"
#include "ui/keys/key_detection_queue.h"

#include "key_fixtures.h"
#include "ui_test_support.h"

#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QThread>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The queue with the real key worker on its own thread and a real library.
class KeyQueueTest : public ::testing::Test {
protected:
    // The library is cleared so each test starts from no tracks; dialogs become children of
    // window_, where one test looks them up.
    void SetUp() override
    {
        library_.clearTracks();
        queue_ = std::make_unique<KeyDetectionQueue>(&window_, library_);
    }
    void TearDown() override
    {
        // A worker exists only if startWorker ran. It is cancelled and its thread is quit and
        // waited on before the worker is deleted, so nothing still runs in it.
        if (worker_) {
            worker_->cancel();
            thread_.quit();
            thread_.wait();
            delete worker_;
        }
        // The queue is built on library_, so it goes before the tracks are cleared.
        queue_.reset();
        library_.clearTracks();
    }
    void startWorker()
    {
        worker_ = new KeyWorker;
        worker_->moveToThread(&thread_);
        thread_.start();
        // Setting the worker starts the first queued path at once: the first test sees isBusy()
        // turn true right after this.
        queue_->setWorker(worker_);
    }
    QString song(const std::string& name, const kfx::Piece& piece)
    {
        // EXPECT rather than ASSERT, because ASSERT macros only work in functions returning void.
        const QString path = QString::fromStdString(kfx::write(name, piece));
        EXPECT_FALSE(path.isEmpty());
        library_.addTracks({path});
        EXPECT_NE(library_.trackByPath(path), nullptr) << path.toStdString();
        return path;
    }
    // tonic counts semitones above C: 0 gives C, 7 gives G and 3 gives Eb in the first test's
    // table; detune is in cents.
    static kfx::Piece piece(int tonic, bool minor, double detune = 0.0)
    {
        kfx::Piece p;
        p.tonic = tonic;
        p.minor = minor;
        p.seconds = 6.0;
        p.secondsPerChord = 1.5;
        p.instrument = kfx::Instrument::Piano;
        p.detuneCents = detune;
        return p;
    }
    // Idle means nothing is in flight and nothing is waiting.
    bool idle() const { return !queue_->isBusy() && queue_->queuedPaths().isEmpty(); }

    // Runs the dialog for path; step is called on the open dialog every 10 ms
    // until it returns true (it then has closed the dialog or will).
    void runDialog(const QString& path, std::function<bool(QDialog*)> step)
    {
        // The lambdas capture these locals by reference; that holds because openOriginalKeyDialog
        // blocks until the dialog closes, while both timers are alive.
        QTimer driver;
        bool done = false;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (done || !dialog || !dialog->isVisible())
                return;
            done = step(dialog);
        });
        // A stuck dialog fails the test instead of hanging it.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "dialog still open";
                dialog->reject();
            }
        });
        driver.start(10);
        guard.start(60000);
        // Runs modally; the driver and guard fire inside its event loop.
        queue_->openOriginalKeyDialog(path);
        // done stays false when the guard, not step, closed the dialog.
        EXPECT_TRUE(done);
    }

    static QPushButton* cell(QDialog* dialog, const QString& keyId)
    {
        for (QPushButton* b : dialog->findChildren<QPushButton*>(QStringLiteral("keyCell")))
            if (b->property("keyId").toString() == keyId)
                return b;
        return nullptr;
    }
    static QString checkedCell(QDialog* dialog)
    {
        for (QPushButton* b : dialog->findChildren<QPushButton*>(QStringLiteral("keyCell")))
            if (b->isChecked())
                return b->property("keyId").toString();
        return {};
    }
    static QPushButton* buttonText(QDialog* dialog, const QString& text)
    {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Takes the first label that does not wrap as the status line.
    static QString status(QDialog* dialog)
    {
        for (QLabel* l : dialog->findChildren<QLabel*>())
            if (!l->wordWrap())
                return l->text();
        return {};
    }
    // An ASSERT failure here returns only from this helper; the test goes on.
    static void click(QWidget* w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    // Declared first, so it is constructed before and destroyed after every member that needs the
    // application.
    struct App {
        App() { ensureUiApp(); }
    } app_; // first: the members below need the application
    Library library_;
    QMainWindow window_;
    std::unique_ptr<KeyDetectionQueue> queue_;
    QThread thread_;
    KeyWorker* worker_ = nullptr;
};

TEST_F(KeyQueueTest, DetectsEachSongOnceAndStoresKeyAndTuning)
{
    // A minor song is stored under its relative major, so A minor is expected as C_major; tuning
    // is checked to within 6 cents.
    struct Case {
        const char* name;
        kfx::Piece piece;
        const char* key;     // stored major id
        double tuning;       // cents
    };
    const std::vector<Case> cases = {
        {"kq_c_major.wav", piece(0, false), "C_major", 0},
        {"kq_g_major_flat.wav", piece(7, false, -20), "G_major", -20},
        {"kq_a_minor.wav", piece(9, true), "C_major", 0},
        {"kq_eb_major_sharp.wav", piece(3, false, 25), "Eb_major", 25},
    };
    QStringList paths;
    for (const Case& c : cases)
        paths << song(c.name, c.piece);
    // Nothing is written to this path, so the file does not exist.
    const QString gone = QString::fromStdString(fx::pathFor("kq_gone.wav"));

    // Queued before the worker exists: nothing starts, nothing is lost.
    queue_->enqueueKeyDetection(library_.pathsNeedingKeyDetection() + QStringList{gone, paths[0]}, false);
    EXPECT_EQ(queue_->queuedPaths().size(), cases.size() + 1);
    EXPECT_FALSE(queue_->isBusy());

    std::vector<QString> order;
    QObject::connect(queue_.get(), &KeyDetectionQueue::trackKeyChanged,
                     [&](const QString& p) { order.push_back(p); });
    // Starting the worker takes the first path off the queue, leaving four waiting.
    startWorker();
    EXPECT_TRUE(queue_->isBusy());
    EXPECT_EQ(queue_->queuedPaths().size(), cases.size()); // one in flight
    // Five signals are expected, one per song plus one for the missing file, within 120 s.
    ASSERT_TRUE(waitUntil([&] { return idle() && order.size() == cases.size() + 1; }, 120000));

    for (size_t i = 0; i < cases.size(); ++i) {
        const LibraryTrack* t = library_.trackByPath(paths[int(i)]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->detectedKey, QString::fromLatin1(cases[i].key)) << cases[i].name;
        EXPECT_TRUE(t->userKey.isEmpty()) << "detection only suggests";
        EXPECT_FALSE(t->keyUncertain) << cases[i].name;
        EXPECT_TRUE(t->keyAlternative.isEmpty()) << cases[i].name;
        ASSERT_TRUE(t->tuningCents.has_value()) << cases[i].name;
        EXPECT_NEAR(*t->tuningCents, cases[i].tuning, 6) << cases[i].name;
        // Signals arrive in the order the paths were queued.
        EXPECT_EQ(order[i], paths[int(i)]) << "queue order";
    }
    // The missing file failed quietly: it is reported, nothing is stored.
    EXPECT_EQ(order.back(), gone);
    EXPECT_EQ(library_.trackByPath(gone), nullptr);

    // Songs with a key are not queued again unless forced.
    queue_->enqueueKeyDetection(paths, false);
    // Every song now has both a key and a tuning, so nothing was queued.
    EXPECT_TRUE(idle());
}

TEST_F(KeyQueueTest, AnUnsureSongStoresBothKeysItMayBeInAndSavesThem)
{
    // A bare fifth fits several keys: the worker's result reaches the library
    // with the other key, and the saved file keeps it.
    fx::Tone fifth;
    fifth.freq = 261.63;
    fifth.rightFreq = 392.0;
    fifth.seconds = 6.0;
    const QString path = QString::fromStdString(fx::tone("kq_fifth.flac", fifth));
    library_.addTracks({path});
    startWorker();
    queue_->enqueueKeyDetection({path}, false);
    // Only a stored detected key shows the result has reached the library.
    ASSERT_TRUE(waitUntil([&] { return idle() && !library_.trackByPath(path)->detectedKey.isEmpty(); }, 60000));
    const LibraryTrack* t = library_.trackByPath(path);
    EXPECT_TRUE(t->keyUncertain);
    EXPECT_FALSE(t->keyAlternative.isEmpty());
    EXPECT_NE(t->keyAlternative, t->detectedKey);
    EXPECT_EQ(queue_->keyPickStatusText(path),
              QStringLiteral("识别结果：%1 或 %2（可能不准）")
                  .arg(keyDisplayName(t->detectedKey), keyDisplayName(t->keyAlternative)));
    const QString alternative = t->keyAlternative;

    // The key picker picks out both cells, and no other.
    QStringList marked, tips;
    // The step only inspects the cells, then rejects, so the dialog changes nothing.
    runDialog(path, [&](QDialog* d) {
        for (QPushButton* c : d->findChildren<QPushButton*>(QStringLiteral("keyCell"))) {
            // Underlines mark the two candidates, and their tooltips tell the main result from the
            // alternative.
            if (c->font().underline())
                marked << c->property("keyId").toString();
            if (!c->toolTip().isEmpty())
                tips << c->toolTip();
        }
        d->reject();
        return true;
    });
    EXPECT_EQ(marked.size(), 2);
    EXPECT_TRUE(marked.contains(t->detectedKey));
    EXPECT_TRUE(marked.contains(alternative));
    // Sorting makes the comparison independent of cell order.
    tips.sort();
    EXPECT_EQ(tips, QStringList({QStringLiteral("也可能是此调"), QStringLiteral("识别结果")}));
    ASSERT_TRUE(library_.save());
    // A fresh Library reads the file just saved, proving the alternative is written out.
    Library reloaded;
    reloaded.load();
    ASSERT_NE(reloaded.trackByPath(path), nullptr);
    EXPECT_EQ(reloaded.trackByPath(path)->keyAlternative, alternative);
}

TEST_F(KeyQueueTest, ForcedPathsMoveToTheEndOnceAndKnownKeysAreSkipped)
{
    const QString a = song("kq_q_a.wav", piece(0, false));
    const QString b = song("kq_q_b.wav", piece(2, false));
    const QString c = song("kq_q_c.wav", piece(4, false));
    const QString d = song("kq_q_d.wav", piece(5, false));
    // b has a user key and a tuning, so it is skipped unless forced.
    library_.setUserKey(b, QStringLiteral("D_major"));
    library_.setTuningCents(b, 0);
    // A chosen key without a measured tuning is still analysed, for the tuning.
    library_.setUserKey(d, QStringLiteral("F_major"));
    const QString unknown = QStringLiteral("/nowhere/kq_unknown.wav");

    // The result drops the empty path, the key-known b and the second a, but keeps unknown even
    // though the library has no such track.
    queue_->enqueueKeyDetection({a, QString(), b, c, d, a, unknown}, false);
    EXPECT_EQ(queue_->queuedPaths(), (QStringList{a, c, d, unknown}));
    queue_->enqueueKeyDetection({d}, false);
    EXPECT_EQ(queue_->queuedPaths(), (QStringList{a, c, d, unknown}));
    // A forced path moves to the end; forcing it again leaves it there, with one copy only.
    queue_->enqueueKeyDetection({a}, true);
    queue_->enqueueKeyDetection({a}, true);
    EXPECT_EQ(queue_->queuedPaths(), (QStringList{c, d, unknown, a}));
    // Forcing queues b despite its known key and tuning.
    queue_->enqueueKeyDetection({b}, true);
    EXPECT_EQ(queue_->queuedPaths(), (QStringList{c, d, unknown, a, b}));
}

TEST_F(KeyQueueTest, DialogForASongWithoutKeyDetectsItAndOkStoresTheClickedKey)
{
    const QString path = song("kq_dialog_c.wav", piece(0, false));
    // The worker is running before the dialog opens, so the song is handed over at once.
    startWorker();

    // The song is handed to the worker as the dialog opens: it starts out detecting.
    bool sawDetecting = false;
    QObject::connect(queue_.get(), &KeyDetectionQueue::keyDialogOpened, [&] {
        // Every dialog under the window is checked; the flag holds what the last one showed.
        for (QDialog* d : window_.findChildren<QDialog*>()) {
            QPushButton* detect = buttonText(d, QStringLiteral("正在识别…"));
            sawDetecting = detect && !detect->isEnabled() && status(d) == QStringLiteral("正在识别…");
        }
    });
    QString resultStatus;
    QString preselected;
    runDialog(path, [&](QDialog* d) {
        // The detect button reading "自动识别" again marks the end of detection.
        if (!library_.trackByPath(path)->detectedKey.isEmpty() && buttonText(d, QStringLiteral("自动识别"))) {
            preselected = checkedCell(d);
            resultStatus = status(d);
            // Clicking a different cell than the preselection shows that OK stores the clicked
            // cell.
            click(cell(d, QStringLiteral("G_major")));
            click(buttonText(d, QStringLiteral("确定")));
            return true;
        }
        return false;
    });
    EXPECT_TRUE(sawDetecting);
    EXPECT_EQ(preselected, QStringLiteral("C_major"));
    EXPECT_TRUE(resultStatus.startsWith(QStringLiteral("识别结果：C"))) << resultStatus.toStdString();
    const LibraryTrack* t = library_.trackByPath(path);
    EXPECT_EQ(t->detectedKey, QStringLiteral("C_major"));
    EXPECT_EQ(t->userKey, QStringLiteral("G_major"));
}

// A result that arrives after the user checked a cell leaves the check alone;
// pressing "自动识别" hands the choice back to detection.
TEST_F(KeyQueueTest, ADetectionResultNeverOverridesTheUsersChoice)
{
    const QString path = song("kq_dialog_choice_c.wav", piece(0, false));
    auto resultShown = [&](QDialog* d) {
        return !library_.trackByPath(path)->detectedKey.isEmpty() && buttonText(d, QStringLiteral("自动识别"));
    };
    QString checked, resultStatus;
    bool chose = false;
    runDialog(path, [&](QDialog* d) {
        if (!chose) {
            // Queued as it opened, no worker yet: the user picks before any result.
            EXPECT_EQ(queue_->queuedPaths(), QStringList{path});
            // The worker starts only after the pick, so the result is certain to arrive after the
            // user's choice.
            click(cell(d, QStringLiteral("G_major")));
            chose = true;
            startWorker();
            return false;
        }
        if (!resultShown(d))
            return false;
        checked = checkedCell(d);
        resultStatus = status(d);
        click(buttonText(d, QStringLiteral("确定")));
        return true;
    });
    EXPECT_EQ(checked, QStringLiteral("G_major"));
    // The status reports the result but says the current key is hand-picked.
    EXPECT_EQ(resultStatus, QStringLiteral("识别结果：C · 当前为手选"));
    EXPECT_EQ(library_.trackByPath(path)->userKey, QStringLiteral("G_major"));
    EXPECT_EQ(library_.trackByPath(path)->detectedKey, QStringLiteral("C_major"));

    // A pick, then "自动识别": the new result is checked.
    library_.setDetectedKey(path, QString(), false);
    bool asked = false;
    checked.clear();
    runDialog(path, [&](QDialog* d) {
        if (!asked) {
            click(cell(d, QStringLiteral("A_major")));
            // The pick is made first, so the test shows "自动识别" overrides an explicit choice.
            click(buttonText(d, QStringLiteral("自动识别")));
            asked = true;
            return false;
        }
        if (!resultShown(d))
            return false;
        checked = checkedCell(d);
        click(buttonText(d, QStringLiteral("确定")));
        return true;
    });
    EXPECT_EQ(checked, QStringLiteral("C_major"));
    // OK stores the detected key as the user's key.
    EXPECT_EQ(library_.trackByPath(path)->userKey, QStringLiteral("C_major"));
}

TEST_F(KeyQueueTest, DialogChoicesOnASongWithAHandChosenKey)
{
    struct Case {
        const char* pick;   // key id of the cell clicked
        const char* button; // "确定" or "取消"
        const char* userKey;
    };
    // Picking the "?" cell and OK clears the user key; Cancel keeps the D_major set before the
    // dialog.
    const std::vector<Case> cases = {
        {"?", "确定", ""},
        {"A_major", "确定", "A_major"},
        {"A_major", "取消", "D_major"},
    };
    const QString path = song("kq_dialog_d.wav", piece(2, false));
    for (const Case& c : cases) {
        // Both keys are reset each round, since the previous case may have changed the user key.
        library_.setUserKey(path, QStringLiteral("D_major"));
        library_.setDetectedKey(path, QStringLiteral("B_minor"), true, QStringLiteral("F#_minor"));
        QString opened, status0, title;
        runDialog(path, [&](QDialog* d) {
            title = d->windowTitle();
            opened = checkedCell(d);
            status0 = status(d);
            click(cell(d, QString::fromLatin1(c.pick)));
            click(buttonText(d, QString::fromUtf8(c.button)));
            return true;
        });
        EXPECT_EQ(title, QStringLiteral("设置原调"));
        EXPECT_EQ(opened, QStringLiteral("D_major"));
        // The unsure B minor and its F# minor alternative are shown as their relative majors, D
        // and A.
        EXPECT_EQ(status0, QStringLiteral("识别结果：D 或 A（可能不准） · 当前为手选"));
        const LibraryTrack* t = library_.trackByPath(path);
        EXPECT_EQ(t->userKey, QString::fromLatin1(c.userKey)) << c.pick << " " << c.button;
        EXPECT_EQ(t->detectedKey, QStringLiteral("D_major")) << "the relative major is stored";
    }
    // Nothing was queued: the song has keys.
    EXPECT_TRUE(queue_->queuedPaths().isEmpty());
}

} // namespace
