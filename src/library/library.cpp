/*
 * Keeps the song library in memory as a list of tags, a list of read-only track records behind
 * shared pointers, and a hash from path to the index of the first record with that path. Every
 * change takes the writer's change lock, swaps in new record pointers, then calls changed() so the
 * writer rewrites the file later. load() first flushes pending writes, then reads the file,
 * rebuilds the index, and uses the read status to decide whether writes are allowed or the damaged
 * file must be set aside. A scan is split in two: compareWalk reads only a snapshot it is given,
 * and applyWalkChanges and applyProbes reconcile its result with the records as they are now. Song
 * faults live in their own hash, which the writer is never given.
 */
#include "library/library.h"

#include "key/key_id.h"
#include "library/folder_walk.h"
#include "library/library_file.h"
#include "library/library_paths.h"
#include "library/native_names.h"
#include "library/song_sections.h"
#include "library/track_meta.h"
#include "sorvane_core.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>

using library_paths::cleaned;
using library_paths::cleanedDir;
using library_paths::isUnderCleaned;

namespace {

// The messages addTag and renameTag put into errorMessage; empty names are checked before
// duplicate names.
const QString kTagEmpty = QStringLiteral("标签名不能为空");
const QString kTagExists = QStringLiteral("标签名已存在");
const QString kTagUnknown = QStringLiteral("标签不存在");

// A random UUID without braces, used as the id of both new track records and new tags.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Builds a record from a fresh probe. metaProbed is set even when the probe read no credits, so
// incompleteSongs(true) never lists the record again for credits.
LibraryTrack newRecord(const SongProbe& p)
{
    LibraryTrack t;
    t.id = newId();
    t.path = p.path;
    t.category = p.category;
    t.durationMs = p.durationMs;
    t.artist = p.credits.artist;
    t.composer = p.credits.composer;
    t.lyricist = p.credits.lyricist;
    t.arranger = p.credits.arranger;
    t.metaProbed = true;
    return t;
}

} // namespace

// The target tempo is clamped with the clamped start as its lower bound, so it never ends up below
// the start. For example, start 300 and target 100 become 225 and 225.
TrainerSettings clampedTrainerSettings(const TrainerSettings& s)
{
    TrainerSettings c;
    c.startTempo = std::clamp(s.startTempo, 25, 225);
    c.targetTempo = std::clamp(s.targetTempo, c.startTempo, 225);
    c.stepPercent = std::clamp(s.stepPercent, 1, 100);
    c.passesPerStep = std::clamp(s.passesPerStep, 1, 99);
    c.gapMs = std::clamp(s.gapMs, 0, 10000);
    c.leadInMs = std::clamp(s.leadInMs, 0, 5000);
    return c;
}

// Takes the text after the last '/', or the whole string when there is none (lastIndexOf gives -1,
// so mid starts at 0). The core decides support from that name passed as UTF-8; a nonzero result
// means supported.
bool isSupportedAudioPath(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    return sorvane_is_supported_media_name(name.toUtf8().constData()) != 0;
}

Library::Library() = default;

Library::~Library() = default; // the writer flushes first

QString Library::filePath() const { return LibraryFile::currentPath(); }

// Only marks the current file dirty; the write happens later on the writer's side.
void Library::changed() { writer_.markDirty(filePath()); }

bool Library::load()
{
    writer_.flush(); // the file must hold this instance's last changes before it is read back
    const QString path = filePath();
    LibraryFile::adoptLegacy(path);
    LibraryFile::Content content;
    QString reason;
    // The status is read here, but the content is installed below whatever it says. For a file
    // that cannot be read, content keeps whatever LibraryFile::read left in it.
    const LibraryFile::ReadStatus status = LibraryFile::read(path, &content, &reason);
    {
        // Tags, records and index are all replaced under one lock, so the writer never takes a
        // snapshot that mixes the old library with the new one.
        const auto lock = writer_.lockForChange();
        tags_ = std::move(content.tags);
        tracks_.clear();
        tracks_.reserve(content.tracks.size());
        for (LibraryTrack& t : content.tracks)
            tracks_.append(std::make_shared<const LibraryTrack>(std::move(t)));
        rebuildIndex();
    }
    // The report and both writer flags are reset before the status sets them again, so a second
    // load does not carry over the previous file's state.
    loadReport_ = LibraryLoadReport{};
    loadReport_.file = path;
    writer_.setAsideBeforeNextWrite(false);
    writer_.refuseWrites({});
    switch (status) {
    case LibraryFile::ReadStatus::Missing:
    case LibraryFile::ReadStatus::Read:
        // When the read dropped anything, a rewrite makes the file match what was kept.
        if (content.dropped)
            changed();
        return true;
    case LibraryFile::ReadStatus::Unreadable:
        // Perhaps only its permissions are wrong: what it holds must survive this session.
        loadReport_.kind = LibraryLoadReport::Kind::Unreadable;
        loadReport_.error = reason;
        writer_.refuseWrites(QStringLiteral("资料库文件无法读取，为免覆盖它，不写入"));
        return false;
    case LibraryFile::ReadStatus::Damaged:
        loadReport_.kind = LibraryLoadReport::Kind::Damaged;
        // Counts the records that were read from the damaged file before it is moved aside.
        loadReport_.recoveredSongs = int(tracks_.size());
        // After a successful move, the recovered records become the new file, unless nothing was
        // recovered. If the move fails, nothing is written now and the writer retries the move
        // before it replaces the file.
        if (LibraryFile::setAside(path, &loadReport_.asideCopy, &loadReport_.error)) {
            if (!tracks_.isEmpty() || !tags_.isEmpty())
                changed(); // what was saved of it becomes the library file
        } else {
            writer_.setAsideBeforeNextWrite(true); // tried again before any write replaces it
        }
        return false;
    }
    // Reached only for a status not listed above.
    return false;
}

// Serializes on the calling thread and bypasses the writer. No dirty mark is made and the
// library's own file is untouched.
bool Library::saveCopyTo(const QString& path, QString* error) const
{
    return LibraryFile::writeAtomic(path, LibraryFile::serialize(tags_, tracks_), error);
}

bool Library::save() { return writer_.writeNow(filePath()); }

bool Library::flush() { return writer_.flush(); }

// An exact string match on the path, with no cleaning. Returns -1 when the path is unknown.
qsizetype Library::indexOfPath(const QString& path) const
{
    const auto it = indexByPath_.constFind(path);
    return it == indexByPath_.constEnd() ? -1 : *it;
}

const LibraryTrack* Library::trackByPath(const QString& path) const
{
    const qsizetype i = indexOfPath(path);
    return i < 0 ? nullptr : tracks_.at(i).get();
}

// A linear search over the tags, giving the position of the first tag with that id.
int Library::indexOfTag(const QString& id) const
{
    for (qsizetype i = 0; i < tags_.size(); ++i) {
        if (tags_.at(i).id == id)
            return int(i);
    }
    return -1;
}

// The index keeps the first record for each path, so a second record appended with a known path is
// stored but never found by path. Callers hold the change lock.
void Library::appendTrack(LibraryTrack track)
{
    const QString path = track.path;
    tracks_.append(std::make_shared<const LibraryTrack>(std::move(track)));
    if (!indexByPath_.contains(path))
        indexByPath_.insert(path, tracks_.size() - 1);
}

// Replaces the pointer only and leaves indexByPath_ untouched. A caller that changes the record's
// path must call rebuildIndex itself, as repath does.
void Library::storeTrack(qsizetype i, LibraryTrack track)
{
    tracks_[i] = std::make_shared<const LibraryTrack>(std::move(track));
}

// Scans in order and skips paths already present, so the first record of a duplicated path wins,
// as in appendTrack.
void Library::rebuildIndex()
{
    indexByPath_.clear();
    indexByPath_.reserve(tracks_.size());
    for (qsizetype i = 0; i < tracks_.size(); ++i) {
        const QString& p = tracks_.at(i)->path;
        if (!indexByPath_.contains(p))
            indexByPath_.insert(p, i);
    }
}

// An unknown path yields a default-constructed TrackPlayback.
TrackPlayback Library::trackPlayback(const QString& path) const
{
    const LibraryTrack* t = trackByPath(path);
    if (!t)
        return {};
    return {t->pitchSemiTones, t->tempoPercent, t->markAMs, t->markBMs, t->positionMs, t->bookmarks};
}

QString Library::effectiveKey(const QString& path) const
{
    const LibraryTrack* t = trackByPath(path);
    if (!t)
        return {};
    // A key set by the user overrides the detected one; an empty userKey falls back to detection.
    return t->userKey.isEmpty() ? t->detectedKey : t->userKey;
}

QString Library::creditsText(const QString& path) const
{
    const LibraryTrack* t = trackByPath(path);
    if (!t)
        return {};
    return TrackCredits{t->artist, t->composer, t->lyricist, t->arranger}.display();
}

QString Library::videoPathFor(const QString& path) const
{
    const LibraryTrack* t = trackByPath(path);
    // The stored video path is returned only while that file exists now. The record itself is left
    // unchanged.
    if (!t || t->videoPath.isEmpty() || !QFileInfo::exists(t->videoPath))
        return {};
    return t->videoPath;
}

QStringList Library::favoritePaths() const
{
    QStringList out;
    // Records whose file name the core does not accept as audio are left out, both here and in the
    // two folder queries below.
    for (const LibraryTrack& t : tracks()) {
        if (t.favorite && isSupportedAudioPath(t.path))
            out << t.path;
    }
    return out;
}

QStringList Library::pathsUnderDir(const QString& absDir) const
{
    // An empty directory returns nothing instead of every song.
    if (absDir.isEmpty())
        return {};
    // Both sides are compared in cleaned form, so differences in how the same directory path is
    // spelled do not hide songs.
    const QString dir = cleanedDir(absDir);
    QStringList out;
    for (const LibraryTrack& t : tracks()) {
        if (isUnderCleaned(cleaned(t.path), dir) && isSupportedAudioPath(t.path))
            out << t.path;
    }
    return out;
}

QStringList Library::pathsInFolder(const QString& folder) const
{
    QStringList out;
    // The trailing '/' keeps folder "Rock" matching "Rock" and "Rock/Live" but not "Rockabilly".
    // An empty folder matches only uncategorised songs.
    const QString prefix = folder + u'/';
    for (const LibraryTrack& t : tracks()) {
        const bool match = folder.isEmpty() ? t.category.isEmpty()
                                            : t.category == folder || t.category.startsWith(prefix);
        if (match && isSupportedAudioPath(t.path))
            out << t.path;
    }
    return out;
}

QStringList Library::firstLevelFolders() const
{
    QSet<QString> seen;
    QStringList out;
    for (const LibraryTrack& t : tracks()) {
        if (t.category.isEmpty())
            continue;
        // Takes the part before the first '/': "A/B/C" gives "A". The set keeps each name once,
        // and the list is then sorted in locale order.
        const QString first = t.category.section(u'/', 0, 0);
        if (!seen.contains(first)) {
            seen.insert(first);
            out << first;
        }
    }
    std::sort(out.begin(), out.end(),
              [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
    return out;
}

QStringList Library::filteredPaths(const QString& tagId) const
{
    QStringList out;
    for (const LibraryTrack& t : tracks()) {
        // An empty tag id passes every record; unlike the folder queries, there is no audio-name
        // check here.
        if (tagId.isEmpty() || t.tagIds.contains(tagId))
            out << t.path;
    }
    return out;
}

QStringList Library::tagNamesForPath(const QString& path) const
{
    const LibraryTrack* t = trackByPath(path);
    if (!t)
        return {};
    QStringList out;
    for (const QString& id : t->tagIds) {
        const int i = indexOfTag(id);
        if (i >= 0)
            out << tags_.at(i).name;
    }
    return out;
}

QStringList Library::pathsNeedingKeyDetection() const
{
    QStringList out;
    for (const LibraryTrack& t : tracks()) {
        // Listed when no key was detected or no tuning was measured (tuningCents unset).
        if (t.detectedKey.isEmpty() || !t.tuningCents)
            out << t.path;
    }
    return out;
}

bool Library::hasTagName(const QString& name, const QString& exceptId) const
{
    // An exact, case-sensitive comparison. exceptId lets renameTag skip the tag being renamed.
    return std::any_of(tags_.cbegin(), tags_.cend(),
                       [&](const LibraryTag& t) { return t.id != exceptId && t.name == name; });
}

int Library::addTracks(const QStringList& paths, const QString& extraTagId)
{
    int count = 0;
    for (const QString& p : paths) {
        if (p.isEmpty())
            continue;
        // Relative paths resolve against the current directory. Records are keyed by this absolute
        // form.
        const QString abs = QFileInfo(p).absoluteFilePath();
        if (abs.isEmpty() || !isSupportedAudioPath(abs))
            continue;
        // A song already known only gains the extra tag, and that counts toward the result. With
        // no tag to add, it is skipped without counting.
        if (const LibraryTrack* known = trackByPath(abs)) {
            if (!extraTagId.isEmpty() && !known->tagIds.contains(extraTagId)) {
                LibraryTrack t = *known;
                t.tagIds << extraTagId;
                const auto lock = writer_.lockForChange();
                storeTrack(indexOfPath(abs), std::move(t));
                ++count;
            }
            continue;
        }
        SongProbe probe;
        probe.path = abs;
        runSongProbe(probe); // outside the change lock: the writer never waits on file reading
        // An empty probe still adds the record, but marks the song unplayable for this run.
        if (probe.empty)
            faults_.insert(abs, SongFault::Unplayable);
        LibraryTrack t = newRecord(probe);
        if (!extraTagId.isEmpty())
            t.tagIds << extraTagId;
        // The lock is taken per song after its probe, so a slow file never holds the writer up.
        const auto lock = writer_.lockForChange();
        appendTrack(std::move(t));
        ++count;
    }
    // One dirty mark covers the whole batch.
    if (count > 0)
        changed();
    return count;
}

// Refused for paths already known. The record is marked sessionOnly and changed() is never called,
// so no write is triggered.
bool Library::addSessionTrack(const QString& path)
{
    const QString abs = QFileInfo(path).absoluteFilePath();
    if (abs.isEmpty() || !isSupportedAudioPath(abs) || trackByPath(abs))
        return false;
    SongProbe probe;
    probe.path = abs;
    runSongProbe(probe);
    if (probe.empty)
        faults_.insert(abs, SongFault::Unplayable);
    LibraryTrack t = newRecord(probe);
    t.sessionOnly = true;
    {
        // Taken even though nothing is marked dirty, because the writer reads tracks_ under this
        // lock.
        const auto lock = writer_.lockForChange();
        appendTrack(std::move(t));
    }
    return true; // nothing to write
}

WalkChanges Library::compareWalk(const FolderWalkResult& walk, const LibraryTracksView::List& records)
{
    WalkChanges out;
    // Skipped entries are passed through unchanged for the caller to report.
    out.skipped = walk.skipped;
    if (walk.groups.isEmpty())
        return out; // every group folder unreachable: keep every record

    // byPath is keyed by the stored path as written, while foundSet below holds cleaned paths.
    QHash<QString, const LibraryTrack*> byPath;
    byPath.reserve(records.size());
    // Backwards, so the first record of a path wins, as in the library's index.
    for (qsizetype i = records.size() - 1; i >= 0; --i)
        byPath.insert(records.at(i)->path, records.at(i).get());

    QSet<QString> foundSet;
    foundSet.reserve(walk.files.size());
    QSet<QString> queued;
    // A file already known yields a category change only when its category differs. A new file is
    // queued for probing once, even if the walk lists it twice.
    for (const auto& f : walk.files) {
        foundSet.insert(cleaned(f.path));
        const auto it = byPath.constFind(f.path);
        if (it != byPath.constEnd()) {
            if ((*it)->category != f.category)
                out.categories.append({f.path, f.category});
        } else if (!queued.contains(f.path)) {
            queued.insert(f.path);
            SongProbe p;
            p.path = f.path;
            p.category = f.category;
            out.fresh << p;
        }
    }

    // Pruned: under a scanned group folder, not found, the file known to be
    // gone, and no folder on its way that could not be listed.
    QStringList groups;
    for (const QString& g : walk.groups)
        groups << cleanedDir(g);
    QSet<QString> gone;
    // gone makes sure a path held by several records is reported only once.
    for (const auto& r : records) {
        const QString p = cleaned(r->path);
        if (foundSet.contains(p) || gone.contains(r->path))
            continue;
        const auto under = [&](const QString& d) { return isUnderCleaned(p, d); };
        if (std::none_of(groups.cbegin(), groups.cend(), under))
            continue;
        // Example: with group /music and unlisted folder /music/a, the record /music/a/x.mp3 is
        // kept, since its absence proves nothing.
        if (std::any_of(walk.unknownDirs.cbegin(), walk.unknownDirs.cend(), under))
            continue;
        // A dangling symbolic link still counts as present, so its record is not pruned.
        if (!nativeExists(r->path) && !QFileInfo(r->path).isSymLink()) {
            gone.insert(r->path);
            out.gone << r->path;
        }
    }
    return out;
}

QList<SongProbe> Library::applyWalkChanges(const WalkChanges& walk, int* changes)
{
    *changes = 0;
    // The comparison ran on a snapshot, so each path is looked up again and its category compared
    // once more before anything is stored.
    auto lock = writer_.lockForChange();
    for (const auto& [path, category] : walk.categories) {
        const qsizetype i = indexOfPath(path);
        if (i >= 0 && tracks_.at(i)->category != category) {
            LibraryTrack t = *tracks_.at(i);
            t.category = category;
            storeTrack(i, std::move(t));
            ++*changes;
        }
    }
    if (!walk.gone.isEmpty()) {
        const QSet<QString> gone(walk.gone.cbegin(), walk.gone.cend());
        // Every record with a gone path is removed, duplicates included. Indices shift as a
        // result, so the index is rebuilt.
        const qsizetype removed = tracks_.removeIf([&](const auto& r) { return gone.contains(r->path); });
        if (removed > 0) {
            *changes += int(removed);
            rebuildIndex();
        }
    }
    // The lock is released before changed() marks the file dirty.
    lock.unlock();
    if (*changes > 0)
        changed();
    QList<SongProbe> fresh;
    fresh.reserve(walk.fresh.size());
    // Drops new songs that got a record after compareWalk ran, for example through addTracks.
    for (const SongProbe& p : walk.fresh) {
        if (indexOfPath(p.path) < 0)
            fresh << p;
    }
    return fresh;
}

QList<SongProbe> Library::applyWalk(const FolderWalkResult& walk, int* changes)
{
    return applyWalkChanges(compareWalk(walk, tracks_), changes);
}

QList<SongProbe> Library::incompleteSongs(bool creditsOnly) const { return incompleteSongs(tracks_, creditsOnly); }

QList<SongProbe> Library::incompleteSongs(const LibraryTracksView::List& records, bool creditsOnly)
{
    QList<SongProbe> out;
    for (const auto& r : records) {
        const LibraryTrack& t = *r;
        const bool wantDuration = t.durationMs < 1;
        // In creditsOnly mode, a record is skipped when its credits were read or its file is
        // missing. Otherwise it is skipped only when its length is known and its credits were
        // read. Example: durationMs 0 with metaProbed true is listed for its length alone in full
        // mode, but never in creditsOnly mode.
        if (creditsOnly ? t.metaProbed || !nativeExists(t.path) : !wantDuration && t.metaProbed)
            continue;
        SongProbe p;
        p.path = t.path;
        p.isNew = false;
        p.wantDuration = wantDuration;
        p.wantCredits = !t.metaProbed;
        out << p;
    }
    return out;
}

QStringList Library::applyProbes(const QList<SongProbe>& probes)
{
    QStringList touched;
    // Records already known that have just become unplayable. They are returned to the caller, but
    // they cause no write.
    QStringList marked; // shown differently, nothing to write
    {
        const auto lock = writer_.lockForChange();
        for (const SongProbe& p : probes) {
            const qsizetype i = indexOfPath(p.path);
            // setSongFault returns true only when the fault is new, so a song already marked is
            // not listed again.
            if (p.empty && setSongFault(p.path, SongFault::Unplayable) && !p.isNew && i >= 0)
                marked << p.path;
            if (p.isNew) {
                if (i >= 0)
                    continue; // added meanwhile (addTracks, another scan)
                appendTrack(newRecord(p));
                touched << p.path;
                continue;
            }
            if (i < 0)
                continue; // removed meanwhile
            const LibraryTrack& now = *tracks_.at(i);
            // A length is filled only when it is still unknown and the probe found a positive one.
            // Credits are filled only if they were never read, so neither overwrites data gathered
            // meanwhile.
            const bool duration = p.wantDuration && now.durationMs < 1 && p.durationMs > 0;
            const bool credits = p.creditsRead && !now.metaProbed;
            if (!duration && !credits)
                continue;
            LibraryTrack t = now;
            if (duration)
                t.durationMs = p.durationMs;
            if (credits) {
                t.artist = p.credits.artist;
                t.composer = p.credits.composer;
                t.lyricist = p.credits.lyricist;
                t.arranger = p.credits.arranger;
                t.metaProbed = true;
            }
            storeTrack(i, std::move(t));
            touched << p.path;
        }
    }
    // Only stored changes mark the file dirty. The marked paths are appended afterwards, each
    // once.
    if (!touched.isEmpty())
        changed();
    for (const QString& path : std::as_const(marked)) {
        if (!touched.contains(path))
            touched << path;
    }
    return touched;
}

int Library::syncFromHomes(const QStringList& homePaths)
{
    int changes = 0;
    // The walk's new songs are probed together with known records still missing credits, one after
    // another on this thread.
    QList<SongProbe> fresh = applyWalk(FolderWalk::run(homePaths), &changes);
    fresh += incompleteSongs(true);
    for (SongProbe& p : fresh)
        runSongProbe(p);
    // The total counts walk changes plus the paths applyProbes returns, which include songs that
    // were only marked unplayable.
    return changes + int(applyProbes(fresh).size());
}

int Library::syncFromHome(const QString& homePath) { return syncFromHomes(QStringList{homePath}); }

// Removes only the first record with this path, since the index points at it. The index is rebuilt
// because later indices shift. Any fault recorded for the path stays.
bool Library::removeTrackByPath(const QString& path)
{
    const qsizetype i = indexOfPath(path);
    if (i < 0)
        return false;
    {
        const auto lock = writer_.lockForChange();
        tracks_.removeAt(i);
        rebuildIndex();
    }
    changed();
    return true;
}

bool Library::repath(const QString& oldPath, const QString& newPath)
{
    const qsizetype i = indexOfPath(oldPath);
    if (i < 0 || newPath.isEmpty())
        return false;
    // The target is stored in its absolute, cleaned form. It is refused when another record
    // already holds it, unless it is just the cleaned form of the old path.
    const QString target = QDir::cleanPath(QFileInfo(newPath).absoluteFilePath());
    if (target.isEmpty())
        return false;
    if (target != QDir::cleanPath(oldPath) && trackByPath(target))
        return false;
    {
        LibraryTrack t = *tracks_.at(i);
        t.path = target;
        const auto lock = writer_.lockForChange();
        storeTrack(i, std::move(t));
        // The path changed, so the index must be rebuilt; storeTrack alone would leave the old key
        // in place.
        rebuildIndex();
    }
    // A fault recorded for the old path moves with the record.
    if (const SongFault fault = faults_.take(oldPath); fault != SongFault::None)
        faults_.insert(target, fault);
    changed();
    return true;
}

void Library::clearTracks()
{
    {
        // Clears records and index together. Tags and faults are kept.
        const auto lock = writer_.lockForChange();
        tracks_.clear();
        indexByPath_.clear();
    }
    changed();
}

// The setters share one shape: look up, change under the lock, mark dirty.
template <typename Change> bool Library::changeTrack(const QString& path, Change&& change)
{
    // Returns true whenever the path is known, even when change reports nothing to store. In that
    // case nothing is stored or marked dirty, so the return value does not mean anything changed.
    const qsizetype i = indexOfPath(path);
    if (i < 0)
        return false;
    // The copy is edited outside the lock; only the pointer swap happens under it.
    LibraryTrack t = *tracks_.at(i);
    if (!change(t))
        return true;
    {
        const auto lock = writer_.lockForChange();
        storeTrack(i, std::move(t));
    }
    changed();
    return true;
}

bool Library::setDetectedKey(const QString& path, const QString& keyId, bool uncertain, const QString& alternative)
{
    // Normalised once, outside the record. The lambda always returns true, so even an unchanged
    // key marks the file dirty.
    const QString major = majorKeyId(keyId);
    const QString other = otherUnsureKey(major, uncertain, alternative);
    return changeTrack(path, [&](LibraryTrack& t) {
        t.detectedKey = major;
        t.keyUncertain = uncertain;
        t.keyAlternative = other;
        return true;
    });
}

bool Library::setUserKey(const QString& path, const QString& keyId)
{
    // An empty id clears the user key, so effectiveKey falls back to the detected one.
    const QString major = keyId.isEmpty() ? QString() : majorKeyId(keyId);
    return changeTrack(path, [&](LibraryTrack& t) {
        t.userKey = major;
        return true;
    });
}

// Returns false for an equal value, so changeTrack neither stores the record nor marks the file
// dirty.
template <typename T> static bool assignIfDifferent(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

bool Library::setDurationMs(const QString& path, qint64 ms)
{
    // Negative lengths are stored as 0, which incompleteSongs treats as an unknown length (below
    // 1).
    const qint64 v = std::max<qint64>(ms, 0);
    return changeTrack(path, [&](LibraryTrack& t) { return assignIfDifferent(t.durationMs, v); });
}

// None removes the entry instead of storing it. changed() is never called, because faults are not
// written.
bool Library::setSongFault(const QString& path, SongFault fault)
{
    if (songFault(path) == fault)
        return false;
    if (fault == SongFault::None)
        faults_.remove(path);
    else
        faults_.insert(path, fault);
    return true;
}

bool Library::setFavorite(const QString& path, bool on)
{
    return changeTrack(path, [&](LibraryTrack& t) { return assignIfDifferent(t.favorite, on); });
}

bool Library::setPlayed(const QString& path, bool on)
{
    return changeTrack(path, [&](LibraryTrack& t) { return assignIfDifferent(t.played, on); });
}

int Library::clearPlayed(const QStringList& paths)
{
    int count = 0;
    {
        // One lock and one dirty mark cover the whole list. Only records that were marked played
        // are copied and counted.
        const auto lock = writer_.lockForChange();
        for (const QString& p : paths) {
            const qsizetype i = indexOfPath(p);
            if (i >= 0 && tracks_.at(i)->played) {
                LibraryTrack t = *tracks_.at(i);
                t.played = false;
                storeTrack(i, std::move(t));
                ++count;
            }
        }
    }
    if (count > 0)
        changed();
    return count;
}

bool Library::setVideoPath(const QString& path, const QString& videoPath)
{
    return changeTrack(path, [&](LibraryTrack& t) { return assignIfDifferent(t.videoPath, videoPath); });
}

bool Library::setTrackPlayback(const QString& path, const TrackPlayback& playback)
{
    return changeTrack(path, [&](LibraryTrack& t) {
        // Pitch is clamped to -12..12 and tempo to 25..225; the A/B marks and bookmarks are stored
        // as given. The lambda always returns true, so every call marks the file dirty.
        t.pitchSemiTones = std::clamp(playback.pitchSemiTones, -12, 12);
        t.tempoPercent = std::clamp(playback.tempoPercent, 25, 225);
        t.markAMs = playback.markAMs;
        t.markBMs = playback.markBMs;
        t.positionMs = std::max<qint64>(playback.positionMs, 0);
        t.bookmarks = playback.bookmarks;
        return true;
    });
}

bool Library::setPitchCents(const QString& path, std::optional<int> cents)
{
    // nullopt passes through untouched and unsets the value. This applies to setTuningCents as
    // well.
    if (cents)
        cents = std::clamp(*cents, -50, 50);
    return changeTrack(path, [&](LibraryTrack& t) { return assignIfDifferent(t.pitchCents, cents); });
}

bool Library::setTuningCents(const QString& path, std::optional<int> cents)
{
    if (cents)
        cents = std::clamp(*cents, -50, 50);
    return changeTrack(path, [&](LibraryTrack& t) { return assignIfDifferent(t.tuningCents, cents); });
}

bool Library::setTrainerSettings(const QString& path, const TrainerSettings& settings)
{
    TrainerSettings c = clampedTrainerSettings(settings);
    return changeTrack(path, [&](LibraryTrack& t) {
        // The comparison uses the clamped values, so setting settings that clamp to what is
        // already stored marks nothing dirty.
        if (t.trainer && *t.trainer == c)
            return false;
        t.trainer = c;
        return true;
    });
}

bool Library::setSections(const QString& path, const QList<SongSection>& sections)
{
    return changeTrack(path, [&](LibraryTrack& t) {
        // Sanitised against the record's current length before it is compared with the stored
        // sections.
        return assignIfDifferent(t.sections, SongSections::sanitized(sections, t.durationMs));
    });
}

bool Library::addPracticeTime(const QString& path, qint64 ms, const QDate& day)
{
    // Zero or negative time is refused before any lookup. An invalid day adds the time but keeps
    // the previous practice day.
    if (ms <= 0)
        return false;
    return changeTrack(path, [&](LibraryTrack& t) {
        t.practiceMs += ms;
        if (day.isValid())
            t.practiceDay = day;
        return true;
    });
}

bool Library::setTrackTagIds(const QString& path, const QStringList& tagIds)
{
    // Drops repeated and unknown ids while keeping their order. Example: [a, x, a] with x unknown
    // gives [a].
    QStringList kept;
    for (const QString& id : tagIds) {
        if (!kept.contains(id) && indexOfTag(id) >= 0)
            kept << id;
    }
    return changeTrack(path, [&](LibraryTrack& t) {
        t.tagIds = kept;
        return true;
    });
}

QString Library::addTag(const QString& name, QString* errorMessage)
{
    const QString trimmed = name.trimmed();
    // The name is checked after trimming whitespace. An empty name is reported before a duplicate
    // one, and on failure an empty id is returned.
    const QString error = trimmed.isEmpty() ? kTagEmpty : hasTagName(trimmed) ? kTagExists : QString();
    if (!error.isEmpty()) {
        if (errorMessage)
            *errorMessage = error;
        return {};
    }
    LibraryTag tag{newId(), trimmed};
    {
        const auto lock = writer_.lockForChange();
        tags_.append(tag);
    }
    changed();
    return tag.id;
}

bool Library::renameTag(const QString& id, const QString& name, QString* errorMessage)
{
    const int i = indexOfTag(id);
    const QString trimmed = name.trimmed();
    // An unknown id is reported first. The tag's own id is excluded from the duplicate check, so
    // renaming a tag to its current name succeeds.
    const QString error = i < 0 ? kTagUnknown
        : trimmed.isEmpty()     ? kTagEmpty
        : hasTagName(trimmed, id) ? kTagExists
                                  : QString();
    if (!error.isEmpty()) {
        if (errorMessage)
            *errorMessage = error;
        return false;
    }
    {
        const auto lock = writer_.lockForChange();
        tags_[i].name = trimmed;
    }
    changed();
    return true;
}

bool Library::removeTag(const QString& id)
{
    const int i = indexOfTag(id);
    if (i < 0)
        return false;
    {
        // The tag and every reference to it are removed under one lock, so no snapshot shows a
        // record pointing at a removed tag.
        const auto lock = writer_.lockForChange();
        tags_.removeAt(i);
        for (qsizetype k = 0; k < tracks_.size(); ++k) {
            if (tracks_.at(k)->tagIds.contains(id)) {
                LibraryTrack t = *tracks_.at(k);
                t.tagIds.removeAll(id);
                storeTrack(k, std::move(t));
            }
        }
    }
    changed();
    return true;
}

// Keeps the tag itself and only strips it from records. The file is marked dirty only if some
// record carried it.
void Library::untagAll(const QString& tagId)
{
    bool any = false;
    {
        const auto lock = writer_.lockForChange();
        for (qsizetype i = 0; i < tracks_.size(); ++i) {
            if (tracks_.at(i)->tagIds.contains(tagId)) {
                LibraryTrack t = *tracks_.at(i);
                t.tagIds.removeAll(tagId);
                storeTrack(i, std::move(t));
                any = true;
            }
        }
    }
    if (any)
        changed();
}
