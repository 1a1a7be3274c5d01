/*
 * Reads and writes the library file, a JSON object holding a "tags" array, a "tracks" array and a
 * version number. Saving builds the text by hand through JsonWriter in a fixed indented layout
 * with sorted keys, and writeAtomic then puts it in place through a temporary file and a rename.
 * Loading reads the bytes once in read. parse then tries FastReader, falls back to QJsonDocument,
 * and for text QJsonDocument rejects it uses SalvageReader to keep what comes before the damage.
 * trackFromJson and fillFromRoot apply the document rules, and FastReader's checks mirror them, so
 * a file gives the same records whichever reader takes it; setAside renames a damaged file out of
 * the way.
 */
#include "library/library_file.h"

#include "key/key_id.h"
#include "library/song_sections.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QUtf8StringView>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh random UUID in text form without braces, given to any track whose stored id is missing
// or empty.
QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Numbers only; a fraction is cut towards zero.
qint64 readNumber(const QJsonValue& v, qint64 fallback)
{
    // Strings, booleans, null and missing keys all give the fallback; only JSON numbers go on.
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return fallback;
    // toInteger returns its argument when the value is not a whole number, so a fraction becomes
    // the double cut to qint64: 12.7 gives 12, -3.9 gives -3, and a whole 40 gives 40. The clamp
    // keeps huge values inside qint64 before the cast.
    return v.toInteger(qint64(std::clamp(d, -9.2e18, 9.2e18)));
}

// Whole numbers inside [lo, hi]; anything else gives fallback.
int readRangedInt(const QJsonValue& v, int lo, int hi, int fallback)
{
    // kNotWhole is what toInteger gives for non-numbers and fractions, so it marks a value to
    // reject: 3.5 gives fallback, and so does 300 when hi is 225.
    constexpr qint64 kNotWhole = std::numeric_limits<qint64>::min();
    const qint64 i = v.toInteger(kNotWhole);
    if (i == kNotWhole || i < lo || i > hi)
        return fallback;
    return int(i);
}

// Passed as the fallback for optional cent values, so a missing or out-of-range value leaves the
// optional unset instead of storing a number; pitchCents 80 gives kNoTuning and pitchCents stays
// untouched.
constexpr int kNoTuning = std::numeric_limits<int>::min();

// Builds a track from one entry of the "tracks" array as QJsonDocument gives it. Wrong types turn
// into defaults through toString, toBool and the number helpers, so this function never rejects a
// record; the caller decides about empty or unsupported paths.
LibraryTrack trackFromJson(const QJsonObject& o)
{
    LibraryTrack t;
    t.id = o.value(u"id").toString();
    t.path = o.value(u"path").toString();
    // Non-string entries in tagIds are left out rather than turned into empty strings.
    for (const QJsonValue v : o.value(u"tagIds").toArray()) {
        if (v.isString())
            t.tagIds << v.toString();
    }
    // Generated so an id is present even when the id key was missing or not a string.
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
    // The alternative key is kept only while keyUncertain is true, and majorKeyId normalises it;
    // FastReader does the same once all keys are read.
    t.keyAlternative = t.keyUncertain ? majorKeyId(o.value(u"keyAlternative").toString()) : QString();
    t.lyricist = o.value(u"lyricist").toString();
    // A missing mark is -1; a present but non-numeric one also falls back to -1 through
    // readNumber.
    const auto a = o.constFind(u"markAMs");
    t.markAMs = a == o.constEnd() ? -1 : readNumber(*a, -1);
    const auto b = o.constFind(u"markBMs");
    t.markBMs = b == o.constEnd() ? -1 : readNumber(*b, -1);
    t.metaProbed = o.value(u"metaProbed").toBool(false);
    // Set only when the stored value is a whole number in -50..50; otherwise pitchCents keeps its
    // default state.
    if (const int fine = readRangedInt(o.value(u"pitchCents"), -50, 50, kNoTuning); fine != kNoTuning)
        t.pitchCents = fine;
    t.pitchSemiTones = readRangedInt(o.value(u"pitchSemiTones"), -12, 12, 0);
    t.played = o.value(u"played").toBool(false);
    t.positionMs = readNumber(o.value(u"positionMs"), 0);
    t.practiceDay = QDate::fromString(o.value(u"practiceDay").toString(), Qt::ISODate);
    // Negative practice times are raised to 0, so a stored -500 reads as 0.
    t.practiceMs = std::max<qint64>(0, readNumber(o.value(u"practiceMs"), 0));
    // An entry that is not a usable section is dropped on its own; the song stays.
    QList<SongSection> sections;
    for (const QJsonValue v : o.value(u"sections").toArray()) {
        const QJsonObject so = v.toObject();
        const QJsonValue name = so.value(u"name");
        // startMs and endMs must be JSON numbers, and name must be a string or absent; null or a
        // number as name drops the entry, and an absent name becomes an empty string.
        if (!so.value(u"startMs").isDouble() || !so.value(u"endMs").isDouble() || !(name.isString() || name.isUndefined()))
            continue;
        sections.append(SongSection{name.toString(), readNumber(so.value(u"startMs"), -1), readNumber(so.value(u"endMs"), -1)});
    }
    // SongSections::sanitized has the final say on which of the entries read are kept.
    t.sections = SongSections::sanitized(sections);
    t.tempoPercent = readRangedInt(o.value(u"tempoPercent"), 25, 225, 100);
    // A trainer value that is not an object leaves t.trainer unset; inside it, each setting out of
    // its range keeps the TrainerSettings default.
    const auto trainer = o.constFind(u"trainer");
    if (trainer != o.constEnd() && trainer->isObject()) {
        const QJsonObject p = trainer->toObject();
        TrainerSettings s;
        s.gapMs = readRangedInt(p.value(u"gapMs"), 0, 10000, s.gapMs);
        s.leadInMs = readRangedInt(p.value(u"leadInMs"), 0, 5000, s.leadInMs);
        s.passesPerStep = readRangedInt(p.value(u"passesPerStep"), 1, 99, s.passesPerStep);
        s.startTempo = readRangedInt(p.value(u"startTempo"), 25, 225, s.startTempo);
        s.stepPercent = readRangedInt(p.value(u"stepPercent"), 1, 100, s.stepPercent);
        s.targetTempo = readRangedInt(p.value(u"targetTempo"), 25, 225, s.targetTempo);
        // After each setting has been checked on its own, clampedTrainerSettings is applied to the
        // set as a whole.
        t.trainer = clampedTrainerSettings(s);
    }
    // Same sentinel handling as pitchCents above.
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
    // Appends to a caller-owned buffer held by reference, so the buffer must outlive the writer.
    explicit JsonWriter(QByteArray& out) : out_(out) {}

    // Every container starts with first_ set, so its first element gets no leading comma.
    void beginObject() { out_ += "{\n"; ++depth_; first_ = true; }
    void endObject()
    {
        --depth_;
        out_ += '\n';
        indent();
        out_ += '}';
        first_ = false;
    }
    // An array is always a member of an object here, so its key is written first.
    void beginArray(const char* key)
    {
        member(key);
        out_ += "[\n";
        ++depth_;
        first_ = true;
    }
    // beginArray already wrote a newline, so only a non-empty array needs one before the closing
    // bracket.
    void endArray()
    {
        --depth_;
        if (!first_)
            out_ += '\n';
        indent();
        out_ += ']';
        first_ = false;
    }
    // Starts the next member or array element: a comma and newline before all but the first, then
    // the indent for the current depth.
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
    // Strings go through text so UTF-8 encoding and escaping stay in one place.
    void value(QStringView s)
    {
        out_ += '"';
        text(s);
        out_ += '"';
    }
    // A path: bytes of a name that is not UTF-8 (held as U+DC80..U+DCFF) are
    // written as \udcXX escapes, so they come back as the same bytes.
    void pathValue(QStringView s)
    {
        out_ += '"';
        qsizetype start = 0;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t u = s.at(i).unicode();
            if (u < 0xDC80 || u > 0xDCFF)
                continue;
            text(s.mid(start, i - start));
            out_ += "\\udc";
            out_ += "0123456789abcdef"[(u >> 4) & 0xf];
            out_ += "0123456789abcdef"[u & 0xf];
            start = i + 1;
        }
        text(s.mid(start));
        out_ += '"';
    }
    void text(QStringView s)
    {
        // Encode straight into the output, then fix up the rare text that needs escapes.
        const qsizetype start = out_.size();
        // Each UTF-16 unit encodes to at most three UTF-8 bytes, so size*3 is always enough room;
        // a surrogate pair takes two units and four bytes. The buffer is then shrunk to what the
        // encoder wrote.
        out_.resize(start + s.size() * 3);
        char* end = utf8_.appendToBuffer(out_.data() + start, s);
        out_.resize(end - out_.constData());
        bool plain = true;
        // Escapes are needed only for bytes below 0x20, a quote or a backslash; the bytes of
        // multi-byte characters are 0x80 or higher and pass.
        for (qsizetype i = start; i < out_.size() && plain; ++i) {
            const uchar u = uchar(out_.at(i));
            plain = u >= 0x20 && u != '"' && u != '\\';
        }
        // The encoded bytes are copied out and the buffer cut back, then written again byte by
        // byte through escape.
        if (!plain) {
            const QByteArray raw = out_.mid(start);
            out_.truncate(start);
            escape(raw);
        }
    }
    // 24 bytes hold the longest qint64, which is 20 characters with the minus sign.
    void value(qint64 n)
    {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, n);
        out_.append(buf, r.ptr - buf);
    }
    void value(bool b) { out_ += b ? "true" : "false"; }

    // Writes a key and its value together; overload resolution picks the string, integer or bool
    // value, and callers cast int fields to qint64 so they match the integer overload exactly.
    template <typename T> void field(const char* key, const T& v)
    {
        member(key);
        value(v);
    }

private:
    // Four spaces per nesting level.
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

    // out_ is the buffer being written, depth_ is the nesting level used by indent, and first_
    // records that the current container has no element yet.
    QByteArray& out_;
    int depth_ = 0;
    bool first_ = true;
};

// Writes one track as an element of the tracks array, with its keys in ASCII order to match the
// layout. Keys whose value is empty or unset (category, keyAlternative, pitchCents, practiceDay,
// practiceMs, sections, trainer, tuningCents, videoPath) are left out, and the readers then keep
// the default. A new key must go in its ASCII place and be added to both readers.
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
    // category, path and videoPath go through pathValue, so the bytes of names that are not UTF-8
    // survive the round trip.
    if (!t.category.isEmpty()) {
        w.member("category");
        w.pathValue(t.category);
    }
    w.field("composer", t.composer);
    w.field("detectedKey", t.detectedKey);
    w.field("durationMs", t.durationMs);
    w.field("favorite", t.favorite);
    w.field("id", t.id);
    if (!t.keyAlternative.isEmpty())
        w.field("keyAlternative", t.keyAlternative);
    w.field("keyUncertain", t.keyUncertain);
    w.field("lyricist", t.lyricist);
    w.field("markAMs", t.markAMs);
    w.field("markBMs", t.markBMs);
    w.field("metaProbed", t.metaProbed);
    w.member("path");
    w.pathValue(t.path);
    // Only set optionals are written; a set value of zero is still written, since it is a value
    // and not an absence.
    if (t.pitchCents)
        w.field("pitchCents", qint64(*t.pitchCents));
    w.field("pitchSemiTones", qint64(t.pitchSemiTones));
    w.field("played", t.played);
    w.field("positionMs", t.positionMs);
    if (t.practiceDay.isValid())
        w.field("practiceDay", t.practiceDay.toString(Qt::ISODate));
    // Zero or negative practice time is not written; both readers raise negatives to 0 anyway.
    if (t.practiceMs > 0)
        w.field("practiceMs", t.practiceMs);
    if (!t.sections.isEmpty()) {
        w.beginArray("sections");
        for (const SongSection& sec : t.sections) {
            w.element();
            w.beginObject();
            w.field("endMs", sec.endMs);
            w.field("name", sec.name);
            w.field("startMs", sec.startMs);
            w.endObject();
        }
        w.endArray();
    }
    w.beginArray("tagIds");
    for (const QString& id : t.tagIds) {
        w.element();
        w.value(id);
    }
    w.endArray();
    w.field("tempoPercent", qint64(t.tempoPercent));
    if (t.trainer) {
        w.member("trainer");
        w.beginObject();
        w.field("gapMs", qint64(t.trainer->gapMs));
        w.field("leadInMs", qint64(t.trainer->leadInMs));
        w.field("passesPerStep", qint64(t.trainer->passesPerStep));
        w.field("startTempo", qint64(t.trainer->startTempo));
        w.field("stepPercent", qint64(t.trainer->stepPercent));
        w.field("targetTempo", qint64(t.trainer->targetTempo));
        w.endObject();
    }
    if (t.tuningCents)
        w.field("tuningCents", qint64(*t.tuningCents));
    w.field("userKey", t.userKey);
    if (!t.videoPath.isEmpty()) {
        w.member("videoPath");
        w.pathValue(t.videoPath);
    }
    w.endObject();
}

// Builds the whole file in memory. deref turns an element of Tracks into a LibraryTrack, so a list
// of tracks and a list of track pointers share this code.
template <typename Tracks, typename Deref> QByteArray libraryJson(const QList<LibraryTag>& tags, const Tracks& tracks, Deref deref)
{
    QByteArray out;
    // Reserves about 900 bytes per track up front, so the buffer rarely reallocates while it
    // grows.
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
    // Tracks marked sessionOnly are not saved.
    for (const auto& t : tracks) {
        if (!deref(t).sessionOnly)
            writeTrack(w, deref(t));
    }
    w.endArray();
    // version comes last because "version" sorts after "tags" and "tracks".
    w.field("version", qint64(1));
    w.endObject();
    out += '\n';
    return out;
}

// Where both readers are in the bytes of a file, and the steps they share.
class JsonCursor {
protected:
    // Holds raw pointers into bytes, so the array must stay alive and unchanged while a reader
    // uses it.
    explicit JsonCursor(const QByteArray& bytes) : p_(bytes.constData()), end_(p_ + bytes.size()) {}

    // Skips the four whitespace characters JSON allows between tokens.
    void ws()
    {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    bool eat(char c)
    {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }

    const char* p_;
    const char* end_;
};

// A direct reader for the files this program writes: one pass from the bytes
// into the records, without building a document first. It only takes what it
// fully understands (whole numbers, the expected type for every known key,
// no key twice, valid UTF-8, no escaped surrogates); anything else makes it
// give up and the file is read through QJsonDocument, so both readers agree.
class FastReader : JsonCursor {
public:
    explicit FastReader(const QByteArray& bytes) : JsonCursor(bytes) {}

    // Parses the root object into out and returns false on anything it does not accept. out may
    // then hold part of the records, and parse clears it before falling back.
    bool read(LibraryFile::Content* out)
    {
        ws();
        if (!eat('{'))
            return false;
        // tags and tracks may each appear once; a second copy gives up, and other root keys such
        // as version are skipped.
        bool sawTags = false, sawTracks = false;
        ws();
        if (eat('}'))
            return atEnd();
        for (;;) {
            QByteArray key;
            if (!rawKey(&key))
                return false;
            if (key == "tags") {
                if (sawTags || !tags(out))
                    return false;
                sawTags = true;
            } else if (key == "tracks") {
                if (sawTracks || !tracks(out))
                    return false;
                sawTracks = true;
            } else if (!skipValue(0)) {
                return false;
            }
            ws();
            // After the closing brace only whitespace may remain; trailing text gives up.
            if (eat('}'))
                return atEnd();
            if (!eat(','))
                return false;
        }
    }

private:
    // One bit per known key, used to spot a key given twice in the same object.
    enum Field : quint32 {
        fArranger = 1u << 0, fArtist = 1u << 1, fBookmarks = 1u << 2, fCategory = 1u << 3, fComposer = 1u << 4,
        fDetectedKey = 1u << 5, fDuration = 1u << 6, fFavorite = 1u << 7, fId = 1u << 8, fKeyUncertain = 1u << 9,
        fLyricist = 1u << 10, fMarkA = 1u << 11, fMarkB = 1u << 12, fMetaProbed = 1u << 13, fPath = 1u << 14,
        fPitch = 1u << 15, fPlayed = 1u << 16, fPosition = 1u << 17, fTagIds = 1u << 18, fTempo = 1u << 19,
        fTuning = 1u << 20, fUserKey = 1u << 21, fVideoPath = 1u << 22, fName = 1u << 23,
        fPitchCents = 1u << 24,
        fPracticeDay = 1u << 25, fPracticeMs = 1u << 26, fTrainer = 1u << 27, fKeyAlternative = 1u << 28,
        fSections = 1u << 29,
    };

    // True when only whitespace is left.
    bool atEnd()
    {
        ws();
        return p_ == end_;
    }

    // A key and its colon; keys of interest are plain ASCII.
    bool rawKey(QByteArray* key)
    {
        ws();
        if (!eat('"'))
            return false;
        // Scans up to the closing quote; an escape or a control byte stops the scan and refuses
        // the key, since no known key needs them. The key is referenced in place without a copy.
        const char* start = p_;
        while (p_ < end_ && *p_ != '"' && *p_ != '\\' && uchar(*p_) >= 0x20)
            ++p_;
        if (p_ >= end_ || *p_ != '"')
            return false;
        *key = QByteArray::fromRawData(start, p_ - start);
        ++p_;
        ws();
        return eat(':');
    }

    // Reads a JSON string into out; after a false return the position is left mid-string, which
    // does not matter because the whole read is abandoned.
    bool string(QString* out)
    {
        ws();
        if (!eat('"'))
            return false;
        const char* start = p_;
        bool ascii = true;
        while (p_ < end_ && *p_ != '"' && *p_ != '\\') {
            const uchar c = uchar(*p_);
            if (c < 0x20)
                return false;
            ascii = ascii && c < 0x80;
            ++p_;
        }
        if (p_ >= end_)
            return false;
        if (*p_ == '"') {
            const qsizetype n = p_ - start;
            ++p_;
            // Pure ASCII converts through Latin-1, which gives the same text as UTF-8 would for
            // those bytes.
            if (ascii) {
                *out = QString::fromLatin1(start, n);
                return true;
            }
            // Invalid UTF-8 gives up here, so the document reader decides what such a string
            // becomes.
            if (!QUtf8StringView(start, n).isValidUtf8())
                return false;
            *out = QString::fromUtf8(start, n);
            return true;
        }
        // Escapes: rare, decoded piece by piece. A lone surrogate is kept as
        // QJsonDocument keeps it (a path's byte that is not UTF-8).
        QString text;
        // run gathers the raw bytes between escapes. Each run is checked as UTF-8 before it joins
        // text, and the escaped character is added after it, so the order is kept.
        QByteArray run(start, p_ - start);
        auto takeRun = [&] {
            if (!QUtf8StringView(run).isValidUtf8())
                return false;
            text += QString::fromUtf8(run);
            run.clear();
            return true;
        };
        while (p_ < end_ && *p_ != '"') {
            const uchar c = uchar(*p_);
            if (c < 0x20)
                return false;
            if (c != '\\') {
                run += char(c);
                ++p_;
                continue;
            }
            // Before the escape is decoded, the byte after the backslash must exist and the run
            // before it must be valid.
            if (++p_ >= end_ || !takeRun())
                return false;
            const char e = *p_++;
            switch (e) {
            case '"': text += u'"'; break;
            case '\\': text += u'\\'; break;
            case '/': text += u'/'; break;
            case 'b': text += u'\b'; break;
            case 'f': text += u'\f'; break;
            case 'n': text += u'\n'; break;
            case 'r': text += u'\r'; break;
            case 't': text += u'\t'; break;
            case 'u': {
                if (end_ - p_ < 4)
                    return false;
                bool ok = false;
                // Exactly four hex digits are parsed and the unit is added as is, so two escaped
                // surrogates in a row join into one character in the QString.
                const uint u = QByteArray::fromRawData(p_, 4).toUInt(&ok, 16);
                if (!ok)
                    return false;
                p_ += 4;
                text += QChar(char16_t(u));
                break;
            }
            default:
                return false;
            }
        }
        if (!eat('"') || !takeRun())
            return false;
        *out = text;
        return true;
    }

    // Whole numbers only; a fraction, an exponent or an overflow gives up.
    bool integer(qint64* out)
    {
        ws();
        const char* start = p_;
        if (p_ < end_ && *p_ == '-')
            ++p_;
        const char* digits = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
        // At least one digit must follow the optional minus; "1.5" and "1e3" are refused at the
        // '.' or 'e'.
        if (p_ == digits || (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')))
            return false;
        // "012" and "-00" are refused because JSON forbids leading zeros; "0" alone passes.
        if (p_ - digits > 1 && *digits == '0')
            return false;
        // from_chars reports a value beyond qint64 as result_out_of_range, so 9999999999999999999
        // gives up too.
        const auto r = std::from_chars(start, p_, *out);
        return r.ec == std::errc() && r.ptr == p_;
    }

    // Matches the literals true and false byte for byte.
    bool boolean(bool* out)
    {
        ws();
        if (end_ - p_ >= 4 && std::memcmp(p_, "true", 4) == 0) {
            p_ += 4;
            *out = true;
            return true;
        }
        if (end_ - p_ >= 5 && std::memcmp(p_, "false", 5) == 0) {
            p_ += 5;
            *out = false;
            return true;
        }
        return false;
    }

    // Calls element once per entry, and element must consume exactly one value. "[]" is accepted;
    // a trailing comma is not.
    template <typename Element> bool array(Element&& element)
    {
        ws();
        if (!eat('['))
            return false;
        ws();
        if (eat(']'))
            return true;
        for (;;) {
            if (!element())
                return false;
            ws();
            if (eat(']'))
                return true;
            if (!eat(','))
                return false;
        }
    }

    // Consumes one value of any type without storing it, for keys this reader does not use. depth
    // counts nesting, so text nested more than 64 levels gives up instead of recursing further.
    bool skipValue(int depth)
    {
        ws();
        if (p_ >= end_ || depth > 64)
            return false;
        QString s;
        qint64 n;
        bool b;
        switch (*p_) {
        // Skipped strings and object keys still go through string, so they must be valid UTF-8
        // too.
        case '"': return string(&s);
        case '[': return array([&] { return skipValue(depth + 1); });
        case '{': {
            ++p_;
            ws();
            if (eat('}'))
                return true;
            for (;;) {
                if (!string(&s))
                    return false;
                ws();
                if (!eat(':') || !skipValue(depth + 1))
                    return false;
                ws();
                if (eat('}'))
                    return true;
                if (!eat(','))
                    return false;
            }
        }
        case 't':
        case 'f': return boolean(&b);
        case 'n':
            if (end_ - p_ >= 4 && std::memcmp(p_, "null", 4) == 0) {
                p_ += 4;
                return true;
            }
            return false;
        default: {
            // Any JSON number may be skipped.
            const char* start = p_;
            // A whole number is tried first; if that fails, the position is reset and the number
            // is scanned again with fraction and exponent allowed.
            if (integer(&n))
                return true;
            p_ = start;
            if (p_ < end_ && *p_ == '-')
                ++p_;
            const char* digits = p_;
            while (p_ < end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E' || *p_ == '+' || *p_ == '-'))
                ++p_;
            double d = 0;
            const auto r = std::from_chars(start, p_, d);
            // The double parse must take every scanned character, and at least one must follow the
            // sign; "-" alone or "1e" gives up.
            return p_ > digits && r.ec == std::errc() && r.ptr == p_;
        }
        }
    }

    // Like array but for objects: body gets each key after its colon and must consume the value.
    template <typename Body> bool object(Body&& body)
    {
        ws();
        if (!eat('{'))
            return false;
        ws();
        if (eat('}'))
            return true;
        for (;;) {
            QByteArray key;
            if (!rawKey(&key) || !body(key))
                return false;
            ws();
            if (eat('}'))
                return true;
            if (!eat(','))
                return false;
        }
    }

    // Tag objects with an empty or missing id or name are skipped, as fillFromRoot skips them; an
    // id or name key given twice gives up.
    bool tags(LibraryFile::Content* out)
    {
        return array([&] {
            LibraryTag tag;
            quint32 seen = 0;
            const bool ok = object([&](const QByteArray& key) {
                // bit is 0 for unknown keys, so they never count as duplicates.
                const quint32 bit = key == "id" ? quint32(fId) : key == "name" ? quint32(fName) : 0u;
                if (bit && (seen & bit))
                    return false;
                seen |= bit;
                if (bit == fId)
                    return string(&tag.id);
                if (bit == fName)
                    return string(&tag.name);
                return skipValue(0);
            });
            if (ok && !tag.id.isEmpty() && !tag.name.isEmpty())
                out->tags.append(tag);
            return ok;
        });
    }

    // A whole number outside lo..hi stores fallback, so tempoPercent 300 becomes 100; a value that
    // is not a whole number gives up.
    bool ranged(int lo, int hi, int fallback, int* out)
    {
        qint64 v = 0;
        if (!integer(&v))
            return false;
        *out = v < lo || v > hi ? fallback : int(v);
        return true;
    }

    // Reads the value for one key of a track into t, and seen collects the bits of keys already
    // met in this object. A value of the wrong type makes the matching read fail, and the whole
    // fast read gives up, leaving the file to the document reader.
    bool field(const QByteArray& key, LibraryTrack& t, quint32& seen)
    {
        struct Key {
            const char* name;
            quint32 bit;
        };
        static constexpr Key kKeys[] = {
            {"arranger", fArranger}, {"artist", fArtist}, {"bookmarks", fBookmarks}, {"category", fCategory},
            {"composer", fComposer}, {"detectedKey", fDetectedKey}, {"durationMs", fDuration},
            {"favorite", fFavorite}, {"id", fId}, {"keyUncertain", fKeyUncertain}, {"lyricist", fLyricist},
            {"markAMs", fMarkA}, {"markBMs", fMarkB}, {"metaProbed", fMetaProbed}, {"path", fPath},
            {"pitchSemiTones", fPitch}, {"played", fPlayed}, {"positionMs", fPosition}, {"tagIds", fTagIds},
            {"tempoPercent", fTempo}, {"tuningCents", fTuning}, {"userKey", fUserKey}, {"videoPath", fVideoPath},
            {"pitchCents", fPitchCents},
            {"practiceDay", fPracticeDay}, {"practiceMs", fPracticeMs}, {"trainer", fTrainer},
            {"keyAlternative", fKeyAlternative}, {"sections", fSections},
        };
        quint32 bit = 0;
        // Linear search; an unknown key leaves bit at 0 and is skipped.
        for (const Key& k : kKeys) {
            if (key == k.name) {
                bit = k.bit;
                break;
            }
        }
        if (!bit)
            return skipValue(0);
        if (seen & bit)
            return false;
        seen |= bit;
        qint64 n = 0;
        int i = 0;
        switch (bit) {
        case fArranger: return string(&t.arranger);
        case fArtist: return string(&t.artist);
        case fCategory: return string(&t.category);
        case fComposer: return string(&t.composer);
        case fDetectedKey: return string(&t.detectedKey);
        case fId: return string(&t.id);
        case fLyricist: return string(&t.lyricist);
        case fPath: return string(&t.path);
        case fUserKey: return string(&t.userKey);
        case fVideoPath: return string(&t.videoPath);
        case fFavorite: return boolean(&t.favorite);
        case fKeyUncertain: return boolean(&t.keyUncertain);
        case fKeyAlternative: return string(&t.keyAlternative);
        case fMetaProbed: return boolean(&t.metaProbed);
        case fPlayed: return boolean(&t.played);
        case fDuration: return integer(&t.durationMs);
        case fMarkA: return integer(&t.markAMs);
        case fMarkB: return integer(&t.markBMs);
        case fPosition: return integer(&t.positionMs);
        case fPitch: return ranged(-12, 12, 0, &t.pitchSemiTones);
        case fTempo: return ranged(25, 225, 100, &t.tempoPercent);
        // kNoTuning as the fallback means an out-of-range value leaves the optional unset, as in
        // trackFromJson.
        case fPitchCents:
            if (!ranged(-50, 50, kNoTuning, &i))
                return false;
            if (i != kNoTuning)
                t.pitchCents = i;
            return true;
        case fTuning:
            if (!ranged(-50, 50, kNoTuning, &i))
                return false;
            if (i != kNoTuning)
                t.tuningCents = i;
            return true;
        case fPracticeDay: {
            QString day;
            if (!string(&day))
                return false;
            // An unparsable day gives an invalid QDate, which writeTrack then leaves out.
            t.practiceDay = QDate::fromString(day, Qt::ISODate);
            return true;
        }
        // Negatives become 0, matching trackFromJson.
        case fPracticeMs:
            if (!integer(&n))
                return false;
            t.practiceMs = std::max<qint64>(0, n);
            return true;
        case fTrainer: return trainer(t);
        case fSections: return sections(t);
        // Every bookmark must be a whole number; a fraction gives up rather than being cut as
        // readNumber would cut it.
        case fBookmarks:
            return array([&] {
                if (!integer(&n))
                    return false;
                t.bookmarks << n;
                return true;
            });
        // A tag id that is not a string gives up, whereas trackFromJson would just leave it out.
        case fTagIds:
            return array([&] {
                QString id;
                if (!string(&id))
                    return false;
                t.tagIds << id;
                return true;
            });
        }
        // Reached only for a bit that has no case above.
        return false;
    }

    // Unknown keys are skipped and values out of range fall back, as the reader of the whole file does.
    bool trainer(LibraryTrack& t)
    {
        // Starts from the TrainerSettings defaults, so each out-of-range setting falls back to its
        // own default.
        TrainerSettings s;
        const bool ok = object([&](const QByteArray& key) {
            if (key == "gapMs")
                return ranged(0, 10000, s.gapMs, &s.gapMs);
            if (key == "leadInMs")
                return ranged(0, 5000, s.leadInMs, &s.leadInMs);
            if (key == "passesPerStep")
                return ranged(1, 99, s.passesPerStep, &s.passesPerStep);
            if (key == "startTempo")
                return ranged(25, 225, s.startTempo, &s.startTempo);
            if (key == "stepPercent")
                return ranged(1, 100, s.stepPercent, &s.stepPercent);
            if (key == "targetTempo")
                return ranged(25, 225, s.targetTempo, &s.targetTempo);
            return skipValue(0);
        });
        // Stored only when the object parsed; on failure the whole read is abandoned.
        if (ok)
            t.trainer = clampedTrainerSettings(s);
        return ok;
    }

    // Entries of the wrong type are dropped as the reader of the whole file
    // drops them; a fraction makes this reader give up, as elsewhere.
    bool sections(LibraryTrack& t)
    {
        // Sections are gathered here and stored only once the whole array has parsed.
        QList<SongSection> read;
        const bool ok = array([&] {
            // -1 marks a time not yet read; an entry is kept only when both times were seen.
            SongSection s{QString(), -1, -1};
            bool usable = true;
            quint32 seen = 0;
            const bool body = object([&](const QByteArray& key) {
                // Bits 1, 2 and 4 stand for name, startMs and endMs; a second copy of any of them
                // gives up.
                const quint32 bit = key == "name" ? 1u : key == "startMs" ? 2u : key == "endMs" ? 4u : 0u;
                if (bit && (seen & bit))
                    return false;
                seen |= bit;
                // The next byte shows the value's type before it is read: a quote for a string, a
                // minus or digit for a number.
                ws();
                const bool isString = p_ < end_ && *p_ == '"';
                const bool isNumber = p_ < end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9'));
                if (bit == 1u && isString)
                    return string(&s.name);
                if (bit == 2u && isNumber)
                    return integer(&s.startMs);
                if (bit == 4u && isNumber)
                    return integer(&s.endMs);
                // A known key with the wrong type marks the entry unusable, and its value is
                // skipped so parsing goes on; trackFromJson drops such entries the same way.
                if (bit)
                    usable = false;
                return skipValue(0);
            });
            if (!body)
                return false;
            // (seen & 6u) == 6u requires both startMs and endMs; a missing name leaves the empty
            // string.
            if (usable && (seen & 6u) == 6u)
                read.append(s);
            return true;
        });
        if (!ok)
            return false;
        t.sections = SongSections::sanitized(read);
        return true;
    }

    // Each element is parsed into a fresh track. A track with no path is left out, and one whose
    // path isSupportedAudioPath rejects sets dropped so the caller can tell that records were
    // lost.
    bool tracks(LibraryFile::Content* out)
    {
        return array([&] {
            LibraryTrack t;
            quint32 seen = 0;
            if (!object([&](const QByteArray& key) { return field(key, t, seen); }))
                return false;
            if (t.path.isEmpty())
                return true;
            if (!isSupportedAudioPath(t.path)) {
                out->dropped = true;
                return true;
            }
            if (t.id.isEmpty())
                t.id = newId();
            // Done only after all keys are read, because keyAlternative may come before
            // keyUncertain in the object.
            t.keyAlternative = t.keyUncertain ? majorKeyId(t.keyAlternative) : QString();
            out->tracks.append(std::move(t));
            return true;
        });
    }

};

// Reads what it can of a damaged file: everything up to the point where the
// text stops making sense (a file cut short keeps the records before the
// cut), and a string that is not valid UTF-8 is left out as if it were not
// there (so one bad byte in an artist costs that artist, and one in a path
// costs that record). Builds the same values QJsonDocument would, so the
// records are read by the same rules as an intact file.
class SalvageReader : JsonCursor {
public:
    explicit SalvageReader(const QByteArray& bytes) : JsonCursor(bytes) {}

    // Nothing when the bytes do not begin a JSON object.
    std::optional<QJsonObject> read()
    {
        // Anything other than whitespace before the first '{' means there is nothing to salvage.
        ws();
        if (!eat('{'))
            return std::nullopt;
        QJsonObject root;
        // The result is ignored: whether the root closed or was cut, the members read so far are
        // returned.
        objectBody(&root, 0);
        return root;
    }

private:
    // Bad: the value was read to its end but is unusable; Cut: the text stops making sense here.
    enum class R { Ok, Bad, Cut };


    // Returns Ok, Bad when the string ended properly but held invalid UTF-8 or an unknown escape,
    // or Cut when it never ended or broke off.
    R string(QString* out)
    {
        if (!eat('"'))
            return R::Cut;
        QString text;
        QByteArray run;
        bool bad = false;
        // An invalid run is dropped from text and marks the whole string Bad, so the caller leaves
        // the string out rather than keeping one with holes.
        auto takeRun = [&] {
            if (run.isEmpty())
                return;
            if (QUtf8StringView(run).isValidUtf8())
                text += QString::fromUtf8(run);
            else
                bad = true;
            run.clear();
        };
        while (p_ < end_) {
            const char c = *p_++;
            if (c == '"') {
                takeRun();
                *out = text;
                return bad ? R::Bad : R::Ok;
            }
            if (uchar(c) < 0x20)
                return R::Cut; // a line break inside a string: the file was cut or mangled here
            if (c != '\\') {
                run += c;
                continue;
            }
            takeRun();
            if (p_ >= end_)
                return R::Cut;
            const char e = *p_++;
            switch (e) {
            case '"': text += u'"'; break;
            case '\\': text += u'\\'; break;
            case '/': text += u'/'; break;
            case 'b': text += u'\b'; break;
            case 'f': text += u'\f'; break;
            case 'n': text += u'\n'; break;
            case 'r': text += u'\r'; break;
            case 't': text += u'\t'; break;
            case 'u': {
                bool ok = false;
                // Fewer than four characters left, or characters that are not hex digits, count as
                // a cut.
                const uint u = end_ - p_ >= 4 ? QByteArray(p_, 4).toUInt(&ok, 16) : 0;
                if (!ok)
                    return R::Cut;
                p_ += 4;
                text += QChar(char16_t(u));
                break;
            }
            // An unknown escape marks the string Bad, but reading goes on to its closing quote.
            default: bad = true;
            }
        }
        // Reaching the end of the bytes inside a string is a cut.
        return R::Cut;
    }

    // Stores a number the way QJsonDocument does: an integer when the text is whole and fits
    // qint64, otherwise a double. "42" gives the integer 42; "1.5" and "20000000000000000000" give
    // doubles.
    R number(QJsonValue* out)
    {
        const char* start = p_;
        if (p_ < end_ && *p_ == '-')
            ++p_;
        bool whole = true;
        while (p_ < end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E' || *p_ == '+' || *p_ == '-')) {
            whole = whole && *p_ >= '0' && *p_ <= '9';
            ++p_;
        }
        qint64 i = 0;
        if (whole) {
            const auto r = std::from_chars(start, p_, i);
            if (r.ec == std::errc() && r.ptr == p_) {
                *out = QJsonValue(i);
                return R::Ok;
            }
        }
        double d = 0;
        const auto r = std::from_chars(start, p_, d);
        // p_ == start means there were no number characters at all, as when an unexpected
        // character stands where a value should, so the text counts as cut there.
        if (p_ == start || r.ec != std::errc() || r.ptr != p_)
            return R::Cut;
        *out = QJsonValue(d);
        return R::Ok;
    }

    // Nesting deeper than 64 levels counts as a cut, so such text stops the salvage instead of
    // recursing on.
    R value(QJsonValue* out, int depth)
    {
        ws();
        if (p_ >= end_ || depth > 64)
            return R::Cut;
        // true, false and null must match in full; anything else starting with t, f or n is a cut.
        auto literal = [&](const char* word, QJsonValue v) {
            const size_t n = std::strlen(word);
            if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
                return R::Cut;
            p_ += n;
            *out = v;
            return R::Ok;
        };
        switch (*p_) {
        // After a cut, the callers keep a value only if it is a container, so a cut string is
        // never stored.
        case '"': {
            QString s;
            const R r = string(&s);
            *out = s;
            return r;
        }
        case '{': {
            ++p_;
            QJsonObject o;
            const R r = objectBody(&o, depth + 1);
            *out = o;
            return r;
        }
        case '[': {
            ++p_;
            QJsonArray a;
            const R r = arrayBody(&a, depth + 1);
            *out = a;
            return r;
        }
        case 't': return literal("true", true);
        case 'f': return literal("false", false);
        case 'n': return literal("null", QJsonValue());
        default: return number(out);
        }
    }

    // After '{'. A member whose value is unusable is left out; at a cut, the
    // members read so far are kept, a container cut part-way with what it holds.
    R objectBody(QJsonObject* o, int depth)
    {
        ws();
        if (eat('}'))
            return R::Ok;
        for (;;) {
            ws();
            QString key;
            // A Bad key does not stop parsing: its value is still read, and only its insertion is
            // skipped.
            const R k = string(&key);
            if (k == R::Cut)
                return R::Cut;
            ws();
            if (!eat(':'))
                return R::Cut;
            QJsonValue v;
            const R r = value(&v, depth);
            // A container cut part-way is kept with what it holds: a file cut inside its tenth
            // track keeps a "tracks" array with the nine complete ones.
            if (r == R::Cut) {
                if (k == R::Ok && (v.isArray() || v.isObject()))
                    o->insert(key, v);
                return R::Cut;
            }
            if (k == R::Ok && r == R::Ok)
                o->insert(key, v);
            ws();
            if (eat('}'))
                return R::Ok;
            if (!eat(','))
                return R::Cut;
        }
    }

    // After '['. An element cut part-way is dropped: half a record is no record.
    R arrayBody(QJsonArray* a, int depth)
    {
        ws();
        if (eat(']'))
            return R::Ok;
        for (;;) {
            QJsonValue v;
            const R r = value(&v, depth);
            // The element that was cut is not appended, even when it is an object with some
            // members already read.
            if (r == R::Cut)
                return R::Cut;
            // Bad elements, such as a tagIds string with invalid UTF-8, are left out, and the
            // array goes on.
            if (r == R::Ok)
                a->append(v);
            ws();
            if (eat(']'))
                return R::Ok;
            if (!eat(','))
                return R::Cut;
        }
    }

};

// Why a write failed, in the user's words.
QString writeErrorText(int error)
{
    // Common errno values get their own messages; any other value falls to the default, which
    // includes the system's strerror text.
    switch (error) {
    case ENOSPC: return QStringLiteral("磁盘已满");
    case EDQUOT: return QStringLiteral("超出了磁盘配额");
    case EFBIG: return QStringLiteral("文件超出了允许的大小");
    case EROFS: return QStringLiteral("磁盘是只读的");
    case EACCES:
    case EPERM: return QStringLiteral("没有写入权限");
    case EISDIR: return QStringLiteral("该位置是一个文件夹");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("所在文件夹不存在");
    case EIO: return QStringLiteral("磁盘读写出错");
    default: return QStringLiteral("写入出错（%1）").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

} // namespace

// Creates the application data folder if needed, so a later write finds it, and returns
// library.json inside it.
QString LibraryFile::currentPath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/library.json");
}

// Copies the library from a fixed location under GenericDataLocation, but only when current does
// not exist yet and that file does; an existing current file is never touched.
void LibraryFile::adoptLegacy(const QString& current)
{
    if (QFileInfo::exists(current))
        return;
    const QString legacy = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/tavelin/Tavelin播放器/library.json");
    if (QFileInfo::exists(legacy))
        QFile::copy(legacy, current); // copies through a temporary file, never half a file
}

LibraryFile::ReadStatus LibraryFile::read(const QString& path, Content* out, QString* reason)
{
    *out = Content{};
    // The name is encoded for the system calls, and stat runs first so a missing file, a folder
    // and a permission problem can be told apart.
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        // Only a plainly missing file counts as Missing; a symlink whose target is gone is
        // Unreadable, so it is not taken for a new empty library.
        if (errno == ENOENT && !QFileInfo(path).isSymLink())
            return ReadStatus::Missing;
        if (reason)
            *reason = errno == EACCES ? QStringLiteral("没有读取权限") : QString::fromLocal8Bit(std::strerror(errno));
        return ReadStatus::Unreadable;
    }
    if (S_ISDIR(st.st_mode)) {
        if (reason)
            *reason = QStringLiteral("该位置是一个文件夹");
        return ReadStatus::Unreadable;
    }
    QFile file(path);
    // A failed open is reported as a permission problem when access finds the file unreadable, and
    // otherwise with Qt's error text.
    if (!file.open(QIODevice::ReadOnly)) {
        if (reason)
            *reason = ::access(native.constData(), R_OK) != 0 ? QStringLiteral("没有读取权限") : file.errorString();
        return ReadStatus::Unreadable;
    }
    const QByteArray bytes = file.readAll();
    // An error part-way through reading is Unreadable, so a partly read file is never parsed.
    if (file.error() != QFileDevice::NoError) {
        if (reason)
            *reason = QStringLiteral("磁盘读写出错");
        return ReadStatus::Unreadable;
    }
    file.close();
    // parse runs with its default Reader.
    return parse(bytes, out);
}

namespace {

// Fills out from a parsed root, whether it came from QJsonDocument or from SalvageReader; a tags
// or tracks key that is missing or of the wrong type gives an empty list.
void fillFromRoot(const QJsonObject& root, LibraryFile::Content* out)
{
    for (const QJsonValue v : root.value(u"tags").toArray()) {
        const QJsonObject o = v.toObject();
        LibraryTag tag{o.value(u"id").toString(), o.value(u"name").toString()};
        if (!tag.id.isEmpty() && !tag.name.isEmpty())
            out->tags.append(tag);
    }

    const QJsonArray tracks = root.value(u"tracks").toArray();
    out->tracks.reserve(tracks.size());
    for (const QJsonValue v : tracks) {
        // A non-object entry becomes an empty object here, which has no path and is skipped below.
        LibraryTrack t = trackFromJson(v.toObject());
        if (t.path.isEmpty())
            continue;
        if (!isSupportedAudioPath(t.path)) {
            out->dropped = true;
            continue;
        }
        out->tracks.append(std::move(t));
    }
}

} // namespace

// Reader::Document skips the fast reader, Reader::Direct uses only the fast reader, and any other
// value tries the fast reader first and falls back.
LibraryFile::ReadStatus LibraryFile::parse(const QByteArray& bytes, Content* out, Reader reader)
{
    *out = Content{};
    if (reader != Reader::Document) {
        // out is cleared after a failed fast read because it may already hold tracks read before
        // the point where the fast reader gave up.
        if (FastReader(bytes).read(out))
            return ReadStatus::Read;
        *out = Content{};
        if (reader == Reader::Direct)
            return ReadStatus::Damaged;
    }
    // A well-formed file the fast reader refused, for example one with a fraction in a number or a
    // duplicated key, is read here and still counts as Read.
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject()) {
        fillFromRoot(doc.object(), out);
        return ReadStatus::Read;
    }
    // Salvaged content still comes back as Damaged, so the caller can tell records may be missing;
    // bytes that do not begin an object leave out empty.
    if (const std::optional<QJsonObject> root = SalvageReader(bytes).read())
        fillFromRoot(*root, out);
    return ReadStatus::Damaged;
}

QByteArray LibraryFile::serialize(const QList<LibraryTag>& tags, const QList<LibraryTrack>& tracks)
{
    // The tracks are used as they are.
    return libraryJson(tags, tracks, [](const LibraryTrack& t) -> const LibraryTrack& { return t; });
}

QByteArray LibraryFile::serialize(const QList<LibraryTag>& tags, const LibraryTracksView::List& tracks)
{
    // Each element of the view is dereferenced to its track.
    return libraryJson(tags, tracks, [](const auto& p) -> const LibraryTrack& { return *p; });
}

// Replaces the file at path with bytes so that the path holds either the old content or the
// complete new content. The data goes to a temporary file in the same folder, is flushed to disk,
// and is then renamed over the target. On failure, error gets a message for the user and the
// target is left unchanged.
bool LibraryFile::writeAtomic(const QString& path, const QByteArray& bytes, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray target = QFile::encodeName(path);
    struct stat st {};
    const bool exists = ::stat(target.constData(), &st) == 0;
    // A folder at the target is refused.
    if (exists && S_ISDIR(st.st_mode))
        return fail(writeErrorText(EISDIR));
    // A file the user made read-only stays as it is, even where the folder would allow replacing it.
    if (exists && ::access(target.constData(), W_OK) != 0)
        return fail(QStringLiteral("文件是只读的"));

    // mkstemp replaces XXXXXX with a unique suffix; keeping the temporary beside the target keeps
    // the rename on one file system, where it replaces the target in one step.
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail(errno == EACCES || errno == EPERM ? QStringLiteral("所在文件夹不允许写入") : writeErrorText(errno));
    // Closes and removes the temporary file after a write or flush error. Before writing, the
    // temporary gets the existing file's permission bits, or 0644 for a new file, because mkstemp
    // creates it readable only by its owner.
    const auto discard = [&](int why) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(writeErrorText(why));
    };
    ::fchmod(fd, exists ? (st.st_mode & 07777) : 0644);
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    // write may store fewer bytes than asked, so the loop continues from where it stopped, and an
    // interrupted call is retried.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that stores nothing is reported as a full disk.
        if (n <= 0)
            return discard(n < 0 ? errno : ENOSPC);
        data += n;
        left -= n;
    }
    // fsync puts the data on disk before the rename, so the name is not switched to a file whose
    // contents are still unwritten.
    if (::fsync(fd) != 0)
        return discard(errno);
    // Errors from close are checked as well, since some file systems report write failures only
    // then.
    if (::close(fd) != 0) {
        const int why = errno;
        ::unlink(temp.constData());
        return fail(writeErrorText(why));
    }
    // rename replaces the target in one step; if it fails, the temporary is removed and the old
    // file stays.
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int why = errno;
        ::unlink(temp.constData());
        return fail(writeErrorText(why));
    }
    return true;
}

// Moves a file out of the way by renaming it, returns its new name in aside, and reports any
// failure in error.
bool LibraryFile::setAside(const QString& path, QString* aside, QString* error)
{
    if (!QFileInfo(path).isFile())
        return true; // gone or not a file: nothing of the user's to keep
    // The new name is path followed by ".broken-" and the current local time as yyyyMMdd-HHmmss.
    const QString base = path + QStringLiteral(".broken-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = base;
    // If that name is taken, -1, -2 and so on are appended until a free name is found.
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = base + u'-' + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        if (error)
            *error = errno == EACCES || errno == EPERM ? QStringLiteral("所在文件夹不允许写入") : writeErrorText(errno);
        return false;
    }
    // aside is set only when a file was actually moved; the early return leaves it as it was.
    if (aside)
        *aside = target;
    return true;
}
