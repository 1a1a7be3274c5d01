/*
 * Runs two dialogs for a song: one edits the A and B loop marks, the other configures and starts
 * an MP3 export of the whole song, its A–B section or a tempo ladder of that section. Typed times
 * go through parseTimeText, which accepts m:ss or h:mm:ss with optional milliseconds. An export
 * runs an Mp3Exporter on its own thread; progress and the result come back by signals, and a
 * progress dialog can cancel it. The exporting_ flag with exporter_ and exportThread_ tracks the
 * one export that may run at a time.
 */
#include "ui/export/export_controller.h"

#include "audio/audio_engine.h"
#include "export/mp3_exporter.h"
#include "export/playback_yield.h"
#include "library/library.h"
#include "library/library_paths.h"
#include "library/native_names.h"
#include "ui/files/file_dialogs.h"
#include "ui/files/file_names.h"
#include "ui/transport/transport_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// Title of every message box shown here.
const QString kBoxTitle = QStringLiteral("Sorvane播放器");

// ASCII digits only (no sign, space, full-width digit or point), as a non-negative number.
std::optional<qint64> wholeNumber(QStringView text)
{
    // The 18-digit cap keeps value * 10 + digit within qint64: the largest accepted value,
    // eighteen nines, is below 9.22e18. Empty text is rejected, so callers reject empty pieces
    // too.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        // Full-width digits fall outside this range and fail, as do signs and spaces.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// Seconds with up to three decimals, 0..59.999, in ms.
std::optional<qint64> secondsMs(QStringView text)
{
    // Only the first dot splits; a second one lands in the fraction and fails the digit check.
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const std::optional<qint64> whole = wholeNumber(dot < 0 ? text : text.left(dot));
    if (!whole || *whole > 59)
        return std::nullopt;
    if (dot < 0)
        return *whole * 1000;
    const QStringView fraction = text.mid(dot + 1);
    const std::optional<qint64> digits = wholeNumber(fraction);
    // An empty fraction, as in "5.", fails wholeNumber; more than three fraction digits are
    // refused.
    if (!digits || fraction.size() > 3)
        return std::nullopt;
    // The scale converts the fraction to milliseconds by its length: "1.5" gives 1000 + 5 * 100 =
    // 1500, and "0.250" gives 250 * 1 = 250.
    static constexpr qint64 kScale[] = {0, 100, 10, 1};
    return *whole * 1000 + *digits * kScale[fraction.size()];
}

// Below a minute whole seconds are too coarse to place a loop: the fields show milliseconds.
constexpr qint64 kFineTimesBelowMs = 60000;

QString abFieldText(qint64 ms, bool fine)
{
    if (!fine)
        return formatMs(ms);
    // The fine form appends the millisecond part padded to three digits, so 1250 ms gets ".250"
    // after the formatMs text; negative times are clamped to 0 first.
    return QStringLiteral("%1.%2").arg(formatMs(ms)).arg(std::max<qint64>(0, ms) % 1000, 3, 10, QLatin1Char('0'));
}

QWidget* timeField(QLineEdit* edit, QPushButton* button, bool fine)
{
    auto* field = new QWidget;
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(0, 0, 0, 0);
    edit->setPlaceholderText(fine ? QStringLiteral("0:00.000") : QStringLiteral("0:00"));
    row->addWidget(edit, 1);
    // Neither flag is set, so Enter in the dialog never triggers the start or end button.
    button->setDefault(false);
    button->setAutoDefault(false);
    row->addWidget(button);
    return field;
}

// OK and Cancel, worded as the program's translator words them, so the
// dialog reads the same without it.
void addOkCancel(QDialog& dialog, QBoxLayout* layout)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
}

} // namespace

// Transport, engine and library are held by reference and must outlive the controller.
ExportController::ExportController(QWidget* window, TransportController& transport, AudioEngine& engine,
                                   Library& library, QObject* parent)
    : QObject(parent), window_(window), transport_(transport), engine_(engine), library_(library)
{
}

ExportController::~ExportController()
{
    // Nothing to tear down when no export thread exists.
    if (!exportThread_)
        return;
    // The queued finish never reaches a destroyed controller: clean up here.
    exporter_->cancel();
    // Cancel first so run() returns, then quit and wait so the thread has stopped before either
    // object is deleted.
    exportThread_->quit();
    exportThread_->wait();
    delete exporter_;
    delete exportThread_;
}

qint64 ExportController::parseTimeText(const QString& text, bool* ok)
{
    // ok may be null; every failure returns -1 and sets it false.
    auto fail = [ok] {
        if (ok)
            *ok = false;
        return qint64(-1);
    };
    const QString t = text.trimmed();
    // Empty text and the placeholder words mean no mark: -1 with ok set true, as opposed to -1
    // with ok false for invalid text.
    if (t.isEmpty() || t == QStringLiteral("未设") || t == QStringLiteral("\u2014") || t == QStringLiteral("开头") ||
        t == QStringLiteral("结尾")) {
        if (ok)
            *ok = true;
        return -1;
    }
    // Empty parts are kept so inputs like ":30" or "1::30" are rejected by the check below rather
    // than merged.
    const QList<QStringView> pieces = QStringView(t).split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (pieces.size() < 2 || pieces.size() > 3)
        return fail();
    for (QStringView p : pieces)
        if (p.isEmpty())
            return fail();
    const std::optional<qint64> sec = secondsMs(pieces.last());
    if (!sec)
        return fail();
    qint64 total = 0;
    if (pieces.size() == 2) {
        const std::optional<qint64> m = wholeNumber(pieces[0]);
        if (!m || *m > 9999)
            return fail();
        // Two pieces are minutes and seconds, minutes up to 9999: "1:23" gives 60000 + 23000 =
        // 83000.
        total = *m * 60000 + *sec;
    } else {
        const std::optional<qint64> h = wholeNumber(pieces[0]);
        const std::optional<qint64> m = wholeNumber(pieces[1]);
        if (!h || *h > 99 || !m || *m > 59)
            return fail();
        // Three pieces are hours up to 99 and minutes up to 59: "1:15:30" gives 3600000 + 900000 +
        // 30000 = 4530000.
        total = *h * 3600000 + *m * 60000 + *sec;
    }
    if (ok)
        *ok = true;
    return total;
}

void ExportController::onEditAbTimes()
{
    if (!engine_.hasFile()) {
        QMessageBox::information(window_, kBoxTitle, QStringLiteral("请先打开一首曲目"));
        return;
    }
    const qint64 duration = engine_.durationMs();
    // Millisecond fields are used only for a known duration under a minute; an unknown duration of
    // 0 keeps whole seconds.
    const bool fine = duration > 0 && duration < kFineTimesBelowMs;

    QDialog dialog(window_);
    dialog.setWindowTitle(QStringLiteral("修改 A/B 时间"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* editA = new QLineEdit;
    auto* editB = new QLineEdit;
    editA->setObjectName(QStringLiteral("abTimeA"));
    editB->setObjectName(QStringLiteral("abTimeB"));
    auto* startButton = new QPushButton(QStringLiteral("曲首"));
    auto* endButton = new QPushButton(QStringLiteral("曲尾"));
    editA->setAccessibleName(QStringLiteral("A 点时间"));
    editB->setAccessibleName(QStringLiteral("B 点时间"));
    startButton->setAccessibleName(QStringLiteral("A 设为曲首"));
    endButton->setAccessibleName(QStringLiteral("B 设为曲尾"));
    form->addRow(QStringLiteral("A"), timeField(editA, startButton, fine));
    form->addRow(QStringLiteral("B"), timeField(editB, endButton, fine));
    layout->addLayout(form);
    auto* hint = new QLabel(fine ? QStringLiteral("格式如 0:01.5 或 0:01.250（秒可带小数，精确到毫秒）。空则清除。"
                                                  "须同时设 A、B 才启用循环与区间导出。")
                                 : QStringLiteral("格式如 1:23 或 1:15:30。空则清除。须同时设 A、B 才启用循环与区间导出。"));
    hint->setObjectName(QStringLiteral("abTimeHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    addOkCancel(dialog, layout);
    // Each edit is the lambda's context, so the connection ends with it.
    connect(startButton, &QPushButton::clicked, editA, [editA, fine] { editA->setText(abFieldText(0, fine)); });
    connect(endButton, &QPushButton::clicked, editB, [editB, duration, fine] {
        // With an unknown duration the end button does nothing.
        if (duration > 0)
            editB->setText(abFieldText(duration, fine));
    });
    // The song and marks are captured before exec so the result can be checked against what was
    // shown.
    const QString song = engine_.currentPath();
    const qint64 markA = transport_.markAMs();
    const qint64 markB = transport_.markBMs();
    // Unset marks are negative and shown as empty fields.
    const QString shownA = markA >= 0 ? abFieldText(markA, fine) : QString();
    const QString shownB = markB >= 0 ? abFieldText(markB, fine) : QString();
    editA->setText(shownA);
    editB->setText(shownB);

    if (dialog.exec() != QDialog::Accepted)
        return;
    // The queue may have moved on while the dialog was open: these times were meant for another song.
    if (!engine_.hasFile() || engine_.currentPath() != song) {
        QMessageBox::information(window_, kBoxTitle, QStringLiteral("播放的曲目已更换，A/B 时间未应用。"));
        return;
    }
    // Long songs' fields show whole seconds: one left as shown keeps its mark to the millisecond.
    auto read = [](const QLineEdit* edit, const QString& shown, qint64 mark, bool* ok) {
        // The comparison is with the exact shown text; an unset mark whose field is left empty
        // returns its negative value unchanged.
        if (edit->text() != shown)
            return parseTimeText(edit->text(), ok);
        *ok = true;
        return mark;
    };
    bool okA = false;
    bool okB = false;
    qint64 a = read(editA, shownA, markA, &okA);
    qint64 b = read(editB, shownB, markB, &okB);
    if (!okA || !okB) {
        QMessageBox::warning(window_, kBoxTitle, QStringLiteral("时间格式无效，请使用 1:23 或 1:15:30，秒须为 00–59。"));
        return;
    }
    // Cleared marks are -1 and pass this check; the duration is read again after the dialog.
    const qint64 d = engine_.durationMs();
    if (a > d || b > d) {
        QMessageBox::warning(window_, kBoxTitle, QStringLiteral("时间超出曲目时长。"));
        return;
    }
    if (a >= 0 && b >= 0) {
        if (a == b) {
            QMessageBox::warning(window_, kBoxTitle, QStringLiteral("A、B 不能是同一时刻。"));
            return;
        }
        // The marks are ordered only when both are set: A 90000 and B 30000 become A 30000 and B
        // 90000.
        if (b < a)
            std::swap(a, b);
    }
    // Stores the marks, applies the loop, refreshes the A/B label and saves the song's settings.
    transport_.onWaveformLoopChanged(a, b);
}

void ExportController::onExportMp3(const QString& presetPath)
{
    // One export at a time; the request is dropped while one runs.
    if (exporting_)
        return;
    // An empty preset means the song now open.
    const QString path = presetPath.isEmpty() ? engine_.currentPath() : presetPath;
    if (path.isEmpty() || !isNativeFile(path)) {
        QMessageBox::information(window_, kBoxTitle, QStringLiteral("请先选择一首曲目"));
        return;
    }

    qint64 markA = -1;
    qint64 markB = -1;
    int tempo = 100;
    qint64 duration = 0;
    if (engine_.hasFile() && path == engine_.currentPath()) {
        // For the open song the playback is saved first so the library matches, and its marks,
        // tempo and duration come from the live transport and engine.
        transport_.persistCurrentTrackPlayback();
        markA = transport_.markAMs();
        markB = transport_.markBMs();
        tempo = engine_.tempoPercent();
        duration = engine_.durationMs();
    } else {
        // Any other song uses its stored playback settings and leaves the duration at 0.
        const TrackPlayback pb = library_.trackPlayback(path);
        markA = pb.markAMs;
        markB = pb.markBMs;
        tempo = pb.tempoPercent;
    }
    // A section needs both marks set and distinct.
    const bool section = markA >= 0 && markB >= 0 && markA != markB;

    QDialog dialog(window_);
    dialog.setWindowTitle(QStringLiteral("导出 MP3"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* hint = new QLabel(section ? QStringLiteral("将按当前节拍、音调与微调，导出 A–B 区间为新文件。")
                                    : QStringLiteral("将按当前节拍、音调与微调，导出整首为新文件。仅当 A、B "
                                                     "都设置时才只导出区间。"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* rateRow = new QHBoxLayout;
    rateRow->addWidget(new QLabel(QStringLiteral("码率")));
    auto* rates = new QComboBox;
    rates->setObjectName(QStringLiteral("exportBitrate"));
    for (int kbps : Mp3Exporter::kExportRates)
        rates->addItem(QStringLiteral("%1 kbps").arg(kbps), kbps);
    // The estimated bitrate is snapped to an export rate; findData gives -1 when that rate is not
    // listed, and std::max then picks the first entry.
    rates->setCurrentIndex(
        std::max(0, rates->findData(snapExportBitrateKbps(estimateFileBitrateKbps(path, duration)))));
    rateRow->addWidget(rates, 1);
    layout->addLayout(rateRow);
    QCheckBox* ladder = nullptr;
    QList<QSpinBox*> ladderFields;
    if (section) {
        // The ladder choice exists only for a section, sized by its length in ms.
        ladder = addLadderChoice(layout, std::abs(markB - markA), &ladderFields);
        const QString sectionHint = hint->text();
        // Unchecking restores the section hint captured before the connection.
        connect(ladder, &QCheckBox::toggled, hint, [hint, sectionHint](bool on) {
            hint->setText(on ? QStringLiteral("将按下列速度逐级重复 A–B 区间，音调与微调照当前，导出为一个新文件。")
                             : sectionHint);
        });
    }
    addOkCancel(dialog, layout);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int kbps = rates->currentData().toInt();
    const bool asLadder = ladder && ladder->isChecked();
    if (asLadder) {
        // The five fields are in the order addLadderChoice appended them; storing them in ladder_
        // makes them the starting values of the next export dialog.
        ladder_ = {ladderFields[0]->value(), ladderFields[1]->value(), ladderFields[2]->value(),
                   ladderFields[3]->value(), ladderFields[4]->value()};
    }

    const QFileInfo source(path);
    // The suffix tells the three kinds of export apart: .ladder.mp3, .ab.mp3 or plain .mp3.
    const QString name = readableName(source.completeBaseName()) + (asLadder  ? QStringLiteral(".ladder.mp3")
                                                      : section ? QStringLiteral(".ab.mp3")
                                                                : QStringLiteral(".mp3"));
    QString suggested = source.absolutePath() + QLatin1Char('/') + name;
    // Never offer the song itself (an MP3, or a link to it) as the place to write.
    if (isSameFile(suggested, path))
        suggested = uniqueDestName(source.absolutePath(), name);
    const QString dest =
        pickSaveFile(window_, QStringLiteral("导出 MP3"), suggested, QStringLiteral("MP3 文件 (*.mp3)"),
                     QStringLiteral("mp3"));
    // An empty destination is taken as a cancelled save dialog.
    if (dest.isEmpty())
        return;
    // Replacing the song with its own export would lose the original.
    if (isSameFile(dest, path)) {
        QMessageBox::warning(window_, kBoxTitle, QStringLiteral("不能导出到源文件本身，请另选文件名。"));
        return;
    }
    // A dialog ran its own event loop: another export may have started meanwhile.
    if (exporting_)
        return;

    // Kept for the exported signal once the job finishes.
    exportDest_ = dest;
    ExportJob job;
    job.inputPath = path;
    job.outputPath = dest;
    // A whole-song job runs from 0 to the duration found above.
    job.startMs = section ? std::min(markA, markB) : 0;
    job.endMs = section ? std::max(markA, markB) : duration;
    job.pitchSemiTones = engine_.pitchSemiTones();
    job.pitchCents = engine_.pitchCents();
    job.tempoPercent = tempo;
    job.highQualityStretch = engine_.highQualityStretch();
    job.bitrateKbps = kbps;
    if (asLadder) {
        job.ladder = true;
        job.ladderFromPercent = ladder_.fromPercent;
        job.ladderToPercent = ladder_.toPercent;
        job.ladderStepPercent = ladder_.stepPercent;
        job.ladderRepeats = ladder_.repeats;
        job.clickBpm = ladder_.clickBpm;
    }
    startExport(job);
}

// Adds the ladder checkbox and a settings box below it to the layout, and appends five spin boxes
// to fields in the order from, to, step, repeats and click BPM, starting from ladder_. The summary
// and the box's enabled state are refreshed on every change; the checkbox is returned for the
// caller to read.
QCheckBox* ExportController::addLadderChoice(QBoxLayout* layout, qint64 sectionMs, QList<QSpinBox*>* fields)
{
    auto* choice = new QCheckBox(QStringLiteral("阶梯练习"));
    choice->setObjectName(QStringLiteral("exportLadder"));
    choice->setToolTip(QStringLiteral("A–B 区间按逐级加快的速度重复，每级前有四拍预备拍"));
    layout->addWidget(choice);

    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("exportLadderSettings"));
    auto* form = new QFormLayout(box);
    form->setContentsMargins(20, 0, 0, 0);
    // Captures fields by reference; it is only called within this function.
    auto spin = [&](const char* name, int lo, int hi, int value, const QString& suffix) {
        auto* field = new QSpinBox;
        field->setObjectName(QLatin1String(name));
        field->setRange(lo, hi);
        field->setValue(value);
        field->setSuffix(suffix);
        fields->append(field);
        return field;
    };
    auto* from = spin("ladderFrom", 25, 225, ladder_.fromPercent, QStringLiteral(" %"));
    auto* to = spin("ladderTo", 25, 225, ladder_.toPercent, QStringLiteral(" %"));
    auto* speeds = new QHBoxLayout;
    speeds->addWidget(from, 1);
    speeds->addWidget(new QLabel(QStringLiteral("→")));
    speeds->addWidget(to, 1);
    form->addRow(QStringLiteral("速度"), speeds);
    form->addRow(QStringLiteral("每级加快"), spin("ladderStep", 1, 100, ladder_.stepPercent, QStringLiteral(" %")));
    form->addRow(QStringLiteral("每级重复"), spin("ladderRepeats", 1, 20, ladder_.repeats, QStringLiteral(" 次")));
    form->addRow(QStringLiteral("预备拍速度"), spin("ladderBpm", 30, 300, ladder_.clickBpm, QStringLiteral(" BPM")));
    auto* summary = new QLabel;
    summary->setObjectName(QStringLiteral("ladderSummary"));
    form->addRow(summary);
    layout->addWidget(box);

    // Captures by value, including the fields pointer, which must stay valid while the dialog is
    // open; indices 2, 3 and 4 are step, repeats and click BPM.
    auto refresh = [=] {
        const QList<int> tempos = ladderTempos(from->value(), to->value(), fields->at(2)->value());
        // An empty tempo list from ladderTempos is reported as too many steps.
        if (tempos.isEmpty()) {
            summary->setText(QStringLiteral("级数过多，请加大每级加快的幅度"));
        } else {
            double seconds = 0;
            for (int t : tempos)
                seconds += 4 * 60.0 / fields->at(4)->value() + fields->at(3)->value() * sectionMs / 10.0 / t;
            QStringList steps;
            for (int t : tempos)
                steps << QString::number(t);
            summary->setText(QStringLiteral("共 %1 级：%2 %，约 %3")
                                 .arg(tempos.size())
                                 .arg(steps.join(QStringLiteral(" · ")))
                                 .arg(formatMs(qint64(seconds * 1000))));
        }
        summary->setWordWrap(true);
        // The settings box is enabled only while the checkbox is ticked.
        box->setEnabled(choice->isChecked());
    };
    for (QSpinBox* field : *fields)
        connect(field, &QSpinBox::valueChanged, summary, refresh);
    connect(choice, &QCheckBox::toggled, box, refresh);
    // Runs once so the summary and the disabled state are right before the dialog shows.
    refresh();
    return choice;
}

void ExportController::startExport(const ExportJob& job)
{
    // The thread is parented to the window, while the exporter is created without a parent so it
    // can be moved to the thread.
    auto* thread = new QThread(window_);
    thread->setObjectName(QStringLiteral("sorvane-export"));
    auto* exporter = new Mp3Exporter;
    exporter->moveToThread(thread);
    // Below playback, so a long export on a busy machine never leaves the output dry.
    connect(thread, &QThread::started, exporter, [exporter, job] {
        yieldThreadToPlayback();
        exporter->run(job);
    });
    // Progress and finish signals cross threads and are queued to this controller.
    connect(exporter, &Mp3Exporter::progress, this, &ExportController::onExportProgress);
    connect(exporter, &Mp3Exporter::finished, this, &ExportController::onExportFinished);
    // Quitting ends the thread's event loop once run() has returned and finished has been emitted.
    connect(exporter, &Mp3Exporter::finished, thread, &QThread::quit);
    // The thread has no event loop left to delete the exporter in: both go on this thread,
    // after onExportFinished (queued earlier), so a cancel click never reaches a deleted exporter.
    connect(thread, &QThread::finished, this, [this, thread, exporter] {
        thread->wait();
        delete exporter;
        thread->deleteLater();
        // Members are cleared only if no newer export has replaced them.
        if (exportThread_ == thread) {
            exportThread_ = nullptr;
            exporter_ = nullptr;
        }
    });

    auto* progress = new QProgressDialog(QStringLiteral("正在导出 MP3…"), QStringLiteral("取消"), 0, 100, window_);
    progress->setWindowTitle(kBoxTitle);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // Neither auto close nor auto reset, so reaching 100 leaves the dialog open until
    // onExportFinished removes it.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    progress->show(); // value 0 alone would only show it from the next event loop pass
    // Called directly: the export thread is busy inside run() until the job ends.
    connect(progress, &QProgressDialog::canceled, this, [this] {
        if (exporting_ && exporter_)
            exporter_->cancel();
    });
    // All state is in place before start, so the first signals already find it.
    exportProgress_ = progress;
    exporter_ = exporter;
    exportThread_ = thread;
    exporting_ = true;
    thread->start();
}

void ExportController::onExportProgress(int percent)
{
    // Ignored once the dialog has been taken down.
    if (exportProgress_)
        exportProgress_->setValue(percent);
}

void ExportController::onExportFinished(bool ok, const QString& message)
{
    // Cleared first so a new export can start while the message boxes below are open.
    exporting_ = false;
    if (exportProgress_) {
        QProgressDialog* progress = exportProgress_;
        exportProgress_ = nullptr;
        // Disconnected before reset so its cancel connection can no longer reach the controller;
        // deleteLater lets pending events finish first.
        progress->disconnect(this);
        progress->reset();
        progress->deleteLater();
    }
    if (ok) {
        // exported is emitted before the modal box, with the destination chosen for this job.
        emit exported(exportDest_);
        QMessageBox::information(window_, kBoxTitle, message);
    } else {
        QMessageBox::warning(window_, kBoxTitle, message);
    }
}

// Set while an export runs and null again once it finishes.
QProgressDialog* ExportController::progressDialog() const { return exportProgress_; }
