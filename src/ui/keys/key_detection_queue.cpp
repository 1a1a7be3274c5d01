/*
 * Runs key detection one song at a time on a KeyWorker and runs the modal original-key dialog.
 * Paths wait in queue_; startNextKeyJob hands the first to the worker through a queued call, and
 * busy_ stays set until onKeyDetected arrives, which stores the result, refreshes what shows the
 * song and starts the next job. While the dialog is open the keyPick* pointers point at its
 * widgets, so results for the song it shows update its cells, status and tuning row; they are
 * cleared once exec returns. Library changes are announced through signals rather than by touching
 * views.
 */
#include "ui/keys/key_detection_queue.h"

#include "audio/audio_engine.h"
#include "key/key_id.h"
#include "key/key_worker.h"
#include "library/library.h"
#include "ui/looks/look.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Key id of the cell for an unknown key; also what the dialog reports when no cell is checked.
const QString kUnknownCell = QStringLiteral("?");
const QString kDetecting = QStringLiteral("正在识别…");
const QString kDetectText = QStringLiteral("自动识别");
// Closer than this to concert pitch is not worth correcting by ear.
constexpr int kInTuneCents = 3;

// Status line text: the detected key, the other candidate when otherUnsureKey gives one, and a
// note when the result is uncertain.
QString detectedStatus(const QString& keyId, bool uncertain, const QString& alternative)
{
    QString text = QStringLiteral("识别结果：%1").arg(keyDisplayName(keyId));
    const QString other = otherUnsureKey(keyId, uncertain, alternative);
    if (!other.isEmpty())
        text += QStringLiteral(" 或 %1").arg(keyDisplayName(other));
    if (uncertain)
        text += QStringLiteral("（可能不准）");
    return text;
}

// A checkable cell carrying its key id in the "keyId" property, which selectKeyPickCell,
// markDetectedCells and the dialog's result read back; it is neither default nor auto-default, so
// Enter goes to OK instead of a cell.
QPushButton* makeKeyCell(const QString& keyId, const QString& label, QButtonGroup* group, QWidget* parent)
{
    auto* cell = new QPushButton(label, parent);
    cell->setObjectName(QStringLiteral("keyCell"));
    cell->setCheckable(true);
    cell->setDefault(false);
    cell->setAutoDefault(false);
    cell->setProperty("keyId", keyId);
    cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cell->setFixedHeight(32);
    group->addButton(cell);
    return cell;
}

} // namespace

KeyDetectionQueue::KeyDetectionQueue(QWidget* window, Library& library, QObject* parent)
    : QObject(parent), window_(window), library_(library)
{
}

void KeyDetectionQueue::setWorker(KeyWorker* worker)
{
    // Drops every connection from the old worker to this object, so its later results no longer
    // arrive here.
    if (worker_)
        disconnect(worker_, nullptr, this, nullptr);
    worker_ = worker;
    if (worker) {
        connect(worker, &KeyWorker::finished, this, &KeyDetectionQueue::onKeyDetected, Qt::UniqueConnection);
        connect(worker, &KeyWorker::tuningFound, this, &KeyDetectionQueue::onTuningFound, Qt::UniqueConnection);
    }
    // Paths queued before any worker was set start here.
    startNextKeyJob();
}

void KeyDetectionQueue::enqueueKeyDetection(const QStringList& paths, bool force)
{
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        // A forced request moves the path to the end even if already queued, and is never skipped
        // for having a key.
        if (force) {
            queue_.removeAll(path);
            queue_.append(path);
            continue;
        }
        // Skipped when the song has a key (detected or chosen) and either a tuning value or an
        // analysis in this session, so songs lacking only a tuning value are still analysed.
        if (const LibraryTrack* t = library_.trackByPath(path))
            if ((!t->detectedKey.isEmpty() || !t->userKey.isEmpty()) && (t->tuningCents || analysed_.contains(path)))
                continue;
        // Duplicates are ignored; a path already waiting keeps its place.
        if (!queue_.contains(path))
            queue_.append(path);
    }
    startNextKeyJob();
}

// Same skip test as enqueueKeyDetection, but the path jumps to the front of the queue; it still
// waits for a job already running.
void KeyDetectionQueue::detectFirst(const QString& path)
{
    if (const LibraryTrack* t = library_.trackByPath(path))
        if ((!t->detectedKey.isEmpty() || !t->userKey.isEmpty()) && (t->tuningCents || analysed_.contains(path)))
            return;
    queue_.removeAll(path);
    queue_.prepend(path);
    startNextKeyJob();
}

void KeyDetectionQueue::startNextKeyJob()
{
    // One job at a time: while busy_ is set, the next job starts only from onKeyDetected.
    if (busy_ || queue_.isEmpty() || !worker_)
        return;
    busy_ = true;
    const QString path = queue_.takeFirst();
    if (!keyPickDetectPath_.isEmpty() && path == keyPickDetectPath_)
        updateKeyPickDetecting(true);
    // A queued call by method name, so analyze runs in the worker object's thread and this returns
    // at once; the result comes back through the worker's finished signal.
    QMetaObject::invokeMethod(worker_, "analyze", Qt::QueuedConnection, Q_ARG(QString, path));
}

void KeyDetectionQueue::onTuningFound(const QString& path, double cents)
{
    // Non-finite values are dropped; the rest are rounded to whole cents, e.g. -12.6 becomes -13.
    if (std::isfinite(cents))
        library_.setTuningCents(path, static_cast<int>(std::lround(cents)));
}

void KeyDetectionQueue::onKeyDetected(const QString& path, const QString& keyId, bool uncertain,
                                      const QString& alternative)
{
    // An empty key id means detection failed: nothing is stored, yet the job still ends and the
    // next one starts.
    if (!keyId.isEmpty()) {
        library_.setDetectedKey(path, keyId, uncertain, alternative);
        emit searchIndexStale();
    }
    // Cleared here so the startNextKeyJob call at the end can start the next path.
    busy_ = false;
    analysed_.insert(path);
    if (isOpenSong(path))
        updateKeyUi();
    if (!keyPickDetectPath_.isEmpty() && path == keyPickDetectPath_) {
        updateKeyPickDetecting(false);
        if (keyId.isEmpty()) {
            // A cell the user clicked is not overridden by the result; only the status line
            // mentions the detected key.
            if (!keyPickUserChose_)
                selectKeyPickCell(kUnknownCell);
            if (keyPickStatus_)
                keyPickStatus_->setText(QStringLiteral("识别失败，可手选或再试"));
        } else {
            if (!keyPickUserChose_)
                selectKeyPickCell(majorKeyId(keyId));
            markDetectedCells(keyId, uncertain, alternative);
            if (keyPickStatus_)
                keyPickStatus_->setText(detectedStatus(keyId, uncertain, alternative) +
                                        (keyPickUserChose_ ? QStringLiteral(" · 当前为手选") : QString()));
        }
        updateTuningRow();
    }
    emit trackKeyChanged(path);
    startNextKeyJob();
}

void KeyDetectionQueue::adoptDetectedKeys(const QStringList& paths)
{
    bool headerStale = false;
    QStringList adopted;
    for (const QString& path : paths) {
        const LibraryTrack* t = library_.trackByPath(path);
        // Only songs with a detected key and no key chosen by hand are changed; chosen keys are
        // never overwritten.
        if (!t || !t->userKey.isEmpty() || t->detectedKey.isEmpty())
            continue;
        if (library_.setUserKey(path, t->detectedKey)) {
            adopted << path;
            // The header is refreshed once at the end, and only if the open song was among those
            // changed.
            headerStale = headerStale || isOpenSong(path);
        }
    }
    // Nothing is announced when no song changed.
    if (adopted.isEmpty())
        return;
    emit searchIndexStale();
    for (const QString& path : adopted)
        emit trackKeyChanged(path);
    if (headerStale)
        updateKeyUi();
}

bool KeyDetectionQueue::isOpenSong(const QString& path) const
{
    // The engine is optional; without it no song counts as open and the header is never asked to
    // refresh for a result.
    return engine_ && engine_->hasFile() && engine_->currentPath() == path;
}

void KeyDetectionQueue::updateKeyUi()
{
    emit headerRefreshWanted();
}

QString KeyDetectionQueue::keyPickStatusText(const QString& path) const
{
    const LibraryTrack* t = library_.trackByPath(path);
    if (!t)
        return {};
    if (t->detectedKey.isEmpty())
        return QStringLiteral("尚未识别");
    QString text = detectedStatus(t->detectedKey, t->keyUncertain, t->keyAlternative);
    if (!t->userKey.isEmpty())
        text += QStringLiteral(" · 当前为手选");
    return text;
}

QString KeyDetectionQueue::tuningText(const std::optional<int>& cents)
{
    if (!cents)
        return QStringLiteral("调音偏差未测出");
    if (std::abs(*cents) <= kInTuneCents)
        return QStringLiteral("调音准确");
    // Within ±3 cents counts as in tune; outside it the sign is shown explicitly, e.g. 4 shows as
    // +4 and -7 as -7, the minus coming from the number itself.
    return QStringLiteral("调音偏差 %1%2 音分").arg(*cents > 0 ? QStringLiteral("+") : QString()).arg(*cents);
}

void KeyDetectionQueue::updateTuningRow()
{
    if (!keyPickTuning_ || !keyPickCorrect_)
        return;
    const LibraryTrack* t = library_.trackByPath(keyPickDetectPath_);
    const std::optional<int> cents = t ? t->tuningCents : std::nullopt;
    keyPickTuning_->setText(tuningText(cents));
    const bool offPitch = cents && std::abs(*cents) > kInTuneCents;
    // Corrected means the song's fine tuning already cancels the measured offset, e.g. tuning +12
    // with pitchCents -12; the button is then disabled and says so.
    const bool corrected = offPitch && t->pitchCents == -*cents;
    keyPickCorrect_->setEnabled(offPitch && !corrected);
    keyPickCorrect_->setText(corrected ? QStringLiteral("已校正") : QStringLiteral("按此校正"));
    keyPickCorrect_->setToolTip(offPitch ? QStringLiteral("此曲微调设为 %1 音分").arg(-*cents) : QString());
}

QString KeyDetectionQueue::playlistOriginalKeyText(const QString& path) const
{
    const LibraryTrack* t = library_.trackByPath(path);
    return originalKeyLabel(t ? t->userKey : QString());
}

QString KeyDetectionQueue::trackKeyDetailText(const QString& path) const
{
    return playlistOriginalKeyText(path);
}

// Checks the first cell whose keyId matches; with no match the checked cell is left as it was.
void KeyDetectionQueue::selectKeyPickCell(const QString& keyId)
{
    if (!keyPickGroup_)
        return;
    for (QAbstractButton* cell : keyPickGroup_->buttons()) {
        if (cell->property("keyId").toString() == keyId) {
            cell->setChecked(true);
            return;
        }
    }
}

void KeyDetectionQueue::markDetectedCells(const QString& keyId, bool uncertain, const QString& alternative)
{
    if (!keyPickGroup_)
        return;
    const QString found = majorKeyId(keyId);
    const QString other = otherUnsureKey(keyId, uncertain, alternative);
    for (QAbstractButton* cell : keyPickGroup_->buttons()) {
        const QString id = cell->property("keyId").toString();
        // With no found key nothing is marked, so an empty detected key clears every underline and
        // tooltip.
        const bool marked = !found.isEmpty() && (id == found || id == other);
        QFont font = cell->font();
        font.setUnderline(marked);
        cell->setFont(font);
        cell->setToolTip(!marked ? QString() : id == found ? QStringLiteral("识别结果") : QStringLiteral("也可能是此调"));
    }
}

void KeyDetectionQueue::updateKeyPickDetecting(bool detecting)
{
    if (!keyPickDetectButton_)
        return;
    keyPickDetectButton_->setEnabled(!detecting);
    keyPickDetectButton_->setText(detecting ? kDetecting : kDetectText);
    if (detecting && keyPickStatus_)
        keyPickStatus_->setText(kDetecting);
}

void KeyDetectionQueue::onEditOriginalKey()
{
    // Acts only on the song loaded in the engine; with none loaded the dialog does not open.
    if (!engine_ || !engine_->hasFile())
        return;
    openOriginalKeyDialog(engine_->currentPath());
}

void KeyDetectionQueue::openOriginalKeyDialog(const QString& path)
{
    // Only one dialog at a time: keyPickGroup_ is set while one is open.
    if (path.isEmpty() || keyPickGroup_)
        return;

    QDialog dialog(window_);
    dialog.setWindowTitle(QStringLiteral("设置原调"));
    dialog.setMinimumWidth(420);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    const QString mutedStyle =
        QStringLiteral("color: %1; font-size: 9pt;").arg(lookSwatch(currentLook()).muted.name());
    auto* note = new QLabel(QStringLiteral("原调跟曲目走。变调只影响播放，不改原调。"), &dialog);
    note->setWordWrap(true);
    note->setStyleSheet(mutedStyle);
    layout->addWidget(note);

    auto* group = new QButtonGroup(&dialog);
    group->setExclusive(true);
    const QStringList ids = allKeyIds();
    // Two rows of six key cells, then the unknown cell on a row of its own; with fewer ids the
    // rows stay short.
    for (int row = 0; row < 2; ++row) {
        auto* rowLayout = new QHBoxLayout;
        rowLayout->setSpacing(4);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        for (int i = row * 6; i < row * 6 + 6 && i < ids.size(); ++i)
            rowLayout->addWidget(makeKeyCell(ids[i], keyDisplayName(ids[i]), group, &dialog), 1);
        layout->addLayout(rowLayout);
    }
    auto* unknownRow = new QHBoxLayout;
    unknownRow->setSpacing(4);
    unknownRow->setContentsMargins(0, 0, 0, 0);
    unknownRow->addWidget(makeKeyCell(kUnknownCell, kUnknownCell, group, &dialog), 1);
    unknownRow->addStretch(5);
    layout->addLayout(unknownRow);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->setContentsMargins(0, 0, 0, 0);
    auto* status = new QLabel(&dialog);
    status->setWordWrap(false);
    status->setStyleSheet(mutedStyle);
    statusRow->addWidget(status, 1, Qt::AlignVCenter);
    auto* detect = new QPushButton(kDetectText, &dialog);
    detect->setObjectName(QStringLiteral("primaryPlay"));
    detect->setDefault(false);
    detect->setAutoDefault(false);
    detect->setFixedHeight(32);
    detect->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    statusRow->addWidget(detect, 0, Qt::AlignVCenter);
    layout->addLayout(statusRow);

    auto* tuningRow = new QHBoxLayout;
    tuningRow->setSpacing(8);
    tuningRow->setContentsMargins(0, 0, 0, 0);
    auto* tuning = new QLabel(&dialog);
    tuning->setObjectName(QStringLiteral("keyTuning"));
    tuning->setStyleSheet(mutedStyle);
    tuningRow->addWidget(tuning, 1, Qt::AlignVCenter);
    auto* correct = new QPushButton(QStringLiteral("按此校正"), &dialog);
    correct->setObjectName(QStringLiteral("keyTuningCorrect"));
    correct->setDefault(false);
    correct->setAutoDefault(false);
    correct->setFixedHeight(32);
    correct->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    tuningRow->addWidget(correct, 0, Qt::AlignVCenter);
    layout->addLayout(tuningRow);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* ok = box->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("确定"));
    ok->setObjectName(QStringLiteral("primaryPlay"));
    // OK is the only default button, so Enter accepts the dialog.
    ok->setDefault(true);
    QPushButton* cancel = box->button(QDialogButtonBox::Cancel);
    cancel->setText(QStringLiteral("取消"));
    cancel->setAutoDefault(false);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);

    // From here until exec returns, results for path reach this dialog through these pointers.
    keyPickGroup_ = group;
    keyPickStatus_ = status;
    keyPickDetectButton_ = detect;
    keyPickDetectPath_ = path;
    keyPickTuning_ = tuning;
    keyPickCorrect_ = correct;
    keyPickUserChose_ = false;
    // Any click on a cell marks the choice as the user's, so later detection results only update
    // the status line.
    connect(group, &QButtonGroup::buttonClicked, this, [this] { keyPickUserChose_ = true; });

    const LibraryTrack* t = library_.trackByPath(path);
    // The cell shown first comes from the stored user key, through pendingOriginalKey.
    selectKeyPickCell(pendingOriginalKey(t ? t->userKey : QString()));
    if (t)
        markDetectedCells(t->detectedKey, t->keyUncertain, t->keyAlternative);
    status->setText(keyPickStatusText(path));
    updateTuningRow();
    // The correction is heard at the press; Cancel puts back what was stored and heard before.
    const std::optional<int> storedCents = t ? t->pitchCents : std::nullopt;
    // What the listener hears now: the engine's live pitch when this song is open, else the stored
    // fine tuning or 0.
    const int heardCents = isOpenSong(path) ? engine_->pitchCents() : storedCents.value_or(0);
    bool corrected = false;
    // corrected lives on this stack frame; the button and its connection are destroyed with the
    // dialog before the function returns.
    connect(correct, &QPushButton::clicked, this, [this, path, &corrected] {
        const LibraryTrack* track = library_.trackByPath(path);
        if (!track || !track->tuningCents)
            return;
        corrected = true;
        // Sets fine tuning to the negated offset, e.g. a song measured at +20 cents is played at
        // -20.
        emit fineTuningRequested(path, -*track->tuningCents);
        updateTuningRow();
    });

    connect(detect, &QPushButton::clicked, this, [this, path] {
        // Asking for detection hands the choice back to it.
        keyPickUserChose_ = false;
        updateKeyPickDetecting(true);
        // Forced, so a song that already has a key is analysed again.
        enqueueKeyDetection({path}, true);
    });
    // A song with no key at all is queued when the dialog opens, without jumping the queue.
    if (t && t->userKey.isEmpty() && t->detectedKey.isEmpty())
        enqueueKeyDetection({path}, false);

    emit keyDialogOpened(path);
    // Modal; worker results and the button slots above run inside this event loop.
    const int result = dialog.exec();

    QAbstractButton* checked = group->checkedButton();
    const QString chosen = checked ? checked->property("keyId").toString() : kUnknownCell;
    // Cleared before the result is handled, so later worker results no longer touch the closed
    // dialog's widgets.
    keyPickGroup_ = nullptr;
    keyPickStatus_ = nullptr;
    keyPickDetectButton_ = nullptr;
    keyPickTuning_ = nullptr;
    keyPickCorrect_ = nullptr;
    keyPickDetectPath_.clear();

    if (result != QDialog::Accepted) {
        // On cancel a pressed correction is undone: playback returns to what was heard and the
        // library to the stored value, possibly none.
        if (corrected) {
            emit fineTuningRequested(path, heardCents);
            library_.setPitchCents(path, storedCents);
        }
        return;
    }
    // userKeyFromPending turns the chosen cell id, the unknown cell included, into what is stored
    // as the user's key.
    library_.setUserKey(path, userKeyFromPending(chosen));
    emit searchIndexStale();
    emit trackKeyChanged(path);
    updateKeyUi();
}
