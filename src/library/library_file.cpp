#include "library/library_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QUuid>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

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

    // Stateless: a value ending in half a surrogate pair must not hand that half
    // over to the next value (it became a U+FFFD at the start of the next path).
    QStringEncoder utf8_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};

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

} // namespace

QString LibraryFile::currentPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/library.json");
}

void LibraryFile::adoptLegacy(const QString& current)
{
    if (QFileInfo::exists(current))
        return;
    const QString legacy = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/tavelin/Tavelin播放器/library.json");
    if (QFileInfo::exists(legacy))
        QFile::copy(legacy, current); // copies through a temporary file, never half a file
}

LibraryFile::ReadStatus LibraryFile::read(const QString& path, Content* out)
{
    *out = Content{};
    if (!QFileInfo::exists(path))
        return ReadStatus::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadStatus::Unreadable;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!doc.isObject())
        return ReadStatus::Unreadable;
    const QJsonObject root = doc.object();

    for (const QJsonValue v : root.value(u"tags").toArray()) {
        const QJsonObject o = v.toObject();
        LibraryTag tag{o.value(u"id").toString(), o.value(u"name").toString()};
        if (!tag.id.isEmpty() && !tag.name.isEmpty())
            out->tags.append(tag);
    }

    const QJsonArray tracks = root.value(u"tracks").toArray();
    out->tracks.reserve(tracks.size());
    for (const QJsonValue v : tracks) {
        LibraryTrack t = trackFromJson(v.toObject());
        if (t.path.isEmpty())
            continue;
        if (!isSupportedAudioPath(t.path)) {
            out->dropped = true;
            continue;
        }
        out->tracks.append(std::move(t));
    }
    return ReadStatus::Read;
}

QByteArray LibraryFile::serialize(const QList<LibraryTag>& tags, const QList<LibraryTrack>& tracks)
{
    return libraryJson(tags, tracks);
}

bool LibraryFile::writeAtomic(const QString& path, const QByteArray& bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // A short write (full disk, size limit) is not an error to QSaveFile: check the count.
    if (out.write(bytes) != bytes.size())
        return false; // the temporary file is discarded, the old library stays
    return out.commit();
}

bool LibraryFile::setAside(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return true; // gone or not a file: nothing of the user's to keep
    const QString base = path + QStringLiteral(".broken-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = base + u'-' + QString::number(n);
    return QFile::rename(path, target);
}
