#include "library/library.h"

#include "key/key_id.h"
#include "library/library_paths.h"
#include "library/track_meta.h"
#include "sorvane_core.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cmath>

using library_paths::cleaned;
using library_paths::cleanedDir;
using library_paths::isUnderCleaned;

namespace {

const QString kTagEmpty = QStringLiteral("标签名不能为空");
const QString kTagExists = QStringLiteral("标签名已存在");
const QString kTagUnknown = QStringLiteral("标签不存在");

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

qint64 probeDuration(const QString& path)
{
    const std::wstring w = path.toStdWString();
    return sorvane_probe_duration_ms_w(w.c_str());
}

void applyCredits(LibraryTrack& t, const TrackCredits& c)
{
    t.artist = c.artist;
    t.composer = c.composer;
    t.lyricist = c.lyricist;
    t.arranger = c.arranger;
}

// Numbers only; a fraction is cut towards zero.
qint64 readNumber(const QJsonValue& v, qint64 fallback)
{
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return fallback;
    return v.toInteger(qint64(std::clamp(d, -9.2e18, 9.2e18)));
}

// Whole numbers inside [lo, hi]; anything else gives fallback.
int readRangedInt(const QJsonValue& v, int lo, int hi, int fallback)
{
    constexpr qint64 kNotWhole = std::numeric_limits<qint64>::min();
    const qint64 i = v.toInteger(kNotWhole);
    if (i == kNotWhole || i < lo || i > hi)
        return fallback;
    return int(i);
}

constexpr int kNoTuning = std::numeric_limits<int>::min();

LibraryTrack trackFromJson(const QJsonObject& o)
{
    LibraryTrack t;
    t.id = o.value(u"id").toString();
    t.path = o.value(u"path").toString();
    for (const QJsonValue v : o.value(u"tagIds").toArray()) {
        if (v.isString())
            t.tagIds << v.toString();
    }
    if (t.id.isEmpty())
        t.id = newId();
    t.arranger = o.value(u"arranger").toString();
    t.artist = o.value(u"artist").toString();
    for (const QJsonValue v : o.value(u"bookmarks").toArray())
        t.bookmarks << readNumber(v, 0);
    t.category = o.value(u"category").toString();
    t.composer = o.value(u"composer").toString();
    t.detectedKey = o.value(u"detectedKey").toString();
    t.durationMs = readNumber(o.value(u"durationMs"), 0);
    t.favorite = o.value(u"favorite").toBool(false);
    t.keyUncertain = o.value(u"keyUncertain").toBool(false);
    t.lyricist = o.value(u"lyricist").toString();
    const auto a = o.constFind(u"markAMs");
    t.markAMs = a == o.constEnd() ? -1 : readNumber(*a, -1);
    const auto b = o.constFind(u"markBMs");
    t.markBMs = b == o.constEnd() ? -1 : readNumber(*b, -1);
    t.metaProbed = o.value(u"metaProbed").toBool(false);
    t.pitchSemiTones = readRangedInt(o.value(u"pitchSemiTones"), -12, 12, 0);
    t.played = o.value(u"played").toBool(false);
    t.positionMs = readNumber(o.value(u"positionMs"), 0);
    t.tempoPercent = readRangedInt(o.value(u"tempoPercent"), 25, 225, 100);
    const int cents = readRangedInt(o.value(u"tuningCents"), -50, 50, kNoTuning);
    if (cents != kNoTuning)
        t.tuningCents = cents;
    t.userKey = o.value(u"userKey").toString();
    t.videoPath = o.value(u"videoPath").toString();
    return t;
}

// The file is written directly rather than through QJsonObject: building 20 000
// objects of 22 keys costs several times the write itself. The layout is the
// one QJsonDocument::toJson(Indented) gives (four spaces, keys in ASCII order).
class JsonWriter {
public:
    explicit JsonWriter(QByteArray& out) : out_(out) {}

    void beginObject() { out_ += "{\n"; ++depth_; first_ = true; }
    void endObject()
    {
        --depth_;
        out_ += '\n';
        indent();
        out_ += '}';
        first_ = false;
    }
    void beginArray(const char* key)
    {
        member(key);
        out_ += "[\n";
        ++depth_;
        first_ = true;
    }
    void endArray()
    {
        --depth_;
        if (!first_)
            out_ += '\n';
        indent();
        out_ += ']';
        first_ = false;
    }
    void element()
    {
        if (!first_)
            out_ += ",\n";
        first_ = false;
        indent();
    }
    void member(const char* key)
    {
        element();
        out_ += '"';
        out_ += key;
        out_ += "\": ";
    }
    void value(QStringView s)
    {
        out_ += '"';
        // Encode straight into the output, then fix up the rare text that needs escapes.
        const qsizetype start = out_.size();
        out_.resize(start + s.size() * 3);
        char* end = utf8_.appendToBuffer(out_.data() + start, s);
        out_.resize(end - out_.constData());
        bool plain = true;
        for (qsizetype i = start; i < out_.size() && plain; ++i) {
            const uchar u = uchar(out_.at(i));
            plain = u >= 0x20 && u != '"' && u != '\\';
        }
        if (!plain) {
            const QByteArray raw = out_.mid(start);
            out_.truncate(start);
            escape(raw);
        }
        out_ += '"';
    }
    void value(qint64 n)
    {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, n);
        out_.append(buf, r.ptr - buf);
    }
    void value(bool b) { out_ += b ? "true" : "false"; }

    template <typename T> void field(const char* key, const T& v)
    {
        member(key);
        value(v);
    }

private:
    void indent() { out_.append(qsizetype(depth_) * 4, ' '); }

    void escape(const QByteArray& utf8)
    {
        for (const char c : utf8) {
            const uchar u = uchar(c);
            if (u >= 0x20 && c != '"' && c != '\\') {
                out_ += c;
                continue;
            }
            out_ += '\\';
            switch (c) {
            case '"': out_ += '"'; break;
            case '\\': out_ += '\\'; break;
            case '\b': out_ += 'b'; break;
            case '\f': out_ += 'f'; break;
            case '\n': out_ += 'n'; break;
            case '\r': out_ += 'r'; break;
            case '\t': out_ += 't'; break;
            default:
                out_ += "u00";
                out_ += "0123456789abcdef"[u >> 4];
                out_ += "0123456789abcdef"[u & 0xf];
            }
        }
    }

    QStringEncoder utf8_{QStringEncoder::Utf8};

    QByteArray& out_;
    int depth_ = 0;
    bool first_ = true;
};

void writeTrack(JsonWriter& w, const LibraryTrack& t)
{
    w.element();
    w.beginObject();
    w.field("arranger", t.arranger);
    w.field("artist", t.artist);
    w.beginArray("bookmarks");
    for (qint64 ms : t.bookmarks) {
        w.element();
        w.value(ms);
    }
    w.endArray();
    if (!t.category.isEmpty())
        w.field("category", t.category);
    w.field("composer", t.composer);
    w.field("detectedKey", t.detectedKey);
    w.field("durationMs", t.durationMs);
    w.field("favorite", t.favorite);
    w.field("id", t.id);
    w.field("keyUncertain", t.keyUncertain);
    w.field("lyricist", t.lyricist);
    w.field("markAMs", t.markAMs);
    w.field("markBMs", t.markBMs);
    w.field("metaProbed", t.metaProbed);
    w.field("path", t.path);
    w.field("pitchSemiTones", qint64(t.pitchSemiTones));
    w.field("played", t.played);
    w.field("positionMs", t.positionMs);
    w.beginArray("tagIds");
    for (const QString& id : t.tagIds) {
        w.element();
        w.value(id);
    }
    w.endArray();
    w.field("tempoPercent", qint64(t.tempoPercent));
    if (t.tuningCents)
        w.field("tuningCents", qint64(*t.tuningCents));
    w.field("userKey", t.userKey);
    if (!t.videoPath.isEmpty())
        w.field("videoPath", t.videoPath);
    w.endObject();
}

QByteArray libraryJson(const QList<LibraryTag>& tags, const QList<LibraryTrack>& tracks)
{
    QByteArray out;
    out.reserve(1024 + tracks.size() * 900);
    JsonWriter w(out);
    w.beginObject();
    w.beginArray("tags");
    for (const LibraryTag& tag : tags) {
        w.element();
        w.beginObject();
        w.field("id", tag.id);
        w.field("name", tag.name);
        w.endObject();
    }
    w.endArray();
    w.beginArray("tracks");
    for (const LibraryTrack& t : tracks)
        writeTrack(w, t);
    w.endArray();
    w.field("version", qint64(1));
    w.endObject();
    out += '\n';
    return out;
}

// Depth-first walk of one group folder. Directories already open on the
// current branch (by canonical path) are not entered again, so a link back up
// the tree cannot loop.
class FolderWalk {
public:
    FolderWalk(const QString& group, QList<QPair<QString, QString>>& found)
        : group_(group), found_(found)
    {
    }

    void run()
    {
        const QString canon = QFileInfo(group_).canonicalFilePath();
        if (canon.isEmpty())
            return;
        walk(group_, canon);
    }

private:
    void walk(const QString& dir, const QString& canon)
    {
        open_.insert(canon);
        const QFileInfoList entries = QDir(dir).entryInfoList(
            QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& e : entries) {
            const QString name = e.fileName();
            if (name.startsWith(u'.'))
                continue;
            if (e.isDir()) {
                const QString sub = e.isSymLink() ? e.canonicalFilePath()
                    : canon.endsWith(u'/')        ? canon + name
                                                  : canon + u'/' + name;
                if (!sub.isEmpty() && !open_.contains(sub))
                    walk(e.absoluteFilePath(), sub);
            } else {
                const QString path = e.absoluteFilePath();
                if (isSupportedAudioPath(path))
                    found_.append({path, categoryInFolder(path, group_)});
            }
        }
        open_.remove(canon);
    }

    QString group_;
    QList<QPair<QString, QString>>& found_;
    QSet<QString> open_;
};

} // namespace

bool isSupportedAudioPath(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    return sorvane_is_supported_media_name(name.toUtf8().constData()) != 0;
}

QString Library::filePath() const
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/library.json");
}

bool Library::load()
{
    tags_.clear();
    tracks_.clear();
    indexByPath_.clear();
    unreadableOnDisk_ = false;

    const QString path = filePath();
    if (!QFileInfo::exists(path)) {
        const QString legacy = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/tavelin/Tavelin播放器/library.json");
        if (QFileInfo::exists(legacy))
            QFile::copy(legacy, path); // copies through a temporary file, never half a file
        if (!QFileInfo::exists(path))
            return true;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        unreadableOnDisk_ = true;
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!doc.isObject()) {
        unreadableOnDisk_ = true;
        return false;
    }
    const QJsonObject root = doc.object();

    for (const QJsonValue v : root.value(u"tags").toArray()) {
        const QJsonObject o = v.toObject();
        LibraryTag tag{o.value(u"id").toString(), o.value(u"name").toString()};
        if (!tag.id.isEmpty() && !tag.name.isEmpty())
            tags_.append(tag);
    }

    bool rewrite = false;
    const QJsonArray tracks = root.value(u"tracks").toArray();
    tracks_.reserve(tracks.size());
    indexByPath_.reserve(tracks.size());
    for (const QJsonValue v : tracks) {
        LibraryTrack t = trackFromJson(v.toObject());
        if (t.path.isEmpty())
            continue;
        if (!isSupportedAudioPath(t.path)) {
            rewrite = true;
            continue;
        }
        if (t.durationMs < 1) {
            t.durationMs = probeDuration(t.path);
            if (t.durationMs > 0)
                rewrite = true;
        }
        if (!t.metaProbed && QFileInfo::exists(t.path)) {
            applyCredits(t, probeTrackCredits(t.path));
            t.metaProbed = true;
            rewrite = true;
        }
        appendTrack(std::move(t));
    }
    if (rewrite)
        save();
    return true;
}

bool Library::setAsideUnreadable(const QString& file)
{
    if (!QFileInfo(file).isFile())
        return true; // gone or not a file: nothing of the user's to keep
    const QString base = file + QStringLiteral(".broken-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = base + u'-' + QString::number(n);
    return QFile::rename(file, target);
}

bool Library::save()
{
    const QByteArray bytes = libraryJson(tags_, tracks_);
    const QString path = filePath();
    // A file that could not be read at load is kept under another name, never overwritten.
    if (unreadableOnDisk_) {
        if (!setAsideUnreadable(path))
            return false;
        unreadableOnDisk_ = false;
    }
    // Temporary file in the same directory, renamed over the old one on commit:
    // a crash or a full disk leaves the previous library intact.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // A short write (full disk, size limit) is not an error to QSaveFile: check the count.
    if (out.write(bytes) != bytes.size())
        return false; // the temporary file is discarded, the old library stays
    return out.commit();
}

LibraryTrack* Library::findTrack(const QString& path)
{
    const auto it = indexByPath_.constFind(path);
    return it == indexByPath_.constEnd() ? nullptr : &tracks_[*it];
}

const LibraryTrack* Library::trackByPath(const QString& path) const
{
    const auto it = indexByPath_.constFind(path);
    return it == indexByPath_.constEnd() ? nullptr : &tracks_.at(*it);
}

int Library::indexOfTag(const QString& id) const
{
    for (qsizetype i = 0; i < tags_.size(); ++i) {
        if (tags_.at(i).id == id)
            return int(i);
    }
    return -1;
}

void Library::appendTrack(LibraryTrack track)
{
    const QString path = track.path;
    tracks_.append(std::move(track));
    if (!indexByPath_.contains(path))
        indexByPath_.insert(path, tracks_.size() - 1);
}

void Library::rebuildIndex()
{
    indexByPath_.clear();
    indexByPath_.reserve(tracks_.size());
    for (qsizetype i = 0; i < tracks_.size(); ++i) {
        const QString& p = tracks_.at(i).path;
        if (!indexByPath_.contains(p))
            indexByPath_.insert(p, i);
    }
}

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
    if (!t || t->videoPath.isEmpty() || !QFileInfo::exists(t->videoPath))
        return {};
    return t->videoPath;
}

QStringList Library::favoritePaths() const
{
    QStringList out;
    for (const LibraryTrack& t : tracks_) {
        if (t.favorite && isSupportedAudioPath(t.path))
            out << t.path;
    }
    return out;
}

QStringList Library::pathsUnderDir(const QString& absDir) const
{
    if (absDir.isEmpty())
        return {};
    const QString dir = cleanedDir(absDir);
    QStringList out;
    for (const LibraryTrack& t : tracks_) {
        if (isUnderCleaned(cleaned(t.path), dir) && isSupportedAudioPath(t.path))
            out << t.path;
    }
    return out;
}

QStringList Library::pathsInFolder(const QString& folder) const
{
    QStringList out;
    const QString prefix = folder + u'/';
    for (const LibraryTrack& t : tracks_) {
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
    for (const LibraryTrack& t : tracks_) {
        if (t.category.isEmpty())
            continue;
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
    for (const LibraryTrack& t : tracks_) {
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
    for (const LibraryTrack& t : tracks_) {
        if (t.detectedKey.isEmpty())
            out << t.path;
    }
    return out;
}

bool Library::hasTagName(const QString& name, const QString& exceptId) const
{
    return std::any_of(tags_.cbegin(), tags_.cend(),
                       [&](const LibraryTag& t) { return t.id != exceptId && t.name == name; });
}

int Library::addTracks(const QStringList& paths, const QString& extraTagId)
{
    int count = 0;
    for (const QString& p : paths) {
        if (p.isEmpty())
            continue;
        const QString abs = QFileInfo(p).absoluteFilePath();
        if (abs.isEmpty() || !isSupportedAudioPath(abs))
            continue;
        if (LibraryTrack* t = findTrack(abs)) {
            if (!extraTagId.isEmpty() && !t->tagIds.contains(extraTagId)) {
                t->tagIds << extraTagId;
                ++count;
            }
            continue;
        }
        LibraryTrack t;
        t.id = newId();
        t.path = abs;
        if (!extraTagId.isEmpty())
            t.tagIds << extraTagId;
        t.durationMs = probeDuration(abs);
        applyCredits(t, probeTrackCredits(abs));
        t.metaProbed = true;
        appendTrack(std::move(t));
        ++count;
    }
    if (count > 0)
        save();
    return count;
}

int Library::syncFromHomes(const QStringList& homePaths)
{
    QStringList valid;
    QList<QPair<QString, QString>> found;
    for (const QString& home : homePaths) {
        if (home.isEmpty())
            continue;
        const QString abs = QFileInfo(home).absoluteFilePath();
        if (abs.isEmpty() || !QFileInfo(abs).isDir())
            continue;
        valid << abs;
        FolderWalk(abs, found).run();
    }
    if (valid.isEmpty())
        return 0;

    QSet<QString> foundSet;
    foundSet.reserve(found.size());
    for (const auto& f : found)
        foundSet.insert(cleaned(f.first));

    int changes = 0;
    for (const auto& [path, category] : found) {
        if (LibraryTrack* t = findTrack(path)) {
            if (t->category != category) {
                t->category = category;
                ++changes;
            }
            continue;
        }
        // Only files without a record are probed: this is the I/O-heavy part.
        LibraryTrack t;
        t.id = newId();
        t.path = path;
        t.category = category;
        t.durationMs = probeDuration(path);
        applyCredits(t, probeTrackCredits(path));
        t.metaProbed = true;
        appendTrack(std::move(t));
        ++changes;
    }

    QStringList dirs;
    for (const QString& v : valid)
        dirs << cleanedDir(v);
    const qsizetype before = tracks_.size();
    tracks_.removeIf([&](const LibraryTrack& t) {
        const QString p = cleaned(t.path);
        if (foundSet.contains(p))
            return false;
        return std::any_of(dirs.cbegin(), dirs.cend(), [&](const QString& d) { return isUnderCleaned(p, d); });
    });
    const qsizetype removed = before - tracks_.size();
    if (removed > 0) {
        changes += int(removed);
        rebuildIndex();
    }

    if (changes > 0)
        save();
    return changes;
}

int Library::syncFromHome(const QString& homePath) { return syncFromHomes(QStringList{homePath}); }

bool Library::removeTrackByPath(const QString& path)
{
    const auto it = indexByPath_.constFind(path);
    if (it == indexByPath_.constEnd())
        return false;
    tracks_.removeAt(*it);
    rebuildIndex();
    save();
    return true;
}

bool Library::repath(const QString& oldPath, const QString& newPath)
{
    LibraryTrack* t = findTrack(oldPath);
    if (!t || newPath.isEmpty())
        return false;
    const QString target = QDir::cleanPath(QFileInfo(newPath).absoluteFilePath());
    if (target.isEmpty())
        return false;
    if (target != QDir::cleanPath(oldPath) && trackByPath(target))
        return false;
    t->path = target;
    rebuildIndex();
    save();
    return true;
}

void Library::clearTracks()
{
    tracks_.clear();
    indexByPath_.clear();
    save();
}

bool Library::setDetectedKey(const QString& path, const QString& keyId, bool uncertain)
{
    LibraryTrack* t = findTrack(path);
    if (!t)
        return false;
    t->detectedKey = majorKeyId(keyId);
    t->keyUncertain = uncertain;
    save();
    return true;
}

bool Library::setUserKey(const QString& path, const QString& keyId)
{
    LibraryTrack* t = findTrack(path);
    if (!t)
        return false;
    t->userKey = keyId.isEmpty() ? QString() : majorKeyId(keyId);
    save();
    return true;
}

bool Library::setDurationMs(const QString& path, qint64 ms)
{
    LibraryTrack* t = findTrack(path);
    if (!t)
        return false;
    ms = std::max<qint64>(ms, 0);
    if (t->durationMs != ms) {
        t->durationMs = ms;
        save();
    }
    return true;
}

bool Library::setFavorite(const QString& path, bool on)
{
    LibraryTrack* t = findTrack(path);
    if (!t)
        return false;
    if (t->favorite != on) {
        t->favorite = on;
        save();
    }
    return true;
}

bool Library::setPlayed(const QString& path, bool on)
{
    LibraryTrack* t = findTrack(path);
    if (!t)
        return false;
    if (t->played != on) {
        t->played = on;
        save();
    }
    return true;
}

int Library::clearPlayed(const QStringList& paths)
{
    int count = 0;
    for (const QString& p : paths) {
        LibraryTrack* t = findTrack(p);
        if (t && t->played) {
            t->played = false;
            ++count;
        }
    }
    if (count > 0)
        save();
    return count;
}

bool Library::setVideoPath(const QString& path, const QString& videoPath)
{
    LibraryTrack* t = findTrack(path);
    if (!t)
        return false;
    if (t->videoPath != videoPath) {
        t->videoPath = videoPath;
        save();
    }
    return true;
}

bool Library::setTrackPlayback(const QString& path, const TrackPlayback& playback)
{
    LibraryTrack* t = findTrack(path);
    if (!t)
        return false;
    t->pitchSemiTones = std::clamp(playback.pitchSemiTones, -12, 12);
    t->tempoPercent = std::clamp(playback.tempoPercent, 25, 225);
    t->markAMs = playback.markAMs;
    t->markBMs = playback.markBMs;
    t->positionMs = std::max<qint64>(playback.positionMs, 0);
    t->bookmarks = playback.bookmarks;
    save();
    return true;
}

bool Library::setTuningCents(const QString& path, std::optional<int> cents)
{
    LibraryTrack* t = findTrack(path);
    if (!t)
        return false;
    if (cents)
        cents = std::clamp(*cents, -50, 50);
    if (t->tuningCents != cents) {
        t->tuningCents = cents;
        save();
    }
    return true;
}

bool Library::setTrackTagIds(const QString& path, const QStringList& tagIds)
{
    LibraryTrack* t = findTrack(path);
    if (!t)
        return false;
    QStringList kept;
    for (const QString& id : tagIds) {
        if (!kept.contains(id) && indexOfTag(id) >= 0)
            kept << id;
    }
    t->tagIds = kept;
    save();
    return true;
}

QString Library::addTag(const QString& name, QString* errorMessage)
{
    const QString trimmed = name.trimmed();
    const QString error = trimmed.isEmpty() ? kTagEmpty : hasTagName(trimmed) ? kTagExists : QString();
    if (!error.isEmpty()) {
        if (errorMessage)
            *errorMessage = error;
        return {};
    }
    LibraryTag tag{newId(), trimmed};
    tags_.append(tag);
    save();
    return tag.id;
}

bool Library::renameTag(const QString& id, const QString& name, QString* errorMessage)
{
    const int i = indexOfTag(id);
    const QString trimmed = name.trimmed();
    const QString error = i < 0 ? kTagUnknown
        : trimmed.isEmpty()     ? kTagEmpty
        : hasTagName(trimmed, id) ? kTagExists
                                  : QString();
    if (!error.isEmpty()) {
        if (errorMessage)
            *errorMessage = error;
        return false;
    }
    tags_[i].name = trimmed;
    save();
    return true;
}

bool Library::removeTag(const QString& id)
{
    const int i = indexOfTag(id);
    if (i < 0)
        return false;
    tags_.removeAt(i);
    for (LibraryTrack& t : tracks_)
        t.tagIds.removeAll(id);
    save();
    return true;
}

void Library::untagAll(const QString& tagId)
{
    bool changed = false;
    for (LibraryTrack& t : tracks_) {
        if (t.tagIds.removeAll(tagId) > 0)
            changed = true;
    }
    if (changed)
        save();
}
