/*
 * Holds the open song's section list and sends every change through commit(), which stores it in
 * the library, takes back the library's stored copy, hands that to the waveform and emits
 * sectionsChanged. Edits work on a copy that SongSections checks, and commit only when the check
 * passes, so a rejected edit changes nothing. Deleting, clearing and importing over a list keep
 * the previous list in undo_, dropped when another song opens. Looping goes through the
 * transport's waveform-loop slot, and the jump keys compare the section under the playhead with
 * the A/B marks to choose between stepping the loop and seeking.
 */
#include "ui/sections/sections_controller.h"

#include "audio/audio_engine.h"
#include "library/label_file.h"
#include "library/library.h"
#include "library/native_names.h"
#include "library/song_sections.h"
#include "ui/files/file_dialogs.h"
#include "ui/sections/section_name_dialog.h"
#include "ui/transport/transport_controller.h"
#include "ui/transport/waveform_widget.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

namespace {

const QString kBoxTitle = QStringLiteral("段落");

} // namespace

SectionsController::SectionsController(QWidget* window, AudioEngine& engine, Library& library,
                                       TransportController& transport, WaveformWidget* waveform, QObject* parent)
    : QObject(parent), window_(window), engine_(engine), library_(library), transport_(transport), waveform_(waveform)
{
}

void SectionsController::onSongOpened(const QString& path)
{
    // Reopening the same path keeps undo_; another song drops it, so undo never restores one
    // song's list onto another.
    if (path != path_)
        undo_.reset();
    path_ = path;
    const LibraryTrack* t = library_.trackByPath(path);
    // A song without a library record starts with no sections.
    sections_ = t ? t->sections : QList<SongSection>();
    if (waveform_)
        waveform_->setSections(sections_);
    emit sectionsChanged();
}

qint64 SectionsController::songLengthMs() const
{
    // The engine's length wins only when it has this very song loaded with a known duration;
    // otherwise the library's stored length, or 0 without a record.
    if (engine_.hasFile() && engine_.currentPath() == path_ && engine_.durationMs() > 0)
        return engine_.durationMs();
    const LibraryTrack* t = library_.trackByPath(path_);
    return t ? t->durationMs : 0;
}

void SectionsController::commit(const QList<SongSection>& sections)
{
    sections_ = sections;
    // The library's stored list is taken back as the list, so the controller holds what the
    // library kept; without a record the given list stays.
    library_.setSections(path_, sections_);
    if (const LibraryTrack* t = library_.trackByPath(path_))
        sections_ = t->sections;
    if (waveform_)
        waveform_->setSections(sections_);
    emit sectionsChanged();
}

QString SectionsController::currentSectionName() const
{
    // Empty with no song or no file loaded.
    if (path_.isEmpty() || !engine_.hasFile())
        return {};
    return SongSections::displayName(sections_, SongSections::indexAt(sections_, engine_.positionMs()));
}

bool SectionsController::isCurrentLoop(const SongSection& s) const
{
    // A section counts as looped only when both marks equal its edges exactly.
    return transport_.hasAbLoop() && transport_.markAMs() == s.startMs && transport_.markBMs() == s.endMs;
}

void SectionsController::saveAbAsSection()
{
    if (path_.isEmpty() || !engine_.hasFile()) {
        emit noticeRaised(QStringLiteral("先打开一首歌"));
        return;
    }
    if (!transport_.hasAbLoop()) {
        emit noticeRaised(QStringLiteral("先设置 A/B 循环，再保存为段落"));
        return;
    }
    // The prompt starts at the first preset name.
    QString name = SectionNameDialog::presets().first();
    if (!SectionNameDialog::ask(window_, QStringLiteral("保存为段落"), &name))
        return;
    // Uses the transport's effective loop edges rather than the raw marks.
    addSection(transport_.effectiveLoopStartMs(), transport_.effectiveLoopEndMs(), name);
}

bool SectionsController::addSection(qint64 startMs, qint64 endMs, const QString& name)
{
    if (path_.isEmpty())
        return false;
    QList<SongSection> next = sections_;
    // Edges are ordered first, so a reversed pair still makes a section; a negative result from
    // insert means it was rejected and nothing is stored.
    if (SongSections::insert(next, SongSection{name, std::min(startMs, endMs), std::max(startMs, endMs)}, songLengthMs()) < 0) {
        emit noticeRaised(QStringLiteral("段落太短或超出歌曲，未保存"));
        return false;
    }
    commit(next);
    // A blank name is reported as 段落.
    emit noticeRaised(QStringLiteral("已保存段落“%1”").arg(name.trimmed().isEmpty() ? QStringLiteral("段落") : name.trimmed()));
    return true;
}

void SectionsController::splitAtPlayhead()
{
    if (path_.isEmpty() || !engine_.hasFile())
        return;
    QList<SongSection> next = sections_;
    // No split at this position leaves the list untouched.
    if (!SongSections::splitAt(next, engine_.positionMs(), songLengthMs()))
        return;
    commit(next);
}

void SectionsController::loopSection(int index)
{
    if (index < 0 || index >= sections_.size())
        return;
    const SongSection s = sections_.at(index);
    // The same path as the A/B buttons and the A/B dialog: trainer, lead-in and export follow.
    transport_.onWaveformLoopChanged(s.startMs, s.endMs);
    // After the loop is set, playback moves to the section's start.
    transport_.seekToMs(s.startMs);
}

void SectionsController::jumpToPrevious()
{
    if (!engine_.hasFile())
        return;
    // -1 when the playhead sits in a gap or there are no sections.
    const int current = SongSections::indexAt(sections_, engine_.positionMs());
    // Looping a section, the keys step the loop; otherwise they move the playhead.
    if (current >= 0 && isCurrentLoop(sections_.at(current))) {
        // Looping the first section, the previous key loops it again from its start, since the
        // index stops at 0.
        loopSection(std::max(0, current - 1));
        return;
    }
    // Not looping, playback seeks to the previous section's start; -1 means there is none and
    // nothing moves.
    const int i = SongSections::previousIndex(sections_, engine_.positionMs());
    if (i >= 0)
        transport_.seekToMs(sections_.at(i).startMs);
}

void SectionsController::jumpToNext()
{
    if (!engine_.hasFile())
        return;
    const int current = SongSections::indexAt(sections_, engine_.positionMs());
    if (current >= 0 && isCurrentLoop(sections_.at(current))) {
        // Looping the last section, the next key does nothing.
        if (current + 1 < sections_.size())
            loopSection(current + 1);
        return;
    }
    const int i = SongSections::nextIndex(sections_, engine_.positionMs());
    if (i >= 0)
        transport_.seekToMs(sections_.at(i).startMs);
}

void SectionsController::onSectionEdgeMoved(int index, bool endEdge, qint64 ms)
{
    if (index < 0 || index >= sections_.size())
        return;
    // Tested before the edit, because once the edge moves the section no longer matches the marks.
    const bool looped = isCurrentLoop(sections_.at(index));
    QList<SongSection> next = sections_;
    if (!SongSections::moveEdge(next, index, endEdge, ms, songLengthMs()))
        return;
    commit(next);
    // A loop on the section follows its edge.
    if (looped && index < sections_.size())
        transport_.onWaveformLoopChanged(sections_.at(index).startMs, sections_.at(index).endMs);
}

bool SectionsController::renameSection(int index, const QString& name)
{
    // SongSections::rename checks the index itself, so none is checked here.
    QList<SongSection> next = sections_;
    if (!SongSections::rename(next, index, name))
        return false;
    commit(next);
    return true;
}

void SectionsController::askRenameSection(int index)
{
    if (index < 0 || index >= sections_.size())
        return;
    QString name = sections_.at(index).name;
    if (SectionNameDialog::ask(window_, QStringLiteral("重命名段落"), &name))
        renameSection(index, name);
}

void SectionsController::deleteSection(int index)
{
    if (index < 0 || index >= sections_.size())
        return;
    // Overwrites any earlier undo, so only the latest deletion or clearing can be undone.
    undo_ = sections_;
    QList<SongSection> next = sections_;
    // The display name is taken before the removal shifts the indices.
    const QString name = SongSections::displayName(next, index);
    next.removeAt(index);
    commit(next);
    emit noticeRaised(QStringLiteral("已删除段落“%1”").arg(name));
}

void SectionsController::clearSections()
{
    // Clearing an empty list does nothing and keeps any pending undo.
    if (sections_.isEmpty())
        return;
    undo_ = sections_;
    commit({});
    emit noticeRaised(QStringLiteral("已清除全部段落"));
}

void SectionsController::undoDelete()
{
    if (!undo_)
        return;
    // Copied before reset, so a second undo does nothing and the undo itself cannot be undone.
    const QList<SongSection> back = *undo_;
    undo_.reset();
    commit(back);
}

bool SectionsController::importLabelFile(const QString& file, QString* error)
{
    if (path_.isEmpty()) {
        *error = QStringLiteral("没有打开的歌曲");
        return false;
    }
    QList<SongSection> read;
    // A failed read leaves the list and undo_ as they were.
    if (!LabelFile::read(file, songLengthMs(), &read, error))
        return false;
    // Importing onto an empty list keeps undo_ as it was.
    if (!sections_.isEmpty())
        undo_ = sections_;
    commit(read);
    return true;
}

bool SectionsController::exportLabelFile(const QString& file, QString* error) const
{
    // An empty list is refused with a reason rather than written as an empty file.
    if (sections_.isEmpty()) {
        *error = QStringLiteral("这首歌还没有段落");
        return false;
    }
    return LabelFile::write(file, sections_, error);
}

void SectionsController::onImportLabels()
{
    if (path_.isEmpty())
        return;
    // The dialog opens in the song's folder.
    QFileDialog dialog(window_, QStringLiteral("导入段落（标签文件）"), QFileInfo(path_).absolutePath(),
                       QStringLiteral("标签文件 (*.txt);;所有文件 (*)"));
    configureQtFileDialog(dialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // An empty list means the dialog was cancelled.
    const QStringList chosen = runFileDialog(dialog);
    if (chosen.isEmpty())
        return;
    QString error;
    if (!importLabelFile(chosen.first(), &error))
        QMessageBox::warning(window_, kBoxTitle,
                             QStringLiteral("无法导入 %1：\n%2").arg(readableName(QFileInfo(chosen.first()).fileName()), error));
}

void SectionsController::onExportLabels()
{
    if (path_.isEmpty())
        return;
    const QFileInfo song(path_);
    // Suggests the song's name with a .txt suffix in its folder: /music/a.live.mp3 becomes
    // /music/a.live.txt, since completeBaseName drops only the last suffix.
    const QString file = pickSaveFile(window_, QStringLiteral("导出段落（标签文件）"),
                                      song.absolutePath() + u'/' + song.completeBaseName() + QStringLiteral(".txt"),
                                      QStringLiteral("标签文件 (*.txt)"), QStringLiteral("txt"));
    if (file.isEmpty())
        return;
    QString error;
    if (!exportLabelFile(file, &error))
        QMessageBox::warning(window_, kBoxTitle, QStringLiteral("无法导出段落：\n%1").arg(error));
}

void SectionsController::fillMenu(QMenu* menu, const QString& path)
{
    // Only the open song's menu gets the editing commands; another song shows its stored sections
    // to loop and nothing more.
    const bool open = !path_.isEmpty() && path == path_;
    const LibraryTrack* t = library_.trackByPath(path);
    const QList<SongSection> list = open ? sections_ : (t ? t->sections : QList<SongSection>());
    QMenu* sub = menu->addMenu(QStringLiteral("段落"));
    sub->setObjectName(QStringLiteral("sectionsMenu"));
    for (int i = 0; i < list.size(); ++i) {
        const SongSection& s = list.at(i);
        const QString label = QStringLiteral("%1  %2–%3").arg(SongSections::displayName(list, i), formatMs(s.startMs), formatMs(s.endMs));
        // The first nine entries are numbered 1 to 9.
        QAction* a = sub->addAction(i < 9 ? QStringLiteral("%1. %2").arg(i + 1).arg(label) : label);
        a->setObjectName(QStringLiteral("loopSection%1").arg(i + 1));
        connect(a, &QAction::triggered, this, [this, path, i] {
            // A section of another song first opens that song through the transport; if that
            // fails, nothing is looped.
            if (path != path_) {
                if (!transport_.playPath(path, true, true, false))
                    return;
                onSongOpened(path);
            }
            loopSection(i);
        });
    }
    if (list.isEmpty())
        sub->addAction(QStringLiteral("（没有段落）"))->setEnabled(false);
    if (!open)
        return;
    sub->addSeparator();
    if (!list.isEmpty()) {
        QMenu* rename = sub->addMenu(QStringLiteral("重命名段落"));
        QMenu* remove = sub->addMenu(QStringLiteral("删除段落"));
        for (int i = 0; i < list.size(); ++i) {
            const QString name = SongSections::displayName(list, i);
            // Queued, so the modal rename dialog starts only after the menu's trigger handling has
            // returned; import and export below are queued the same way.
            connect(rename->addAction(name), &QAction::triggered, this, [this, i] { askRenameSection(i); }, Qt::QueuedConnection);
            connect(remove->addAction(name), &QAction::triggered, this, [this, i] { deleteSection(i); });
        }
        connect(sub->addAction(QStringLiteral("清除全部段落")), &QAction::triggered, this, &SectionsController::clearSections);
    }
    QAction* undo = sub->addAction(QStringLiteral("撤销删除段落"));
    undo->setObjectName(QStringLiteral("undoSectionDelete"));
    // Disabled unless a deletion, clearing or import left a list to restore.
    undo->setEnabled(canUndoDelete());
    connect(undo, &QAction::triggered, this, &SectionsController::undoDelete);
    sub->addSeparator();
    connect(sub->addAction(QStringLiteral("导入标签文件…")), &QAction::triggered, this, &SectionsController::onImportLabels,
            Qt::QueuedConnection);
    QAction* exportAction = sub->addAction(QStringLiteral("导出标签文件…"));
    // Export is disabled when there are no sections.
    exportAction->setEnabled(!list.isEmpty());
    connect(exportAction, &QAction::triggered, this, &SectionsController::onExportLabels, Qt::QueuedConnection);
}
